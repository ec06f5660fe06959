// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FileVerdicts.h"

#include <algorithm>
#include <chrono>

// A loaded list offered but never taken in by takeLoaded is freed along with the object.
FileVerdicts::~FileVerdicts() {
    delete loaded_.exchange(nullptr);
}

std::int64_t FileVerdicts::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The estimate counts 160 bytes for the map node plus two bytes per UTF-16 unit of path and
// reason, so a 20-unit path with an empty reason counts 200.
std::size_t FileVerdicts::bytesOf(const QString& path, const FileVerdict& verdict) {
    // The map's node and the strings' blocks.
    return 160 + static_cast<std::size_t>(path.size() + verdict.failure.reason.size()) * 2;
}

// The caller holds mutex_. This keeps bytes_ in step with the map and flags the change for the
// next snapshot.
void FileVerdicts::eraseLocked(std::unordered_map<QString, FileVerdict>::iterator it) {
    bytes_ -= bytesOf(it->first, it->second);
    byPath_.erase(it);
    changed_ = true;
}

std::size_t FileVerdicts::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void FileVerdicts::keepWithin(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Already within the limit, nothing is dropped and changed_ is left as it was.
    if (bytes_ <= bytes)
        return;
    std::vector<std::int64_t> used;
    used.reserve(byPath_.size());
    for (const auto& [path, verdict] : byPath_)
        used.push_back(verdict.usedAt);
    // Down to nine tenths of the limit, so that this is rare.
    const std::size_t keep = byPath_.size() * (bytes / 10 * 9) / bytes_;
    // keep scales the count by the share of bytes allowed: 1000 verdicts taking 200000 bytes under
    // a limit of 100000 keep 1000 * 90000 / 200000 = 450. A limit so small that this rounds to 0
    // empties everything.
    if (keep == 0) {
        byPath_.clear();
        bytes_ = 0;
        changed_ = true;
        return;
    }
    // nth_element places the keep-th most recent usedAt at that index. Verdicts used before it go,
    // and ties at that second all stay, so slightly more than keep may remain.
    std::nth_element(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(used.size() - keep),
                     used.end());
    const std::int64_t oldestKept = used[used.size() - keep];
    // it++ moves past the entry before eraseLocked invalidates it.
    for (auto it = byPath_.begin(); it != byPath_.end();) {
        if (it->second.usedAt < oldestKept)
            eraseLocked(it++);
        else
            ++it;
    }
}

std::optional<FileVerdict> FileVerdicts::find(const QString& path, const FileSystem::Stamp& stamp) {
    std::lock_guard lock(mutex_);
    const auto found = byPath_.find(path);
    if (found == byPath_.end())
        return std::nullopt;
    // A stamp that no longer matches ends the verdict: it is erased, so the path is unknown until
    // it is recorded again.
    if (!(found->second.stamp == stamp)) {
        eraseLocked(found);
        return std::nullopt;
    }
    const std::int64_t now = nowSeconds();
    // usedAt counts whole seconds, so repeated finds within one second mark no change.
    if (found->second.usedAt != now) {
        found->second.usedAt = now;
        changed_ = true;
    }
    return found->second;
}

void FileVerdicts::record(const QString& path, FileVerdict verdict) {
    verdict.usedAt = nowSeconds();
    std::lock_guard lock(mutex_);
    // An old verdict for the same path is erased first, so bytes_ loses its size before the new
    // one's is added.
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found);
    bytes_ += bytesOf(path, verdict);
    byPath_.emplace(path, std::move(verdict));
    changed_ = true;
}

void FileVerdicts::setFacts(const QString& path, std::uint64_t hash, std::uint32_t facts) {
    std::lock_guard lock(mutex_);
    const auto found = byPath_.find(path);
    // Facts are taken only by a verdict of the same bytes (equal hash); equal facts mark no
    // change.
    if (found != byPath_.end() && found->second.hash == hash && found->second.facts != facts) {
        found->second.facts = facts;
        changed_ = true;
    }
}

void FileVerdicts::forget(const QString& path) {
    std::lock_guard lock(mutex_);
    if (const auto found = byPath_.find(path); found != byPath_.end())
        eraseLocked(found);
}

void FileVerdicts::clear() {
    std::lock_guard lock(mutex_);
    // changed_ is raised only when something is actually dropped.
    changed_ = changed_ || !byPath_.empty();
    byPath_.clear();
    bytes_ = 0;
}

std::size_t FileVerdicts::count() const {
    std::lock_guard lock(mutex_);
    return byPath_.size();
}

std::vector<StoredVerdict> FileVerdicts::snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<StoredVerdict> out;
    out.reserve(byPath_.size());
    for (const auto& [path, verdict] : byPath_)
        out.push_back(StoredVerdict{path, verdict});
    // Taking the copy clears changed_ until the next edit.
    changed_ = false;
    return out;
}

bool FileVerdicts::changed() const {
    std::lock_guard lock(mutex_);
    return changed_;
}

void FileVerdicts::offerLoaded(std::vector<StoredVerdict> loaded) {
    // A list offered earlier and not yet taken is replaced and freed.
    delete loaded_.exchange(new std::vector<StoredVerdict>(std::move(loaded)));
}

void FileVerdicts::takeLoaded() {
    // The slot is emptied as the list is taken, so each offered list is merged once.
    const std::unique_ptr<std::vector<StoredVerdict>> loaded(loaded_.exchange(nullptr));
    if (!loaded)
        return;
    std::lock_guard lock(mutex_);
    for (StoredVerdict& stored : *loaded) {
        // A path unknown here is added; for a known one, the stored verdict replaces it only when
        // its parse began later (recordedNs).
        const auto [at, added] = byPath_.try_emplace(stored.path, stored.verdict);
        if (added) {
            bytes_ += bytesOf(at->first, at->second);
        } else if (at->second.recordedNs < stored.verdict.recordedNs) {
            bytes_ -= bytesOf(at->first, at->second);
            at->second = std::move(stored.verdict);
            bytes_ += bytesOf(at->first, at->second);
        }
    }
}
