#include "search/NodeCache.h"

#include "platform/SystemMemory.h"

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

std::size_t NodeCache::defaultBudget() {
    constexpr std::uint64_t kMost = 1ull << 30;
    const std::uint64_t physical = PhysicalMemoryBytes();
    const std::uint64_t eighth = physical == 0 ? kMost : physical / 8;
    return static_cast<std::size_t>(std::min(kMost, eighth));
}

void NodeCache::setBudget(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    evictLocked(budget_);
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

void NodeCache::eraseLocked(std::list<Entry>::iterator it) {
    inUse_ -= it->bytes;
    byPath_.erase(it->path);
    entries_.erase(it);
}

void NodeCache::evictLocked(std::size_t budget) {
    while (inUse_ > budget && !entries_.empty())
        eraseLocked(std::prev(entries_.end()));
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
    entries_.splice(entries_.begin(), entries_, it);
    return it->file;
}

void NodeCache::store(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                      std::shared_ptr<const CachedFile> file) {
    // Changed less than a second before the parse began: a write in the same
    // tick of the file system's clock may follow and leave every time as it is.
    constexpr std::int64_t kSecond = 1000000000;
    const bool racy = std::max(stamp.modifiedNs, stamp.changedNs) > startedNs - kSecond;
    std::lock_guard lock(mutex_);
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found->second);
    if (!file || racy)
        return;
    const std::size_t bytes = file->bytes() + entryOverhead(path);
    if (bytes > budget_ / 4)
        return;
    entries_.push_front(Entry{path, stamp, std::move(file), bytes});
    byPath_.emplace(path, entries_.begin());
    inUse_ += bytes;
    evictLocked(budget_);
    peak_ = std::max(peak_, inUse_);
}

void NodeCache::forget(const QString& path) {
    std::lock_guard lock(mutex_);
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found->second);
}

void NodeCache::clear() {
    std::lock_guard lock(mutex_);
    evictLocked(0);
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
