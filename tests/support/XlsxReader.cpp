// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/XlsxReader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace {
// Runs `unzip -p`, which writes the named member to standard output, and returns those bytes in
// out. A run that passes 20 seconds, crashes or exits non-zero gives false, leaves out untouched
// and puts into error the archive, the member and QProcess's error string.
bool unzipMember(const QString& archive, const QString& member, QByteArray& out, QString& error) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(20000) || unzip.exitStatus() != QProcess::NormalExit ||
        unzip.exitCode() != 0) {
        error = QStringLiteral("unzip -p %1 %2 failed: %3").arg(archive, member, unzip.errorString());
        return false;
    }
    out = unzip.readAllStandardOutput();
    return true;
}

// A cell text as spreadsheet programs show it: each "_xHHHH_" (four hex
// digits) stands for the character HHHH, read from left to right.
QString decodeEscapes(const QString& stored) {
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString text;
    qsizetype from = 0;
    // Text between matches is copied as it stands, and each match becomes the single UTF-16 unit
    // its four hex digits give; for example "a_x0041_b" becomes "aAb".
    for (auto it = escape.globalMatch(stored); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        text += QStringView(stored).sliced(from, m.capturedStart() - from);
        text += QChar(static_cast<char16_t>(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    // The tail after the last match, or the whole string when nothing matched.
    text += QStringView(stored).sliced(from);
    return text;
}

// The text of an <si> or <is> element: all its <t> pieces.
QString readText(QXmlStreamReader& xml) {
    // The element's own name is kept so that the loop stops at its matching end tag. Every <t>
    // below it, at any depth, is joined in document order.
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == end)
            break;
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += decodeEscapes(xml.readElementText());
    }
    return text;
}
} // namespace

XlsxContent readXlsx(const QString& path, int sheet) {
    XlsxContent content;
    QByteArray sheetXml;
    // The sheet is read first. When it cannot be extracted, the content comes back with ok false
    // and the unzip error.
    if (!unzipMember(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet), sheetXml, content.error))
        return content;

    QByteArray listing;
    QProcess list;
    // `unzip -Z1` lists one member name per line, so sheetCount is the number of listed names that
    // contain the worksheet prefix.
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    list.waitForFinished(20000);
    listing = list.readAllStandardOutput();
    content.sheetCount = static_cast<int>(listing.count("xl/worksheets/sheet"));

    QStringList shared;
    // Without this member the list stays empty, so every cell of type "s" reads as an empty
    // string, since QStringList::value gives a default string out of range.
    if (listing.contains("xl/sharedStrings.xml")) {
        QByteArray sharedXml;
        if (!unzipMember(path, QStringLiteral("xl/sharedStrings.xml"), sharedXml, content.error))
            return content;
        QXmlStreamReader xml(sharedXml);
        while (!xml.atEnd()) {
            // Each <si> takes the next index in order, so a cell whose <v> is "3" reads shared[3].
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
                shared.append(readText(xml));
        }
    }

    QXmlStreamReader xml(sheetXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // For example <col min="2" max="4" width="12.5"> sets columns 2, 3 and 4 to 12.5. A min
        // above max sets nothing.
        if (xml.name() == QLatin1String("col")) {
            const auto attrs = xml.attributes();
            const int min = attrs.value(QStringLiteral("min")).toInt();
            const int max = attrs.value(QStringLiteral("max")).toInt();
            for (int c = min; c <= max; ++c)
                content.columnWidths[c] = attrs.value(QStringLiteral("width")).toDouble();
        } else if (xml.name() == QLatin1String("c")) {
            const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
            const QString type = xml.attributes().value(QStringLiteral("t")).toString();
            QString text;
            // Reads up to the cell's own end tag. An inline <is> or a <v> gives the text, and a
            // cell with neither is stored as an empty string.
            while (!(xml.isEndElement() && xml.name() == QLatin1String("c")) && !xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("is")) {
                    text = readText(xml);
                } else if (xml.name() == QLatin1String("v")) {
                    const QString v = xml.readElementText();
                    // For type "s" the value is an index into the shared strings, and an index
                    // past the end gives an empty text. Any other type keeps the value text
                    // exactly as written.
                    text = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
                }
            }
            // QMap::insert replaces an earlier cell with the same reference.
            content.cells.insert(ref, text);
        }
    }
    // A parse error leaves ok false, even though the cells read before it are already filled in.
    if (xml.hasError()) {
        content.error = xml.errorString();
        return content;
    }
    content.ok = true;
    return content;
}
