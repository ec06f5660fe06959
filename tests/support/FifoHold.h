// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Holds a thread where no flag can reach it: in the system's open() of a FIFO
// that nobody writes, as a worker is held by a FIFO swapped in for a file.
// release() lets it go. A guard lets every reader of the FIFO go by itself
// after a long while, so that a test of code that would wait for it forever
// fails instead of hanging; guardFired() then says so.
class FifoHold {
public:
    explicit FifoHold(const QString& path) : path_(QFile::encodeName(path)) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        guard_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
                return;
            fired_ = true;
            // Lets go of any reader that waits in open(), until the hold goes.
            while (!done_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~FifoHold() {
        release();
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        guard_.join();
    }
    FifoHold(const FifoHold&) = delete;
    FifoHold& operator=(const FifoHold&) = delete;

    bool made() const { return made_; }
    // On the thread to hold: returns once released.
    void holdHere() {
        reached_ = true;
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        left_ = true;
    }
    // Opens the FIFO for writing while a reader waits in open(), which lets it go.
    void release() {
        while (reached_ && !left_) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                while (!left_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool reached() const { return reached_; }
    bool left() const { return left_; }
    bool guardFired() const { return fired_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> reached_{false};
    std::atomic<bool> left_{false};
    std::atomic<bool> fired_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread guard_;
};
