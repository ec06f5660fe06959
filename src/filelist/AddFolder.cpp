// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/AddFolder.h"

#include "platform/ExceptionText.h"
#include "platform/PathRules.h"
#include "platform/SystemReason.h"

#include <cerrno>
#include <deque>
#include <exception>
#include <QSet>

namespace {

// A hidden system folder is not walked (a link to one neither); the root always is.
bool isHiddenSystemFolder(int attributes) {
    return attributes == 22 || attributes == 1046;
}

QString describe(const std::exception_ptr& failure) {
    return exceptionText(failure, {.unknown = QStringLiteral("Unknown error")});
}

bool matchFolded(QStringView name, QStringView pattern) {
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    const qsizetype n = name.size(), m = pattern.size();
    while (i < n) {
        if (j < m && pattern[j] != QLatin1Char('*') &&
            (pattern[j] == QLatin1Char('?') || pattern[j].toCaseFolded() == name[i].toCaseFolded())) {
            ++i;
            ++j;
        } else if (j < m && pattern[j] == QLatin1Char('*')) {
            star = j++;
            mark = i;
        } else if (star >= 0) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m && pattern[j] == QLatin1Char('*'))
        ++j;
    return j == m;
}

// The walk, one folder at a time in level order: each folder's sub-folders are
// listed when the folder comes up, and the next level queues behind the current
// one, so a plain queue gives the same order as walking level by level.
class FolderWalk {
public:
    using ErrorSink = std::function<void(const FolderScanError&)>;
    using SkipSink = std::function<void(const FolderScanSkip&)>;

    // With keepFiles, each folder is read once for its sub-folders and its files,
    // and next() hands the file names on.
    FolderWalk(FileSystem& fs, const QStringList& firstEntries, bool recurse, bool keepFiles,
               const std::atomic_bool* cancel, ErrorSink error, SkipSink skipped = nullptr)
        : fs_(fs), recurse_(recurse), keepFiles_(keepFiles), cancel_(cancel), error_(std::move(error)),
          skipped_(std::move(skipped)) {
        for (const QString& entry : firstEntries) {
            queue_.push_back({entry, 0, false});
            if (const auto id = fs_.identity(entry))
                visited_.insert(key(*id));
        }
    }

    // The next folder entry (ending in a separator); false at the end or when cancelled.
    // files gets the names of the folder's files when the walk has read them already.
    bool next(QString& entry, std::optional<QStringList>* files = nullptr) {
        while (!queue_.empty()) {
            if (cancel_ && cancel_->load(std::memory_order_relaxed))
                return false;
            Pending pending = std::move(queue_.front());
            queue_.pop_front();
            std::optional<QStringList> found;
            if (!walkInto(pending, found)) {
                entry = std::move(pending.entry);
                if (files)
                    *files = std::move(found);
                return true;
            }
        }
        return false;
    }

private:
    struct Pending {
        QString entry;
        int depth = 0;
        bool checked = false; // already found to be a walkable folder when it was queued
    };

    static QPair<quint64, quint64> key(const FileSystem::Identity& id) { return {id.device, id.inode}; }

    // Queues the entry's sub-folders; true when the entry itself drops out of the list.
    bool walkInto(const Pending& pending, std::optional<QStringList>& files) {
        const QString& entry = pending.entry;
        bool walkable = false;
        guarded(104, [&] { walkable = isWalkable(pending); });
        if (!walkable)
            return false;

        FileSystem::FolderListing listing;
        try {
            if (keepFiles_) {
                listing = fs_.listFolder(entry);
                files = std::move(listing.files);
            } else {
                FileSystem::Listing folders = fs_.subFolders(entry);
                listing.subFolders = std::move(folders.names);
                listing.error = folders.error;
            }
        } catch (...) {
            listing.error = FileSystem::ListError::Other; // told only to a caller that asks (skipped)
        }
        if (listing.error != FileSystem::ListError::None && skipped_) {
            skipped_({entry.chopped(1),
                      listing.systemError ? systemReason(listing.systemError)
                                          : QStringLiteral("the folder cannot be listed"),
                      true});
        }
        const QChar sep = nativeSeparator();
        for (const QString& name : listing.subFolders) {
            if (!acceptName(name)) {
                if (skipped_ && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
                    skipped_(
                        {entry + name, QStringLiteral("a name with a control character or \"?\""), true});
                continue;
            }
            const QString child = entry + name + sep;
            bool take = false;
            guarded(130, [&] { take = takeChild(child); });
            if (take)
                queue_.push_back({child, pending.depth + 1, true});
        }
        // A folder that cannot be listed for lack of permission, or that is gone, drops out
        // with everything below it (silently, unless the caller asked to be told); its siblings
        // are still walked.
        return listing.error == FileSystem::ListError::PermissionDenied ||
               listing.error == FileSystem::ListError::NotFound;
    }

    bool isWalkable(const Pending& pending) {
        const QString& entry = pending.entry;
        if (!pending.checked && !IsFolder(entry, fs_))
            return false;
        if (FileSystem::encodedLength(entry) >= fs_.maxPathBytes()) {
            if (skipped_)
                skipped_({entry.chopped(1), systemReason(ENAMETOOLONG), true});
            return false;
        }
        if (!pending.checked && !fs_.isRoot(entry)) {
            const auto attributes = fs_.attributes(entry);
            if (!attributes || isHiddenSystemFolder(*attributes))
                return false;
        }
        return recurse_ || pending.depth == 0;
    }

    // Runs one step of the walk; a failure is reported and the walk goes on.
    template <typename F> void guarded(int line, F&& step) {
        try {
            step();
        } catch (...) {
            if (!error_)
                throw;
            error_({true, line, describe(std::current_exception())});
        }
    }

    bool acceptName(const QString& name) const {
        return !name.isEmpty() && FileSystem::encodedLength(name) <= fs_.maxNameBytes() &&
               !HasUnsafeChars(name) && name != QLatin1String(".") && name != QLatin1String("..");
    }

    bool takeChild(const QString& child) {
        const auto attributes = fs_.attributes(child);
        if (!attributes || !(*attributes & FileSystem::Folder))
            return false;
        if (isHiddenSystemFolder(*attributes) && !fs_.isRoot(child))
            return false;
        // A folder reached a second time (a link back up the tree, or two links to one
        // folder) is walked once only, so link cycles end.
        if (const auto id = fs_.identity(child)) {
            if (visited_.contains(key(*id)))
                return false;
            visited_.insert(key(*id));
        }
        return true;
    }

    FileSystem& fs_;
    bool recurse_;
    bool keepFiles_;
    const std::atomic_bool* cancel_;
    ErrorSink error_;
    SkipSink skipped_;
    std::deque<Pending> queue_;
    QSet<QPair<quint64, quint64>> visited_;
};

} // namespace

bool HasUnsafeChars(const QString& name) {
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == u'?')
            return true;
    }
    return false;
}

bool IsExistingFile(const QString& path, FileSystem& fs) {
    try {
        return fs.isExistingFile(path);
    } catch (...) {
        return false;
    }
}

bool IsFolder(const QString& path, FileSystem& fs) {
    try {
        const auto attributes = fs.attributes(path);
        return attributes && (*attributes & FileSystem::Folder);
    } catch (...) {
        return false;
    }
}

bool MatchesFileNamePattern(const QString& name, const QString& pattern) {
    if (matchFolded(name, pattern))
        return true;
    // "name.*" also takes a name that has no extension at all.
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           matchFolded(name, QStringView(pattern).chopped(2));
}

namespace {
bool cancelled(const std::atomic_bool* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The names that match the pattern and name existing files. A cancelled scan
// stops here too: a folder may hold a million files.
QStringList keepMatchingFiles(const QString& folder, const QStringList& names, const QString& pattern,
                              FileSystem& fs, const std::atomic_bool* cancel = nullptr,
                              const FolderScanCallbacks* callbacks = nullptr) {
    QString prefix = folder;
    if (!prefix.endsWith(nativeSeparator()))
        prefix += nativeSeparator();
    QStringList kept;
    for (const QString& name : names) {
        if (cancelled(cancel))
            return {};
        if (!MatchesFileNamePattern(name, pattern))
            continue;
        if (IsExistingFile(prefix + name, fs))
            kept.append(name);
        else if (callbacks && callbacks->skipped && !name.startsWith(QLatin1Char('~')))
            callbacks->skipped({prefix + name, FileSystem::whyNotARegularFile(prefix + name), false});
    }
    return kept;
}
} // namespace

QStringList ListFolderFiles(const QString& folder, const QString& pattern, FileSystem& fs) {
    QString prefix = folder;
    if (!prefix.endsWith(nativeSeparator()))
        prefix += nativeSeparator();
    return keepMatchingFiles(prefix, fs.files(prefix).names, pattern, fs);
}

void AddSubFolders(QStringList& folderList, bool recurse, FileSystem& fs) {
    FolderWalk walk(fs, folderList, recurse, false, nullptr, nullptr);
    QStringList walked;
    QString entry;
    while (walk.next(entry))
        walked.append(entry);
    folderList = walked;
}

bool AddFolderTree(const QString& folder, const QString& pattern, const FolderScanCallbacks& callbacks,
                   const std::atomic_bool* cancel, FileSystem& fs) {
    const QChar sep = nativeSeparator();
    FolderScanCallbacks tidied = callbacks;
    if (callbacks.skipped) {
        tidied.skipped = [&callbacks](FolderScanSkip skip) {
            skip.path = NormalizePathSlashes(skip.path);
            callbacks.skipped(skip);
        };
    }
    FolderWalk walk(fs, {folder + sep}, true, true, cancel, callbacks.error, tidied.skipped);
    QString entry;
    std::optional<QStringList> listed;
    while (walk.next(entry, &listed)) {
        const QString dir = entry.chopped(1);
        QStringList paths;
        // A failure on one file is reported and the scan goes on with the next one.
        auto guarded = [&](int line, auto&& step) {
            try {
                step();
            } catch (...) {
                if (!callbacks.error)
                    throw;
                callbacks.error({false, line, describe(std::current_exception())});
            }
        };
        QStringList names;
        guarded(200, [&] {
            names = listed ? keepMatchingFiles(dir, *listed, pattern, fs, cancel, &tidied)
                           : ListFolderFiles(dir, pattern, fs);
        });
        for (const QString& name : names) {
            if (cancelled(cancel))
                return false; // the folder's files are not handed on half-done
            guarded(210, [&] {
                if (name.startsWith(QLatin1Char('~')))
                    return;
                const QString path = NormalizePathSlashes(dir + sep + name);
                // ListFolderFiles has just seen the file exist; a file gone since has no attributes.
                const auto attributes = fs.attributes(path);
                if (!attributes || *attributes == (FileSystem::Hidden | FileSystem::Archive))
                    return;
                paths.append(path);
            });
        }
        if (cancelled(cancel))
            return false;
        if (callbacks.folderDone)
            callbacks.folderDone(NormalizePathSlashes(dir), paths);
    }
    return !cancelled(cancel);
}

QStringList AddFolderTree(const QString& folder, const QString& pattern, FileSystem& fs) {
    QStringList all;
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&all](const QString&, const QStringList& paths) { all.append(paths); };
    AddFolderTree(folder, pattern, callbacks, nullptr, fs);
    return all;
}
