// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CacheStore.h"

#include "platform/StoreFile.h"
#include "search/StoreCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {
// How long the thread sleeps between rounds when nothing wakes it. A flag set without a notify is
// picked up within this time.
constexpr std::chrono::milliseconds kPoll{50};

void tell(const QString& line) {
    std::fprintf(stderr, "quorna: %s\n", line.toLocal8Bit().constData());
}
} // namespace

CacheStore::CacheStore(FileVerdicts& verdicts, QString folder)
    : verdicts_(verdicts), folder_(std::move(folder)) {}

CacheStore::~CacheStore() {
    // The thread ends after its current round. A snapshot it has not taken yet is then written
    // here, so a late saveLater is not lost.
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (std::vector<StoredVerdict>* last = toSave_.exchange(nullptr)) {
        save(*last);
        delete last;
    }
}

void CacheStore::startThread() {
    // The lock keeps two callers from both starting a thread. The notify wakes an idle thread now
    // rather than after kPoll.
    std::lock_guard lock(threadMutex_);
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

void CacheStore::loadLater() {
    loadWanted_ = true;
    startThread();
}

void CacheStore::loadNow() {
    load();
}

void CacheStore::saveLater() {
    if (!verdicts_.changed())
        return;
    // Only the newest snapshot waits. One the thread has not taken yet is replaced and deleted.
    delete toSave_.exchange(new std::vector<StoredVerdict>(verdicts_.snapshot()));
    startThread();
}

void CacheStore::saveNow() {
    // A copy the thread has not taken yet is written here, with what changed since.
    std::unique_ptr<std::vector<StoredVerdict>> pending(toSave_.exchange(nullptr));
    waitUntilIdle();
    // A fresh snapshot is written when the verdicts report a change. Otherwise the pending copy
    // taken above is written.
    if (verdicts_.changed())
        save(verdicts_.snapshot());
    else if (pending)
        save(*pending);
}

void CacheStore::waitUntilIdle() {
    // Polls until no load is asked for, no snapshot is queued and the thread is not in a round.
    while (loadWanted_ || toSave_.load() != nullptr || busy_)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CacheStore::run() {
    while (!stopping_) {
        busy_ = true;
        // The request is cleared as it is taken, so one loadLater gives one load.
        if (loadWanted_.exchange(false))
            load();
        if (std::vector<StoredVerdict>* mine = toSave_.exchange(nullptr)) {
            save(*mine);
            delete mine;
        }
        busy_ = false;
        std::unique_lock lock(threadMutex_);
        wake_.wait_for(lock, kPoll);
    }
}

void CacheStore::load() {
    QString problem;
    const std::optional<std::string> bytes = StoreFile::read(folder_, problem);
    if (!problem.isEmpty()) {
        tell(QStringLiteral("the cache store in %1 cannot be read (%2); searching without it")
                 .arg(folder_, problem));
        return;
    }
    // No bytes and no problem: there is no store yet, and nothing is loaded.
    if (!bytes)
        return;
    std::optional<std::vector<StoredVerdict>> verdicts = StoreCodec::decode(*bytes);
    if (!verdicts) {
        // Set so that save does not tell the same damage again.
        toldDamaged_ = true;
        tell(QStringLiteral("the cache store in %1 is damaged or of another version; it is dropped")
                 .arg(folder_));
        return;
    }
    loaded_ += verdicts->size();
    verdicts_.offerLoaded(std::move(*verdicts));
}

void CacheStore::save(const std::vector<StoredVerdict>& mine) {
    // Read once, so the whole merge uses one budget.
    const std::size_t budget = budget_;
    QString problem;
    const bool saved = StoreFile::update(
        folder_,
        [&](std::optional<std::string> current) {
            std::unordered_map<QString, FileVerdict> merged;
            if (current) {
                // The file's entries go in first, keyed by path; this run's entries are merged
                // over them.
                if (std::optional<std::vector<StoredVerdict>> theirs = StoreCodec::decode(*current)) {
                    for (StoredVerdict& s : *theirs)
                        merged.insert_or_assign(s.path, std::move(s.verdict));
                } else if (!toldDamaged_.exchange(true)) {
                    tell(QStringLiteral("the cache store in %1 is damaged or of another version; it is "
                                        "written anew")
                             .arg(folder_));
                }
            }
            for (const StoredVerdict& s : mine) {
                const auto [at, added] = merged.try_emplace(s.path, s.verdict);
                // An entry is replaced only when its record is not newer than this run's. usedAt
                // keeps the later use: file recorded 5 and used 9, this run recorded 7 and used 8,
                // gives this run's verdict with usedAt 9.
                if (!added && at->second.recordedNs <= s.verdict.recordedNs) {
                    const std::int64_t used = std::max(at->second.usedAt, s.verdict.usedAt);
                    at->second = s.verdict;
                    at->second.usedAt = used;
                }
            }
            std::vector<StoredVerdict> out;
            out.reserve(merged.size());
            for (auto& [path, verdict] : merged)
                out.push_back(StoredVerdict{path, std::move(verdict)});
            // The most recently used first, as many as fit.
            std::sort(out.begin(), out.end(), [](const StoredVerdict& a, const StoredVerdict& b) {
                // Ties in usedAt are ordered by path, so the same entries always give the same
                // order.
                return a.verdict.usedAt != b.verdict.usedAt ? a.verdict.usedAt > b.verdict.usedAt
                                                            : a.path < b.path;
            });
            std::size_t bytes = 0;
            std::size_t keep = 0;
            // Stops at the first entry that does not fit. With a budget of 100 and sizes 60, 50,
            // 30, only the first is kept.
            while (keep < out.size() && bytes + StoreCodec::encodedSize(out[keep]) <= budget)
                bytes += StoreCodec::encodedSize(out[keep++]);
            out.resize(keep);
            return StoreCodec::encode(out);
        },
        problem);
    if (saved)
        ++writes_;
    else if (!toldWriteProblem_.exchange(true)) // once a run: a full disk stays full for a while
        tell(QStringLiteral("the cache store in %1 cannot be written (%2); searches go on without it")
                 .arg(folder_, problem));
}
