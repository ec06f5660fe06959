// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ErrorTrap.h"

#include <QString>

class ActivityTracker;
class AppSettings;
class Clipboard;
class Dialogs;
class FileSystem;
class Shell;
class SpreadsheetApp;

// What the window's feature controllers may use of the window: its services,
// its messages and error trap, and the one owner of the busy state and the
// progress bar. A small object the main window owns implements it; the
// controls each controller works come to it separately, under names of their
// role.
class WindowContext {
public:
    virtual Dialogs& dialogs() = 0;
    virtual AppSettings& settings() = 0;
    virtual Shell& shell() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual FileSystem& fileSystem() = 0;
    virtual SpreadsheetApp& spreadsheetApp() = 0;
    virtual const QString& programFolder() const = 0;

    // The title of every message box that names none of its own.
    virtual const QString& appTitle() const = 0;
    // An ordinary message: OK button, no icon, the application title.
    virtual void message(const QString& text) = 0;
    // The error trap of a handler's location text (see handlerLocation()).
    ErrorTrap trap(const QString& location) { return ErrorTrap(dialogs(), location); }

    // Every long operation begins and ends there; it owns the busy state and the bar.
    virtual ActivityTracker& activities() const = 0;

protected:
    ~WindowContext() = default;
};
