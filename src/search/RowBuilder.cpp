// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/RowBuilder.h"

void RowBuilder::begin(FoundRows& rows) {
    rows_ = &rows;
    rows.clear();
    pendingTags_.clear();
    refetch_.clear();
    wanted_.clear();
    tagCache_.clear();
    lastTag_ = QString();
    insideFrom_ = 0;
    // The walk starts outside every element, so with names in the filter nothing is compared until
    // one opens.
    skipping_ = !filter_.inside.empty();
}

void RowBuilder::elementStarts(std::int64_t depth, const XmlName& name) {
    // A nested element of the same name leaves the outermost one in charge.
    if (insideFrom_ == 0 && filter_.insideName(name.qualified(nameScratch_))) {
        insideFrom_ = depth;
        skipping_ = false;
    }
}

void RowBuilder::elementEnds(std::int64_t depth) {
    // Only the end of the element recorded in elementStarts turns skipping back on.
    if (insideFrom_ == depth) {
        insideFrom_ = 0;
        skipping_ = true;
    }
}

void RowBuilder::node(std::uint64_t, NodeKind kind, std::string_view tag, std::string_view value,
                      std::int64_t depth, NodePosition& at) {
    if (skipping_)
        return;
    matcher_.findTexts(value, scratch_, hits_);
    if (hits_.empty())
        return;
    // Attribute rows take their tag from the position, not from the tag passed in.
    if (kind == NodeKind::Attribute)
        tag = at.attributeTag();
    addRows(tag, shown(value), kind, depth, at);
}

// A node that already has its tag as text never waits for a holder, so no pending tags are made.
void RowBuilder::node(NodeKind kind, const QString& tag, std::string_view value, NodePosition& at) {
    if (skipping_)
        return;
    matcher_.findTexts(value, scratch_, hits_);
    if (hits_.empty())
        return;
    const RowValue row = shown(value);
    const XmlPosition start = at.get();
    for (std::size_t i = 0; i < hits_.size(); ++i)
        rows_->push_back(FoundRow{tag, row, start.line, start.column, kind});
}

void RowBuilder::beginLongValue() {
    // streamed_ counts the value's bytes even while skipping, because longValuePiece adds to it
    // before the skipping check.
    streamed_ = 0;
    if (skipping_)
        return;
    matcher_.beginStream(scratch_);
}

void RowBuilder::longValuePiece(std::string_view piece) {
    streamed_ += piece.size();
    if (skipping_)
        return;
    matcher_.feedStream(piece, scratch_);
}

void RowBuilder::endLongValue(std::uint64_t number, NodeKind kind, std::string_view tag, std::int64_t depth,
                              NodePosition& at) {
    if (skipping_)
        return;
    matcher_.endStream(scratch_, hits_);
    if (hits_.empty())
        return;
    // The rows addRows is about to push will take indexes rows_->size() + i. Each is noted with
    // its node number for refetching, and wanted_ records the node's byte length for the second
    // pass. Until then the rows carry an empty value.
    if (valuesWanted_) {
        for (std::size_t i = 0; i < hits_.size(); ++i)
            refetch_.emplace_back(rows_->size() + i, number);
        wanted_.emplace(number, streamed_);
    }
    addRows(tag, RowValue(), kind, depth, at);
}

// One row per matching text; a text row's tag comes at its holder's end tag.
void RowBuilder::addRows(std::string_view tag, const RowValue& value, NodeKind kind, std::int64_t depth,
                         NodePosition& at) {
    // A tag with null data marks a text node, whose tag is its holder's name; that is filled in by
    // holderEnds. An empty tag that is not null is used as it is.
    const bool holder = tag.data() == nullptr;
    const QString tagText = holder ? QString() : tagString(tag);
    const XmlPosition start = at.get();
    for (std::size_t i = 0; i < hits_.size(); ++i) {
        if (holder)
            pendingTags_.emplace_back(depth, rows_->size());
        rows_->push_back(FoundRow{tagText, value, start.line, start.column, kind});
    }
}

void RowBuilder::holderEnds(std::int64_t depth, const XmlName& name) {
    // pendingTags_ works as a stack, so the entries on top at this depth belong to this holder;
    // deeper holders have already ended.
    if (pendingTags_.empty() || pendingTags_.back().first != depth)
        return;
    const QString& tag = tagString(name.qualified(nameScratch_));
    while (!pendingTags_.empty() && pendingTags_.back().first == depth) {
        (*rows_)[pendingTags_.back().second].tag = tag;
        pendingTags_.pop_back();
    }
}

const LongValueLengths* RowBuilder::longValuesWanted() {
    return &wanted_;
}

void RowBuilder::longValuesRead(LongValues&& values) {
    // A row whose node is missing from values keeps its empty value.
    for (const auto& [row, node] : refetch_) {
        auto it = values.find(node);
        if (it != values.end())
            (*rows_)[row].value = RowValue::fromUtf8(it->second);
    }
    refetch_.clear();
    wanted_.clear();
}

const QString& RowBuilder::tagString(std::string_view tag) {
    // The null check keeps an empty first tag from matching the empty lastTagBytes_ before any tag
    // has been cached. The result refers to lastTag_ and is only valid until the next call.
    if (!lastTag_.isNull() && tag == lastTagBytes_)
        return lastTag_;
    lastTagBytes_.assign(tag);
    auto it = tagCache_.find(lastTagBytes_);
    if (it == tagCache_.end())
        it = tagCache_
                 .emplace(lastTagBytes_, QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())))
                 .first;
    lastTag_ = it->second;
    return lastTag_;
}
