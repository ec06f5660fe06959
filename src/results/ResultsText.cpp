// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/ResultsText.h"

#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "results/ExportControl.h"
#include "results/ResultRows.h"

#include <QStringEncoder>

namespace {
// Encodes straight into the output, without a temporary per field.
void appendField(QByteArray& out, QStringView field) {
    // A new encoder for each field, so no state carries over from one field into the next.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    // requiredSpace is the most bytes the field can need, and the 1 is for the tab. The resize is
    // undone down to the bytes actually written.
    out.resize(start + encoder.requiredSpace(field.size()) + 1);
    char* end = encoder.appendToBuffer(out.data() + start, field);
    *end++ = '\t';
    out.truncate(end - out.constData());
}
} // namespace

void ResultsText::appendHeading(QByteArray& out) {
    // The heading, like every line, ends its last field with a tab before CR LF.
    out.append("File\tTag\tValue\t\r\n");
}

void ResultsText::appendRowStart(QByteArray& out, QStringView file, const Position* position,
                                 QStringView tag) {
    // The file's path as its own bytes, as grep prints it, also where they are not UTF-8.
    NativePath::appendBytes(out, file);
    out.append('\t');
    if (position) {
        // Line and column are written as decimal text.
        out.append(QByteArray::number(static_cast<qint64>(position->line)));
        out.append('\t');
        out.append(QByteArray::number(static_cast<qint64>(position->column)));
        out.append('\t');
    }
    appendField(out, tag);
}

void ResultsText::appendRow(QByteArray& out, QStringView file, QStringView tag, QStringView value) {
    appendRowStart(out, file, nullptr, tag);
    appendField(out, value);
    out.append("\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, QStringView tag, QByteArrayView utf8Value) {
    appendRowStart(out, file, nullptr, tag);
    // The bytes go in as stored, and rowEnd adds the value's tab and the CR LF.
    out.append(utf8Value);
    out.append(rowEnd);
}

void ResultsText::appendRow(QByteArray& out, const ResultRows& rows, int row) {
    bool utf8 = false;
    // When utf8 comes back false the view is not used, and the value is decoded into a QString
    // instead.
    const QByteArrayView value = rows.valueBytes(row, utf8);
    if (!utf8)
        appendRow(out, rows.file(row), rows.tag(row), rows.value(row));
    else
        appendRow(out, rows.file(row), rows.tag(row), value);
}

void ResultsText::appendHeadingWithPositions(QByteArray& out) {
    out.append("File\tLine\tColumn\tTag\tValue\t\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column,
                            QStringView tag, QStringView value) {
    const Position at{line, column};
    appendRowStart(out, file, &at, tag);
    appendField(out, value);
    out.append("\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column,
                            QStringView tag, QByteArrayView utf8Value) {
    const Position at{line, column};
    appendRowStart(out, file, &at, tag);
    out.append(utf8Value);
    out.append(rowEnd);
}

bool WriteResultsTextFile(const ResultRows& rows, const QString& path, ExportControl& control) {
    // Pieces of about this size: few system calls, little memory.
    constexpr qsizetype kPiece = qsizetype{1} << 20;
    FileReplacement file(path);
    QByteArray out;
    // The extra room takes the row that pushes out past kPiece before it is written.
    out.reserve(kPiece + 4096);
    ResultsText::appendHeading(out);
    const int count = rows.count();
    for (int row = 0; row < count; ++row) {
        bool utf8 = false;
        const QByteArrayView value = rows.valueBytes(row, utf8);
        // Only values stored as UTF-8 and over 1 MiB go around out; UTF-16 values are always
        // encoded through appendRow.
        if (utf8 && value.size() > kPiece) {
            // A long value goes to the file straight from where it is stored.
            ResultsText::appendRowStart(out, rows.file(row), nullptr, rows.tag(row));
            // What out holds goes first, so the file keeps the rows' order.
            file.write(out);
            file.write(value);
            out.resize(0);
            // The row's end begins the next piece.
            out.append(ResultsText::rowEnd);
        } else {
            ResultsText::appendRow(out, rows, row);
        }
        if (out.size() >= kPiece) {
            // Cancelling is checked only when a piece is due.
            if (control.cancelled())
                return false; // the new file goes, the old one stays
            file.write(out);
            out.resize(0); // keeps its capacity
            control.setDone(row + 1, count);
        }
    }
    if (control.cancelled())
        return false;
    file.write(out);
    // The commit comes after the last write, so the file at path is replaced only by a complete
    // text.
    file.commit();
    control.setDone(count, count);
    return true;
}
