// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FileOutcome.h"
#include "search/SearchQuery.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>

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
    // Abandons what is left and waits a moment for the workers; one that has
    // not ended by then (stuck in the system) is left to end alone, and never
    // calls back or hands anything over.
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // Runs on the worker before each file is searched; tests hold a file with
    // it. It may wait, and should return soon once abandon is true.
    using FileHook = std::function<void(qsizetype position, const std::atomic<bool>& abandon)>;
    void setFileHook(FileHook hook);

    // Called on a worker thread whenever the outcome the caller waits for
    // next has become ready. Set before start().
    void setReadyCallback(std::function<void()> callback);
    // Runs on the worker for each file's outcome before it is handed over. Set before start().
    void setPreparer(std::function<void(FileOutcome&)> preparer);
    // Unchanged files are served from this cache, and parsed files kept in it. Set before start().
    void setNodeCache(std::shared_ptr<NodeCache> cache);
    // How long the engine's end waits for its workers (one second unless told);
    // the window's thread waits no longer than a frame.
    void setEndWait(std::chrono::milliseconds wait) { endWait_ = wait; }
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
    int threadCount() const;

private:
    // What the workers use, shared with them: a worker that does not end when
    // the engine goes (stuck in a read of a hung file) keeps it alive and ends alone.
    struct Core;
    struct Worker;
    std::shared_ptr<Core> core_;
    std::chrono::milliseconds endWait_{1000};
};
