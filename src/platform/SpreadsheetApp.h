#pragma once

#include <QString>

// The desktop's spreadsheet application, which shows a written workbook to the
// user. Tests replace it.
class SpreadsheetApp {
public:
    virtual ~SpreadsheetApp() = default;

    // Whether this desktop has an application that opens .xlsx workbooks.
    virtual bool isInstalled() = 0;
    // Opens a workbook in that application. Not waited for; the outcome is not reported.
    virtual void openWorkbook(const QString& path) = 0;
};
