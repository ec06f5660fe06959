#pragma once

#include "search/FoundRow.h"
#include "search/NodeSink.h"
#include "search/TextMatcher.h"

#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

// Compares each node the walk hands on with the search texts and makes its
// rows: one per text found, in list order; a text row's Tag comes when its
// holder ends. A long value that matches is asked for again, whole, unless
// the rows need no values.
class RowBuilder final : public NodeSink {
public:
    explicit RowBuilder(const TextMatcher& matcher) : matcher_(matcher) {}

    // Rows without values: a count or a list of files needs none, and a long
    // value is then never read a second time.
    void setValuesWanted(bool wanted) { valuesWanted_ = wanted; }

    // Starts a file; its rows go to rows.
    void begin(FoundRows& rows);
    // Pattern matches given up so far: a file with one has no sure rows.
    std::size_t unfinishedMatches() const { return scratch_.unfinishedMatches(); }

    void node(std::uint64_t number, NodeKind kind, std::string_view tag, std::string_view value,
              std::int64_t depth, NodePosition& at) override;
    void beginLongValue() override;
    void longValuePiece(std::string_view piece) override;
    void endLongValue(std::uint64_t number, NodeKind kind, std::string_view tag, std::int64_t depth,
                      NodePosition& at) override;
    void holderEnds(std::int64_t depth, const XmlName& name) override;
    const LongValueLengths* longValuesWanted() override;
    void longValuesRead(LongValues&& values) override;

private:
    void addRows(std::string_view tag, const RowValue& value, NodeKind kind, std::int64_t depth,
                 NodePosition& at);
    const QString& tagString(std::string_view tag);

    const TextMatcher& matcher_;
    bool valuesWanted_ = true;
    FoundRows* rows_ = nullptr;
    TextMatcher::Scratch scratch_;
    std::vector<int> hits_;
    std::vector<std::pair<std::int64_t, std::size_t>> pendingTags_; // (depth of the holder, row)
    std::string nameScratch_;
    std::size_t streamed_ = 0; // bytes of the long value in hand

    // Rows of long values still to be read: (row, node).
    std::vector<std::pair<std::size_t, std::uint64_t>> refetch_;
    LongValueLengths wanted_;

    std::unordered_map<std::string, QString> tagCache_;
    std::string lastTagBytes_;
    QString lastTag_;
};
