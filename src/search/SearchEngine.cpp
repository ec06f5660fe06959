#include "search/SearchEngine.h"

#include "search/CachedSearch.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <QHash>
#include <QThread>
#include <utility>

namespace {
// Workers stop running ahead while finished files hold this much row text.
constexpr std::size_t kBufferedBytesBudget = 256u << 20;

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

struct SearchEngine::Worker {
    std::thread thread;
    std::atomic<bool> abandon{false};
    qsizetype current = -1;
};

SearchEngine::SearchEngine(const SearchQuery& query, QStringList paths, int threads)
    : paths_(std::move(paths)), texts_(query.activeTexts()), ignoreCase_(query.ignoreCase),
      scope_(query.scope), nodes_(query.nodes), valuesWanted_(query.valuesWanted) {
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    threadCount_ = static_cast<int>(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(1, paths_.size())));
    limit_ = paths_.size();
}

SearchEngine::~SearchEngine() {
    cancel();
    for (auto& w : workers_)
        if (w->thread.joinable())
            w->thread.join();
    if (cache_ && started_)
        cache_->searchEnds();
}

void SearchEngine::start() {
    if (paths_.isEmpty())
        return;
    // The cache records what this search parses only after it, but a path
    // listed again later at once, for its next turn.
    if (cache_) {
        cache_->searchBegins();
        started_ = true;
        listedAgain_.assign(static_cast<std::size_t>(paths_.size()), false);
        QHash<QString, qsizetype> later;
        for (qsizetype p = paths_.size() - 1; p >= 0; --p) {
            if (later.contains(paths_.at(p)))
                listedAgain_[static_cast<std::size_t>(p)] = true;
            later.insert(paths_.at(p), p);
        }
    }
    for (int i = 0; i < threadCount_; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        Worker& w = *workers_.back();
        w.thread = std::thread([this, &w] { work(w); });
    }
}

bool SearchEngine::awaitMatcher() {
    std::unique_lock lock(mutex_);
    if (!matcherClaimed_) {
        matcherClaimed_ = true;
        const QStringList texts = std::exchange(texts_, QStringList());
        lock.unlock();
        // A long list takes a moment; cancel() abandons it.
        auto built = std::make_unique<TextMatcher>(texts, ignoreCase_, scope_, &abandonMatcher_);
        lock.lock();
        matcher_ = std::move(built);
        lock.unlock();
        workCv_.notify_all();
        lock.lock();
    }
    workCv_.wait(lock, [&] { return stopping_ || matcher_; });
    return !stopping_;
}

void SearchEngine::work(Worker& worker) {
    if (!awaitMatcher())
        return;
    const NodeFilter filter(nodes_);
    RecurseXMLData walk(*matcher_);
    walk.setCancelFlag(&worker.abandon);
    walk.setValuesWanted(valuesWanted_);
    walk.setFilter(filter);
    std::optional<CachedSearch> cached;
    if (cache_)
        cached.emplace(*cache_, *matcher_, walk, valuesWanted_, filter);
    for (;;) {
        qsizetype position;
        {
            std::unique_lock lock(mutex_);
            workCv_.wait(lock, [&] {
                return stopping_ || claimNext_ >= limit_ || claimNext_ == taken_ ||
                       bufferedBytes_ < kBufferedBytesBudget;
            });
            if (stopping_ || claimNext_ >= limit_)
                return;
            position = claimNext_++;
            ahead_.emplace_back();
            worker.current = position;
            worker.abandon = false;
        }
        if (fileHook_)
            fileHook_(position, worker.abandon);
        FileOutcome outcome;
        outcome.position = position;
        outcome.path = paths_.at(position);
        outcome.ok = cached ? cached->searchFile(position, outcome.path, outcome.rows, outcome.failure,
                                                 listedAgain_[static_cast<std::size_t>(position)])
                            : walk.searchFile(outcome.path, outcome.rows, outcome.failure);
        const std::size_t bytes = approximateBytes(outcome);
        if (preparer_)
            preparer_(outcome);
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            worker.current = -1;
            if (stopping_ || position >= limit_)
                continue; // abandoned
            Slot& slot = ahead_[static_cast<std::size_t>(position - taken_)];
            slot.outcome = std::move(outcome);
            slot.bytes = bytes;
            bufferedBytes_ += bytes;
            wanted = position == taken_;
        }
        if (wanted) {
            readyCv_.notify_all();
            if (readyCallback_)
                readyCallback_();
        }
    }
}

std::optional<FileOutcome> SearchEngine::takeLocked() {
    if (taken_ >= limit_)
        return std::nullopt;
    if (ahead_.empty() || !ahead_.front().outcome)
        return std::nullopt;
    std::optional<FileOutcome> outcome = std::move(ahead_.front().outcome);
    bufferedBytes_ -= ahead_.front().bytes;
    ahead_.pop_front();
    ++taken_;
    return outcome;
}

std::optional<FileOutcome> SearchEngine::takeReady() {
    std::optional<FileOutcome> outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = takeLocked();
    }
    if (outcome)
        workCv_.notify_all();
    return outcome;
}

std::optional<FileOutcome> SearchEngine::takeNext() {
    std::optional<FileOutcome> outcome;
    {
        std::unique_lock lock(mutex_);
        readyCv_.wait(lock, [&] {
            return stopping_ || taken_ >= limit_ || (!ahead_.empty() && ahead_.front().outcome.has_value());
        });
        outcome = takeLocked();
    }
    if (outcome)
        workCv_.notify_all();
    return outcome;
}

void SearchEngine::cancel() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        abandonMatcher_ = true;
        for (auto& w : workers_)
            w->abandon = true;
    }
    workCv_.notify_all();
    readyCv_.notify_all();
}

void SearchEngine::stopAfter(qsizetype position) {
    {
        std::lock_guard lock(mutex_);
        limit_ = std::min(limit_, std::max<qsizetype>(position + 1, taken_));
        for (auto& w : workers_)
            if (w->current >= limit_)
                w->abandon = true;
        for (qsizetype p = std::max(limit_, taken_); p < claimNext_; ++p) {
            Slot& slot = ahead_[static_cast<std::size_t>(p - taken_)];
            bufferedBytes_ -= slot.bytes;
            slot.bytes = 0;
            slot.outcome.reset();
        }
    }
    workCv_.notify_all();
    readyCv_.notify_all();
}

bool SearchEngine::allTaken() const {
    std::lock_guard lock(mutex_);
    return taken_ >= limit_;
}
