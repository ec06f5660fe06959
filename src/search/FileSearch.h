// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"
#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/NodeWalk.h"
#include "search/RowBuilder.h"

#include <atomic>
#include <functional>
#include <optional>
#include <QString>
#include <string_view>

class NodeSink;
class TextMatcher;

// The search of one file: the walk (NodeWalk) hands every node that can give
// a row to the row builder (RowBuilder), which compares it with the search
// texts. A file gives either its rows or its failure, never both. Each row
// carries the line and column where its node begins, worked out only for
// nodes that match.
//
// A long matching value is read again in a second pass over the same open
// file, so the row always holds the value of the file that matched; a file
// written in place between the passes fails. Rows that need no value (counts,
// lists of files) are given none, and then no value is ever read twice or
// held whole.
class FileSearch {
public:
    explicit FileSearch(const TextMatcher& matcher);

    void setCancelFlag(const std::atomic<bool>* flag) { walk_.setCancelFlag(flag); }
    // False: rows come without their values.
    void setValuesWanted(bool wanted) { builder_.setValuesWanted(wanted); }
    // Which nodes are compared: attribute values, only inside some elements.
    void setFilter(const NodeFilter& filter) { builder_.setFilter(filter); }

    // True with rows filled; false with failure filled (rows left empty).
    // With alsoTo, every node is handed to it as well; with fileRead, it is
    // given the identity of the file the parse read (nothing when none was opened).
    bool searchFile(const QString& path, FoundRows& rows, XmlFailure& failure, NodeSink* alsoTo = nullptr,
                    std::optional<FileSystem::Stamp>* fileRead = nullptr);
    bool searchBytes(std::string_view bytes, FoundRows& rows, XmlFailure& failure);

    // The last failure is the file's own content: the same bytes fail the same way.
    bool failedOnContent() const { return walk_.failedOnContent(); }
    std::uint64_t contentHash() const { return walk_.contentHash(); }
    std::uint64_t hashedBytes() const { return walk_.hashedBytes(); }

    // A node's value is compared in pieces once it is longer than this.
    static constexpr std::size_t streamThreshold = NodeWalk::longValueBytes;

    // Called between the two passes over a file, when there are two.
    void setBetweenPasses(std::function<void()> hook) { walk_.setBetweenPasses(std::move(hook)); }

private:
    NodeWalk walk_;
    RowBuilder builder_;
    bool matchesNothing_;
};
