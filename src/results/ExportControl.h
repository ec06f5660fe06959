// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// Shared between an export running on a worker and the window: the window
// asks it to stop, the worker says how far it got.
struct ExportControl {
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{0};

    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void setDone(qint64 done, qint64 total) {
        percent.store(total > 0 ? static_cast<int>(done * 100 / total) : 100, std::memory_order_relaxed);
    }
};
