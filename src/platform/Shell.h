#pragma once

#include <QString>

// Hands files, folders and web pages to the desktop. Nothing here waits for
// the started application, and nothing goes through a command shell.
class Shell {
public:
    virtual ~Shell() = default;

    // Opens a file or folder with the desktop's default application.
    virtual bool openPath(const QString& path) = 0;
    // Opens an address in the default browser.
    virtual bool openUrl(const QString& url) = 0;
};
