#include "results/ClipboardText.h"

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
    const std::array<qsizetype, 3> widths = ColumnWidthTable(rows);
    const int count = rows.count();

    // One pass to size the text: padded File and Tag, the Value as it stands, the separators.
    qsizetype size = 0;
    for (int row = 0; row < count; ++row) {
        if (rows.ticked(row))
            size += widths[0] + widths[1] + rows.valueLength(row) + 4;
    }
    QString text;
    text.reserve(size);

    const auto appendPadded = [&text](const QString& field, qsizetype width) {
        text.append(field);
        if (field.size() < width)
            text.append(QString(width - field.size(), QLatin1Char(' ')));
    };
    for (int row = 0; row < count; ++row) {
        if (control && row % kRowsBetweenChecks == 0) {
            if (control->cancelled())
                return QString();
            control->setDone(row, count);
        }
        if (!rows.ticked(row))
            continue;
        appendPadded(rows.file(row), widths[0]);
        text.append(QLatin1Char('\t'));
        appendPadded(rows.tag(row), widths[1]);
        text.append(QLatin1Char('\t'));
        // The last field keeps no blanks at its end, neither filling nor its own;
        // the TAB before it stops the removal.
        text.append(rows.value(row));
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        text.append(QStringLiteral("\r\n"));
    }
    return text;
}
