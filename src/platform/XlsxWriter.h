// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

// A new .xlsx workbook written row by row, in order, with constant memory:
// each finished row goes to a temporary file, so a million rows cost no more
// memory than ten. Text cells only. Rows and columns count from 0.
class XlsxWriter {
public:
    // The sheet's row limit and a cell's text limit (UTF-16 code units).
    static constexpr int kRowLimit = 1048576;
    static constexpr int kTextLimit = 32767;

    // Starts the workbook with one sheet; nothing is written to path before
    // close(). The writer's own temporary files go into path's folder.
    explicit XlsxWriter(const QString& path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Starts the next sheet; later cells go there.
    void addSheet();
    // A text cell of the current sheet. Readers turn "_xHHHH_" into the
    // character HHHH, so a "_" that starts such a sequence is written "_x005F_"
    // and the cell shows the text itself. A text longer than a cell holds is
    // cut; returns how much of it (UTF-16 code units) the cell holds.
    qsizetype writeText(int row, int column, QStringView text);
    // The width of a column of the current sheet, in characters.
    void setColumnWidth(int column, double width);
    // Writes the file and reads it back whole. Throws AppError when it cannot
    // be written or did not come out complete.
    void close();

private:
    QString path_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::vector<lxw_worksheet*> sheets_;
};
