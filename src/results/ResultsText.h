// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class ResultRows;
struct ExportControl;

// The tab-separated results text, in UTF-8 without a byte-order mark (a file's
// path as its own bytes, which need not be UTF-8):
// the heading line, then one line per row, every field followed by TAB and
// every line ended by CR LF. Empty fields keep their column.
namespace ResultsText {
void appendHeading(QByteArray& out);
void appendRow(QByteArray& out, QStringView file, QStringView tag, QStringView value);
// The same with the value as UTF-8.
void appendRow(QByteArray& out, QStringView file, QStringView tag, QByteArrayView utf8Value);
// A row in three pieces, for a writer that sends a long value on by itself:
// what comes before the value, the value, then rowEnd. position is null
// without the Line and Column fields.
struct Position {
    std::int64_t line = 0;
    std::int64_t column = 0;
};
void appendRowStart(QByteArray& out, QStringView file, const Position* position, QStringView tag);
constexpr QByteArrayView rowEnd = "\t\r\n";
// The same for a stored row, its value copied as it is stored when it is UTF-8.
void appendRow(QByteArray& out, const ResultRows& rows, int row);
// The same with Line and Column after File.
void appendHeadingWithPositions(QByteArray& out);
void appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column, QStringView tag,
               QStringView value);
void appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column, QStringView tag,
               QByteArrayView utf8Value);
} // namespace ResultsText

// Writes the text of rows into the file at path in pieces, never the whole
// text in memory; the file takes the old one's place only when complete (as
// any replaced file). Stops without writing anything when control asks it to and
// then returns false. Throws AppError when the file cannot be written.
bool WriteResultsTextFile(const ResultRows& rows, const QString& path, ExportControl& control);
