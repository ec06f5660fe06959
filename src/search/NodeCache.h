#pragma once

#include "platform/FileSystem.h"
#include "search/CachedFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <QString>
#include <thread>
#include <unordered_map>
#include <vector>

// The extracted nodes of recently searched files, shared by every search of
// the window's process and by all its worker threads. An entry is used only
// while its file still looks exactly as when it was parsed (device, inode,
// size, modification and status-change times, taken from the open file the
// parse read); a file changed less than a second before it was parsed is not
// kept, since a later write within the same tick of the file system's clock
// would leave its times unchanged.
//
// A search never pays for the cache: the files it had to parse are recorded
// afterwards (a fifth of a second after it ends), in list order, by a thread of its own at idle priority,
// which waits while any search runs. What does not fit the budget is not recorded; an entry is dropped for a
// new one only when the last search did not use it (least recently used first), so one long list never floods
// the cache.
class NodeCache {
public:
    explicit NodeCache(std::size_t budgetBytes = defaultBudget());
    ~NodeCache();
    NodeCache(const NodeCache&) = delete;
    NodeCache& operator=(const NodeCache&) = delete;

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

    // A search begins or ends; recording waits while any search runs, and
    // what the last search left to record is dropped when the next begins.
    void searchBegins();
    void searchEnds();

    // The entry of path if it was made from a file that looked like stamp.
    std::shared_ptr<const CachedFile> find(const QString& path, const FileSystem::Stamp& stamp);
    // A file the search in hand parsed (at position in its list): recorded
    // once no search runs, if it fits.
    void recordLater(qsizetype position, const QString& path, const FileSystem::Stamp& stamp);
    // Keeps what a search's parse that began at startedNs found, at once (a file listed again later).
    void storeNow(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                  std::shared_ptr<const CachedFile> file);
    void forget(const QString& path);
    void clear();

    // Waits until nothing is left to record (no search running); for tests and benchmarks.
    void waitUntilRecorded();
    // Files recorded so far.
    std::size_t filesRecorded() const;

    // Nanoseconds since the epoch; tests set their own.
    using Clock = std::function<std::int64_t()>;
    void setClock(Clock clock);
    std::int64_t now() const;

    // Called before a search parses a file rather than serving it from the cache; for tests.
    void setParseObserver(std::function<void(const QString& path)> observer);
    void noteParse(const QString& path) const;

private:
    struct Entry {
        QString path;
        FileSystem::Stamp stamp;
        std::shared_ptr<const CachedFile> file;
        std::size_t bytes = 0;
        std::uint64_t usedIn = 0; // the search that last used or recorded it
    };
    struct Pending {
        qsizetype position;
        QString path;
        FileSystem::Stamp stamp; // as the search read it
    };
    // Changed less than a second before startedNs: not to be trusted later.
    static bool racy(const FileSystem::Stamp& stamp, std::int64_t startedNs);
    void eraseLocked(std::list<Entry>::iterator it);
    // Makes room for bytes by dropping entries the last search did not use; false when it cannot.
    bool makeRoomLocked(std::size_t bytes, bool drop);
    void storeLocked(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                     std::shared_ptr<const CachedFile> file);
    void record();

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> byPath_;
    Clock clock_;
    std::function<void(const QString&)> parseObserver_;

    static constexpr std::chrono::milliseconds kQuietAfterSearch{200};
    std::chrono::steady_clock::time_point lastSearchEnded_;
    std::uint64_t search_ = 0; // the number of the last search begun
    int searchesRunning_ = 0;
    std::vector<Pending> pending_;
    std::unordered_map<QString, bool> pendingPaths_; // a path listed twice is recorded once
    bool pendingSorted_ = true;
    bool recording_ = false;
    bool stopping_ = false;
    std::atomic<bool> abandon_{false};
    std::size_t filesRecorded_ = 0;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread recorder_;
};
