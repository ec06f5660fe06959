#include "search/NodeCache.h"

#include "platform/SystemMemory.h"
#include "search/RecurseXMLData.h"

#include <algorithm>
#include <chrono>

namespace {
// Each value in a block is followed by a NUL, which no value holds, so a
// text seldom seems to match across two values; every match is confirmed on
// the node's own value.

std::int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t entryOverhead(const QString& path) {
    return 128 + static_cast<std::size_t>(path.size()) * 2;
}
} // namespace

// CachedFile -------------------------------------------------------------------

void CachedFile::findRows(const TextMatcher& matcher, TextMatcher::Scratch& scratch, std::vector<int>& hits,
                          FoundRows& rows, bool valuesWanted) const {
    rows.clear();
    if (matcher.matchesNothing() || nodes_.empty())
        return;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const std::size_t first = blocks_[b];
        const std::size_t last = b + 1 < blocks_.size() ? blocks_[b + 1] : nodes_.size();
        const std::size_t begin = nodes_[first].valueOffset;
        const std::size_t end = last < nodes_.size() ? nodes_[last].valueOffset : values_.size();
        matcher.findTexts(std::string_view(values_.data() + begin, end - begin), scratch, hits);
        if (hits.empty())
            continue;
        for (std::size_t i = first; i < last; ++i) {
            const Node& node = nodes_[i];
            matcher.findTexts(value(node), scratch, hits);
            if (hits.empty())
                continue;
            const std::string_view v = value(node);
            const RowValue shown =
                valuesWanted ? RowValue::fromUtf8(QByteArray(v.data(), static_cast<qsizetype>(v.size())))
                             : RowValue();
            const QString& tag = tags_[node.tag];
            for (std::size_t k = 0; k < hits.size(); ++k)
                rows.push_back(FoundRow{tag, shown, node.line, node.column, node.kind});
        }
    }
}

// NodeRecorder -----------------------------------------------------------------

void NodeRecorder::begin(std::int64_t sizeHint) {
    gaveUp_ = false;
    values_.clear();
    nodes_.clear();
    waiting_.clear();
    tagBytes_.clear();
    tagIds_.clear();
    recentCount_ = 0;
    recentNext_ = 0;
    reportedIds_.clear();
    recentNameCount_ = 0;
    recentNameNext_ = 0;
    blocks_.clear();
    blockBegin_ = 0;
    // Most of a file's bytes that are not markup end up here: reserved once.
    if (sizeHint > 0)
        values_.reserve(std::min<std::size_t>(static_cast<std::size_t>(sizeHint), kMaxBytes));
}

std::uint32_t NodeRecorder::tagId(std::string_view tag) {
    for (std::size_t i = 0; i < recentCount_; ++i) {
        const std::string& known = tagBytes_[recentTags_[i]];
        if (known.size() == tag.size() && std::memcmp(known.data(), tag.data(), tag.size()) == 0)
            return recentTags_[i];
    }
    std::string key(tag);
    auto it = tagIds_.find(key);
    if (it == tagIds_.end()) {
        it = tagIds_.emplace(key, static_cast<std::uint32_t>(tagBytes_.size())).first;
        tagBytes_.push_back(std::move(key));
    }
    recentTags_[recentNext_] = it->second;
    recentNext_ = (recentNext_ + 1) % kRecentTags;
    recentCount_ = std::max(recentCount_, recentNext_ == 0 ? kRecentTags : recentNext_);
    return it->second;
}

std::uint32_t NodeRecorder::holderTagId(const XmlName& name) {
    const std::string_view reported = name.reported();
    for (std::size_t i = 0; i < recentNameCount_; ++i) {
        const std::string& known = recentNames_[i].reported;
        if (known.size() == reported.size() &&
            std::memcmp(known.data(), reported.data(), reported.size()) == 0)
            return recentNames_[i].id;
    }
    RecentName& slot = recentNames_[recentNameNext_];
    slot.reported.assign(reported);
    auto it = reportedIds_.find(slot.reported);
    if (it == reportedIds_.end())
        it = reportedIds_.emplace(slot.reported, tagId(name.qualified(nameScratch_))).first;
    slot.id = it->second;
    recentNameNext_ = (recentNameNext_ + 1) % kRecentTags;
    recentNameCount_ = std::max(recentNameCount_, recentNameNext_ == 0 ? kRecentTags : recentNameNext_);
    return slot.id;
}

void NodeRecorder::holderEnds(const XmlName& name) {
    const std::uint32_t id = holderTagId(name);
    for (std::uint32_t i = waiting_.back().last; i != kEndOfChain;) {
        const std::uint32_t next = nodes_[i].tag;
        nodes_[i].tag = id;
        i = next;
    }
    waiting_.pop_back();
}

void NodeRecorder::giveUp() {
    gaveUp_ = true;
    values_ = ValueBuffer();
    nodes_.clear();
    nodes_.shrink_to_fit();
    waiting_.clear();
    blocks_.clear();
}

std::shared_ptr<const CachedFile> NodeRecorder::finish() {
    if (gaveUp_ || !waiting_.empty())
        return nullptr;
    auto file = std::make_shared<CachedFile>();
    // Room reserved for markup is given back before the file is kept.
    values_.shrinkToFit();
    nodes_.shrink_to_fit();
    file->values_ = std::move(values_);
    file->nodes_ = std::move(nodes_);
    file->blocks_ = std::move(blocks_);
    file->blocks_.shrink_to_fit();
    file->tags_.reserve(tagBytes_.size());
    std::size_t tagBytes = 0;
    for (const std::string& t : tagBytes_) {
        file->tags_.push_back(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
        tagBytes += 48 + static_cast<std::size_t>(file->tags_.back().size()) * 2;
    }
    file->bytes_ = sizeof(CachedFile) + file->values_.capacity() +
                   file->nodes_.capacity() * sizeof(CachedFile::Node) +
                   file->blocks_.capacity() * sizeof(std::uint32_t) + tagBytes;
    values_ = ValueBuffer();
    nodes_ = {};
    blocks_ = {};
    return file;
}

std::shared_ptr<const CachedFile> NodeRecorder::finishFailed(const XmlFailure& failure) {
    auto file = std::make_shared<CachedFile>();
    file->ok_ = false;
    file->failure_ = failure;
    file->bytes_ = sizeof(CachedFile) + static_cast<std::size_t>(failure.reason.size()) * 2;
    return file;
}

// NodeCache --------------------------------------------------------------------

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

// CachedSearch -----------------------------------------------------------------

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
