// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SearchInputs.h"

#include "cli/StandardOutput.h"
#include "filelist/AddFolder.h"
#include "platform/AppError.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "search/ListFile.h"

#include "platform/XmlParser.h"

#include <climits>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace {

constexpr qsizetype kReadPiece = qsizetype{1} << 20;
// The longest path the system takes, without its ending NUL.
constexpr qsizetype kLongestPath = PATH_MAX - 1;
// The most of standard input kept for a search (the manual states it).
constexpr qint64 kStandardInputLimit = qint64{16} << 30;
// A list of NUL-ended names with this many NULs in a row holds no names.
constexpr qsizetype kNulRun = 4096;

// A file by its path's bytes, or standard input for "-", open for reading in pieces.
bool openList(QFile& file, const QString& path, QString& reason) {
    if (path == standardInputArgument()) {
        if (file.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered))
            return true;
        reason = file.errorString();
        return false;
    }
    if (IsFolder(path, FileSystem::real())) {
        reason = QStringLiteral("it is a folder");
        return false;
    }
    return FileSystem::openForReading(file, path, reason);
}

// Reads a piece; false with the reason when reading failed.
bool readPiece(QFile& file, QByteArray& piece, QString& reason) {
    piece.resize(kReadPiece);
    const qint64 got = file.read(piece.data(), kReadPiece);
    if (got < 0) {
        reason = file.errorString();
        return false;
    }
    piece.resize(got);
    return true;
}

// Nothing to do with the events: standard input is only checked as it is copied.
class IgnoredEvents : public XmlEvents {
public:
    void startElement(const XmlName&) override {}
    void endElement(const XmlName&) override {}
    void characters(std::string_view, bool) override {}
    void startCdata() override {}
    void endCdata() override {}
    void comment(std::string_view) override {}
    void processingInstruction(std::string_view, std::string_view) override {}
};

QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

SearchInputs::SearchInputs(const CliOptions& options) : options_(options) {}

SearchInputs::~SearchInputs() = default;

void SearchInputs::tell(const QString& message) {
    if (!options_.noMessages)
        printError(QStringLiteral("quorna-search: ") + message);
}

// A text given as an argument follows the list files' rule: UTF-8, else Windows-1252.
QString SearchInputs::argumentText(const QString& argument) {
    if (!NativePath::carriesBytes(argument))
        return argument;
    return DecodeWindows1252(NativePath::toBytes(argument));
}

bool SearchInputs::readTexts(QStringList& texts) {
    for (const TextSource& source : options_.texts) {
        if (!source.listFile) {
            texts.append(argumentText(source.value));
            continue;
        }
        const QString name = source.value == standardInputArgument() ? standardInputName() : source.value;
        QString reason;
        if (!readListFile(source.value, texts, reason)) {
            printError(QStringLiteral("quorna-search: %1: %2").arg(name, reason));
            return false;
        }
    }
    return true;
}

// A list file by the rules of the window's "Load" command, read in pieces:
// bytes that cannot be text are refused at the first piece that shows it.
bool SearchInputs::readListFile(const QString& path, QStringList& texts, QString& reason) {
    QFile file;
    if (!openList(file, path, reason))
        return false;
    QByteArray bytes;
    QByteArray piece;
    bool utf16 = false;
    for (;;) {
        if (!readPiece(file, piece, reason))
            return false;
        if (piece.isEmpty())
            break;
        if (bytes.isEmpty()) {
            utf16 = piece.startsWith("\xff\xfe") || piece.startsWith("\xfe\xff");
        }
        if (!utf16 && piece.contains('\0')) {
            reason = QStringLiteral("not a text file (it holds NUL bytes)");
            return false;
        }
        bytes += piece;
    }
    if (bytes.isEmpty()) {
        reason = QStringLiteral("the list is empty");
        return false;
    }
    QString text;
    try {
        text = DecodeListFileText(bytes);
    } catch (const AppError& e) {
        reason = e.description();
        return false;
    }
    bytes = QByteArray(); // the text holds it now
    // The entries straight from the text, without a list of all lines; a text
    // that repeats the one before shares its characters.
    const qsizetype before = texts.size();
    qsizetype at = 0;
    while (at <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > at && text.at(lineEnd - 1) == QLatin1Char('\r'))
            --lineEnd;
        const QStringView line = QStringView(text).sliced(at, lineEnd - at);
        if (!line.trimmed().isEmpty()) {
            if (texts.size() > before && texts.constLast() == line)
                texts.append(texts.constLast());
            else
                texts.append(line.toString());
        }
        if (end == text.size())
            break;
        at = end + 1;
    }
    if (texts.size() == before) {
        reason = QStringLiteral("holds no search text, only empty lines");
        return false;
    }
    return true;
}

bool SearchInputs::gatherPaths(QStringList& paths) {
    for (const PathSource& source : options_.paths) {
        if (source.kind == PathSource::Kind::Argument) {
            if (source.value == standardInputArgument()) {
                if (!addStandardInput(paths))
                    return false;
            } else {
                addArgument(source.value, paths);
            }
            continue;
        }
        readPathList(source, paths);
    }
    return true;
}

// A list of paths, read in pieces and taken entry by entry: it never holds
// more than a piece and the entry in hand. An entry longer than a path may be
// is refused as it is read; a list that is no list (NUL bytes among lines, a
// run of NULs without names) is refused at once, the rest of it unread.
void SearchInputs::readPathList(const PathSource& source, QStringList& paths) {
    const QString name = source.value == standardInputArgument() ? standardInputName() : source.value;
    const bool lines = source.kind == PathSource::Kind::Lines;
    const char separator = lines ? '\n' : '\0';
    QFile file;
    QString reason;
    if (!openList(file, source.value, reason)) {
        tell(QStringLiteral("%1: %2").arg(name, reason));
        leftOut_ = true;
        return;
    }
    QByteArray entry;
    bool tooLong = false;
    qint64 entries = 0;
    qint64 emptyNames = 0;
    qint64 firstEmpty = 0;
    qsizetype nulRun = 0;
    QByteArray piece;
    auto endEntry = [&] {
        ++entries;
        if (tooLong) {
            tell(QStringLiteral("%1: entry %2 is longer than the %3 bytes a path may have")
                     .arg(name, QString::number(entries), QString::number(kLongestPath)));
            leftOut_ = true;
        } else if (!entry.isEmpty()) {
            // Names as their bytes, in the order listed; "-" there is a file of that name.
            addArgument(NativePath::fromBytes(entry), paths);
        } else if (!lines) {
            if (emptyNames++ == 0)
                firstEmpty = entries;
        }
        entry.clear();
        tooLong = false;
    };
    for (;;) {
        if (!readPiece(file, piece, reason)) {
            tell(QStringLiteral("%1: %2").arg(name, reason));
            leftOut_ = true;
            return;
        }
        if (piece.isEmpty())
            break;
        if (const qsizetype nul = piece.indexOf('\0'); lines && nul >= 0) {
            tell(QStringLiteral("%1: a NUL byte in line %2: not a list of paths one per line (--files0-from "
                                "reads paths ended by NUL)")
                     .arg(name, QString::number(entries + 1 + piece.first(nul).count('\n'))));
            leftOut_ = true;
            return;
        }
        for (qsizetype at = 0; at < piece.size();) {
            if (!lines && piece.at(at) == '\0' && entry.isEmpty() && !tooLong) {
                if (++nulRun == kNulRun) {
                    tell(
                        entries + 1 == kNulRun
                            ? QStringLiteral("%1: holds no paths, only NUL bytes").arg(name)
                            : QStringLiteral("%1: %2 NUL bytes in a row after entry %3: not a list of paths; "
                                             "the rest is left out")
                                  .arg(name, QString::number(kNulRun),
                                       QString::number(entries + 1 - kNulRun)));
                    leftOut_ = true;
                    return;
                }
            } else {
                nulRun = 0;
            }
            const qsizetype end = piece.indexOf(separator, at);
            const qsizetype stop = end < 0 ? piece.size() : end;
            if (!tooLong) {
                entry.append(piece.constData() + at, stop - at);
                if (entry.size() > kLongestPath) {
                    tooLong = true;
                    entry.clear();
                }
            }
            if (end < 0)
                break;
            endEntry();
            at = end + 1;
        }
    }
    if (!entry.isEmpty() || tooLong)
        endEntry();
    if (emptyNames > 0) {
        tell(emptyNames == 1
                 ? QStringLiteral("%1: entry %2 is an empty name").arg(name, QString::number(firstEmpty))
                 : QStringLiteral("%1: %2 empty names, the first at entry %3")
                       .arg(name, QString::number(emptyNames), QString::number(firstEmpty)));
        leftOut_ = true;
    }
}

void SearchInputs::addArgument(const QString& argument, QStringList& paths) {
    if (IsFolder(argument, FileSystem::real()))
        addFolder(argument, paths);
    else
        paths.append(argument); // searched as a file, whatever its name; a missing one fails there
}

bool SearchInputs::wantedFromFolder(const QString& fileName) const {
    if (!options_.includes.isEmpty()) {
        bool included = false;
        for (const QString& glob : options_.includes)
            included = included || MatchesFileNamePattern(fileName, glob);
        if (!included)
            return false;
    }
    for (const QString& glob : options_.excludes) {
        if (MatchesFileNamePattern(fileName, glob))
            return false;
    }
    return true;
}

// Whether a folder met in the walk of top lies in (or is) a subfolder that
// --exclude-dir names; top itself, named by the user, is always searched.
bool SearchInputs::inExcludedFolder(const QString& top, const QString& folder) const {
    if (options_.excludedFolders.isEmpty() || folder.size() <= top.size())
        return false;
    const QStringList names = folder.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        for (const QString& glob : options_.excludedFolders) {
            if (MatchesFileNamePattern(name, glob))
                return true;
        }
    }
    return false;
}

// A folder's files level by level, as "Add All XML File(s) In Folder" finds
// them, chosen by --include and --exclude; what it leaves out is told.
void SearchInputs::addFolder(const QString& folder, QStringList& paths) {
    // The walk takes one pattern: the one include glob, or all files to be sorted out here.
    const QString pattern = options_.includes.isEmpty()     ? QStringLiteral("*.xml")
                            : options_.includes.size() == 1 ? options_.includes.first()
                                                            : QStringLiteral("*");
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&](const QString& at, const QStringList& found) {
        if (inExcludedFolder(folder, at))
            return;
        for (const QString& path : found) {
            if (wantedFromFolder(fileNameOf(path)))
                paths.append(path);
        }
    };
    callbacks.skipped = [&](const FolderScanSkip& skip) {
        if (!skip.folder && !wantedFromFolder(fileNameOf(skip.path)))
            return;
        if (inExcludedFolder(folder, skip.folder ? skip.path : skip.path.left(skip.path.lastIndexOf('/'))))
            return;
        tell(QStringLiteral("%1: %2").arg(skip.path, skip.reason));
        leftOut_ = true;
    };
    callbacks.error = [&](const FolderScanError& error) {
        tell(QStringLiteral("%1: %2").arg(folder, error.description));
        leftOut_ = true;
    };
    AddFolderTree(folder, pattern, callbacks, nullptr, FileSystem::real());
}

bool SearchInputs::addStandardInput(QStringList& paths) {
    if (standardInputPath_.isEmpty()) {
        QFile in;
        QString reason;
        if (!in.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            reason = in.errorString();
#ifdef Q_OS_UNIX
        } else if (!in.isSequential()) {
            // A regular file: the parser opens it again by this name.
            standardInputPath_ = QStringLiteral("/dev/stdin");
#endif
        } else {
            // A pipe or a terminal: kept in a temporary file, since the parser reads files by name.
            auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                         QStringLiteral("/quorna-search-XXXXXX.xml"));
            if (!copy->open()) {
                reason = QStringLiteral("cannot keep a copy for the search: ") + copy->errorString();
            } else {
                // Parsed as it is copied: the copy ends at the document's first error (the search
                // then reports it from the copy), or at the limit the manual states.
                XmlParser parser;
                IgnoredEvents events;
                qint64 copied = 0;
                bool stopped = false;
                const bool wellFormed = parser.parseStream(
                    events, [&](char* buffer, std::size_t size, QString& why) -> std::int64_t {
                        if (copied == kStandardInputLimit) {
                            why = QStringLiteral("longer than %1 GiB, the most kept for a search; save it "
                                                 "in a file and name the file")
                                      .arg(kStandardInputLimit >> 30);
                            stopped = true;
                            return -1;
                        }
                        const qint64 got = in.read(buffer, std::min<qint64>(static_cast<qint64>(size),
                                                                            kStandardInputLimit - copied));
                        if (got < 0) {
                            why = in.errorString();
                            stopped = true;
                            return -1;
                        }
                        if (got > 0 && copy->write(buffer, got) != got) {
                            why = QStringLiteral("cannot keep a copy for the search: ") + copy->errorString();
                            stopped = true;
                            return -1;
                        }
                        copied += got;
                        return got;
                    });
                if (!wellFormed && stopped)
                    reason = parser.failure().reason;
                if (reason.isEmpty() && !copy->flush())
                    reason = QStringLiteral("cannot keep a copy for the search: ") + copy->errorString();
            }
            if (reason.isEmpty()) {
#ifdef Q_OS_LINUX
                // By its descriptor: so Qt may keep the copy without a name, and nothing is left
                // behind when the run is killed (a closed pipe downstream, Ctrl+C).
                standardInputPath_ = QStringLiteral("/proc/self/fd/%1").arg(copy->handle());
#else
                standardInputPath_ = copy->fileName();
#endif
                standardInputCopy_ = std::move(copy);
            }
        }
        if (standardInputPath_.isEmpty()) {
            printError(QStringLiteral("quorna-search: %1: %2").arg(standardInputName(), reason));
            return false;
        }
    }
    shown_.insert(paths.size(), standardInputName());
    paths.append(standardInputPath_);
    return true;
}
