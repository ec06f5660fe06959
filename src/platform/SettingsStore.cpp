// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsStore.h"

#include "platform/AppInfo.h"
#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QByteArray kSection = QByteArrayLiteral("Quorna");

// One logical line of an INI file, as QSettings reads it: it may run on past a
// line end inside quotes or after a backslash; comments are left out.
struct IniLine {
    enum class Kind { Section, Entry, Damaged };
    Kind kind;
    qsizetype start;
    qsizetype length;
    QByteArray section; // the section an entry belongs to (the header's own name for a header)
    QByteArray key;
    QByteArrayView value;
};

struct IniText {
    QList<IniLine> lines;
    qsizetype damagedAt = -1; // byte offset of the first damaged line
};

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || isLineEnd(c);
}

// The bytes that can end or change the reading of a line; every other byte is skipped in one go.
struct LineBytes {
    bool special[256] = {};
    constexpr LineBytes() {
        for (const char c : std::string_view("=\n\r\\\";"))
            special[static_cast<unsigned char>(c)] = true;
    }
};
constexpr LineBytes kLineBytes;

// Finds the next logical line from pos; false at the end of the text.
bool nextLogicalLine(QByteArrayView text, qsizetype& pos, qsizetype& start, qsizetype& length,
                     qsizetype& equals) {
    const qsizetype size = text.size();
    const char* bytes = text.data();
    equals = -1;
    start = pos;
    while (start < size && isBlank(text[start]))
        ++start;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < size) {
        // Values may run to megabytes; most of their bytes need no look.
        while (i < size && !kLineBytes.special[static_cast<unsigned char>(bytes[i])])
            ++i;
        if (i >= size)
            break;
        const char c = text[i];
        if (c == '=') {
            if (!inQuotes && equals < 0)
                equals = i;
            ++i;
        } else if (isLineEnd(c)) {
            if (!inQuotes)
                break;
            ++i;
        } else if (c == '\\') {
            // The escaped character belongs to the line, a line end too (with its partner of CR LF or LF CR).
            ++i;
            if (i < size) {
                const char escaped = text[i++];
                if (i < size && isLineEnd(escaped) && isLineEnd(text[i]) && text[i] != escaped)
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
        } else if (c == ';') {
            if (i == start) {
                // A comment line: skip it and start again after it.
                while (i < size && !isLineEnd(text[i]))
                    ++i;
                while (i < size && isBlank(text[i]))
                    ++i;
                start = i;
                equals = -1;
            } else if (!inQuotes) {
                break;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

IniText parseIni(const QByteArray& data) {
    IniText ini;
    QByteArray section;
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype start = 0, length = 0, equals = -1;
    while (nextLogicalLine(data, pos, start, length, equals)) {
        const QByteArrayView line = QByteArrayView(data).sliced(start, length);
        IniLine entry{IniLine::Kind::Entry, start, length, section, QByteArray(), QByteArrayView()};
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            entry.kind = IniLine::Kind::Section;
            if (close < 0) {
                entry.kind = IniLine::Kind::Damaged;
                close = line.size();
            }
            section = line.sliced(1, close - 1).trimmed().toByteArray();
            entry.section = section;
        } else if (equals < 0) {
            entry.kind = IniLine::Kind::Damaged;
        } else {
            entry.key = line.first(equals - start).trimmed().toByteArray();
            entry.value = line.sliced(equals - start + 1);
        }
        if (entry.kind == IniLine::Kind::Damaged && ini.damagedAt < 0)
            ini.damagedAt = start;
        ini.lines.append(entry);
    }
    return ini;
}

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void chopTrailingBlanks(QString& text, qsizetype keepUpTo) {
    qsizetype n = text.size();
    while (n > keepUpTo && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
        --n;
    text.truncate(n);
}

// The value text as QSettings reads it: escapes, quotes, and blanks around
// unquoted text dropped. Unquoted commas make a list, kept here as one text
// joined with ", ". Values QSettings marks with "@" are read as it reads them.
QString unescapeValue(QByteArrayView raw, bool& isInvalid) {
    QStringList items;
    bool isList = false;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype keep = 0; // blanks that came from escapes are never chopped
    qsizetype i = 0;
    const qsizetype size = raw.size();
    auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        keep = current.size();
    };
    skipBlanks();
    while (i < size) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i >= size)
                break;
            const char e = raw[i++];
            switch (e) {
            case 'a':
                current += u'\a';
                break;
            case 'b':
                current += u'\b';
                break;
            case 'f':
                current += u'\f';
                break;
            case 'n':
                current += u'\n';
                break;
            case 'r':
                current += u'\r';
                break;
            case 't':
                current += u'\t';
                break;
            case 'v':
                current += u'\v';
                break;
            case '"':
            case '?':
            case '\'':
            case '\\':
                current += QLatin1Char(e);
                break;
            case 'x': {
                if (i < size && hexValue(raw[i]) >= 0) {
                    char16_t code = 0;
                    while (i < size && hexValue(raw[i]) >= 0)
                        code = static_cast<char16_t>((code << 4) + hexValue(raw[i++]));
                    current += QChar(code);
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char16_t code = static_cast<char16_t>(e - '0');
                    while (i < size && raw[i] >= '0' && raw[i] <= '7')
                        code = static_cast<char16_t>((code << 3) + (raw[i++] - '0'));
                    current += QChar(code);
                } else if (isLineEnd(e)) {
                    // A continued line: the line end is dropped.
                    if (i < size && isLineEnd(raw[i]) && raw[i] != e)
                        ++i;
                }
                // Any other escaped character is dropped.
                break;
            }
            keep = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(current, keep);
            isList = true;
            items.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            unsigned char any = static_cast<unsigned char>(raw[i]);
            while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                any |= static_cast<unsigned char>(raw[j++]);
            // A folder's name keeps its bytes even where they are not UTF-8.
            const QByteArrayView run = raw.sliced(i, j - i);
            if (any < 0x80)
                current += QLatin1StringView(run);
            else
                current += NativePath::fromBytes(run);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(current, keep);

    isInvalid = false;
    if (isList) {
        items.append(current);
        for (QString& item : items) {
            if (item.startsWith(QLatin1String("@@")))
                item.remove(0, 1);
        }
        return items.join(QStringLiteral(", "));
    }
    if (current.startsWith(u'@')) {
        if (current.endsWith(u')')) {
            if (current.startsWith(QLatin1String("@String(")))
                return current.sliced(8).chopped(1);
            if (current.startsWith(QLatin1String("@ByteArray(")))
                return QString::fromUtf8(current.sliced(11).chopped(1).toLatin1());
            if (current == QLatin1String("@Invalid()")) {
                isInvalid = true;
                return QString();
            }
        }
        if (current.startsWith(QLatin1String("@@")))
            return current.sliced(1);
    }
    return current;
}

// The value as QSettings writes a text, so that it reads every value back.
QByteArray escapeValue(QString value) {
    if (value.contains(QChar::Null))
        value = QStringLiteral("@String(") + value + u')';
    else if (value.startsWith(u'@'))
        value.prepend(u'@');

    QByteArray result;
    result.reserve(value.size() + value.size() / 8 + 2);
    const auto* units = reinterpret_cast<const char16_t*>(value.utf16());
    const qsizetype n = value.size();
    qsizetype plainFrom = 0; // the run of characters written as UTF-8 that ends at i
    bool needsQuotes = false;
    bool escapeHexDigit = false; // after "\x.." or "\0" a hex digit must not join the escape
    auto escape = [&](qsizetype i, const QByteArray& code) {
        NativePath::appendBytes(result, QStringView(units + plainFrom, i - plainFrom));
        plainFrom = i + 1;
        result += code;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (c > 0x1F && c != '"' && c != '\\' && !(escapeHexDigit && isHexDigit(c))) {
            escapeHexDigit = false;
            continue;
        }
        if (escapeHexDigit && isHexDigit(c)) {
            escape(i, "\\x" + QByteArray::number(c, 16));
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case 0:
            escape(i, "\\0");
            escapeHexDigit = true;
            break;
        case '\a':
            escape(i, "\\a");
            break;
        case '\b':
            escape(i, "\\b");
            break;
        case '\f':
            escape(i, "\\f");
            break;
        case '\n':
            escape(i, "\\n");
            break;
        case '\r':
            escape(i, "\\r");
            break;
        case '\t':
            escape(i, "\\t");
            break;
        case '\v':
            escape(i, "\\v");
            break;
        case '"':
            escape(i, "\\\"");
            break;
        case '\\':
            escape(i, "\\\\");
            break;
        default:
            escape(i, "\\x" + QByteArray::number(c, 16));
            escapeHexDigit = true;
        }
    }
    NativePath::appendBytes(result, QStringView(units + plainFrom, n - plainFrom));
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' '))
        result = '"' + result + '"';
    return result;
}

// The last entry of key in our section: the one a reader sees.
const IniLine* findEntry(const IniText& ini, const QByteArray& key) {
    const IniLine* found = nullptr;
    for (const IniLine& line : ini.lines) {
        if (line.kind == IniLine::Kind::Entry && line.section == kSection && line.key == key)
            found = &line;
    }
    return found;
}

int lineNumberAt(const QByteArray& data, qsizetype offset) {
    return static_cast<int>(QByteArrayView(data).first(offset).count('\n')) + 1;
}

// The file with each key set to its entry line: only those lines change, and
// keys not there yet are added as lines after the last line of our section (else
// in a new section at the end); every other byte stays as it was.
QByteArray withEntries(const QByteArray& data, const IniText& ini,
                       const QList<std::pair<QByteArray, QByteArray>>& entries) {
    struct Replacement {
        qsizetype start;
        qsizetype length;
        QByteArray text;
    };
    QList<Replacement> replacements;
    QByteArray added;
    for (const auto& [key, entry] : entries) {
        if (const IniLine* line = findEntry(ini, key))
            replacements.append({line->start, line->length, entry});
        else
            added += entry + '\n';
    }
    QByteArray result = data;
    // The added lines go behind every line that is replaced, so they go in first.
    if (!added.isEmpty()) {
        const IniLine* last = nullptr;
        for (const IniLine& line : ini.lines) {
            if (line.section == kSection)
                last = &line;
        }
        if (last) {
            const qsizetype lineEnd = result.indexOf('\n', last->start + last->length);
            if (lineEnd >= 0)
                result.insert(lineEnd + 1, added);
            else
                result += '\n' + added;
        } else {
            if (!result.isEmpty() && !result.endsWith('\n'))
                result += '\n';
            if (!result.isEmpty())
                result += '\n';
            result += '[' + kSection + "]\n" + added;
        }
    }
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
    for (const Replacement& r : replacements)
        result.replace(r.start, r.length, r.text);
    return result;
}
} // namespace

bool SettingsStore::toBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = t.toDouble(&isNumber);
    if (isNumber)
        return number != 0.0;
    throw AppError(QStringLiteral("Type mismatch"));
}

bool SettingsStore::readBool(const QString& key, int defaultNumber) {
    return toBool(read(key, QString::number(defaultNumber)));
}

void SettingsStore::writeBool(const QString& key, bool value) {
    write(key, boolText(value));
}

void SettingsStore::writeMany(const Entries& entries) {
    for (const auto& [key, value] : entries)
        write(key, value);
}

struct IniSettingsStore::Parsed {
    explicit Parsed(QByteArray bytes) : data(std::move(bytes)), ini(parseIni(data)) {}
    const QByteArray data;
    const IniText ini; // points into data
};

IniSettingsStore::IniSettingsStore(const QString& filePath) : filePath_(filePath) {}

IniSettingsStore::~IniSettingsStore() = default;

namespace {
QString readFailure(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read the settings file %1: %2").arg(path, reason);
}

QString tooLarge(qint64 size) {
    return QStringLiteral("is too large: %1 MB, where at most %2 MB are read")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(IniSettingsStore::maximumFileSize >> 20);
}

#ifdef Q_OS_UNIX
QString whatItIs(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO (named pipe), not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a file");
    return QStringLiteral("is not a regular file");
}
#endif
} // namespace

QByteArray IniSettingsStore::readFile(QString& unusable) const {
#ifdef Q_OS_UNIX
    // Non-blocking, so that a FIFO cannot hold the open; the link to a file is followed.
    const int fd =
        ::open(NativePath::toBytes(filePath_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return QByteArray();
        // A socket cannot be opened at all: say what it is rather than why.
        struct stat info {};
        if (::stat(NativePath::toBytes(filePath_).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            unusable = whatItIs(info.st_mode);
            return QByteArray();
        }
        throw SettingsError(readFailure(filePath_, systemReason(error)));
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw SettingsError(readFailure(filePath_, systemReason(errno)));
    if (!S_ISREG(info.st_mode)) {
        unusable = whatItIs(info.st_mode);
        return QByteArray();
    }
    if (info.st_size > maximumFileSize) {
        unusable = tooLarge(info.st_size);
        return QByteArray();
    }
    // Read up to one byte past the bound: the file may have grown since fstat.
    QByteArray data(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == data.size()) {
            if (done > maximumFileSize) {
                unusable = tooLarge(done);
                return QByteArray();
            }
            data.resize(std::min<qsizetype>(data.size() * 2, maximumFileSize + 1));
        }
        const ssize_t got = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SettingsError(readFailure(filePath_, systemReason(errno)));
        if (got == 0)
            break;
        done += got;
    }
    data.truncate(done);
    return data;
#else
    const QFileInfo info(filePath_);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile()) {
        unusable = info.isDir() ? QStringLiteral("is a folder, not a file")
                                : QStringLiteral("is not a regular file");
        return QByteArray();
    }
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(readFailure(filePath_, file.errorString()));
    QByteArray data = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw SettingsError(readFailure(filePath_, file.errorString()));
    if (data.size() > maximumFileSize) {
        unusable = tooLarge(data.size());
        return QByteArray();
    }
    return data;
#endif
}

std::shared_ptr<const IniSettingsStore::Parsed> IniSettingsStore::parsedFile() {
    // Reading the bytes costs little next to parsing them; comparing them
    // with the last ones is what makes the kept parse safe to use.
    QString unusable;
    QByteArray data = readFile(unusable);
    std::shared_ptr<const Parsed> last;
    {
        const std::lock_guard guard(mutex_);
        if (!unusable.isEmpty()) {
            if (unusableReported_)
                return nullptr;
            unusableReported_ = true;
            throw SettingsError(
                QStringLiteral("The settings file %1 %2. %3 neither reads nor writes it and starts with "
                               "its own settings.")
                    .arg(filePath_, unusable, AppInfo::productName()));
        }
        unusableReported_ = false;
        last = lastParsed_;
    }
    if (last && last->data == data)
        return last;
    auto parsed = std::make_shared<const Parsed>(std::move(data));
    keepParsed(parsed);
    return parsed;
}

void IniSettingsStore::keepParsed(std::shared_ptr<const Parsed> parsed) {
    const std::lock_guard guard(mutex_);
    lastParsed_ = std::move(parsed);
}

QString IniSettingsStore::read(const QString& key, const QString& defaultText) {
    const std::shared_ptr<const Parsed> file = parsedFile();
    if (!file)
        return defaultText;
    const IniText& ini = file->ini;
    bool tellDamage = false;
    {
        const std::lock_guard guard(mutex_);
        if (ini.damagedAt < 0)
            damageReported_ = false;
        else
            tellDamage = !damageReported_;
    }
    if (const IniLine* line = findEntry(ini, key.toUtf8())) {
        bool isInvalid = false;
        const QString value = unescapeValue(line->value, isInvalid);
        if (!isInvalid)
            return value;
    }
    // The value may have stood on the damaged line. One damaged line is one
    // failure: told by the first read that misses a value, not by every one.
    if (tellDamage) {
        {
            const std::lock_guard guard(mutex_);
            damageReported_ = true;
        }
        throw SettingsError(QStringLiteral("The settings file %1 is damaged at line %2")
                                .arg(filePath_)
                                .arg(lineNumberAt(file->data, ini.damagedAt)));
    }
    return defaultText;
}

void IniSettingsStore::write(const QString& key, const QString& value) {
    writeMany({{key, value}});
}

void IniSettingsStore::writeMany(const Entries& entries) {
    auto failure = [this](const QString& reason) {
        return SettingsError(QStringLiteral("Cannot write the settings file %1: %2").arg(filePath_, reason));
    };
    std::error_code ec;
    std::filesystem::create_directories(QFileInfo(filePath_).absoluteDir().filesystemAbsolutePath(), ec);
    if (ec)
        throw failure(QString::fromLocal8Bit(ec.message()));

    // Another instance of the program may write at the same moment; the lock
    // file is the one QSettings uses. Without rights to create it the write
    // below fails and tells why. The file is read again under the lock, so
    // what the other instance stored stays.
    QLockFile lock(filePath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(5000) && lock.error() == QLockFile::LockFailedError)
        throw failure(QStringLiteral("the file is locked by another program"));

    const std::shared_ptr<const Parsed> file = parsedFile();
    if (!file)
        return; // told already: never written over
    // Each key once, with its last text, in the order first given.
    QList<std::pair<QByteArray, QString>> latest;
    for (const auto& [key, value] : entries) {
        const QByteArray keyBytes = key.toUtf8();
        const auto same = std::find_if(latest.begin(), latest.end(),
                                       [&](const auto& entry) { return entry.first == keyBytes; });
        if (same != latest.end())
            same->second = value;
        else
            latest.append({keyBytes, value});
    }
    QList<std::pair<QByteArray, QByteArray>> changed;
    for (const auto& [keyBytes, value] : latest) {
        if (const IniLine* line = findEntry(file->ini, keyBytes)) {
            bool isInvalid = false;
            if (unescapeValue(line->value, isInvalid) == value && !isInvalid)
                continue;
        }
        changed.append({keyBytes, keyBytes + '=' + escapeValue(value)});
    }
    if (changed.isEmpty())
        return;
    const QByteArray content = withEntries(file->data, file->ini, changed);
    // A file the next start would refuse to read is not written.
    if (content.size() > maximumFileSize)
        throw failure(QStringLiteral("the settings would take more than %1 MB").arg(maximumFileSize >> 20));

        // A failed write leaves the old file as it was. Unbuffered, because a buffered
        // write that the disk cuts short is lost without an error and the cut file
        // would replace the whole one.
#ifdef Q_OS_UNIX
    // The system says why: no right to write, or a read-only file system.
    if (::faccessat(AT_FDCWD, NativePath::toBytes(filePath_).constData(), W_OK, AT_EACCESS) != 0 &&
        errno != ENOENT)
        throw failure(systemReason(errno));
#else
    if (const QFileInfo existing(filePath_); existing.exists() && !existing.isWritable())
        throw failure(systemReason(EACCES));
#endif
    QSaveFile out(filePath_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure(out.errorString());
    for (qsizetype done = 0; done < content.size();) {
        const qint64 written = out.write(content.constData() + done, content.size() - done);
        if (written <= 0) {
            const QString reason = out.errorString();
            out.cancelWriting();
            throw failure(reason);
        }
        done += written;
    }
    if (!out.commit())
        throw failure(out.errorString());
    // The next read finds these bytes and needs no parse of its own.
    keepParsed(std::make_shared<const Parsed>(content));
}

QString IniSettingsStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pellwick/Pellwick.conf");
}
