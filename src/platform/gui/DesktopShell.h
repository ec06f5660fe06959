// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Shell.h"

// Opens things with the desktop's default applications, detached and never
// through a command shell. On Linux and other free desktops files go to
// xdg-open, whose end is watched so that a file nothing can open is reported.
class DesktopShell : public Shell {
public:
    bool openPath(const QString& path) override;
    bool openUrl(const QString& url) override;
    void openFile(const QString& path, OpenFailed failed, Opened opened = {}) override;
    void startProgram(const QString& program, const QStringList& arguments, StartFailed failed) override;

    // Why xdg-open gave up, from its documented exit codes.
    static QString openerFailure(const QString& path, int exitCode);
    // What is said when xdg-open is not there at all.
    static QString openerMissing(const QString& path);
};
