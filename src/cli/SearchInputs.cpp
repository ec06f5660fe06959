#include "cli/SearchInputs.h"

#include "cli/StandardOutput.h"
#include "filelist/AddFolder.h"
#include "platform/AppError.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "search/ListFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace {

// All of standard input; false with the reason when it cannot be read.
bool readStandardInput(QByteArray& bytes, QString& reason) {
    QFile in;
    if (!in.open(0, QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        reason = in.errorString();
        return false;
    }
    return true;
}

// A whole file by its path's bytes, or standard input for "-".
bool readWholeFile(const QString& path, QByteArray& bytes, QString& reason) {
    if (path == standardInputArgument())
        return readStandardInput(bytes, reason);
    if (IsFolder(path)) {
        reason = QStringLiteral("it is a folder");
        return false;
    }
    QFile file;
    if (!FileSystem::openForReading(file, path, reason))
        return false;
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return false;
    }
    return true;
}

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

bool SearchInputs::readTexts(QStringList& texts) {
    for (const TextSource& source : options_.texts) {
        if (!source.listFile) {
            texts.append(source.value);
            continue;
        }
        // A list file is read by the rules of the window's "Load" command.
        if (source.value == standardInputArgument()) {
            QByteArray bytes;
            QString reason;
            if (!readStandardInput(bytes, reason)) {
                printError(QStringLiteral("quorna-search: %1: %2").arg(standardInputName(), reason));
                return false;
            }
            try {
                texts.append(ListFileEntries(ListFileLines(bytes)));
            } catch (const AppError& e) {
                // Bytes that cannot be text are refused here as from a named file.
                printError(QStringLiteral("quorna-search: %1: %2").arg(standardInputName(), e.description()));
                return false;
            }
            continue;
        }
        try {
            if (LoadListFile(source.value, texts) == ListFileOutcome::Loaded)
                continue;
            printError(QStringLiteral("quorna-search: ") + source.value + QStringLiteral(": File not found"));
        } catch (const AppError& e) {
            printError(QStringLiteral("quorna-search: ") + source.value + QStringLiteral(": ") +
                       e.description());
        }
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
        QByteArray list;
        QString reason;
        if (!readWholeFile(source.value, list, reason)) {
            const QString name = source.value == standardInputArgument() ? standardInputName() : source.value;
            tell(QStringLiteral("%1: %2").arg(name, reason));
            leftOut_ = true;
            continue;
        }
        // Names as their bytes, in the order listed; "-" there is a file of that name.
        const char separator = source.kind == PathSource::Kind::Lines ? '\n' : '\0';
        for (const QByteArray& entry : list.split(separator)) {
            if (!entry.isEmpty())
                addArgument(NativePath::fromBytes(entry), paths);
        }
    }
    return true;
}

void SearchInputs::addArgument(const QString& argument, QStringList& paths) {
    if (IsFolder(argument))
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

// A folder's files level by level, as "Add All XML File(s) In Folder" finds
// them, chosen by --include and --exclude; what it leaves out is told.
void SearchInputs::addFolder(const QString& folder, QStringList& paths) {
    // The walk takes one pattern: the one include glob, or all files to be sorted out here.
    const QString pattern = options_.includes.isEmpty()     ? QStringLiteral("*.xml")
                            : options_.includes.size() == 1 ? options_.includes.first()
                                                            : QStringLiteral("*");
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&](const QString&, const QStringList& found) {
        for (const QString& path : found) {
            if (wantedFromFolder(fileNameOf(path)))
                paths.append(path);
        }
    };
    callbacks.skipped = [&](const FolderScanSkip& skip) {
        if (!skip.folder && !wantedFromFolder(fileNameOf(skip.path)))
            return;
        tell(QStringLiteral("%1: %2").arg(skip.path, skip.reason));
        leftOut_ = true;
    };
    callbacks.error = [&](const FolderScanError& error) {
        tell(QStringLiteral("%1: %2").arg(folder, error.description));
        leftOut_ = true;
    };
    AddFolderTree(folder, pattern, callbacks);
}

bool SearchInputs::addStandardInput(QStringList& paths) {
    if (standardInputPath_.isEmpty()) {
        QFile in;
        QString reason;
        if (!in.open(0, QIODevice::ReadOnly)) {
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
                for (;;) {
                    const QByteArray piece = in.read(1 << 20);
                    if (in.error() != QFileDevice::NoError) {
                        reason = in.errorString();
                        break;
                    }
                    if (piece.isEmpty())
                        break;
                    if (copy->write(piece) != piece.size()) {
                        reason = QStringLiteral("cannot keep a copy for the search: ") + copy->errorString();
                        break;
                    }
                }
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
