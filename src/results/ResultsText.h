#pragma once

#include <cstdint>
#include <QByteArray>
#include <QStringView>

class ResultsModel;

// The tab-separated results text, in UTF-8 without a byte-order mark (a file's
// path as its own bytes, which need not be UTF-8):
// the heading line, then one line per row, every field followed by TAB and
// every line ended by CR LF. Empty fields keep their column.
namespace ResultsText {
void appendHeading(QByteArray& out);
void appendRow(QByteArray& out, QStringView file, QStringView tag, QStringView value);
// The same with Line and Column after File.
void appendHeadingWithPositions(QByteArray& out);
void appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column, QStringView tag,
               QStringView value);
} // namespace ResultsText

// The whole text for a results list.
QByteArray BuildResultsText(const ResultsModel& results);
