#include "results/ResultsWorkbook.h"

#include "platform/NativePath.h"
#include "platform/XlsxWriter.h"
#include "results/ResultsModel.h"

#include <algorithm>

ResultsWorkbook::ResultsWorkbook(const QString& path, int rowsPerSheet)
    : writer_(std::make_unique<XlsxWriter>(path)),
      rowsPerSheet_(std::clamp(rowsPerSheet, 2, static_cast<int>(XlsxWriter::kRowLimit))) {
    startSheet();
}

ResultsWorkbook::~ResultsWorkbook() = default;

QString ResultsWorkbook::withoutEquals(QStringView text) {
    QString out = text.toString();
    out.remove(QLatin1Char('='));
    return out;
}

double ResultsWorkbook::fittedWidth(qsizetype longestLine) {
    // Widths are counted in characters; a sheet column holds at most 255.
    return std::min(255.0, static_cast<double>(longestLine) + 1.0);
}

qsizetype ResultsWorkbook::longestLine(QStringView text) {
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            longest = std::max(longest, current);
            current = 0;
        } else if (!c.isLowSurrogate() && c != QLatin1Char('\r')) {
            ++current;
        }
    }
    return std::max(longest, current);
}

void ResultsWorkbook::writeCell(int column, QStringView text) {
    if (text.isEmpty())
        return;
    writer_->writeText(row_, column, text);
    const QStringView shown = text.first(std::min<qsizetype>(text.size(), XlsxWriter::kTextLimit));
    longest_[column] = std::max(longest_[column], longestLine(shown));
}

void ResultsWorkbook::startSheet() {
    row_ = 0;
    longest_ = {0, 0, 0};
    const QStringList headings = ResultsModel::headings();
    for (int column = 0; column < 3; ++column)
        writeCell(column, headings.at(column));
    row_ = 1;
}

void ResultsWorkbook::finishSheet() {
    for (int column = 0; column < 3; ++column)
        writer_->setColumnWidth(column, fittedWidth(longest_[column]));
}

void ResultsWorkbook::addRow(QStringView file, QStringView tag, QStringView value) {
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
    ++row_;
}

void ResultsWorkbook::close() {
    finishSheet();
    writer_->close();
}

void WriteResultsWorkbook(const ResultsModel& results, const QString& path) {
    ResultsWorkbook workbook(path);
    for (int row = 0; row < results.count(); ++row)
        workbook.addRow(results.file(row), results.tag(row), results.value(row));
    workbook.close();
}
