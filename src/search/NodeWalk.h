// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"
#include "platform/XmlParser.h"
#include "search/NodeSink.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <string>
#include <string_view>

// Parses one file and walks it as a document tree would be walked, depth
// first in document order, below the root element only, handing each node
// that can give a row to a sink:
// - a text node (adjacent character data, references included, ended by any
//   markup), with the holding element's name as Tag; whitespace-only text is
//   no node;
// - a CDATA section, comment or processing instruction is a childless node of
//   its own ("#cdata-section", "#comment", the target).
// (An element without child nodes has the empty value, which never matches,
// so it is handed on as no node.) A sink that wants them also gets every
// attribute written in a start tag (the root's too) and element starts and
// ends. Every "&#13;" is removed from a value. The
// walk keeps its own stack, so nesting depth costs no machine stack.
//
// Memory stays bounded by the read block: a text longer than longValueBytes
// is handed on in pieces as it streams by. A sink that wants such values
// whole gets them from a second pass over the same open file; a file written
// in place between the passes fails.
class NodeWalk {
public:
    NodeWalk();
    ~NodeWalk();
    NodeWalk(const NodeWalk&) = delete;
    NodeWalk& operator=(const NodeWalk&) = delete;

    void setCancelFlag(const std::atomic<bool>* flag) { parser_.setCancelFlag(flag); }

    // True when the whole file was walked; false with failure filled. A null
    // sink only checks the file. With fileRead, it is given the identity of
    // the file the parse read (nothing when none was opened).
    bool walkFile(const QString& path, NodeSink* sink, XmlFailure& failure,
                  std::optional<FileSystem::Stamp>* fileRead = nullptr);
    bool walkBytes(std::string_view bytes, NodeSink* sink, XmlFailure& failure);

    // The last failure is the file's own content: the same bytes fail the same way.
    bool failedOnContent() const { return parser_.failedOnContent(); }
    // Of the bytes the last parse read (XmlParser::contentHash).
    std::uint64_t contentHash() const { return parser_.contentHash(); }
    std::uint64_t hashedBytes() const { return parser_.hashedBytes(); }

    // A value is handed on in pieces once it is longer than this.
    static constexpr std::size_t longValueBytes = 4u << 20;

    // Called between the two passes over a file, when there are two.
    void setBetweenPasses(std::function<void()> hook) { betweenPasses_ = std::move(hook); }

private:
    class Events;
    template <typename Parse, typename ParseAgain>
    bool walk(Parse&& parse, ParseAgain&& parseAgain, NodeSink* sink, XmlFailure& failure);

    XmlParser parser_;
    std::function<void()> betweenPasses_;
    std::unique_ptr<Events> events_;
};

// Removes every "&#13;" in one pass from the start, as a value is shown.
std::string_view RemoveCarriageReturnMarks(std::string_view value, std::string& scratch);
