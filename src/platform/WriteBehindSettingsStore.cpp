// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WriteBehindSettingsStore.h"

#include "platform/AppError.h"

#include <algorithm>
#include <exception>
#include <QMetaObject>
#include <utility>

namespace {
bool sameStep(const std::optional<TrapStep>& a, const std::optional<TrapStep>& b) {
    if (!a || !b)
        return !a && !b;
    return a->line == b->line && a->location == b->location;
}

void addOrigin(QList<std::optional<TrapStep>>& origins, const std::optional<TrapStep>& origin) {
    for (const auto& known : std::as_const(origins)) {
        if (sameStep(known, origin))
            return;
    }
    origins.append(origin);
}

} // namespace

WriteBehindSettingsStore::WriteBehindSettingsStore(SettingsStore& store, std::chrono::milliseconds delay)
    : store_(store), delay_(delay) {
    thread_ = std::thread([this] { run(); });
}

WriteBehindSettingsStore::~WriteBehindSettingsStore() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread stores what is left before it ends.
    thread_.join();
    tellOutcomes();
}

QString WriteBehindSettingsStore::read(const QString& key, const QString& defaultText) {
    {
        const std::lock_guard lock(mutex_);
        for (const QList<Kept>* kept : {&pending_, &inFlight_}) {
            for (const Kept& k : *kept) {
                if (k.key == key)
                    return k.value;
            }
        }
    }
    return store_.read(key, defaultText);
}

void WriteBehindSettingsStore::write(const QString& key, const QString& value) {
    const std::optional<TrapStep> origin = ErrorTrap::currentStep();
    {
        const std::lock_guard lock(mutex_);
        if (pending_.isEmpty())
            firstPending_ = std::chrono::steady_clock::now();
        bool found = false;
        for (Kept& k : pending_) {
            if (k.key == key) {
                k.value = value;
                addOrigin(k.origins, origin);
                found = true;
                break;
            }
        }
        if (!found)
            pending_.append({key, value, {origin}});
    }
    changed_.notify_all();
}

void WriteBehindSettingsStore::setOutcomeHandler(OutcomeHandler handler) {
    handler_ = std::move(handler);
}

void WriteBehindSettingsStore::flush() {
    {
        std::unique_lock lock(mutex_);
        // A store under way on the thread is waited for; what came after it is stored here.
        changed_.wait(lock, [this] { return !storing_; });
        if (!pending_.isEmpty())
            storePending(lock);
    }
    tellOutcomes();
}

void WriteBehindSettingsStore::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (storing_ || pending_.isEmpty()) {
            if (stopping_ && !storing_)
                return;
            changed_.wait(lock);
            continue;
        }
        const auto due = firstPending_ + delay_;
        if (!stopping_ && std::chrono::steady_clock::now() < due) {
            // Later changes join this store; it never waits longer than the delay.
            changed_.wait_until(lock, due);
            continue;
        }
        storePending(lock);
        QMetaObject::invokeMethod(
            &receiver_, [this] { tellOutcomes(); }, Qt::QueuedConnection);
    }
}

void WriteBehindSettingsStore::storePending(std::unique_lock<std::mutex>& lock) {
    inFlight_ = std::exchange(pending_, {});
    storing_ = true;
    const QList<Kept> batch = inFlight_;
    lock.unlock();
    QList<Outcome> told = store(batch);
    lock.lock();
    inFlight_.clear();
    storing_ = false;
    outcomes_ += told;
    changed_.notify_all();
}

QList<WriteBehindSettingsStore::Outcome> WriteBehindSettingsStore::store(const QList<Kept>& batch) {
    Entries entries;
    for (const Kept& k : batch)
        entries.append({k.key, k.value});
    const std::optional<QString> failure = failureOf([&] { store_.writeMany(entries); });
    // Each key's own outcome: one failure is not allowed to stand for writes
    // that would have been stored on their own.
    QList<std::optional<QString>> perKey(batch.size(), failure);
    if (failure && batch.size() > 1) {
        for (qsizetype i = 0; i < batch.size(); ++i)
            perKey[i] = failureOf([&] { store_.write(batch[i].key, batch[i].value); });
    }
    // One outcome per step, failed when any of its keys failed.
    QList<Outcome> told;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        for (const auto& origin : batch[i].origins) {
            auto same = std::find_if(told.begin(), told.end(),
                                     [&](const Outcome& o) { return sameStep(o.origin, origin); });
            if (same == told.end())
                told.append({origin, perKey[i]});
            else if (!same->failure)
                same->failure = perKey[i];
        }
    }
    return told;
}

void WriteBehindSettingsStore::tellOutcomes() {
    // A handler that shows a box runs the event loop; outcomes that arrive
    // meanwhile are told by the loop below, after this one.
    if (telling_)
        return;
    telling_ = true;
    for (;;) {
        Outcome outcome;
        {
            const std::lock_guard lock(mutex_);
            if (outcomes_.isEmpty())
                break;
            outcome = outcomes_.takeFirst();
        }
        if (handler_)
            handler_(outcome);
    }
    telling_ = false;
}
