// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces the window benchmarks share: a clock, the receiver of the
// watchdog's probes on the UI thread, and the file list reader.

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bench {

inline std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Receives the watchdog's probes on the UI thread; longestWait is how long
// the slowest one waited to be handled.
class ProbeReceiver : public QObject {
public:
    std::atomic<std::int64_t> postedAt{0};
    std::atomic<bool> pending{false};
    std::int64_t longestWait = 0;

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        longestWait = std::max(longestWait, nowNs() - postedAt.load());
        pending = false;
        return true;
    }
};

// One path a line, UTF-8; exits with status 2 when the list cannot be read.
inline QStringList readFileList(const QString& path, const char* program) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, qPrintable(path));
        std::exit(2);
    }
    QStringList paths;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));
    }
    return paths;
}

} // namespace bench
