#include "search/NodeCache.h"

#include "platform/BackgroundPriority.h"
#include "platform/SystemMemory.h"
#include "search/NodeRecorder.h"
#include "search/NodeWalk.h"

#include <algorithm>
#include <chrono>

namespace {
std::int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t entryOverhead(const QString& path) {
    return 128 + static_cast<std::size_t>(path.size()) * 2;
}
} // namespace

NodeCache::NodeCache(std::size_t budgetBytes) : budget_(budgetBytes), clock_(systemNowNs) {}

NodeCache::~NodeCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        abandon_ = true;
    }
    wake_.notify_all();
    if (recorder_.joinable())
        recorder_.join();
}

std::size_t NodeCache::defaultBudget() {
    constexpr std::uint64_t kMost = 1ull << 30;
    const std::uint64_t physical = PhysicalMemoryBytes();
    const std::uint64_t eighth = physical == 0 ? kMost : physical / 8;
    return static_cast<std::size_t>(std::min(kMost, eighth));
}

void NodeCache::setBudget(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    while (inUse_ > budget_ && !entries_.empty())
        eraseLocked(std::prev(entries_.end()));
    if (budget_ == 0) {
        pending_.clear();
        pendingPaths_.clear();
    }
}

std::size_t NodeCache::budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

std::size_t NodeCache::bytesInUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::size_t NodeCache::peakBytesInUse() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

std::size_t NodeCache::entryCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t NodeCache::filesRecorded() const {
    std::lock_guard lock(mutex_);
    return filesRecorded_;
}

void NodeCache::eraseLocked(std::list<Entry>::iterator it) {
    inUse_ -= it->bytes;
    byPath_.erase(it->path);
    entries_.erase(it);
}

bool NodeCache::makeRoomLocked(std::size_t bytes, bool drop) {
    if (bytes > budget_)
        return false;
    std::size_t room = budget_ - std::min(inUse_, budget_);
    if (room >= bytes)
        return true;
    // Only entries the last search neither used nor recorded may go, the oldest first.
    auto it = entries_.end();
    while (room < bytes && it != entries_.begin()) {
        --it;
        if (it->usedIn < search_)
            room += it->bytes;
    }
    if (room < bytes)
        return false;
    if (drop) {
        for (auto at = entries_.end(); inUse_ + bytes > budget_ && at != entries_.begin();) {
            --at;
            if (at->usedIn < search_)
                eraseLocked(at++);
        }
    }
    return true;
}

void NodeCache::searchBegins() {
    std::lock_guard lock(mutex_);
    ++search_;
    ++searchesRunning_;
    // What the last search left to record: this one will tell again what it parses.
    pending_.clear();
    pendingPaths_.clear();
    if (recording_)
        abandon_ = true;
}

void NodeCache::searchEnds() {
    {
        std::lock_guard lock(mutex_);
        --searchesRunning_;
        lastSearchEnded_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
    idle_.notify_all();
}

std::shared_ptr<const CachedFile> NodeCache::find(const QString& path, const FileSystem::Stamp& stamp) {
    std::lock_guard lock(mutex_);
    const auto found = byPath_.find(path);
    if (found == byPath_.end())
        return nullptr;
    const auto it = found->second;
    if (!(it->stamp == stamp)) {
        eraseLocked(it);
        return nullptr;
    }
    it->usedIn = search_;
    entries_.splice(entries_.begin(), entries_, it);
    return it->file;
}

bool NodeCache::racy(const FileSystem::Stamp& stamp, std::int64_t startedNs) {
    // A write in the same tick of the file system's clock may follow and leave every time as it is.
    constexpr std::int64_t kSecond = 1000000000;
    return std::max(stamp.modifiedNs, stamp.changedNs) > startedNs - kSecond;
}

void NodeCache::recordLater(qsizetype position, const QString& path, const FileSystem::Stamp& stamp) {
    std::lock_guard lock(mutex_);
    if (budget_ == 0 || stopping_ || !pendingPaths_.emplace(path, true).second)
        return;
    pending_.push_back(Pending{position, path, stamp});
    pendingSorted_ = false;
    if (!recorder_.joinable())
        recorder_ = std::thread([this] { record(); });
}

void NodeCache::storeLocked(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                            std::shared_ptr<const CachedFile> file) {
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found->second);
    if (!file || racy(stamp, startedNs))
        return;
    const std::size_t bytes = file->bytes() + entryOverhead(path);
    if (bytes > budget_ / 4 || !makeRoomLocked(bytes, true))
        return;
    entries_.push_front(Entry{path, stamp, std::move(file), bytes, search_});
    byPath_.emplace(path, entries_.begin());
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    ++filesRecorded_;
}

// The recording thread: one file at a time, in list order, only while no search runs.
void NodeCache::record() {
    idleThreadPriority();
    NodeWalk walk;
    walk.setCancelFlag(&abandon_);
    NodeRecorder recorder;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (searchesRunning_ == 0 && !pending_.empty()); });
        if (stopping_)
            break;
        // A moment after the search: the window finishes its own work first, and a search
        // started right after the last one finds nothing half recorded.
        const auto quietFrom = lastSearchEnded_ + kQuietAfterSearch;
        if (std::chrono::steady_clock::now() < quietFrom) {
            wake_.wait_until(lock, quietFrom, [&] { return stopping_ || searchesRunning_ > 0; });
            continue;
        }
        if (!pendingSorted_) {
            // Taken from the back: the list's first file first.
            std::stable_sort(pending_.begin(), pending_.end(),
                             [](const Pending& a, const Pending& b) { return a.position > b.position; });
            pendingSorted_ = true;
        }
        const Pending next = std::move(pending_.back());
        pending_.pop_back();
        if (pending_.empty())
            pendingPaths_.clear();
        // Nothing is recorded that would not be kept: not a file changed just now, nor one that would
        // not fit (an entry seldom takes more than a quarter of its file).
        const std::size_t expected = static_cast<std::size_t>(next.stamp.size) / 4 + entryOverhead(next.path);
        if (byPath_.count(next.path) != 0 || racy(next.stamp, clock_()) || expected > budget_ / 4 ||
            !makeRoomLocked(expected, false)) {
            if (pending_.empty())
                idle_.notify_all();
            continue;
        }
        recording_ = true;
        abandon_ = false;
        const std::int64_t started = clock_();
        lock.unlock();
        recorder.begin(next.stamp.size);
        XmlFailure failure;
        std::optional<FileSystem::Stamp> read;
        const bool ok = walk.walkFile(next.path, &recorder, failure, &read);
        std::shared_ptr<const CachedFile> file = recorder.finishWalk(ok, walk.failedOnContent(), failure);
        lock.lock();
        recording_ = false;
        if (!abandon_ && read && read->regularFile)
            storeLocked(next.path, *read, started, std::move(file));
        if (pending_.empty() || searchesRunning_ > 0)
            idle_.notify_all();
    }
    idle_.notify_all();
}

void NodeCache::waitUntilRecorded() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return stopping_ || searchesRunning_ > 0 || (pending_.empty() && !recording_); });
}

void NodeCache::storeNow(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                         std::shared_ptr<const CachedFile> file) {
    std::lock_guard lock(mutex_);
    storeLocked(path, stamp, startedNs, std::move(file));
}

void NodeCache::forget(const QString& path) {
    std::lock_guard lock(mutex_);
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found->second);
}

void NodeCache::clear() {
    std::lock_guard lock(mutex_);
    while (!entries_.empty())
        eraseLocked(std::prev(entries_.end()));
}

void NodeCache::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::int64_t NodeCache::now() const {
    std::lock_guard lock(mutex_);
    return clock_();
}

void NodeCache::setParseObserver(std::function<void(const QString&)> observer) {
    std::lock_guard lock(mutex_);
    parseObserver_ = std::move(observer);
}

void NodeCache::noteParse(const QString& path) const {
    std::function<void(const QString&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = parseObserver_;
    }
    if (observer)
        observer(path);
}
