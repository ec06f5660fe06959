#include "search/CachedSearch.h"

bool CachedSearch::searchFile(const QString& path, FoundRows& rows, XmlFailure& failure) {
    const std::int64_t started = cache_.now();
    const std::optional<FileSystem::Stamp> stamp = FileSystem::stamp(path);
    if (stamp && stamp->regularFile) {
        if (const std::shared_ptr<const CachedFile> file = cache_.find(path, *stamp)) {
            if (!file->ok()) {
                rows.clear();
                failure = file->failure();
                return false;
            }
            file->findRows(matcher_, scratch_, hits_, rows, valuesWanted_);
            return true;
        }
    }
    cache_.noteParse(path);
    const std::size_t largest = cache_.largestFile();
    if (!stamp || !stamp->regularFile || largest == 0 || static_cast<std::uint64_t>(stamp->size) > largest) {
        cache_.forget(path);
        return walk_.searchFile(path, rows, failure);
    }
    recorder_.begin(stamp->size);
    std::optional<FileSystem::Stamp> read;
    const bool ok = walk_.searchFile(path, rows, failure, &recorder_, &read);
    std::shared_ptr<const CachedFile> file;
    if (ok)
        file = recorder_.finish();
    else if (walk_.failedOnContent())
        file = recorder_.finishFailed(failure);
    if (!ok)
        recorder_.giveUp(); // lets go of what it held
    // Kept under the identity of the file the parse read, not of the one the path named before.
    if (read)
        cache_.store(path, *read, started, std::move(file));
    else
        cache_.forget(path);
    return ok;
}
