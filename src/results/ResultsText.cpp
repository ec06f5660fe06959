#include "results/ResultsText.h"

#include "results/ResultsModel.h"

namespace {
void appendField(QByteArray& out, QStringView field) {
    out.append(field.toUtf8());
    out.append('\t');
}
} // namespace

void ResultsText::appendHeading(QByteArray& out) {
    out.append("File\tTag\tValue\t\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, QStringView tag, QStringView value) {
    appendField(out, file);
    appendField(out, tag);
    appendField(out, value);
    out.append("\r\n");
}

QByteArray BuildResultsText(const ResultsModel& results) {
    QByteArray out;
    ResultsText::appendHeading(out);
    for (int row = 0; row < results.count(); ++row)
        ResultsText::appendRow(out, results.file(row), results.tag(row), results.value(row));
    return out;
}
