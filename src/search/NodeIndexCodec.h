// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FoundRow.h"
#include "search/NodeSink.h"

#include <cstdint>
#include <vector>

// The index of a cached file's nodes: per node, in document order, its tag,
// path and kind and where its value lies, each told against what the nodes
// before it predict, so that repetitive markup takes about a byte a node.
// Written once when a file is recorded, read at every search served from it;
// how it is laid out is known to NodeIndexCodec.cpp alone.
class NodeIndexCodec {
public:
    // A node as the recorder hands it over.
    struct RecordedNode {
        std::int64_t offset; // of a raw value in the file; -1 for one that is not the file's bytes
        std::uint32_t length;
        std::uint32_t tag;
        std::uint32_t line; // where a copy or a value put together begins
        std::uint32_t column;
        NodeKind kind;
        std::uint32_t firstSegment; // of a value put together from pieces, among the segments
        std::uint32_t segmentCount;
        std::uint32_t path;        // the elements it lies in
        std::uint32_t nameToValue; // a raw attribute: bytes from its name to its value
    };
    struct Encoded {
        std::vector<std::uint8_t> index;
        std::size_t rawNodes = 0;
        std::size_t splicedNodes = 0; // values put together from the file's bytes and copies
    };
    // attributeNameBytes holds, per tag, the bytes of the attribute's name in
    // it ("element/@name"), 0 for other tags; a copy's value is kept by the
    // caller, one after the other, each followed by a NUL, and the copied
    // pieces of a value put together with none between them.
    static Encoded encode(const std::vector<RecordedNode>& nodes,
                          const std::vector<NodePosition::Segment>& segments,
                          const std::vector<std::uint32_t>& attributeNameBytes);

    // A node as read back.
    struct Node {
        std::uint64_t offset; // in the file, or in the copies
        std::uint32_t length;
        std::uint32_t tag;
        std::uint32_t line; // copies and values put together only
        std::uint32_t column;
        NodeKind kind;
        bool raw;
        std::uint32_t firstPiece; // of a value put together from pieces, in pieces
        std::uint32_t pieceCount;
        std::uint32_t path;
        std::uint32_t nameToValue; // a raw attribute: from its name to its value, in bytes
    };
    struct Piece {
        std::uint64_t offset; // in the file or in the copies
        std::uint64_t length;
        bool raw;
    };

private:
    struct Prediction;

public:
    // What decode gives, and its working memory, kept between files.
    struct Decoded {
        Decoded();
        ~Decoded();
        Decoded(Decoded&&) noexcept;
        Decoded& operator=(Decoded&&) noexcept;

        std::vector<Node> nodes;
        std::vector<Piece> pieces;

    private:
        friend class NodeIndexCodec;
        std::vector<Prediction> predictions_; // per tag
    };
    // The nodeCount nodes of an index encode made with the same attributeNameBytes.
    static void decode(const std::vector<std::uint8_t>& index, std::size_t nodeCount,
                       const std::vector<std::uint32_t>& attributeNameBytes, Decoded& out);
};
