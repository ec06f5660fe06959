#pragma once

#include "search/FileOutcome.h"

// Where a search run's outcomes go, file by file in list order: the window's
// results list, or an output of quorna-search.
class RunSink {
public:
    virtual ~RunSink() = default;
    // A run begins: what an earlier run left goes.
    virtual void runStarts() {}
    // One file's outcome, in list order. A file with many rows may come in
    // several parts, one after the other, its failure (if any) with the last.
    // False when the run can end (the output failed, or has all it needs).
    virtual bool file(const FileOutcome& outcome) = 0;
};
