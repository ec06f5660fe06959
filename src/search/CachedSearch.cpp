#include "search/CachedSearch.h"

bool CachedSearch::searchFile(qsizetype position, const QString& path, FoundRows& rows, XmlFailure& failure) {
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
    std::optional<FileSystem::Stamp> read;
    const bool ok = walk_.searchFile(path, rows, failure, nullptr, &read);
    // Recorded after the search, off its way; a file that could not be read is not.
    if (read && read->regularFile && (ok || walk_.failedOnContent()) &&
        static_cast<std::uint64_t>(read->size) <= cache_.largestFile())
        cache_.recordLater(position, path, read->size);
    else
        cache_.forget(path);
    return ok;
}
