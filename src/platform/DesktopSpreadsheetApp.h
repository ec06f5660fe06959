// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SpreadsheetApp.h"

#include <memory>
#include <optional>
#include <QStringList>

class Shell;
struct SpreadsheetShowWatch;

// Finds the application for .xlsx workbooks: the desktop's default application
// for the type (asked of xdg-mime), or else a known spreadsheet program on the
// PATH. Programs are started with argument lists, never through a shell, and
// watched until a window with the workbook shows.
class DesktopSpreadsheetApp : public SpreadsheetApp {
public:
    // The titles of the windows the desktop shows; nothing where that cannot be asked.
    using WindowTitles = std::function<std::optional<QStringList>()>;

    explicit DesktopSpreadsheetApp(Shell& shell, WindowTitles windowTitles = {})
        : shell_(shell), windowTitles_(std::move(windowTitles)) {}

    bool isInstalled() override;
    void openWorkbook(const QString& path, ShowFailed failed) override;

    // How long a started application has to show the workbook.
    void setShowTimeout(int milliseconds) { showTimeoutMs_ = milliseconds; }

    static QString xlsxMimeType() {
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    }
    // The desktop file of the default application for .xlsx, empty when none is set or it is gone.
    static QString defaultDesktopFile();
    // The full path of the first known spreadsheet program on the PATH, or empty.
    static QString programOnPath();
    static QStringList knownPrograms();

private:
    // Calls failed unless a window whose title names the workbook shows in time.
    void watchForWindow(const QString& path, const std::shared_ptr<SpreadsheetShowWatch>& watch);

    Shell& shell_;
    WindowTitles windowTitles_;
    int showTimeoutMs_ = 60000;
};
