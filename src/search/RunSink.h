// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FileOutcome.h"

#include <functional>

// Where a search run's outcomes go, file by file in list order: the window's
// results list, or an output of quorna-search.
class RunSink {
public:
    virtual ~RunSink() = default;
    // A run begins: what an earlier run left goes.
    virtual void runStarts() {}
    // One file's outcome, whole, in list order, its failure (if any) with it.
    // False when the run can end after this file (the output failed, or has
    // all it needs).
    virtual bool takeFile(const FileOutcome& outcome) = 0;
    // Everything given so far is to be in place now: before a message box,
    // and when the run ends.
    virtual void settle() {}
    // Work on an outcome that can be done on the worker that searched the
    // file, before it is handed over (for example turning the rows into the
    // sink's own form). It must not use the sink itself: it may run after the
    // sink is gone. None by default.
    virtual std::function<void(FileOutcome&)> preparer() const { return {}; }
};
