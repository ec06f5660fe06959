// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QString>

// The desktop's spreadsheet application, which shows a written workbook to the
// user. Tests replace it.
class SpreadsheetApp {
public:
    // Told why the workbook was not shown, as a whole sentence.
    using ShowFailed = std::function<void(const QString& reason)>;

    virtual ~SpreadsheetApp() = default;

    // Whether this desktop has an application that opens .xlsx workbooks.
    virtual bool isInstalled() = 0;
    // Opens a workbook in that application. Never waits: `failed` is called,
    // at once or later from the event loop, when the application does not
    // start, ends with an error, or shows no window with the workbook in time.
    virtual void openWorkbook(const QString& path, ShowFailed failed) = 0;
};
