// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/NodeCache.h"

#include "platform/BackgroundPriority.h"
#include "platform/SystemMemory.h"
#include "search/CacheStore.h"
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

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::size_t entryOverhead(const QString& path) {
    return 128 + static_cast<std::size_t>(path.size()) * 2;
}

// The recording thread looks at the hand-offs at least this often; a
// notification it missed costs no more than this.
constexpr std::chrono::milliseconds kPoll{50};
} // namespace

NodeCache::NodeCache(std::size_t budgetBytes) : budget_(budgetBytes), clock_(systemNowNs) {
    budgetShared_ = budget_;
}

NodeCache::~NodeCache() {
    stopping_ = true;
    abandon_ = true;
    wake_.notify_all();
    if (recorder_.joinable())
        recorder_.join();
    delete inbox_.exchange(nullptr);
    for (Recorded* r = recorded_.exchange(nullptr); r;)
        delete std::exchange(r, r->next);
    // The store is written last, after the searches that used it.
    store_.reset();
}

std::size_t NodeCache::defaultBudget() {
    constexpr std::uint64_t kMost = 1ull << 30;
    const std::uint64_t physical = PhysicalMemoryBytes();
    const std::uint64_t eighth = physical == 0 ? kMost : physical / 8;
    return static_cast<std::size_t>(std::min(kMost, eighth));
}

void NodeCache::keepOnDisk(const QString& folder) {
    if (!store_)
        store_ = std::make_unique<CacheStore>(verdicts_, folder);
    store_->setBudget(budget());
    store_->loadLater();
}

void NodeCache::keepOnDiskNow(const QString& folder) {
    if (!store_)
        store_ = std::make_unique<CacheStore>(verdicts_, folder);
    store_->setBudget(budget());
    store_->loadNow();
    verdicts_.takeLoaded();
}

void NodeCache::saveNow() {
    if (store_)
        store_->saveNow();
}

void NodeCache::publishSizesLocked() {
    budgetShared_ = budget_;
    inUseShared_ = inUse_;
}

void NodeCache::setBudget(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    while (inUse_ > budget_ && !entries_.empty())
        eraseLocked(std::prev(entries_.end()));
    if (budget_ == 0) {
        pending_.clear();
        pendingPaths_.clear();
        delete inbox_.exchange(nullptr);
    }
    publishSizesLocked();
    if (store_)
        store_->setBudget(bytes);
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
    return filesRecorded_;
}

void NodeCache::eraseLocked(std::list<Entry>::iterator it) {
    inUse_ -= it->bytes;
    byPath_.erase(it->path);
    entries_.erase(it);
    inUseShared_ = inUse_;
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
    verdicts_.takeLoaded();
    std::lock_guard lock(mutex_);
    ++search_;
    ++searchesRunning_;
    // What the last search left to record: this one will tell again what it parses.
    pending_.clear();
    pendingPaths_.clear();
    delete inbox_.exchange(nullptr);
    abandon_ = true;
    takeRecordedLocked();
}

void NodeCache::searchEnds() {
    {
        std::lock_guard lock(mutex_);
        if (!pending_.empty() && budget_ > 0 && !stopping_) {
            // Taken from the back: the list's first file first.
            auto batch = std::make_unique<Batch>();
            batch->files = std::exchange(pending_, {});
            pendingPaths_.clear();
            std::stable_sort(batch->files.begin(), batch->files.end(),
                             [](const Pending& a, const Pending& b) { return a.position > b.position; });
            delete inbox_.exchange(batch.release());
            if (!recorder_.joinable())
                recorder_ = std::thread([this] { record(); });
        }
        takeRecordedLocked();
        lastSearchEndedNs_ = steadyNowNs();
        --searchesRunning_;
    }
    wake_.notify_all();
    // The verdicts take little beside the nodes; still, never more than the budget.
    verdicts_.keepWithin(budget());
    if (store_)
        store_->saveLater();
}

void NodeCache::takeRecordedLocked() {
    if (recorded_.load(std::memory_order_relaxed) == nullptr)
        return;
    // Pushed last first: turned round to the order they were made.
    Recorded* ordered = nullptr;
    for (Recorded* r = recorded_.exchange(nullptr, std::memory_order_acquire); r;) {
        Recorded* next = r->next;
        r->next = ordered;
        ordered = r;
        r = next;
    }
    while (ordered) {
        const std::unique_ptr<Recorded> item(ordered);
        ordered = ordered->next;
        if (budget_ > 0)
            storeLocked(item->path, item->stamp, item->startedNs, std::move(item->file));
    }
}

std::shared_ptr<const CachedFile> NodeCache::find(const QString& path, const FileSystem::Stamp& stamp) {
    std::lock_guard lock(mutex_);
    takeRecordedLocked();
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
    if (!nodesRecorded_)
        return;
    std::lock_guard lock(mutex_);
    if (budget_ == 0 || stopping_ || !pendingPaths_.emplace(path, true).second)
        return;
    pending_.push_back(Pending{position, path, stamp});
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
    inUseShared_ = inUse_;
    ++filesRecorded_;
}

void NodeCache::hook(const char* where) const {
    if (hooked_.load(std::memory_order_acquire))
        recorderHook_(where);
}

// The recording thread: one file at a time, in list order, only while no
// search runs, and resting as long as it worked, so that it takes at most half
// of a core from whatever else the machine does. It never takes mutex_.
void NodeCache::record() {
    lowerThreadPriority();
    NodeWalk walk;
    walk.setCancelFlag(&abandon_);
    NodeRecorder recorder;
    std::unique_ptr<Batch> batch;
    for (;;) {
        {
            std::unique_lock sleep(sleepMutex_);
            wake_.wait_for(sleep, kPoll);
        }
        if (stopping_)
            break;
        if (searchesRunning_ > 0) {
            batch.reset(); // the search in hand tells again what it parses
            recording_ = false;
            continue;
        }
        // Busy before the batch leaves the hand-off, so that waitUntilRecorded() never sees neither.
        recording_ = true;
        if (Batch* newer = inbox_.exchange(nullptr))
            batch.reset(newer);
        if (!batch || batch->files.empty()) {
            batch.reset();
            recording_ = false;
            continue;
        }
        // A moment after the search: the window finishes its own work first.
        if (steadyNowNs() - lastSearchEndedNs_.load() <
            std::chrono::duration_cast<std::chrono::nanoseconds>(kQuietAfterSearch).count())
            continue;
        hook("taken");
        while (!stopping_ && searchesRunning_ == 0 && !batch->files.empty()) {
            const Pending next = std::move(batch->files.back());
            batch->files.pop_back();
            // Nothing is recorded that would not be kept: not a file changed just now, nor one that would
            // not fit (an entry seldom takes more than a quarter of its file).
            const std::size_t expected =
                static_cast<std::size_t>(next.stamp.size) / 4 + entryOverhead(next.path);
            const std::size_t budget = budgetShared_;
            if (racy(next.stamp, now()) || expected > budget / 4 || inUseShared_ + expected > budget)
                continue;
            abandon_ = false;
            const std::int64_t started = now();
            const auto began = std::chrono::steady_clock::now();
            recorder.begin(next.stamp.size);
            XmlFailure failure;
            std::optional<FileSystem::Stamp> read;
            const bool ok = walk.walkFile(next.path, &recorder, failure, &read);
            recorder.setContentHash(walk.contentHash(), walk.hashedBytes());
            std::shared_ptr<const CachedFile> file = recorder.finishWalk(ok, walk.failedOnContent(), failure);
            if (abandon_ || !read || !read->regularFile || !file)
                continue;
            auto* r = new Recorded{next.path, *read, started, std::move(file), nullptr};
            hook("holding an entry");
            r->next = recorded_.load(std::memory_order_relaxed);
            while (!recorded_.compare_exchange_weak(r->next, r, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
            }
            // Rest as long as the file took.
            const auto took = std::chrono::steady_clock::now() - began;
            std::unique_lock sleep(sleepMutex_);
            wake_.wait_for(sleep, took, [&] { return stopping_ || searchesRunning_ > 0; });
        }
        if (batch->files.empty())
            batch.reset();
    }
    recording_ = false;
}

void NodeCache::waitUntilRecorded() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            takeRecordedLocked();
            if (stopping_ || searchesRunning_ > 0 || !recorder_.joinable())
                return;
        }
        if (inbox_.load() == nullptr && !recording_) {
            std::lock_guard lock(mutex_);
            takeRecordedLocked();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NodeCache::storeNow(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
                         std::shared_ptr<const CachedFile> file) {
    std::lock_guard lock(mutex_);
    storeLocked(path, stamp, startedNs, std::move(file));
}

void NodeCache::forget(const QString& path) {
    verdicts_.forget(path);
    std::lock_guard lock(mutex_);
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found->second);
}

void NodeCache::clear() {
    std::lock_guard lock(mutex_);
    takeRecordedLocked();
    while (!entries_.empty())
        eraseLocked(std::prev(entries_.end()));
}

void NodeCache::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::int64_t NodeCache::now() const {
    // Tests set the clock before any search; the recording thread reads it as it is.
    return clock_();
}

void NodeCache::setParseObserver(std::function<void(const QString&)> observer) {
    std::lock_guard lock(mutex_);
    parseObserver_ = std::move(observer);
}

void NodeCache::setRecorderHook(std::function<void(const char*)> hook) {
    recorderHook_ = std::move(hook);
    hooked_.store(static_cast<bool>(recorderHook_), std::memory_order_release);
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
