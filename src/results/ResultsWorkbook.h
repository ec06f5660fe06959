// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <memory>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class ResultRows;
class ResultsModel;
class XlsxWriter;
struct ExportControl;

// The results as a new .xlsx workbook: the headings File, Tag and Value in row
// 1, one row per result from row 2, every field in its own column (an empty one
// stays empty), every "=" removed from Tag and Value, and each column as wide
// as its longest text. A list longer than a sheet goes on in further sheets,
// each with its own heading row.
class ResultsWorkbook {
public:
    static constexpr int kSheetRows = 1048576;

    // Nothing reaches path before close(). rowsPerSheet counts the heading row;
    // only tests give less than a sheet holds.
    explicit ResultsWorkbook(const QString& path, int rowsPerSheet = kSheetRows);
    ~ResultsWorkbook();

    void addRow(QStringView file, QStringView tag, QStringView value);
    // The same with the value as UTF-8; of a long value only what a cell holds is decoded.
    void addRow(QStringView file, QStringView tag, QByteArrayView utf8Value);
    // Writes the file. Throws AppError when it cannot.
    void close();
    // How many cells were cut because their text was longer than a cell holds.
    int cutCells() const { return cutCells_; }

    // A Tag or Value text as the workbook holds it.
    static QString withoutEquals(QStringView text);
    // The column width, in characters, that shows a text whole: its widest line and a margin.
    static double fittedWidth(qsizetype widestLine);
    // The widest line of a text, in character widths: an East Asian wide or
    // full-width character counts two, a combining mark none, any other one.
    static qsizetype widestLine(QStringView text);

private:
    void startSheet();
    void finishSheet();
    void writeCell(int column, QStringView text);

    std::unique_ptr<XlsxWriter> writer_;
    int rowsPerSheet_;
    int row_ = 0;
    std::array<qsizetype, 3> widest_{0, 0, 0};
    int cutCells_ = 0;
};

// The whole results list into a workbook at path (see ResultsWorkbook); gives
// the number of cells that were cut.
int WriteResultsWorkbook(const ResultsModel& results, const QString& path);
// The same for stored rows. With a control it stops between rows when asked
// to, leaving nothing at path, and gives -1; it says how far it got.
int WriteResultsWorkbook(const ResultRows& rows, const QString& path, ExportControl* control = nullptr);

// What the user is told when cells were cut.
QString CutCellsMessage(int cutCells);
