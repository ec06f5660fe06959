// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CachedFile.h"

#include <algorithm>

namespace {
// A UTF-8 byte-order mark is no character: positions count from after it.
std::size_t markLength(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Where a cached node begins: a copy knows it; for the file's own bytes it is
// counted over them, forward from the last node asked for.
class CountedPosition final : public NodePosition {
public:
    explicit CountedPosition(std::string_view fileBytes)
        : bytes_(fileBytes), countedTo_(markLength(fileBytes)) {}
    const NodeIndexCodec::Node* node = nullptr;

    XmlPosition get() override {
        if (!node->raw)
            return XmlPosition{node->line, node->column};
        // An attribute begins at its name.
        const std::uint64_t start = node->offset - node->nameToValue;
        counted_ = XmlParser::advancePosition(counted_, bytes_.substr(countedTo_, start - countedTo_));
        countedTo_ = start;
        return counted_;
    }
    std::int64_t valueOffset() override { return node->raw ? static_cast<std::int64_t>(node->offset) : -1; }
    const std::vector<Segment>* valueSegments() override { return nullptr; }
    std::int64_t startOffset() override {
        return node->raw ? static_cast<std::int64_t>(node->offset - node->nameToValue) : -1;
    }
    std::string_view attributeTag() override { return {}; } // the builder has the Tag as text

private:
    std::string_view bytes_;
    std::size_t countedTo_;
    XmlPosition counted_{1, 1};
};
} // namespace

CachedFile::CachedFile(Contents&& contents)
    : contentHash_(contents.contentHash), hashedBytes_(contents.hashedBytes),
      index_(std::move(contents.index.index)), nodeCount_(contents.nodeCount),
      rawNodes_(contents.index.rawNodes), splicedNodes_(contents.index.splicedNodes),
      copies_(std::move(contents.copies)), tags_(std::move(contents.tags)),
      attributeNameBytes_(std::move(contents.attributeNameBytes)), paths_(std::move(contents.paths)),
      elementNames_(std::move(contents.elementNames)) {
    std::size_t names = 0;
    for (const QString& tag : tags_)
        names += 48 + static_cast<std::size_t>(tag.size()) * 2;
    for (const std::string& name : elementNames_)
        names += 32 + name.capacity();
    bytes_ = sizeof(CachedFile) + index_.capacity() + copies_.capacity() + names +
             paths_.capacity() * sizeof(Path);
}

CachedFile::CachedFile(std::uint64_t contentHash, std::uint64_t hashedBytes, const XmlFailure& failure)
    : ok_(false), failure_(failure), contentHash_(contentHash), hashedBytes_(hashedBytes),
      bytes_(sizeof(CachedFile) + static_cast<std::size_t>(failure.reason.size()) * 2) {}

bool CachedFile::mayHoldMatch(const TextMatcher& matcher, Scratch& scratch,
                              std::string_view fileBytes) const {
    // A file whose bytes and copies hold none of the texts gives no rows: no
    // node's value can hold one. (Markup between the values may give a
    // match that no value holds; the nodes then tell.)
    if (copies_.size() > 0 &&
        matcher.mayMatchWithin(std::string_view(copies_.data(), copies_.size()), scratch.matcher))
        return true;
    return rawNodes_ > 0 && matcher.mayMatchWithin(fileBytes, scratch.matcher);
}

void CachedFile::enterPath(std::uint32_t path, Scratch& scratch, RowBuilder& builder) const {
    std::vector<std::uint32_t>& open = scratch.openPaths;
    std::vector<std::uint32_t>& chain = scratch.chain;
    if (!open.empty() && open.back() == path)
        return;
    chain.clear();
    for (std::uint32_t k = path; k != kNoPath; k = paths_[k].parent)
        chain.push_back(k);
    std::reverse(chain.begin(), chain.end());
    std::size_t same = 0;
    while (same < open.size() && same < chain.size() && open[same] == chain[same])
        ++same;
    while (open.size() > same) {
        builder.elementEnds(static_cast<std::int64_t>(open.size()));
        open.pop_back();
    }
    for (std::size_t k = same; k < chain.size(); ++k) {
        open.push_back(chain[k]);
        builder.elementStarts(static_cast<std::int64_t>(open.size()),
                              XmlName(elementNames_[paths_[chain[k]].name].c_str()));
    }
}

std::string_view CachedFile::valueOf(const NodeIndexCodec::Node& node, std::string_view fileBytes,
                                     Scratch& scratch) const {
    if (node.pieceCount > 0) {
        scratch.spliced.clear();
        for (std::uint32_t k = 0; k < node.pieceCount; ++k) {
            const NodeIndexCodec::Piece& piece = scratch.decoded.pieces[node.firstPiece + k];
            scratch.spliced.append(piece.raw ? fileBytes.substr(piece.offset, piece.length)
                                             : std::string_view(copies_.data() + piece.offset, piece.length));
        }
        return scratch.spliced;
    }
    return node.raw ? fileBytes.substr(node.offset, node.length)
                    : std::string_view(copies_.data() + node.offset, node.length);
}

std::string_view CachedFile::blockOf(const std::vector<NodeIndexCodec::Node>& nodes, std::size_t first,
                                     std::size_t last, std::string_view fileBytes) const {
    const std::uint64_t begin = nodes[first].offset;
    const NodeIndexCodec::Node& end = nodes[last - 1];
    return nodes[first].raw ? fileBytes.substr(begin, end.offset + end.length - begin)
                            : std::string_view(copies_.data() + begin, end.offset + end.length - begin);
}

void CachedFile::findRows(const TextMatcher& matcher, Scratch& scratch, FoundRows& rows, bool valuesWanted,
                          std::string_view fileBytes, const NodeFilter& filter) const {
    rows.clear();
    if (matcher.matchesNothing() || nodeCount_ == 0)
        return;
    // Values put together from the file's bytes and copies may hold a text
    // across two pieces: those are compared one by one in any case.
    const bool any = mayHoldMatch(matcher, scratch, fileBytes);
    if (!any && splicedNodes_ == 0)
        return;
    NodeIndexCodec::decode(index_, nodeCount_, attributeNameBytes_, scratch.decoded);
    const std::vector<NodeIndexCodec::Node>& nodes = scratch.decoded.nodes;
    // The nodes go to the row builder a parse uses, as the walk hands them on.
    if (!scratch.builder || scratch.builderMatcher != &matcher) {
        scratch.builder.emplace(matcher, scratch.matcher);
        scratch.builderMatcher = &matcher;
    }
    RowBuilder& builder = *scratch.builder;
    builder.setValuesWanted(valuesWanted);
    builder.setFilter(filter);
    builder.begin(rows);
    const bool attributes = builder.wantsAttributes();
    const bool elements = builder.wantsElements();
    scratch.openPaths.clear();
    // Positions of raw values are counted over the file's bytes, forward only, for the nodes that give rows.
    CountedPosition at(fileBytes);
    const auto hand = [&](const NodeIndexCodec::Node& node) {
        if (node.kind == NodeKind::Attribute && !attributes)
            return;
        // A search served from the cache meets only the nodes of blocks that may match, so it
        // tells the builder which elements end and start between them.
        if (elements)
            enterPath(node.path, scratch, builder);
        at.node = &node;
        builder.node(node.kind, tags_[node.tag], valueOf(node, fileBytes, scratch), at);
    };
    std::size_t i = 0;
    while (i < nodes.size()) {
        if (nodes[i].pieceCount > 0) {
            hand(nodes[i]);
            ++i;
            continue;
        }
        // A block: nodes of one kind of storage whose values lie within kBlockBytes.
        const bool raw = nodes[i].raw;
        const std::uint64_t begin = nodes[i].offset;
        std::size_t last = i + 1;
        while (last < nodes.size() && nodes[last].pieceCount == 0 && nodes[last].raw == raw &&
               nodes[last].offset - begin < kBlockBytes)
            ++last;
        // Without a possible match only values put together can match.
        if (!any || !matcher.mayMatchWithin(blockOf(nodes, i, last, fileBytes), scratch.matcher)) {
            i = last;
            continue;
        }
        for (; i < last; ++i)
            hand(nodes[i]);
    }
}
