// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"

#include <memory>
#include <QString>

// A sink's own form of a file's rows, made on the worker that searched the
// file (see RunSink::preparer).
class PreparedRows {
public:
    virtual ~PreparedRows() = default;
};

// What one file of the list gave: its rows, or why it could not be searched.
struct FileOutcome {
    qsizetype position = 0; // in the list, from 0
    QString path;
    bool ok = true;
    XmlFailure failure;
    FoundRows rows;
    // The rows in the sink's form; rows is then empty.
    std::shared_ptr<PreparedRows> prepared;
};
