#pragma once

#include "platform/FileSystem.h"
#include "search/CachedFile.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <QString>
#include <unordered_map>

// The extracted nodes of recently searched files, shared by every search of
// the window's process and by all its worker threads. An entry is used only
// while its file still looks exactly as when it was parsed (device, inode,
// size, modification and status-change times); a file changed less than a
// second before it was parsed is not kept, since a later write within the same
// tick of the file system's clock would leave its times unchanged. Entries
// are dropped least recently used first to stay within a budget of bytes.
class NodeCache {
public:
    explicit NodeCache(std::size_t budgetBytes = defaultBudget());

    // The smaller of 1 GiB and an eighth of the machine's memory.
    static std::size_t defaultBudget();

    // Drops entries until the rest fit; 0 drops them all and keeps nothing.
    void setBudget(std::size_t bytes);
    std::size_t budget() const;
    std::size_t bytesInUse() const;
    std::size_t peakBytesInUse() const;
    std::size_t entryCount() const;

    // A file larger than this is parsed but not kept.
    std::size_t largestFile() const { return budget() / 4; }

    // The entry of path if it was made from a file that looked like stamp.
    std::shared_ptr<const CachedFile> find(const QString& path, const FileSystem::Stamp& stamp);
    // Keeps what a parse that began at startedNs found, unless it should not be trusted later.
    void store(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
               std::shared_ptr<const CachedFile> file);
    void forget(const QString& path);
    void clear();

    // Nanoseconds since the epoch; tests set their own.
    using Clock = std::function<std::int64_t()>;
    void setClock(Clock clock);
    std::int64_t now() const;

    // Called before a file is parsed rather than served from the cache; for tests.
    void setParseObserver(std::function<void(const QString& path)> observer);
    void noteParse(const QString& path) const;

private:
    struct Entry {
        QString path;
        FileSystem::Stamp stamp;
        std::shared_ptr<const CachedFile> file;
        std::size_t bytes = 0;
    };
    void evictLocked(std::size_t budget);
    void eraseLocked(std::list<Entry>::iterator it);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> byPath_;
    Clock clock_;
    std::function<void(const QString&)> parseObserver_;
};
