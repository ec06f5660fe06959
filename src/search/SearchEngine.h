#pragma once

#include "search/FileOutcome.h"
#include "search/SearchQuery.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QString>
#include <QStringList>
#include <thread>
#include <vector>

class NodeCache;
class TextMatcher;

// Searches a list of files on worker threads (one per core unless told),
// running ahead of the file the caller takes next while the finished outcomes
// hold less than a budget of bytes (so small files are never held behind a
// huge one), and hands the outcomes over strictly in list order. The query and
// the paths are fixed when the engine is made; the matcher for the texts is
// built by the first worker, so that neither making the engine nor start()
// waits for it.
class SearchEngine {
public:
    SearchEngine(const SearchQuery& query, QStringList paths, int threads = 0);
    ~SearchEngine(); // abandons what is left and waits for the workers

    // Runs on the worker before each file is searched; tests hold a file with
    // it. It may wait, but must return soon once abandon is true.
    using FileHook = std::function<void(qsizetype position, const std::atomic<bool>& abandon)>;
    void setFileHook(FileHook hook) { fileHook_ = std::move(hook); }

    // Called on a worker thread whenever the outcome the caller waits for
    // next has become ready. Set before start().
    void setReadyCallback(std::function<void()> callback) { readyCallback_ = std::move(callback); }
    // Runs on the worker for each file's outcome before it is handed over. Set before start().
    void setPreparer(std::function<void(FileOutcome&)> preparer) { preparer_ = std::move(preparer); }
    // Unchanged files are served from this cache, and parsed files kept in it. Set before start().
    void setNodeCache(std::shared_ptr<NodeCache> cache) { cache_ = std::move(cache); }
    void start();

    // The next outcome in list order if it is finished; never waits.
    std::optional<FileOutcome> takeReady();
    // The next outcome in list order, waiting for it; nothing once all are taken.
    std::optional<FileOutcome> takeNext();

    // Files after this position are abandoned; the ones up to it still come.
    void stopAfter(qsizetype position);
    // Abandons every file, the ones in hand too, without waiting: each worker
    // stops at its next block. The destructor then waits only briefly.
    void cancel();

    bool allTaken() const;
    int threadCount() const { return threadCount_; }

private:
    struct Worker;
    void work(Worker& worker);
    // Builds the matcher (on the first worker to come) or waits for it;
    // false when the engine is stopping.
    bool awaitMatcher();
    std::optional<FileOutcome> takeLocked();

    QStringList paths_;
    QStringList texts_;
    bool ignoreCase_ = false;
    MatchScope scope_;
    NodeScope nodes_;
    bool valuesWanted_ = true;
    std::atomic<bool> abandonMatcher_{false};
    bool matcherClaimed_ = false;
    std::unique_ptr<TextMatcher> matcher_;
    int threadCount_ = 1;
    std::function<void()> readyCallback_;
    std::function<void(FileOutcome&)> preparer_;
    FileHook fileHook_;
    std::shared_ptr<NodeCache> cache_;
    bool started_ = false;
    std::vector<bool> listedAgain_; // per position: the path comes again later

    mutable std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable readyCv_;
    struct Slot {
        std::optional<FileOutcome> outcome;
        std::size_t bytes = 0;
    };
    std::deque<Slot> ahead_; // from position taken_ to claimNext_ - 1
    qsizetype claimNext_ = 0;
    qsizetype taken_ = 0;
    qsizetype limit_ = 0;
    std::size_t bufferedBytes_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};
