// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/ListFile.h"

#include "platform/AppError.h"
#include "platform/FileSystem.h"

#include <array>
#include <QFile>
#include <QStringDecoder>

namespace {
// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

QString decodeUtf16(const QByteArray& body, QStringConverter::Encoding encoding) {
    QStringDecoder utf16(encoding,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf16.decode(body);
    // A last byte without its pair, or half of a surrogate pair, is cut text, not a character.
    if (utf16.hasError() || body.size() % 2 != 0 || !QStringView(text).isValidUtf16())
        throw ListFileNotText(
            QStringLiteral("not valid UTF-16 text, although it begins with a UTF-16 byte-order mark"));
    if (text.contains(QChar(0)))
        throw ListFileNotText(QStringLiteral("not a text file (it holds NUL characters)"));
    return text;
}
} // namespace

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        *out++ = (code >= 0x80 && code <= 0x9F) ? QChar(kCp1252High[code - 0x80]) : QChar(code);
    }
    return text;
}

QString DecodeListFileText(const QByteArray& bytes) {
    // What a Windows editor's "Unicode" writes; without the mark its NUL bytes would be read as text.
    if (bytes.startsWith(kUtf16LeBom))
        return decodeUtf16(bytes.sliced(kUtf16LeBom.size()), QStringConverter::Utf16LE);
    if (bytes.startsWith(kUtf16BeBom))
        return decodeUtf16(bytes.sliced(kUtf16BeBom.size()), QStringConverter::Utf16BE);
    if (bytes.contains('\0'))
        throw ListFileNotText(
            QStringLiteral("not a text file (it holds NUL bytes and has no UTF-16 byte-order mark)"));
    QByteArray body = bytes;
    if (body.startsWith(kUtf8Bom))
        body.remove(0, kUtf8Bom.size());
    // Keep a mark that is not at the start: it belongs to the text.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(body);
}

QStringList ReadListFileLines(const QString& path, FileSystem& fs) {
    const auto attributes = fs.attributes(path);
    if (attributes && (*attributes & FileSystem::Folder))
        throw AppError(QStringLiteral("Permission denied"));
    // Opened by the name's own bytes, which QFile(path) would not keep.
    QFile file;
    QString reason;
    if (!FileSystem::openForReading(file, path, reason, FileSystem::Accept::RegularFile))
        throw AppError(reason);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(file.errorString());
    file.close();
    return ListFileLines(bytes);
}

QStringList ListFileLines(const QByteArray& bytes) {
    const QString text = DecodeListFileText(bytes);
    if (text.isEmpty())
        return {QString()};
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after a final line end is no line of its own.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

QStringList ListFileEntries(const QStringList& lines) {
    QStringList entries;
    for (const QString& line : lines) {
        bool onlyBlanks = true;
        for (const QChar c : line) {
            if (c != QLatin1Char(' ')) {
                onlyBlanks = false;
                break;
            }
        }
        if (!onlyBlanks)
            entries.append(line);
    }
    return entries;
}

bool ListFileExists(const QString& path, FileSystem& fs) {
    return fs.isExistingFile(path);
}

ListFileOutcome LoadListFile(const QString& path, QStringList& entries, FileSystem& fs) {
    if (!ListFileExists(path, fs))
        return ListFileOutcome::NotFound;
    entries.append(ListFileEntries(ReadListFileLines(path, fs)));
    return ListFileOutcome::Loaded;
}
