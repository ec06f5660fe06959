#include "platform/gui/DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopShell::openPath(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopShell::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}
