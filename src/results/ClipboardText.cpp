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
// UTF-8 length of a text without making a copy of it.
qsizetype utf8Length(QStringView text) {
    qsizetype length = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return length;
}

// The value's bytes as stored, or its UTF-8 made for the few values stored as UTF-16.
QByteArray valueUtf8(const ResultRows& rows, int row) {
    bool utf8 = false;
    const QByteArrayView bytes = rows.valueBytes(row, utf8);
    return utf8 ? QByteArray::fromRawData(bytes.data(), bytes.size()) : rows.value(row).toUtf8();
}

qsizetype valueUtf8Length(const ResultRows& rows, int row) {
    bool utf8 = false;
    const QByteArrayView bytes = rows.valueBytes(row, utf8);
    return utf8 ? bytes.size() : utf8Length(rows.value(row));
}
} // namespace

QByteArray BuildClipboardBytes(const ResultRows& rows, ExportControl* control) {
    // Fields are padded by their length in UTF-16 code units, as the list measures them.
    const std::array<qsizetype, 3> widths = ColumnWidthTable(rows);
    const int count = rows.count();
    const auto padding = [](const QString& field, qsizetype width) {
        return std::max<qsizetype>(0, width - field.size());
    };

    // One pass to size the text exactly: a grown buffer would hold a huge value twice.
    qsizetype size = 0;
    for (int row = 0; row < count; ++row) {
        if (!rows.ticked(row))
            continue;
        const QString& file = rows.file(row);
        const QString& tag = rows.tag(row);
        size += NativePath::toBytes(file).size() + padding(file, widths[0]) + utf8Length(tag) +
                padding(tag, widths[1]) + valueUtf8Length(rows, row) + 4;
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
        appendPadded(NativePath::toBytes(file), file, widths[0]);
        text.append('\t');
        appendPadded(tag.toUtf8(), tag, widths[1]);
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
