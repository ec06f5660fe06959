#pragma once

#include <functional>
#include <QString>
#include <QStringList>

// Hands files, folders and web pages to the desktop. Nothing here waits for
// the started application, and nothing goes through a command shell.
class Shell {
public:
    // Told why a file could not be opened: a whole sentence naming the file.
    using OpenFailed = std::function<void(const QString& description)>;
    // Told why a program could not be started, in the system's words.
    using StartFailed = std::function<void(const QString& reason)>;

    virtual ~Shell() = default;

    // Opens a file or folder with the desktop's default application.
    virtual bool openPath(const QString& path) = 0;
    // Opens an address in the default browser.
    virtual bool openUrl(const QString& url) = 0;

    // Starts a program, found on the PATH unless it names a path, with these
    // arguments, each reaching it as its own bytes. Calls `failed` when it could
    // not be started: at once, or later from the event loop. Never waits.
    virtual void startProgram(const QString& program, const QStringList& arguments, StartFailed failed) = 0;

    // Opens a file with the desktop's default application and calls `failed`
    // when no program could open it: at once when nothing could be started,
    // or later, from the event loop, when the opener gives up. Never waits.
    virtual void openFile(const QString& path, OpenFailed failed) {
        if (!openPath(path))
            failed(QStringLiteral("Cannot open \"%1\": no program could be started to open it.").arg(path));
    }
};
