// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/NodeIndexCodec.h"

// Per node, in document order: a byte, then varints. A raw node whose tag,
// path, kind and gap are as predicted and whose length is below 128 takes
// that byte alone. Otherwise the byte holds the kind code, how the value is
// stored and whether tag and path are as predicted; then follow the tag and
// the path where they are not, and for a raw node the distance from the end
// of the raw value before (where it differs from the last one after the tag before)
// and its length (and for an attribute not written name="value" the bytes
// from its name to its value), for a copy its length, line and column, for
// a value put together its line, column and pieces.
namespace {
constexpr std::uint32_t kNoTag = 0xFFFFFFFFu;
constexpr std::uint32_t kNoPath = 0xFFFFFFFFu;

// Kind codes: a NodeKind below Attribute as it is; an attribute written
// name="value", or one with other bytes between its name and its value.
constexpr unsigned kUsualAttribute = 4;
constexpr unsigned kOtherAttribute = 5;
// A node's first byte: either kShort and its length below 128 (a raw value
// with the predicted tag, path, kind and gap), or a kind code and these.
constexpr unsigned kShort = 0x80;
constexpr unsigned kCopy = 0 << 3;
constexpr unsigned kSpliced = 1 << 3;
constexpr unsigned kRawGap = 2 << 3; // the gap follows
constexpr unsigned kRawSameGap = 3 << 3;
constexpr unsigned kStorage = 3 << 3;
constexpr unsigned kPredictedTag = 0x20;
constexpr unsigned kPredictedPath = 0x40;

void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint64_t getVarint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}
} // namespace

// What the index expects of a node from the last node with its tag (and
// from the last node after one with the tag before it), the same while it
// is written and while it is read. Per tag, one more for the first node.
struct NodeIndexCodec::Prediction {
    std::uint32_t path = kNoPath;
    std::uint32_t next = kNoTag; // the tag of the node after it
    std::uint8_t kind = 0xFF;    // a kind code
    // Of the raw node after it: from the end of the raw value before (the markup between them).
    std::uint64_t gapAfter = ~std::uint64_t{0};
};

namespace {
// The tag expected after a node with tag last: the tag that followed it
// last time, else the same again.
template <typename Prediction>
std::uint32_t predictedTag(const std::vector<Prediction>& predictions, std::uint32_t last) {
    if (last == kNoTag)
        return kNoTag;
    const std::uint32_t next = predictions[last].next;
    return next == kNoTag ? last : next;
}
} // namespace

NodeIndexCodec::Decoded::Decoded() = default;
NodeIndexCodec::Decoded::~Decoded() = default;
NodeIndexCodec::Decoded::Decoded(Decoded&&) noexcept = default;
NodeIndexCodec::Decoded& NodeIndexCodec::Decoded::operator=(Decoded&&) noexcept = default;

NodeIndexCodec::Encoded NodeIndexCodec::encode(const std::vector<RecordedNode>& nodes,
                                               const std::vector<NodePosition::Segment>& segments,
                                               const std::vector<std::uint32_t>& attributeNameBytes) {
    Encoded out;
    std::vector<std::uint8_t>& index = out.index;
    index.reserve(nodes.size() * 4);
    std::int64_t rawEnd = 0;
    // Markup repeats: after a tag mostly comes the tag that came after it last time, with the same markup
    // between them, and a node mostly has the path and kind of the last node with its tag. Such a node
    // takes a byte.
    const std::size_t tagCount = attributeNameBytes.size();
    std::uint32_t lastTag = kNoTag;
    std::vector<Prediction> predictions(tagCount + 1);
    for (const RecordedNode& node : nodes) {
        const bool raw = node.offset >= 0;
        const bool spliced = node.segmentCount > 0;
        const bool tagAsPredicted = node.tag == predictedTag(predictions, lastTag);
        Prediction& predicted = predictions[node.tag];
        const bool pathAsPredicted = node.path == predicted.path;
        const bool attribute = node.kind == NodeKind::Attribute;
        // An attribute written name="value" needs no distance from its name to its value: the tag tells.
        const bool usualSpacing = attribute && raw && node.nameToValue == attributeNameBytes[node.tag] + 2;
        const unsigned kind =
            attribute ? (usualSpacing ? kUsualAttribute : kOtherAttribute) : static_cast<unsigned>(node.kind);
        std::uint64_t& gapBefore = predictions[lastTag == kNoTag ? tagCount : lastTag].gapAfter;
        const std::uint64_t gap = raw ? static_cast<std::uint64_t>(node.offset - rawEnd) : 0;
        const unsigned storage = spliced ? kSpliced
                                 : raw   ? (gap == gapBefore ? kRawSameGap : kRawGap)
                                         : kCopy;
        if (tagAsPredicted && pathAsPredicted && storage == kRawSameGap && kind == predicted.kind &&
            node.length < 0x80) {
            index.push_back(static_cast<std::uint8_t>(kShort | node.length));
            rawEnd = node.offset + node.length;
            ++out.rawNodes;
        } else {
            index.push_back(static_cast<std::uint8_t>(kind | storage | (tagAsPredicted ? kPredictedTag : 0u) |
                                                      (pathAsPredicted ? kPredictedPath : 0u)));
            if (!tagAsPredicted)
                putVarint(index, node.tag);
            if (!pathAsPredicted)
                putVarint(index, node.path);
            if (spliced) {
                // Its pieces: each its length and whether it is the file's; a piece of the file also where it
                // lies.
                putVarint(index, node.line);
                putVarint(index, node.column);
                putVarint(index, node.segmentCount);
                for (std::uint32_t k = 0; k < node.segmentCount; ++k) {
                    const NodePosition::Segment& piece = segments[node.firstSegment + k];
                    putVarint(index, (static_cast<std::uint64_t>(piece.length) << 1) |
                                         (piece.offset >= 0 ? 1u : 0u));
                    if (piece.offset >= 0) {
                        putVarint(index, static_cast<std::uint64_t>(piece.offset - rawEnd));
                        rawEnd = piece.offset + static_cast<std::int64_t>(piece.length);
                    }
                }
                ++out.splicedNodes;
            } else if (raw) {
                if (storage == kRawGap)
                    putVarint(index, gap);
                gapBefore = gap;
                putVarint(index, node.length);
                if (kind == kOtherAttribute)
                    putVarint(index, node.nameToValue);
                rawEnd = node.offset + node.length;
                ++out.rawNodes;
            } else {
                putVarint(index, node.length);
                putVarint(index, node.line);
                putVarint(index, node.column);
            }
        }
        if (lastTag != kNoTag)
            predictions[lastTag].next = node.tag;
        lastTag = node.tag;
        predicted.path = node.path;
        predicted.kind = static_cast<std::uint8_t>(kind);
    }
    index.shrink_to_fit();
    return out;
}

void NodeIndexCodec::decode(const std::vector<std::uint8_t>& index, std::size_t nodeCount,
                            const std::vector<std::uint32_t>& attributeNameBytes, Decoded& out) {
    std::vector<Node>& nodes = out.nodes;
    nodes.clear();
    nodes.reserve(nodeCount);
    out.pieces.clear();
    const std::uint8_t* p = index.data();
    std::uint64_t rawEnd = 0;
    std::uint64_t copyAt = 0;
    const std::size_t tagCount = attributeNameBytes.size();
    std::uint32_t lastTag = kNoTag;
    std::vector<Prediction>& predictions = out.predictions_;
    predictions.assign(tagCount + 1, Prediction{});
    for (std::size_t i = 0; i < nodeCount; ++i) {
        Node node{};
        const unsigned flags = *p++;
        const std::uint32_t expected = predictedTag(predictions, lastTag);
        unsigned kind = 0;
        if ((flags & kShort) != 0) {
            node.tag = expected;
            const Prediction& predicted = predictions[node.tag];
            kind = predicted.kind;
            node.path = predicted.path;
            node.raw = true;
            node.offset = rawEnd + predictions[lastTag == kNoTag ? tagCount : lastTag].gapAfter;
            node.length = flags & 0x7Fu;
            rawEnd = node.offset + node.length;
        } else {
            kind = flags & 7u;
            node.tag = (flags & kPredictedTag) != 0 ? expected : static_cast<std::uint32_t>(getVarint(p));
            Prediction& predicted = predictions[node.tag];
            node.path =
                (flags & kPredictedPath) != 0 ? predicted.path : static_cast<std::uint32_t>(getVarint(p));
            const unsigned storage = flags & kStorage;
            node.raw = storage == kRawGap || storage == kRawSameGap;
            if (storage == kSpliced) {
                node.line = static_cast<std::uint32_t>(getVarint(p));
                node.column = static_cast<std::uint32_t>(getVarint(p));
                node.pieceCount = static_cast<std::uint32_t>(getVarint(p));
                node.firstPiece = static_cast<std::uint32_t>(out.pieces.size());
                for (std::uint32_t k = 0; k < node.pieceCount; ++k) {
                    const std::uint64_t head = getVarint(p);
                    Piece piece{0, head >> 1, (head & 1u) != 0};
                    if (piece.raw) {
                        piece.offset = rawEnd + getVarint(p);
                        rawEnd = piece.offset + piece.length;
                    } else {
                        piece.offset = copyAt;
                        copyAt += piece.length;
                    }
                    node.length += static_cast<std::uint32_t>(piece.length);
                    out.pieces.push_back(piece);
                }
            } else if (node.raw) {
                std::uint64_t& gap = predictions[lastTag == kNoTag ? tagCount : lastTag].gapAfter;
                if (storage == kRawGap)
                    gap = getVarint(p);
                node.offset = rawEnd + gap;
                node.length = static_cast<std::uint32_t>(getVarint(p));
                if (kind == kOtherAttribute)
                    node.nameToValue = static_cast<std::uint32_t>(getVarint(p));
                rawEnd = node.offset + node.length;
            } else {
                node.offset = copyAt;
                node.length = static_cast<std::uint32_t>(getVarint(p));
                node.line = static_cast<std::uint32_t>(getVarint(p));
                node.column = static_cast<std::uint32_t>(getVarint(p));
                copyAt += node.length + 1;
            }
        }
        node.kind = kind >= kUsualAttribute ? NodeKind::Attribute : static_cast<NodeKind>(kind);
        if (kind == kUsualAttribute && node.raw)
            node.nameToValue = attributeNameBytes[node.tag] + 2;
        if (lastTag != kNoTag)
            predictions[lastTag].next = node.tag;
        lastTag = node.tag;
        Prediction& predicted = predictions[node.tag];
        predicted.path = node.path;
        predicted.kind = static_cast<std::uint8_t>(kind);
        nodes.push_back(node);
    }
}
