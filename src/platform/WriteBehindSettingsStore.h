// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ErrorTrap.h"
#include "platform/SettingsStore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <QList>
#include <QObject>
#include <QString>
#include <thread>

// Settings writes that never hold the thread that makes them. A write is kept
// in memory; a thread of its own stores every kept key, each with the last text
// written, in one go, `delay` after the first change that is not stored yet. A
// read sees a kept text before the store's, so the program reads what it wrote.
// flush() stores everything at once and waits for it; the destructor does too.
//
// Each write remembers the trap step it was made in (ErrorTrap::currentStep()).
// When the store is done, every step is told its outcome once, on the thread
// that made this object, in the order of its first write. A failed store is
// tried again one key at a time, so each write has the outcome it would have had
// on its own; a key that could not be stored is dropped and reads as the store
// has it, as after a failed write that was made at once.
class WriteBehindSettingsStore : public SettingsStore {
public:
    struct Outcome {
        std::optional<TrapStep> origin; // none for a write made outside any step
        std::optional<QString> failure; // the description, when the write failed
    };
    using OutcomeHandler = std::function<void(const Outcome&)>;

    explicit WriteBehindSettingsStore(SettingsStore& store,
                                      std::chrono::milliseconds delay = std::chrono::milliseconds(100));
    ~WriteBehindSettingsStore() override;
    WriteBehindSettingsStore(const WriteBehindSettingsStore&) = delete;
    WriteBehindSettingsStore& operator=(const WriteBehindSettingsStore&) = delete;

    QString read(const QString& key, const QString& defaultText) override;
    // Never touches the store and never fails here; its outcome comes later.
    void write(const QString& key, const QString& value) override;

    // Called on the thread that made this object, from its event loop or from flush().
    void setOutcomeHandler(OutcomeHandler handler);
    // Stores everything written so far, waits until it is stored and tells the outcomes.
    void flush();

private:
    struct Kept {
        QString key;
        QString value;
        QList<std::optional<TrapStep>> origins;
    };
    void run();
    // Stores pending_ with the lock released meanwhile; the lock is held on entry and on return.
    void storePending(std::unique_lock<std::mutex>& lock);
    QList<Outcome> store(const QList<Kept>& batch);
    void tellOutcomes();

    SettingsStore& store_;
    const std::chrono::milliseconds delay_;

    std::mutex mutex_; // guards everything below up to the thread
    std::condition_variable changed_;
    QList<Kept> pending_;
    QList<Kept> inFlight_; // being stored; still read from here until it is
    std::chrono::steady_clock::time_point firstPending_;
    bool storing_ = false;
    bool stopping_ = false;
    QList<Outcome> outcomes_;

    // On the owning thread only.
    OutcomeHandler handler_;
    bool telling_ = false;
    QObject receiver_; // lives on the owning thread: outcomes are handed over through its event queue
    std::thread thread_;
};
