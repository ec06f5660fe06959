// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NativePath.h"

#include <QStringEncoder>
#include <QUtf8StringView>

namespace {

constexpr char16_t kFirstCarried = 0xDC80; // the byte 0x80
constexpr char16_t kLastCarried = 0xDCFF;  // the byte 0xFF

bool isAscii(QByteArrayView bytes) {
    unsigned char any = 0;
    for (const char b : bytes)
        any |= static_cast<unsigned char>(b);
    return any < 0x80;
}

// Decodes well-formed UTF-8 and carries every byte that does not start a
// well-formed sequence (the ranges of the Unicode standard, Table 3-7), one at a
// time, so whatever follows a bad byte is read again on its own.
QString decodeCarrying(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.append(QChar(b0));
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t code = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            code = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            code = b0 & 0x0F;
            if (b0 == 0xE0)
                low = 0xA0; // no overlong forms
            else if (b0 == 0xED)
                high = 0x9F; // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            code = b0 & 0x07;
            if (b0 == 0xF0)
                low = 0x90;
            else if (b0 == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        }
        bool wellFormed = length > 0 && i + length <= n;
        for (int k = 1; wellFormed && k < length; ++k) {
            const unsigned char b = s[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi)
                wellFormed = false;
            else
                code = (code << 6) | (b & 0x3F);
        }
        if (!wellFormed) {
            out.append(QChar(char16_t(0xDC00 | b0)));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

namespace NativePath {

QString fromBytes(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // fromUtf8 would drop a leading byte-order mark, which is part of a name.
    if (!bytes.startsWith("\xEF\xBB\xBF") && QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return decodeCarrying(bytes);
}

bool hasSurrogates(QStringView text) {
    // The highest code unit first: a loop the compiler vectorises, and most names end there.
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    char16_t highest = 0;
    for (qsizetype i = 0; i < n; ++i)
        highest = units[i] > highest ? units[i] : highest;
    if (highest < 0xD800)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if ((units[i] & 0xF800) == 0xD800)
            return true;
    }
    return false;
}

void appendBytes(QByteArray& out, QStringView path) {
    if (!hasSurrogates(path)) {
        // Straight into the output, without a temporary.
        QStringEncoder encoder(QStringEncoder::Utf8);
        const qsizetype start = out.size();
        out.resize(start + encoder.requiredSpace(path.size()));
        char* end = encoder.appendToBuffer(out.data() + start, path);
        out.truncate(end - out.constData());
        return;
    }
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (c >= kFirstCarried && c <= kLastCarried) {
            out.append(char(c & 0xFF));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, QChar::ReplacementCharacter); // a stray half of a pair, no byte of a name
        } else {
            appendUtf8(out, c);
        }
    }
}

QByteArray toBytes(QStringView path) {
    if (!hasSurrogates(path))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 3);
    appendBytes(out, path);
    return out;
}

bool carriesBytes(QStringView text) {
    if (!hasSurrogates(text))
        return false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

QString displayText(const QString& text) {
    if (!carriesBytes(text))
        return text;
    QString shown = text;
    const qsizetype n = shown.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = shown[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(shown[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QUrl fileUrl(const QString& path) {
#ifdef Q_OS_UNIX
    if (carriesBytes(path)) {
        // QUrl::fromLocalFile would spell the carried bytes as U+FFFD; the
        // percent-encoded bytes keep them.
        const QByteArray encoded = toBytes(path).toPercentEncoding("/");
        return QUrl::fromEncoded((path.startsWith(QLatin1Char('/')) ? "file://" : "file:") + encoded);
    }
#endif
    return QUrl::fromLocalFile(path);
}

QStringList pathsFromUriList(QByteArrayView uriList) {
    QStringList paths;
    for (const QByteArray& raw : uriList.toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
#ifdef Q_OS_UNIX
        // The path's own bytes: percent-encoded bytes that are not UTF-8 stay encoded
        // in the URL's fully encoded form, where toLocalFile() would replace them.
        QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            bytes.prepend("//" + host.toUtf8());
        paths.append(fromBytes(bytes));
#else
        paths.append(url.toLocalFile());
#endif
    }
    return paths;
}

} // namespace NativePath
