// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/ClipboardText.h"

#include "platform/NativePath.h"
#include "results/ExportControl.h"
#include "results/ResultsModel.h"

#include <algorithm>

namespace {
// How many rows go between two looks at the control.
constexpr int kRowsBetweenChecks = 4096;
} // namespace

std::array<qsizetype, 3> ColumnWidthTable(const ResultsModel& results) {
    return ColumnWidthTable(results.snapshot());
}

std::array<qsizetype, 3> ColumnWidthTable(const ResultRows& rows) {
    std::array<qsizetype, 3> widths{0, 0, 0};
    for (int row = 0; row < rows.count(); ++row) {
        widths[0] = std::max(widths[0], rows.file(row).size());
        widths[1] = std::max(widths[1], rows.tag(row).size());
        widths[2] = std::max(widths[2], rows.valueLength(row));
    }
    return widths;
}

QString BuildClipboardText(const ResultsModel& results) {
    return BuildClipboardText(results.snapshot());
}

QString BuildClipboardText(const ResultRows& rows, ExportControl* control) {
    return NativePath::fromBytes(BuildClipboardBytes(rows, control));
}

namespace {
// A text's bytes for the clipboard, made again only when the text changes:
// rows of one file, and often of one tag, follow each other, and File and Tag
// texts are shared between rows.
class BytesOfLast {
public:
    explicit BytesOfLast(QByteArray (*convert)(const QString&)) : convert_(convert) {}
    const QByteArray& operator()(const QString& text) {
        if (&text != last_) {
            last_ = &text;
            bytes_ = convert_(text);
        }
        return bytes_;
    }

private:
    QByteArray (*convert_)(const QString&);
    const QString* last_ = nullptr;
    QByteArray bytes_;
};

// The value's bytes as stored, or its UTF-8 made for the few values stored as UTF-16.
QByteArray valueUtf8(const ResultRows& rows, int row) {
    bool utf8 = false;
    const QByteArrayView bytes = rows.valueBytes(row, utf8);
    return utf8 ? QByteArray::fromRawData(bytes.data(), bytes.size()) : rows.value(row).toUtf8();
}
} // namespace

QByteArray BuildClipboardBytes(const ResultRows& rows, ExportControl* control) {
    // Fields are padded by their length in UTF-16 code units, as the list measures them.
    const std::array<qsizetype, 3> widths = ColumnWidthTable(rows);
    const int count = rows.count();
    const auto padding = [](const QString& field, qsizetype width) {
        return std::max<qsizetype>(0, width - field.size());
    };
    BytesOfLast fileBytes([](const QString& file) { return NativePath::toBytes(file); });
    BytesOfLast tagBytes([](const QString& tag) { return tag.toUtf8(); });

    // One pass to size the text exactly: a grown buffer would hold a huge value twice.
    qsizetype size = 0;
    for (int row = 0; row < count; ++row) {
        if (!rows.ticked(row))
            continue;
        const QString& file = rows.file(row);
        const QString& tag = rows.tag(row);
        size += fileBytes(file).size() + padding(file, widths[0]) + tagBytes(tag).size() +
                padding(tag, widths[1]) + valueUtf8(rows, row).size() + 4;
    }
    QByteArray text;
    text.reserve(size);

    const auto appendPadded = [&](const QByteArray& bytes, const QString& field, qsizetype width) {
        text.append(bytes);
        const qsizetype blanks = padding(field, width);
        if (blanks > 0)
            text.append(blanks, ' ');
    };
    for (int row = 0; row < count; ++row) {
        if (control && row % kRowsBetweenChecks == 0) {
            if (control->cancelled())
                return QByteArray();
            control->setDone(row, count);
        }
        if (!rows.ticked(row))
            continue;
        const QString& file = rows.file(row);
        const QString& tag = rows.tag(row);
        appendPadded(fileBytes(file), file, widths[0]);
        text.append('\t');
        appendPadded(tagBytes(tag), tag, widths[1]);
        text.append('\t');
        // The last field keeps no blanks at its end, neither filling nor its own;
        // the TAB before it stops the removal.
        text.append(valueUtf8(rows, row));
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == ' ')
            --end;
        text.truncate(end);
        text.append("\r\n");
    }
    return text;
}
