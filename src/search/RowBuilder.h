// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FoundRow.h"
#include "search/NodeSink.h"
#include "search/TextMatcher.h"

#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

// Compares each node the walk hands on (or a file served from the cache
// gives) with the search texts and makes its rows: one per text found, in list order; a text row's Tag comes
// when its holder ends. A long value that matches is asked for again, whole, unless the rows need no values.
// Attribute values are compared only when the filter says so; with element names in it, only nodes inside
// such an element are, from its start tag (its own attributes included) to its end tag.
class RowBuilder final : public NodeSink {
public:
    explicit RowBuilder(const TextMatcher& matcher) : matcher_(matcher), scratch_(ownScratch_) {}
    // One that counts its pattern give-ups in scratch, which outlives it.
    RowBuilder(const TextMatcher& matcher, TextMatcher::Scratch& scratch)
        : matcher_(matcher), scratch_(scratch) {}

    // Rows without values: a count or a list of files needs none, and a long
    // value is then never read a second time.
    void setValuesWanted(bool wanted) { valuesWanted_ = wanted; }
    void setFilter(const NodeFilter& filter) {
        filter_ = filter;
        skipping_ = !filter_.inside.empty();
    }

    // Starts a file; its rows go to rows.
    void begin(FoundRows& rows);
    // Pattern matches given up so far: a file with one has no sure rows.
    std::size_t unfinishedMatches() const { return scratch_.unfinishedMatches(); }

    void node(std::uint64_t number, NodeKind kind, std::string_view tag, std::string_view value,
              std::int64_t depth, NodePosition& at) override;
    // A node whose Tag is at hand as text (a file served from the cache), compared and made rows of alike.
    void node(NodeKind kind, const QString& tag, std::string_view value, NodePosition& at);
    void beginLongValue() override;
    void longValuePiece(std::string_view piece) override;
    void endLongValue(std::uint64_t number, NodeKind kind, std::string_view tag, std::int64_t depth,
                      NodePosition& at) override;
    void holderEnds(std::int64_t depth, const XmlName& name) override;
    bool wantsAttributes() const override { return filter_.attributes; }
    bool wantsElements() const override { return !filter_.inside.empty(); }
    void elementStarts(std::int64_t depth, const XmlName& name) override;
    void elementEnds(std::int64_t depth) override;
    const LongValueLengths* longValuesWanted() override;
    void longValuesRead(LongValues&& values) override;

private:
    void addRows(std::string_view tag, const RowValue& value, NodeKind kind, std::int64_t depth,
                 NodePosition& at);
    RowValue shown(std::string_view value) const {
        return valuesWanted_
                   ? RowValue::fromUtf8(QByteArray(value.data(), static_cast<qsizetype>(value.size())))
                   : RowValue();
    }
    const QString& tagString(std::string_view tag);

    const TextMatcher& matcher_;
    bool valuesWanted_ = true;
    NodeFilter filter_;
    bool skipping_ = false;       // outside every element named in the filter
    std::int64_t insideFrom_ = 0; // the depth of the outermost one open, 0 for none
    FoundRows* rows_ = nullptr;
    TextMatcher::Scratch ownScratch_;
    TextMatcher::Scratch& scratch_;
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
