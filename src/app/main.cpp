// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "app/WindowCommandLine.h"
#include "platform/DesktopSpreadsheetApp.h"
#include "platform/FileSystem.h"
#include "platform/gui/DesktopShell.h"
#include "platform/gui/QtDialogs.h"
#include "platform/gui/ShownWindows.h"
#include "platform/gui/SystemClipboard.h"
#include "platform/NativePath.h"
#include "platform/RandomSource.h"
#include "platform/SettingsStore.h"
#include "platform/SideFileFolder.h"
#include "platform/StandardStreams.h"

#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QTimer>

namespace {
// From the bytes as given: QCoreApplication::arguments() would replace the
// bytes of a name that are not UTF-8.
QStringList argumentTexts(int argc, char* argv[]) {
    QStringList texts;
    for (int i = 0; i < argc; ++i)
        texts.append(NativePath::fromBytes(argv[i]));
    return texts;
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(NativePath::toBytes(text).constData(), stream);
}

// While the application connects to the display: Qt's complaints are held
// back, and a failure to connect ends the program with one line saying what
// it needs (Qt would abort with a hint about reinstalling it).
QStringList heldWarnings;
QtMessageHandler qtHandler = nullptr;

void whileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldWarnings.append(text);
        return;
    }
    std::fputs("quorna: cannot open the window: it needs a display (set DISPLAY for X11 or WAYLAND_DISPLAY "
               "for Wayland, or start a virtual one such as Xvfb); quorna-search needs none.\n",
               stderr);
    std::fflush(stderr);
    Q_UNUSED(context);
    std::_Exit(1);
}

// --help and --version answered without a display.
int answer(WindowCommandLine::Action action, int argc, char* argv[]) {
    QCoreApplication core(argc, argv);
    WindowCommandLine commandLine;
    commandLine.parse(argumentTexts(argc, argv), true);
    if (action == WindowCommandLine::Action::Help)
        print(stdout, commandLine.helpText());
    else
        print(stdout, QStringLiteral("quorna " PROJECT_VERSION "\n"));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}
} // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a file: a closed stream must not become the settings file.
    holdStandardStreams();
    {
        WindowCommandLine early;
        const WindowCommandLine::Action action = early.parse(argumentTexts(argc, argv), true);
        if (action == WindowCommandLine::Action::Help || action == WindowCommandLine::Action::Version)
            return answer(action, argc, argv);
    }

    qtHandler = qInstallMessageHandler(whileConnecting);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const QString& warning : std::as_const(heldWarnings))
        qWarning("%s", qPrintable(warning));
    heldWarnings.clear();
    QApplication::setApplicationName(QStringLiteral("Quorna"));
    QApplication::setOrganizationName(QStringLiteral("Pellwick"));
    QApplication::setDesktopFileName(QStringLiteral("quorna"));

    // Qt has taken its own options out of argv by now.
    WindowCommandLine commandLine;
    if (commandLine.parse(argumentTexts(argc, argv)) == WindowCommandLine::Action::Error) {
        print(stderr, QStringLiteral("quorna: ") + commandLine.errorText() + QLatin1Char('\n'));
        print(stderr, commandLine.helpText());
        return 2;
    }
    const QStringList paths = commandLine.paths(FileSystem::currentFolder());

    IniSettingsStore settings;
    QtDialogs dialogs;
    DesktopShell shell;
    SystemClipboard clipboard;
    SystemRandomSource random;
    DesktopSpreadsheetApp spreadsheetApp(shell, ShownWindowTitles);
    Form1 window(Platform{settings,
                          dialogs,
                          shell,
                          clipboard,
                          random,
                          FileSystem::real(),
                          spreadsheetApp,
                          sideFileFolder(QCoreApplication::applicationDirPath()),
                          {},
                          [] {
                              // Windows of other processes of this program, by their caption.
                              const std::optional<QStringList> titles = ShownWindowTitles();
                              return titles ? int(titles->count(QStringLiteral("Quorna"))) : 0;
                          }});
    dialogs.setParent(&window);
    window.show();
    // After start-up, once the window is up.
    if (!paths.isEmpty())
        QTimer::singleShot(0, &window, [&window, paths] { window.addCommandLinePaths(paths); });
    return app.exec();
}
