// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/SearchEngine.h"

#include "search/CachedSearch.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QHash>
#include <QThread>
#include <thread>
#include <utility>
#include <vector>

namespace {
// Workers stop running ahead while finished files hold this much row text.
constexpr std::size_t kBufferedBytesBudget = 256u << 20;

// Estimates what a finished outcome holds in memory, for the run-ahead budget: the path counts
// twice its length (two bytes per QString unit), each row a flat 64 bytes, and a row's value only
// when it is not shared with the row just before. Three rows sharing one 1000-byte value count 3 *
// 64 + 1000 = 1192 bytes plus the fixed part.
std::size_t approximateBytes(const FileOutcome& outcome) {
    std::size_t bytes = sizeof(FileOutcome) + static_cast<std::size_t>(outcome.path.size()) * 2;
    const RowValue* lastValue = nullptr;
    for (const FoundRow& row : outcome.rows) {
        bytes += 64;
        if (lastValue == nullptr || !row.value.isSharedWith(*lastValue))
            bytes += static_cast<std::size_t>(row.value.size());
        lastValue = &row.value;
    }
    return bytes;
}
} // namespace

// Per-thread state. current is the position being searched (-1 between files) and abandon is that
// file's cancel flag; both are reset at each claim, so stopAfter() can abandon just the workers
// whose file lies past the new limit.
struct SearchEngine::Worker {
    std::thread thread;
    std::atomic<bool> abandon{false};
    qsizetype current = -1;
    bool ended = false; // under the core's mutex
};

struct SearchEngine::Core {
    // Builds the matcher (on the first worker to come) or waits for it;
    // false when the engine is stopping.
    bool awaitMatcher();
    void work(Worker& worker);
    std::optional<FileOutcome> takeLocked();
    void callReady();

    QStringList paths;
    QStringList texts;
    bool ignoreCase = false;
    MatchScope scope;
    NodeScope nodes;
    bool valuesWanted = true;
    std::atomic<bool> abandonMatcher{false};
    bool matcherClaimed = false;
    std::unique_ptr<TextMatcher> matcher;
    int threadCount = 1;
    std::function<void()> readyCallback;
    std::function<void(FileOutcome&)> preparer;
    FileHook fileHook;
    std::shared_ptr<NodeCache> cache;
    bool started = false;
    // Filled only when a cache is set; work() reads it only in that case too.
    std::vector<bool> listedAgain; // per position: the path comes again later

    mutable std::mutex mutex;
    std::condition_variable workCv;
    std::condition_variable readyCv;
    std::condition_variable endedCv;
    struct Slot {
        std::optional<FileOutcome> outcome;
        std::size_t bytes = 0;
    };
    // Holds one slot per claimed file not yet taken, so position p sits at index p - taken. Slots
    // fill in any order but leave only from the front.
    std::deque<Slot> ahead; // from position taken to claimNext - 1
    // claimNext is the next unclaimed position, taken counts outcomes handed over, limit is the
    // end (lowered by stopAfter()), and bufferedBytes sums the bytes of the filled slots.
    qsizetype claimNext = 0;
    qsizetype taken = 0;
    qsizetype limit = 0;
    std::size_t bufferedBytes = 0;
    bool stopping = false;
    int running = 0;
    std::vector<std::unique_ptr<Worker>> workers;

    // Held while the ready callback runs; once callbacksOff is set under it,
    // no callback runs again, so the callback's owner may go.
    std::mutex callbackMutex;
    bool callbacksOff = false;
};

SearchEngine::SearchEngine(const SearchQuery& query, QStringList paths, int threads)
    : core_(std::make_shared<Core>()) {
    Core& c = *core_;
    c.paths = std::move(paths);
    c.texts = query.activeTexts();
    c.ignoreCase = query.ignoreCase;
    c.scope = query.scope;
    c.nodes = query.nodes;
    c.valuesWanted = query.valuesWanted;
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    // Examples: threads 0 on an 8-core machine with 3 paths gives 3 workers; with no paths the
    // count is still 1, though start() makes none.
    c.threadCount =
        static_cast<int>(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(1, c.paths.size())));
    c.limit = c.paths.size();
}

// The order matters. cancel() wakes every waiter; setting callbacksOff under callbackMutex waits
// for a callback already running and keeps any later one from starting. Only then are the workers
// waited for and joined or detached.
SearchEngine::~SearchEngine() {
    cancel();
    Core& c = *core_;
    {
        std::lock_guard calling(c.callbackMutex);
        c.callbacksOff = true;
    }
    // Cancelled workers stop at their next block. One that does not end in time
    // may be stuck in the system (a read of a hung file): joining it could hold
    // this thread for good, so it is let go with its share of the core.
    std::unique_lock lock(c.mutex);
    // Each thread lambda holds its own reference to the core, so a detached worker keeps the core
    // alive after the engine is gone.
    c.endedCv.wait_for(lock, endWait_, [&] { return c.running == 0; });
    for (auto& w : c.workers) {
        if (!w->thread.joinable())
            continue;
        if (w->ended)
            w->thread.join(); // past its last step: returns at once
        else
            w->thread.detach();
    }
    lock.unlock();
    // Pairs with searchBegins() in start(), which runs only when there are paths and a cache.
    if (c.cache && c.started)
        c.cache->searchEnds();
}

void SearchEngine::setFileHook(FileHook hook) {
    core_->fileHook = std::move(hook);
}

void SearchEngine::setReadyCallback(std::function<void()> callback) {
    core_->readyCallback = std::move(callback);
}

void SearchEngine::setPreparer(std::function<void(FileOutcome&)> preparer) {
    core_->preparer = std::move(preparer);
}

void SearchEngine::setNodeCache(std::shared_ptr<NodeCache> cache) {
    core_->cache = std::move(cache);
}

int SearchEngine::threadCount() const {
    return core_->threadCount;
}

void SearchEngine::start() {
    Core& c = *core_;
    if (c.paths.isEmpty())
        return;
    // The cache records what this search parses only after it, but a path
    // listed again later at once, for its next turn.
    if (c.cache) {
        c.cache->searchBegins();
        c.started = true;
        // Scans from the end, so a position is marked when the same path appears after it. For
        // paths [a, b, a], only position 0 is marked.
        c.listedAgain.assign(static_cast<std::size_t>(c.paths.size()), false);
        QHash<QString, qsizetype> later;
        for (qsizetype p = c.paths.size() - 1; p >= 0; --p) {
            if (later.contains(c.paths.at(p)))
                c.listedAgain[static_cast<std::size_t>(p)] = true;
            later.insert(c.paths.at(p), p);
        }
    }
    std::lock_guard lock(c.mutex);
    for (int i = 0; i < c.threadCount; ++i) {
        c.workers.push_back(std::make_unique<Worker>());
        Worker* w = c.workers.back().get();
        ++c.running;
        // Each thread marks itself ended and lowers running under the mutex after work() returns,
        // so the destructor's wait and its join-or-detach choice see a consistent state.
        w->thread = std::thread([core = core_, w] {
            core->work(*w);
            {
                std::lock_guard ending(core->mutex);
                w->ended = true;
                --core->running;
            }
            core->endedCv.notify_all();
        });
    }
}

// The first worker takes the texts and builds the matcher outside the lock, so neither other
// workers nor cancel() block on it. The others wait on workCv. After cancel(), stopping makes this
// return false even when a matcher has been stored.
bool SearchEngine::Core::awaitMatcher() {
    std::unique_lock lock(mutex);
    if (!matcherClaimed) {
        matcherClaimed = true;
        const QStringList given = std::exchange(texts, QStringList());
        lock.unlock();
        // A long list takes a moment; cancel() abandons it.
        auto built = std::make_unique<TextMatcher>(given, ignoreCase, scope, &abandonMatcher);
        lock.lock();
        matcher = std::move(built);
        lock.unlock();
        workCv.notify_all();
        lock.lock();
    }
    workCv.wait(lock, [&] { return stopping || matcher; });
    return !stopping;
}

// Holding callbackMutex here is what lets the destructor wait out a running callback.
void SearchEngine::Core::callReady() {
    std::lock_guard calling(callbackMutex);
    if (!callbacksOff && readyCallback)
        readyCallback();
}

void SearchEngine::Core::work(Worker& worker) {
    if (!awaitMatcher())
        return;
    const NodeFilter filter(nodes);
    FileSearch walk(*matcher);
    walk.setCancelFlag(&worker.abandon);
    walk.setValuesWanted(valuesWanted);
    walk.setFilter(filter);
    std::optional<CachedSearch> cached;
    if (cache)
        cached.emplace(*cache, *matcher, walk, valuesWanted, filter);
    for (;;) {
        qsizetype position;
        {
            std::unique_lock lock(mutex);
            // A worker stops claiming while finished outcomes reach the budget, unless nothing
            // lies ahead of the caller (claimNext == taken). That exception keeps the caller's
            // next file claimable however full the budget is.
            workCv.wait(lock, [&] {
                return stopping || claimNext >= limit || claimNext == taken ||
                       bufferedBytes < kBufferedBytesBudget;
            });
            if (stopping || claimNext >= limit)
                return;
            position = claimNext++;
            // Claims are handed out in order, so this new slot lands at index position - taken.
            ahead.emplace_back();
            worker.current = position;
            worker.abandon = false;
        }
        if (fileHook)
            fileHook(position, worker.abandon);
        FileOutcome outcome;
        outcome.position = position;
        outcome.path = paths.at(position);
        outcome.ok = cached ? cached->searchFile(position, outcome.path, outcome.rows, outcome.failure,
                                                 listedAgain[static_cast<std::size_t>(position)])
                            : walk.searchFile(outcome.path, outcome.rows, outcome.failure);
        // Measured before the preparer runs, so the budget counts what the search produced.
        const std::size_t bytes = approximateBytes(outcome);
        if (preparer)
            preparer(outcome);
        bool wanted = false;
        {
            std::lock_guard lock(mutex);
            worker.current = -1;
            // The file was cut off by cancel() or stopAfter() while it was searched. Its outcome
            // is dropped, and its slot, already emptied by stopAfter(), stays empty.
            if (stopping || position >= limit)
                continue; // abandoned
            Slot& slot = ahead[static_cast<std::size_t>(position - taken)];
            slot.outcome = std::move(outcome);
            slot.bytes = bytes;
            bufferedBytes += bytes;
            // Only filling the front slot wakes takeNext() and calls back. An outcome that
            // finishes ahead of it waits in its slot until the front is taken and takeReady() is
            // called again.
            wanted = position == taken;
        }
        if (wanted) {
            readyCv.notify_all();
            callReady();
        }
    }
}

// The caller must hold the mutex. This returns nothing when the front file is still being
// searched, and frees its bytes from the budget when it is handed over.
std::optional<FileOutcome> SearchEngine::Core::takeLocked() {
    if (taken >= limit)
        return std::nullopt;
    if (ahead.empty() || !ahead.front().outcome)
        return std::nullopt;
    std::optional<FileOutcome> outcome = std::move(ahead.front().outcome);
    bufferedBytes -= ahead.front().bytes;
    ahead.pop_front();
    ++taken;
    return outcome;
}

std::optional<FileOutcome> SearchEngine::takeReady() {
    Core& c = *core_;
    std::optional<FileOutcome> outcome;
    {
        std::lock_guard lock(c.mutex);
        outcome = c.takeLocked();
    }
    // Taking frees budget and advances taken, which may let blocked workers claim again.
    if (outcome)
        c.workCv.notify_all();
    return outcome;
}

std::optional<FileOutcome> SearchEngine::takeNext() {
    Core& c = *core_;
    std::optional<FileOutcome> outcome;
    {
        std::unique_lock lock(c.mutex);
        // Wakes on stop, on everything taken, or when the front slot fills. It then returns
        // nothing in the first two cases.
        c.readyCv.wait(lock, [&] {
            return c.stopping || c.taken >= c.limit ||
                   (!c.ahead.empty() && c.ahead.front().outcome.has_value());
        });
        outcome = c.takeLocked();
    }
    if (outcome)
        c.workCv.notify_all();
    return outcome;
}

void SearchEngine::cancel() {
    Core& c = *core_;
    {
        std::lock_guard lock(c.mutex);
        c.stopping = true;
        c.abandonMatcher = true;
        for (auto& w : c.workers)
            w->abandon = true;
    }
    c.workCv.notify_all();
    c.readyCv.notify_all();
}

void SearchEngine::stopAfter(qsizetype position) {
    Core& c = *core_;
    {
        std::lock_guard lock(c.mutex);
        // The limit cannot fall below what was already handed over. With limit 10 and taken 4,
        // position 2 gives max(3, 4) = 4, and position 6 gives 7.
        c.limit = std::min(c.limit, std::max<qsizetype>(position + 1, c.taken));
        for (auto& w : c.workers)
            if (w->current >= c.limit)
                w->abandon = true;
        // Drops outcomes already finished past the new limit and takes back their bytes, so
        // workers still claiming are not held by the budget.
        for (qsizetype p = std::max(c.limit, c.taken); p < c.claimNext; ++p) {
            Core::Slot& slot = c.ahead[static_cast<std::size_t>(p - c.taken)];
            c.bufferedBytes -= slot.bytes;
            slot.bytes = 0;
            slot.outcome.reset();
        }
    }
    c.workCv.notify_all();
    c.readyCv.notify_all();
}

bool SearchEngine::allTaken() const {
    const Core& c = *core_;
    std::lock_guard lock(c.mutex);
    return c.taken >= c.limit;
}
