// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/gui/WindowContext.h"
#include "platform/Platform.h"

class AppSettings;

// What the window's controllers use of it: the platform's pieces, the
// window's settings, its title and its one owner of the busy state.
class WindowServices final : public WindowContext {
public:
    WindowServices(Platform& platform, AppSettings& settings, ActivityTracker& activities)
        : platform_(platform), settings_(settings), activities_(activities) {}

    Dialogs& dialogs() override { return platform_.dialogs; }
    AppSettings& settings() override { return settings_; }
    Shell& shell() override { return platform_.shell; }
    Clipboard& clipboard() override { return platform_.clipboard; }
    FileSystem& fileSystem() override { return platform_.fileSystem; }
    SpreadsheetApp& spreadsheetApp() override { return platform_.spreadsheetApp; }
    const QString& programFolder() const override { return platform_.programFolder; }
    const QString& appTitle() const override { return appTitle_; }
    void setAppTitle(const QString& title) { appTitle_ = title; }
    void message(const QString& text) override;
    ActivityTracker& activities() const override { return activities_; }

private:
    Platform& platform_;
    AppSettings& settings_;
    ActivityTracker& activities_;
    QString appTitle_;
};
