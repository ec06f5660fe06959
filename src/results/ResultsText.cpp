#include "results/ResultsText.h"

#include "platform/NativePath.h"
#include "results/ResultsModel.h"

#include <QStringEncoder>

namespace {
// Encodes straight into the output, without a temporary per field.
void appendField(QByteArray& out, QStringView field) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    out.resize(start + encoder.requiredSpace(field.size()) + 1);
    char* end = encoder.appendToBuffer(out.data() + start, field);
    *end++ = '\t';
    out.truncate(end - out.constData());
}
} // namespace

void ResultsText::appendHeading(QByteArray& out) {
    out.append("File\tTag\tValue\t\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, QStringView tag, QStringView value) {
    // The file's path as its own bytes, as grep prints it, also where they are not UTF-8.
    NativePath::appendBytes(out, file);
    out.append('\t');
    appendField(out, tag);
    appendField(out, value);
    out.append("\r\n");
}

void ResultsText::appendHeadingWithPositions(QByteArray& out) {
    out.append("File\tLine\tColumn\tTag\tValue\t\r\n");
}

void ResultsText::appendRow(QByteArray& out, QStringView file, std::int64_t line, std::int64_t column,
                            QStringView tag, QStringView value) {
    NativePath::appendBytes(out, file);
    out.append('\t');
    out.append(QByteArray::number(static_cast<qint64>(line)));
    out.append('\t');
    out.append(QByteArray::number(static_cast<qint64>(column)));
    out.append('\t');
    appendField(out, tag);
    appendField(out, value);
    out.append("\r\n");
}

QByteArray BuildResultsText(const ResultsModel& results) {
    QByteArray out;
    // A fair first guess of the size saves most of the regrowth on long lists.
    qsizetype guess = 32;
    for (int row = 0; row < results.count() && row < 1000; ++row)
        guess += results.file(row).size() + results.tag(row).size() + results.value(row).size() + 5;
    if (results.count() > 1000)
        guess = guess / 1000 * results.count();
    out.reserve(guess);
    ResultsText::appendHeading(out);
    for (int row = 0; row < results.count(); ++row)
        ResultsText::appendRow(out, results.file(row), results.tag(row), results.value(row));
    return out;
}
