#include "results/ClipboardText.h"

#include "results/ResultsModel.h"

#include <algorithm>

std::array<qsizetype, 3> ColumnWidthTable(const ResultsModel& results) {
    std::array<qsizetype, 3> widths{0, 0, 0};
    for (int row = 0; row < results.count(); ++row) {
        widths[0] = std::max(widths[0], results.file(row).size());
        widths[1] = std::max(widths[1], results.tag(row).size());
        widths[2] = std::max(widths[2], results.value(row).size());
    }
    return widths;
}

QString BuildClipboardText(const ResultsModel& results) {
    const std::array<qsizetype, 3> widths = ColumnWidthTable(results);

    // One pass to size the text: padded File and Tag, the Value as it stands, the separators.
    qsizetype size = 0;
    for (int row = 0; row < results.count(); ++row) {
        if (results.ticked(row))
            size += widths[0] + widths[1] + results.value(row).size() + 4;
    }
    QString text;
    text.reserve(size);

    const auto appendPadded = [&text](const QString& field, qsizetype width) {
        text.append(field);
        if (field.size() < width)
            text.append(QString(width - field.size(), QLatin1Char(' ')));
    };
    for (int row = 0; row < results.count(); ++row) {
        if (!results.ticked(row))
            continue;
        appendPadded(results.file(row), widths[0]);
        text.append(QLatin1Char('\t'));
        appendPadded(results.tag(row), widths[1]);
        text.append(QLatin1Char('\t'));
        // The last field keeps no blanks at its end, neither filling nor its own;
        // the TAB before it stops the removal.
        text.append(results.value(row));
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        text.append(QStringLiteral("\r\n"));
    }
    return text;
}
