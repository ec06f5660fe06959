// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FileVerdicts.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <QString>
#include <thread>
#include <vector>

// Keeps the verdicts of FileVerdicts on disk (StoreFile, StoreCodec), read
// when a run starts and written after each search, on a thread of its own
// that shares no lock with the searches or the window: it is handed a copy of
// the verdicts and hands back what it read (FileVerdicts::offerLoaded). A
// write merges with what other runs wrote meanwhile (the newer verdict of a
// file wins) and keeps the most recently used verdicts that fit the budget.
// A store that is damaged, cut short or of another version is dropped with
// one line on standard error.
class CacheStore {
public:
    CacheStore(FileVerdicts& verdicts, QString folder);
    // Finishes the write in hand and any one asked for.
    ~CacheStore();
    CacheStore(const CacheStore&) = delete;
    CacheStore& operator=(const CacheStore&) = delete;

    const QString& folder() const { return folder_; }
    void setBudget(std::size_t bytes) { budget_ = bytes; }

    void loadLater();
    void loadNow();
    // Writes what changed since the last write: later on the thread, or now.
    void saveLater();
    void saveNow();
    // Waits until what was asked is done; for tests and benchmarks.
    void waitUntilIdle();

    // Verdicts read from the store so far, and writes done.
    std::size_t loadedCount() const { return loaded_; }
    std::size_t writes() const { return writes_; }

private:
    void load();
    void save(const std::vector<StoredVerdict>& mine);
    void run();
    void startThread();

    FileVerdicts& verdicts_;
    const QString folder_;
    std::atomic<std::size_t> budget_{0};
    std::atomic<bool> loadWanted_{false};
    std::atomic<std::vector<StoredVerdict>*> toSave_{nullptr};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> loaded_{0};
    std::atomic<std::size_t> writes_{0};
    std::atomic<bool> toldWriteProblem_{false};
    std::atomic<bool> toldDamaged_{false};
    std::mutex threadMutex_; // the thread's start and its sleep only
    std::condition_variable wake_;
    std::thread thread_;
};
