// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/ResultsWorkbook.h"

#include "platform/NativePath.h"
#include "platform/Unicode.h"
#include "platform/XlsxWriter.h"
#include "results/ExportControl.h"
#include "results/ResultsModel.h"

#include <algorithm>

// The row count is clamped so that a sheet always has room for its heading and at least one
// result, and never more than the writer's row limit; a rowsPerSheet of 1 becomes 2.
ResultsWorkbook::ResultsWorkbook(const QString& path, int rowsPerSheet)
    : writer_(std::make_unique<XlsxWriter>(path)),
      rowsPerSheet_(std::clamp(rowsPerSheet, 2, static_cast<int>(XlsxWriter::kRowLimit))) {
    // The first sheet's heading row is written here, so row_ is already 1 when the first addRow
    // comes.
    startSheet();
}

ResultsWorkbook::~ResultsWorkbook() = default;

// Every "=" goes, wherever it stands: "a=b=c" becomes "abc".
QString ResultsWorkbook::withoutEquals(QStringView text) {
    QString out = text.toString();
    out.remove(QLatin1Char('='));
    return out;
}

// One character of margin: a widest line of 10 gives 11, one of 300 gives 255.
double ResultsWorkbook::fittedWidth(qsizetype widestLine) {
    // Widths are counted in characters; a sheet column holds at most 255.
    return std::min(255.0, static_cast<double>(widestLine) + 1.0);
}

qsizetype ResultsWorkbook::widestLine(QStringView text) {
    qsizetype widest = 0;
    qsizetype current = 0;
    // ASCII counts one at once; a "\r" counts nothing, so a CRLF line measures as its LF form.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            widest = std::max(widest, current);
            current = 0;
            continue;
        }
        if (c == QLatin1Char('\r'))
            continue;
        if (c.unicode() < 0x80) {
            ++current;
            continue;
        }
        char32_t code = c.unicode();
        // A surrogate pair is measured as one character; a lone surrogate is measured by itself.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i]);
        if (Unicode::isCombiningMark(code))
            continue;
        current += Unicode::isWide(code) ? 2 : 1;
    }
    // The last line has no "\n" after it and is counted here: "ab\ncde" gives 3.
    return std::max(widest, current);
}

void ResultsWorkbook::writeCell(int column, QStringView text) {
    // An empty text writes no cell and leaves the column's width as it was.
    if (text.isEmpty())
        return;
    // The writer gives how many characters it kept; fewer than the text has means the cell was
    // cut, and only the kept part sizes the column.
    const qsizetype kept = writer_->writeText(row_, column, text);
    if (kept < text.size())
        ++cutCells_;
    widest_[column] = std::max(widest_[column], widestLine(text.first(kept)));
}

void ResultsWorkbook::startSheet() {
    row_ = 0;
    // The headings count toward each column's width on every sheet.
    widest_ = {0, 0, 0};
    const QStringList headings = ResultsModel::headings();
    for (int column = 0; column < 3; ++column)
        writeCell(column, headings.at(column));
    row_ = 1;
}

void ResultsWorkbook::finishSheet() {
    // Each column's width is set from the widest text of this sheet only, before the next sheet
    // starts.
    for (int column = 0; column < 3; ++column)
        writer_->setColumnWidth(column, fittedWidth(widest_[column]));
}

void ResultsWorkbook::addRow(QStringView file, QStringView tag, QStringView value) {
    // row_ counts the heading row too: with rowsPerSheet 3 a sheet holds the heading and two
    // results, and the third result begins a new sheet.
    if (row_ >= rowsPerSheet_) {
        finishSheet();
        writer_->addSheet();
        startSheet();
    }
    // A cell holds valid text only: a name's bytes that are not UTF-8 show as U+FFFD.
    if (NativePath::carriesBytes(file))
        writeCell(0, NativePath::displayText(file.toString()));
    else
        writeCell(0, file);
    // Only the File text keeps its "=".
    if (tag.contains(QLatin1Char('=')))
        writeCell(1, withoutEquals(tag));
    else
        writeCell(1, tag);
    if (value.contains(QLatin1Char('=')))
        writeCell(2, withoutEquals(value));
    else
        writeCell(2, value);
    // The next result goes one row down; a full sheet is only noticed on the next addRow.
    ++row_;
}

void ResultsWorkbook::close() {
    // The last sheet gets its widths here, as no addRow starts a further sheet.
    finishSheet();
    writer_->close();
}

int WriteResultsWorkbook(const ResultsModel& results, const QString& path) {
    return WriteResultsWorkbook(results.snapshot(), path);
}

namespace {
// A long value is made into a text only as far as a cell can show it: the
// start of it when that alone, without its "=", fills a cell.
QString cellValue(QByteArrayView utf8) {
    // 1 MiB of bytes is decoded first; if that head alone holds more than a cell's limit without
    // its "=", the cell would be cut anyway and the rest stays undecoded.
    constexpr qsizetype kHeadBytes = qsizetype{1} << 20;
    if (utf8.size() > kHeadBytes) {
        QString head = QString::fromUtf8(utf8.first(kHeadBytes));
        if (ResultsWorkbook::withoutEquals(head).size() > XlsxWriter::kTextLimit)
            return head;
    }
    return QString::fromUtf8(utf8);
}
} // namespace

void ResultsWorkbook::addRow(QStringView file, QStringView tag, QByteArrayView utf8Value) {
    addRow(file, tag, cellValue(utf8Value));
}

int WriteResultsWorkbook(const ResultRows& rows, const QString& path, ExportControl* control) {
    ResultsWorkbook workbook(path);
    const int count = rows.count();
    for (int row = 0; row < count; ++row) {
        // Row 0 is checked too, so a cancel before the first row writes nothing; after that the
        // check runs every 4096 rows.
        if (control && row % 4096 == 0) {
            if (control->cancelled())
                return -1; // nothing reaches path before close()
            control->setDone(row, count);
        }
        bool utf8 = false;
        // When utf8 comes back true the value is taken as bytes and goes to the overload that
        // decodes only what a cell can hold.
        const QByteArrayView value = rows.valueBytes(row, utf8);
        if (utf8)
            workbook.addRow(rows.file(row), rows.tag(row), value);
        else
            workbook.addRow(rows.file(row), rows.tag(row), rows.value(row));
    }
    // The last rows may have taken a while: no zipping for a closed window.
    if (control && control->cancelled())
        return -1;
    workbook.close();
    // The count of cut cells tells the caller whether CutCellsMessage is needed.
    return workbook.cutCells();
}

QString CutCellsMessage(int cutCells) {
    // Exactly one cut cell takes the singular wording; every other count takes the plural with the
    // number.
    if (cutCells == 1)
        return QStringLiteral("1 cell of the workbook was cut short: its text is longer than the 32,767 "
                              "characters a cell can hold. \"Save Results As Text File\" keeps it whole.");
    return QStringLiteral("%1 cells of the workbook were cut short: their texts are longer than the 32,767 "
                          "characters a cell can hold. \"Save Results As Text File\" keeps them whole.")
        .arg(cutCells);
}
