#include "platform/gui/DesktopShell.h"

#include "platform/NativePath.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopShell::openPath(const QString& path) {
    return QDesktopServices::openUrl(NativePath::fileUrl(path));
}

bool DesktopShell::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}
