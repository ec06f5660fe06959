// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/SearchQuery.h"

#include <cstdint>
#include <QByteArray>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where the node in hand begins, worked out only when asked: most nodes never need it.
class NodePosition {
public:
    virtual XmlPosition get() = 0;
    // Where the node's value lies in the file byte for byte, as a byte
    // offset; -1 when the value is not the file's own bytes (references,
    // line ends, "&#13;", CDATA, comments, an encoding other than UTF-8).
    virtual std::int64_t valueOffset() = 0;
    // Where a value that is not the file's bytes as a whole came from, piece
    // by piece: a run of the file (offset, length) or text from elsewhere
    // (offset -1); null when that is not known.
    struct Segment {
        std::int64_t offset;
        std::size_t length;
    };
    virtual const std::vector<Segment>* valueSegments() = 0;
    // Where the node begins as a byte offset, for a node whose value is the
    // file's bytes (valueOffset() >= 0): an attribute begins at its name.
    virtual std::int64_t startOffset() = 0;
    // An attribute's Tag, "element/@name" with both names qualified as
    // written; made only when asked, since most attributes give no row.
    virtual std::string_view attributeTag() = 0;

protected:
    ~NodePosition() = default;
};

// Long values read a second time, by node number: the length wanted, or the value read.
using LongValueLengths = std::unordered_map<std::uint64_t, std::size_t>;
using LongValues = std::unordered_map<std::uint64_t, QByteArray>;

// What the walk hands on, in document order: every node that can give a row,
// its value after the walk's rules. Nodes are numbered from 0 in document
// order, the same on every walk of the same bytes.
class NodeSink {
public:
    virtual ~NodeSink() = default;

    // A node whose whole value is at hand (it stays valid during the call
    // only). tag.data() is null for a text node: its holder is the element
    // open at depth, whose name holderEnds() gives. An attribute (only to a
    // sink that wants them) comes at its element's start, numbered apart from
    // the other nodes, with the element at depth; its tag is at.attributeTag().
    virtual void node(std::uint64_t number, NodeKind kind, std::string_view tag, std::string_view value,
                      std::int64_t depth, NodePosition& at) = 0;

    // A value too long to hold comes in pieces instead: beginLongValue(),
    // the pieces, then endLongValue() if it is a node (whitespace-only text
    // is none; the next beginLongValue() may then follow without an end).
    virtual void beginLongValue() = 0;
    virtual void longValuePiece(std::string_view piece) = 0;
    virtual void endLongValue(std::uint64_t number, NodeKind kind, std::string_view tag, std::int64_t depth,
                              NodePosition& at) = 0;

    // Whether it asks where values lie in the file (NodePosition::valueSegments()).
    virtual bool wantsValuePlaces() const { return false; }
    // Whether it takes attribute nodes.
    virtual bool wantsAttributes() const { return false; }

    // Only to a sink that wants them: every element's start (before its
    // attributes) and end (after holderEnds()); the root element is at depth 1.
    virtual bool wantsElements() const { return false; }
    virtual void elementStarts(std::int64_t, const XmlName&) {}
    virtual void elementEnds(std::int64_t) {}

    // The element at depth ends, after text nodes were given at that depth.
    virtual void holderEnds(std::int64_t depth, const XmlName& name) = 0;

    // After a walk: the long values this sink wants whole, read in a second
    // pass over the same file and handed to longValuesRead().
    virtual const LongValueLengths* longValuesWanted() { return nullptr; }
    virtual void longValuesRead(LongValues&&) {}
};

// Hands every node to two sinks (attributes and elements only to those that
// want them); only the first may ask for long values.
class NodeSinkPair final : public NodeSink {
public:
    NodeSinkPair(NodeSink& first, NodeSink& second)
        : first_(first), second_(second), firstAttributes_(first.wantsAttributes()),
          secondAttributes_(second.wantsAttributes()), firstElements_(first.wantsElements()),
          secondElements_(second.wantsElements()) {}
    void node(std::uint64_t number, NodeKind kind, std::string_view tag, std::string_view value,
              std::int64_t depth, NodePosition& at) override {
        if (kind != NodeKind::Attribute || firstAttributes_)
            first_.node(number, kind, tag, value, depth, at);
        if (kind != NodeKind::Attribute || secondAttributes_)
            second_.node(number, kind, tag, value, depth, at);
    }
    bool wantsAttributes() const override { return firstAttributes_ || secondAttributes_; }
    bool wantsElements() const override { return firstElements_ || secondElements_; }
    void elementStarts(std::int64_t depth, const XmlName& name) override {
        if (firstElements_)
            first_.elementStarts(depth, name);
        if (secondElements_)
            second_.elementStarts(depth, name);
    }
    void elementEnds(std::int64_t depth) override {
        if (firstElements_)
            first_.elementEnds(depth);
        if (secondElements_)
            second_.elementEnds(depth);
    }
    void beginLongValue() override {
        first_.beginLongValue();
        second_.beginLongValue();
    }
    void longValuePiece(std::string_view piece) override {
        first_.longValuePiece(piece);
        second_.longValuePiece(piece);
    }
    void endLongValue(std::uint64_t number, NodeKind kind, std::string_view tag, std::int64_t depth,
                      NodePosition& at) override {
        first_.endLongValue(number, kind, tag, depth, at);
        second_.endLongValue(number, kind, tag, depth, at);
    }
    void holderEnds(std::int64_t depth, const XmlName& name) override {
        first_.holderEnds(depth, name);
        second_.holderEnds(depth, name);
    }
    bool wantsValuePlaces() const override { return first_.wantsValuePlaces() || second_.wantsValuePlaces(); }
    const LongValueLengths* longValuesWanted() override { return first_.longValuesWanted(); }
    void longValuesRead(LongValues&& values) override { first_.longValuesRead(std::move(values)); }

private:
    NodeSink& first_;
    NodeSink& second_;
    bool firstAttributes_;
    bool secondAttributes_;
    bool firstElements_;
    bool secondElements_;
};

// Which nodes a search compares, in the walk's terms (see NodeScope): the
// element names as UTF-8.
struct NodeFilter {
    NodeFilter() = default;
    explicit NodeFilter(const NodeScope& scope) : attributes(scope.attributes) {
        for (const QString& name : scope.insideElements)
            inside.push_back(name.toStdString());
    }
    bool insideName(std::string_view qualified) const {
        for (const std::string& name : inside)
            if (name == qualified)
                return true;
        return false;
    }
    bool attributes = false;
    std::vector<std::string> inside; // empty: anywhere
};
