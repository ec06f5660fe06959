// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Lets the calling worker thread yield the processor to the window's thread:
// on a machine with few cores, workers of the same priority keep the window
// waiting for a core longer. One step is enough for that; more would hand the
// workers' share to any other busy program (five steps made a search twice as
// slow while two other programs kept both cores busy). An unprivileged thread
// cannot raise its priority again, so pool threads keep it; they only do
// background work.
inline void lowerThreadPriority() {
#ifdef Q_OS_LINUX
    // Called before every file: the system is asked once per thread.
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    constexpr int kSteps = 1;
    errno = 0;
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, tid);
    const int wanted = qMin(19, main + kSteps);
    if (errno == 0 && now < wanted)
        (void)setpriority(PRIO_PROCESS, tid, wanted); // best effort: the work runs all the same
#endif
}

// For work nobody waits for (filling a cache): the calling thread runs only
// when a core has nothing else to do.
inline void idleThreadPriority() {
#ifdef Q_OS_LINUX
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19); // best effort
#endif
}
