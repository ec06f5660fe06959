#include "app/Form1.h"
#include "platform/DesktopSpreadsheetApp.h"
#include "platform/FileSystem.h"
#include "platform/gui/DesktopShell.h"
#include "platform/gui/QtDialogs.h"
#include "platform/gui/SystemClipboard.h"
#include "platform/RandomSource.h"
#include "platform/SettingsStore.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorna"));
    QApplication::setOrganizationName(QStringLiteral("Pellwick"));
    QApplication::setDesktopFileName(QStringLiteral("quorna"));

    IniSettingsStore settings;
    QtDialogs dialogs;
    DesktopShell shell;
    SystemClipboard clipboard;
    SystemRandomSource random;
    DesktopSpreadsheetApp spreadsheetApp(shell);
    Form1 window(Platform{settings, dialogs, shell, clipboard, random, FileSystem::real(), spreadsheetApp,
                          QCoreApplication::applicationDirPath()});
    dialogs.setParent(&window);
    window.show();
    return app.exec();
}
