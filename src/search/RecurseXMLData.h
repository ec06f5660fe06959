#pragma once

#include "platform/FileSystem.h"
#include "platform/XmlParser.h"
#include "search/FoundRow.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <string_view>
#include <utility>
#include <vector>

class NodeRecorder;
class TextMatcher;

// Parses one file and walks it as a document tree would be walked, depth
// first in document order, below the root element only:
// - a text node (adjacent character data, references included, ended by any
//   markup) is compared with the holding element's name as Tag; whitespace-only
//   text is no node;
// - a CDATA section, comment or processing instruction is a childless node of
//   its own ("#cdata-section", "#comment", the target);
// - an element without child nodes is a childless node with the empty value,
//   which never matches.
// Every "&#13;" is removed from a value before it is compared and shown. The
// walk keeps its own stack, so nesting depth costs no machine stack. A file
// gives either its rows or its failure, never both. Each row carries the line
// and column where its node begins, worked out only for nodes that match.
//
// Memory stays bounded by the read block for text that does not match: a huge
// text node is compared as it streams by; if it turns out to match, its value
// is read again in a second pass over the same open file, so the row always
// holds the value of the file that matched; a file written in place between
// the passes fails. Rows that need no value (counts, lists of files) are
// given none, and then no value is ever read twice or held whole.
class RecurseXMLData {
public:
    explicit RecurseXMLData(const TextMatcher& matcher);
    ~RecurseXMLData();

    void setCancelFlag(const std::atomic<bool>* flag) { parser_.setCancelFlag(flag); }
    // False: rows come without their values.
    void setValuesWanted(bool wanted);

    // True with rows filled; false with failure filled (rows left empty).
    // With a recorder, every node that can give a row is also handed to it;
    // with fileRead, it is given the identity of the file the parse read
    // (nothing when none was opened).
    bool searchFile(const QString& path, FoundRows& rows, XmlFailure& failure,
                    NodeRecorder* recorder = nullptr, std::optional<FileSystem::Stamp>* fileRead = nullptr);
    bool searchBytes(std::string_view bytes, FoundRows& rows, XmlFailure& failure);

    // The last failure is the file's own content: the same bytes fail the same way.
    bool failedOnContent() const { return parser_.failedOnContent(); }

    // A node's value is compared in pieces once it is longer than this.
    static constexpr std::size_t streamThreshold = 4u << 20;

    // Called between the two passes over a file, when there are two.
    void setBetweenPasses(std::function<void()> hook) { betweenPasses_ = std::move(hook); }

private:
    class Walk;
    template <typename Parse, typename ParseAgain>
    bool search(Parse&& parse, ParseAgain&& parseAgain, FoundRows& rows, XmlFailure& failure,
                NodeRecorder* recorder = nullptr);

    XmlParser parser_;
    std::function<void()> betweenPasses_;
    std::unique_ptr<Walk> walk_;
    bool matchesNothing_ = false;
};

// Removes every "&#13;" in one pass from the start, as a value is shown.
std::string_view RemoveCarriageReturnMarks(std::string_view value, std::string& scratch);
