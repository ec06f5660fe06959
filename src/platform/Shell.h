#pragma once

#include <functional>
#include <QString>

// Hands files, folders and web pages to the desktop. Nothing here waits for
// the started application, and nothing goes through a command shell.
class Shell {
public:
    // Told why a file could not be opened: a whole sentence naming the file.
    using OpenFailed = std::function<void(const QString& description)>;

    virtual ~Shell() = default;

    // Opens a file or folder with the desktop's default application.
    virtual bool openPath(const QString& path) = 0;
    // Opens an address in the default browser.
    virtual bool openUrl(const QString& url) = 0;

    // Opens a file with the desktop's default application and calls `failed`
    // when no program could open it: at once when nothing could be started,
    // or later, from the event loop, when the opener gives up. Never waits.
    virtual void openFile(const QString& path, OpenFailed failed) {
        if (!openPath(path))
            failed(QStringLiteral("Cannot open \"%1\": no program could be started to open it.").arg(path));
    }
};
