// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds a worker thread at a chosen point until the test opens it, so that a
// test can act while that work is in hand without relying on timing.
class Gate {
public:
    // Waits until the gate is open, or until stop (when given) becomes true.
    void wait(const std::atomic<bool>* stop = nullptr) {
        std::unique_lock lock(mutex_);
        reached_ = true;
        // stop is set without the lock, so it is looked at now and then.
        while (!open_ && !(stop && stop->load()))
            cv_.wait_for(lock, std::chrono::milliseconds(5));
        left_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // A worker has come to the gate.
    bool reached() const {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    // A worker has gone on from the gate.
    bool left() const {
        std::lock_guard lock(mutex_);
        return left_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool reached_ = false;
    bool left_ = false;
};
