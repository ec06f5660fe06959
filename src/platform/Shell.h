// SPDX-License-Identifier: GPL-3.0-or-later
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

    // Told that the opener has done its part without a failure.
    using Opened = std::function<void()>;

    // Opens a file with the desktop's default application and calls `failed`
    // when no program could open it: at once when nothing could be started,
    // or later, from the event loop, when the opener gives up. Calls `opened`
    // instead when the opener succeeded, if it can tell. Never waits.
    virtual void openFile(const QString& path, OpenFailed failed, Opened opened = {}) {
        if (!openPath(path))
            failed(QStringLiteral("Cannot open \"%1\": no program could be started to open it.").arg(path));
        else if (opened)
            opened();
    }
    // The reason in a description of openFile's ("Cannot open "PATH": REASON"),
    // or the whole description when it has another form.
    static QString openFailureReason(const QString& path, const QString& description) {
        const QString prefix = QStringLiteral("Cannot open \"%1\": ").arg(path);
        return description.startsWith(prefix) ? description.mid(prefix.size()) : description;
    }
};
