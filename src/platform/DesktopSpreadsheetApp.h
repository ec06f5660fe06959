#pragma once

#include "platform/SpreadsheetApp.h"

#include <QStringList>

class Shell;

// Finds the application for .xlsx workbooks: the desktop's default application
// for the type (asked of xdg-mime), or else a known spreadsheet program on the
// PATH. Programs are started with argument lists, never through a shell.
class DesktopSpreadsheetApp : public SpreadsheetApp {
public:
    explicit DesktopSpreadsheetApp(Shell& shell) : shell_(shell) {}

    bool isInstalled() override;
    void openWorkbook(const QString& path) override;

    static QString xlsxMimeType() {
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    }
    // The desktop file of the default application for .xlsx, empty when none is set or it is gone.
    static QString defaultDesktopFile();
    // The full path of the first known spreadsheet program on the PATH, or empty.
    static QString programOnPath();
    static QStringList knownPrograms();

private:
    Shell& shell_;
};
