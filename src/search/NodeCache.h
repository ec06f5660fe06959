// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"
#include "search/CachedFile.h"
#include "search/FileVerdicts.h"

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

class CacheStore;

// What the searches of the window's process know of the files they read,
// shared by every search and all its worker threads:
// - a verdict per file parsed (FileVerdicts): taken by the search itself at
//   the cost of a hash of the bytes it reads, so a search one second later
//   already needs no parse for an unchanged file that cannot match (its bytes
//   say so) or that is not well-formed; kept on disk between runs when
//   keepOnDisk() is called;
// - the extracted nodes of recently searched files (CachedFile), so that an
//   unchanged file that may match needs no parse either. An entry is used only
//   while its file still looks exactly as when it was parsed (device, inode,
//   size, modification and status-change times) and its bytes have the same
//   hash; a file changed less than a second before it was parsed is not kept.
//
// The nodes are recorded after a search (a fifth of a second after it ends), in
// list order, by a thread of its own that takes at most half of one core and
// stops while any search runs. That thread takes no lock a search or the
// window takes: files to record and finished entries pass through atomic
// hand-offs, so a search never waits for it, even when the system leaves it
// unscheduled. What does not fit the budget is not recorded; an entry is
// dropped for a new one only when the last search did not use it (least
// recently used first), so one long list never floods the cache.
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

    FileVerdicts& verdicts() { return verdicts_; }
    // False: only verdicts are kept, no file's nodes are recorded (a run that ends with its search).
    void setNodesRecorded(bool recorded) { nodesRecorded_ = recorded; }

    // Reads the verdicts kept in folder (StoreFile) on a thread of its own,
    // taken in by the next search, and writes them back there after each
    // search. Without it nothing is read from or written to the disk.
    void keepOnDisk(const QString& folder);
    // The same, reading at once (for a run that searches once and ends).
    void keepOnDiskNow(const QString& folder);
    // Writes what changed to the store now and waits for it; for the end of a run.
    void saveNow();
    CacheStore* store() { return store_.get(); }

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
    // Drops every entry of nodes (the verdicts stay).
    void clear();

    // Waits until nothing is left to record (no search running); for tests and benchmarks.
    void waitUntilRecorded();
    // Files recorded so far.
    std::size_t filesRecorded() const;

    // Nanoseconds since the epoch; tests set their own, while no search runs and nothing is recorded.
    using Clock = std::function<std::int64_t()>;
    void setClock(Clock clock);
    std::int64_t now() const;

    // Called before a search parses a file rather than serving it from the cache; for tests.
    void setParseObserver(std::function<void(const QString& path)> observer);
    void noteParse(const QString& path) const;
    // Called by the recording thread where it holds what it will hand back; tests hold it there. Set
    // while nothing is recorded.
    void setRecorderHook(std::function<void(const char* where)> hook);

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
    // Files to record, handed to the recording thread whole.
    struct Batch {
        std::vector<Pending> files; // the list's last file first
    };
    // An entry the recording thread made, handed back through a lock-free stack.
    struct Recorded {
        QString path;
        FileSystem::Stamp stamp;
        std::int64_t startedNs = 0;
        std::shared_ptr<const CachedFile> file;
        Recorded* next = nullptr;
    };
    // Changed less than a second before startedNs: not to be trusted later.
    static bool racy(const FileSystem::Stamp& stamp, std::int64_t startedNs);
    void eraseLocked(std::list<Entry>::iterator it);
    // Makes room for bytes by dropping entries the last search did not use; false when it cannot.
    bool makeRoomLocked(std::size_t bytes, bool drop);
    void storeLocked(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                     std::shared_ptr<const CachedFile> file);
    // Takes in what the recording thread finished.
    void takeRecordedLocked();
    void publishSizesLocked();
    void record();
    void hook(const char* where) const;

    mutable std::mutex mutex_; // taken by the searches and the window only
    std::size_t budget_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> byPath_;
    Clock clock_;
    std::function<void(const QString&)> parseObserver_;
    std::function<void(const char*)> recorderHook_;
    std::uint64_t search_ = 0;     // the number of the last search begun
    std::vector<Pending> pending_; // what the search in hand parsed
    std::unordered_map<QString, bool> pendingPaths_;
    FileVerdicts verdicts_;
    std::unique_ptr<CacheStore> store_;
    std::atomic<bool> nodesRecorded_{true};

    // Shared with the recording thread without a lock.
    static constexpr std::chrono::milliseconds kQuietAfterSearch{200};
    std::atomic<int> searchesRunning_{0};
    std::atomic<std::int64_t> lastSearchEndedNs_{0}; // steady clock
    std::atomic<Batch*> inbox_{nullptr};
    std::atomic<Recorded*> recorded_{nullptr};
    std::atomic<bool> recording_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> abandon_{false};
    std::atomic<std::size_t> budgetShared_{0};
    std::atomic<std::size_t> inUseShared_{0};
    std::atomic<std::size_t> filesRecorded_{0};
    std::atomic<bool> hooked_{false};
    // Only the recording thread waits here; others only notify.
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    std::thread recorder_;
};
