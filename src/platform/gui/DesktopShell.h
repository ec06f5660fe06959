#pragma once

#include "platform/Shell.h"

// Opens things with the desktop's default applications (xdg-open and friends
// through Qt), detached and never through a command shell.
class DesktopShell : public Shell {
public:
    bool openPath(const QString& path) override;
    bool openUrl(const QString& url) override;
};
