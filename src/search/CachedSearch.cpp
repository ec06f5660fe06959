#include "search/CachedSearch.h"

#include <QFile>

bool CachedSearch::searchFile(qsizetype position, const QString& path, FoundRows& rows, XmlFailure& failure,
                              bool listedAgain) {
    const std::int64_t started = cache_.now();
    const std::optional<FileSystem::Stamp> stamp = FileSystem::stamp(path);
    if (stamp && stamp->regularFile) {
        const std::shared_ptr<const CachedFile> file = cache_.find(path, *stamp);
        if (file && !file->ok()) {
            rows.clear();
            failure = file->failure();
            return false;
        }
        if (file && (!file->needsFileBytes() || readUnchanged(path, *stamp))) {
            const std::size_t unfinished = scratch_.matcher.unfinishedMatches();
            file->findRows(matcher_, scratch_, rows, valuesWanted_, bytes_, filter_);
            if (scratch_.matcher.unfinishedMatches() == unfinished)
                return true;
            // As from a parse: a pattern given up on leaves no sure rows.
            rows.clear();
            failure = {TextMatcher::unfinishedMatchReason(), 0, 0};
            return false;
        }
    }
    cache_.noteParse(path);
    std::optional<FileSystem::Stamp> read;
    if (listedAgain && stamp && static_cast<std::uint64_t>(stamp->size) <= cache_.largestFile()) {
        recorder_.begin(stamp->size);
        const bool ok = walk_.searchFile(path, rows, failure, &recorder_, &read);
        std::shared_ptr<const CachedFile> file = recorder_.finishWalk(ok, walk_.failedOnContent(), failure);
        if (read && read->regularFile)
            cache_.storeNow(path, *read, started, std::move(file));
        else
            cache_.forget(path);
        return ok;
    }
    const bool ok = walk_.searchFile(path, rows, failure, nullptr, &read);
    // Recorded after the search, off its way; a file that could not be read is not.
    if (read && read->regularFile && (ok || walk_.failedOnContent()) &&
        static_cast<std::uint64_t>(read->size) <= cache_.largestFile())
        cache_.recordLater(position, path, *read);
    else
        cache_.forget(path);
    return ok;
}

bool CachedSearch::readUnchanged(const QString& path, const FileSystem::Stamp& stamp) {
    QFile file;
    QString reason;
    if (!FileSystem::openForReading(file, path, reason))
        return false;
    const std::optional<FileSystem::Stamp> before = FileSystem::stampOf(file.handle());
    if (!before || !(*before == stamp))
        return false;
    bytes_.resize(static_cast<std::size_t>(stamp.size));
    qint64 got = 0;
    while (got < stamp.size) {
        const qint64 n = file.read(bytes_.data() + got, stamp.size - got);
        if (n <= 0)
            return false;
        got += n;
    }
    // Written while it was read: what was read may mix two versions.
    const std::optional<FileSystem::Stamp> after = FileSystem::stampOf(file.handle());
    return after && *after == stamp;
}
