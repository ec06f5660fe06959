#include "search/FileVerdicts.h"

#include <chrono>

FileVerdicts::~FileVerdicts() {
    delete loaded_.exchange(nullptr);
}

std::int64_t FileVerdicts::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<FileVerdict> FileVerdicts::find(const QString& path, const FileSystem::Stamp& stamp) {
    std::lock_guard lock(mutex_);
    const auto found = byPath_.find(path);
    if (found == byPath_.end())
        return std::nullopt;
    if (!(found->second.stamp == stamp)) {
        byPath_.erase(found);
        changed_ = true;
        return std::nullopt;
    }
    const std::int64_t now = nowSeconds();
    if (found->second.usedAt != now) {
        found->second.usedAt = now;
        changed_ = true;
    }
    return found->second;
}

void FileVerdicts::record(const QString& path, FileVerdict verdict) {
    verdict.usedAt = nowSeconds();
    std::lock_guard lock(mutex_);
    byPath_.insert_or_assign(path, std::move(verdict));
    changed_ = true;
}

void FileVerdicts::setFacts(const QString& path, std::uint64_t hash, std::uint32_t facts) {
    std::lock_guard lock(mutex_);
    const auto found = byPath_.find(path);
    if (found != byPath_.end() && found->second.hash == hash && found->second.facts != facts) {
        found->second.facts = facts;
        changed_ = true;
    }
}

void FileVerdicts::forget(const QString& path) {
    std::lock_guard lock(mutex_);
    if (byPath_.erase(path) != 0)
        changed_ = true;
}

void FileVerdicts::clear() {
    std::lock_guard lock(mutex_);
    changed_ = changed_ || !byPath_.empty();
    byPath_.clear();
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
    changed_ = false;
    return out;
}

bool FileVerdicts::changed() const {
    std::lock_guard lock(mutex_);
    return changed_;
}

void FileVerdicts::offerLoaded(std::vector<StoredVerdict> loaded) {
    delete loaded_.exchange(new std::vector<StoredVerdict>(std::move(loaded)));
}

void FileVerdicts::takeLoaded() {
    const std::unique_ptr<std::vector<StoredVerdict>> loaded(loaded_.exchange(nullptr));
    if (!loaded)
        return;
    std::lock_guard lock(mutex_);
    for (StoredVerdict& stored : *loaded) {
        const auto [at, added] = byPath_.try_emplace(stored.path, stored.verdict);
        if (!added && at->second.recordedNs < stored.verdict.recordedNs)
            at->second = std::move(stored.verdict);
    }
}
