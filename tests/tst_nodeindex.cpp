// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/NodeIndexCodec.h"

#include <QTest>

// The node index of a cached file: every form a node can take in it reads
// back as it was written, after the nodes that set up its predictions.
namespace {
using Node = NodeIndexCodec::RecordedNode;

// One test row: the nodes to encode, plus one shared list of pieces. A spliced node points into
// that list through its firstSegment and segmentCount fields.
struct Recording {
    std::vector<Node> nodes;
    std::vector<NodePosition::Segment> segments;
    // Of the last node in the index, when that is the point; -1 for any.
    int lastNodeBytes = -1;
};

constexpr std::uint32_t kRoot = 0xFFFFFFFFu; // no open element

// Tags: 0 "r", 1 "v", 2 "v/@id", 3 "w/@name"; more for the large ids.
std::vector<std::uint32_t> attributeNameBytes() {
    // There is one entry per tag, and the codec reads the entry at a node's tag. Tags 2 and 3 get
    // nonzero entries and every other tag gets zero. There are 400 slots so that tags up to 399,
    // used in the large-ids row, have an entry.
    std::vector<std::uint32_t> bytes(400, 0);
    bytes[2] = 2;
    bytes[3] = 4;
    return bytes;
}

// Makes a node that lies in the file: a nonnegative offset, line and column zero, and no pieces.
// The aggregate's field order is offset, length, tag, line, column, kind, firstSegment,
// segmentCount, path, nameToValue.
Node raw(std::int64_t offset, std::uint32_t length, std::uint32_t tag, std::uint32_t path,
         NodeKind kind = NodeKind::Text, std::uint32_t nameToValue = 0) {
    return Node{offset, length, tag, 0, 0, kind, 0, 0, path, nameToValue};
}

// An offset of -1 marks a copied value. Only for such nodes does roundTrip check the line and
// column.
Node copy(std::uint32_t length, std::uint32_t tag, std::uint32_t path, std::uint32_t line,
          std::uint32_t column, NodeKind kind = NodeKind::Text) {
    return Node{-1, length, tag, line, column, kind, 0, 0, path, 0};
}

// A value put together from pieces of the file (offset >= 0) and copies (-1).
Node spliced(Recording& r, std::uint32_t tag, std::uint32_t path, std::uint32_t line, std::uint32_t column,
             const std::vector<NodePosition::Segment>& pieces) {
    // The length is the sum of the pieces. For example, {{20,30},{-1,4},{60,20},{-1,1}} gives
    // 30+4+20+1 = 55.
    std::uint32_t length = 0;
    for (const NodePosition::Segment& piece : pieces)
        length += static_cast<std::uint32_t>(piece.length);
    // firstSegment is the size of r.segments before the append below. Each spliced node therefore
    // points at exactly the pieces appended for it.
    Node node{-1,
              length,
              tag,
              line,
              column,
              NodeKind::Text,
              static_cast<std::uint32_t>(r.segments.size()),
              static_cast<std::uint32_t>(pieces.size()),
              path,
              0};
    r.segments.insert(r.segments.end(), pieces.begin(), pieces.end());
    return node;
}

// Builds a recording with no pieces, for rows that have no spliced node.
Recording of(std::vector<Node> nodes, int lastNodeBytes = -1) {
    Recording r;
    r.nodes = std::move(nodes);
    r.lastNodeBytes = lastNodeBytes;
    return r;
}
} // namespace

// Registers Recording as a metatype so that QTest::addColumn<Recording> and QFETCH can carry it.
Q_DECLARE_METATYPE(Recording)

class TestNodeIndex : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
};

void TestNodeIndex::roundTrip_data() {
    QTest::addColumn<Recording>("recording");
    const auto attr = NodeKind::Attribute;

    // The third node has the tag, path, kind and markup before it of the second: one byte.
    QTest::newRow("short raw node, all as predicted")
        << of({raw(10, 3, 1, 0), raw(20, 3, 1, 0), raw(30, 3, 1, 0)}, 1);
    // The first two nodes are 7 bytes apart (end 13, start 20). The third starts 22 bytes after
    // the second ends and has length 9.
    QTest::newRow("raw with an explicit gap") << of({raw(10, 3, 1, 0), raw(20, 3, 1, 0), raw(45, 9, 1, 0)});
    // This row keeps the 7-byte gap and the length, and changes only the path.
    QTest::newRow("raw with the same gap, another path")
        << of({raw(10, 3, 1, 0), raw(20, 3, 1, 0), raw(30, 3, 1, 1)});
    QTest::newRow("raw with the same gap, another kind")
        << of({raw(10, 3, 1, 0), raw(20, 3, 1, 0), raw(30, 3, 1, 0, NodeKind::Comment)});
    // This row includes a copy of length 0 and a Cdata copy whose path is kRoot.
    QTest::newRow("copies between raw values")
        << of({raw(10, 3, 1, 0), copy(5, 1, 0, 3, 7), raw(40, 2, 1, 0),
               copy(2, 0, kRoot, 9, 1, NodeKind::Cdata), copy(0, 1, 0, 10, 2), raw(60, 4, 1, 0)});
    {
        // The first spliced node gets pieces 0 to 3 and the second gets pieces 4 and 5. Together
        // their copied pieces add 4+1+2 = 7 bytes to the copies.
        Recording r;
        r.nodes.push_back(raw(10, 3, 1, 0));
        r.nodes.push_back(copy(5, 1, 0, 2, 4));
        r.nodes.push_back(spliced(r, 1, 0, 3, 5, {{20, 30}, {-1, 4}, {60, 20}, {-1, 1}}));
        r.nodes.push_back(copy(3, 1, 0, 6, 1));
        r.nodes.push_back(spliced(r, 0, kRoot, 7, 2, {{-1, 2}, {100, 40}}));
        r.nodes.push_back(raw(150, 5, 1, 0));
        QTest::newRow("values put together from the file's bytes and copies") << r;
    }
    // Each attribute node here carries a nameToValue of 4. The fourth node repeats the second
    // after the same kind of node before it, and is expected to take one byte.
    QTest::newRow("attribute written name=\"value\"")
        << of({raw(10, 3, 1, 0), raw(20, 3, 2, 0, attr, 4), raw(30, 3, 1, 0), raw(40, 3, 2, 0, attr, 4)}, 1);
    QTest::newRow("attribute with other bytes between name and value")
        << of({raw(10, 3, 2, 0, attr, 7), raw(20, 5, 3, 0, attr, 6), raw(30, 3, 2, 0, attr, 4),
               raw(40, 3, 2, 0, attr, 8)});
    QTest::newRow("attribute that is a copy") << of({raw(10, 3, 2, 0, attr, 4), copy(6, 2, 0, 1, 12, attr)});
    // The paths run through 0, 1, 2, kRoot and 5, so tags and paths come both in the order seen
    // before and out of it.
    QTest::newRow("predicted and unpredicted tags and paths")
        << of({raw(10, 3, 1, 0), raw(20, 3, 2, 1, attr, 4), raw(30, 3, 1, 0), raw(40, 3, 2, 1, attr, 4),
               raw(50, 3, 3, 2, attr, 6), raw(60, 3, 0, kRoot), raw(70, 3, 1, 5), raw(80, 3, 1, 0)});
    // After 1 came 2; then 3 comes after 1, and after that 3 is what 1 predicts.
    QTest::newRow("a node after a failed prediction")
        << of({raw(10, 3, 1, 0), raw(20, 3, 2, 0), raw(30, 3, 1, 0), raw(40, 3, 3, 0), raw(50, 3, 1, 0),
               raw(60, 3, 3, 0), raw(70, 3, 1, 0), raw(80, 3, 3, 0)},
              1);
    // The boundary lies between 127 and 128: only the row that ends with length 127 expects the
    // last node to take one byte.
    QTest::newRow("length 127 is short")
        << of({raw(0, 127, 1, 0), raw(130, 127, 1, 0), raw(260, 127, 1, 0)}, 1);
    QTest::newRow("length 128 is not") << of({raw(0, 127, 1, 0), raw(130, 127, 1, 0), raw(260, 128, 1, 0)});
    QTest::newRow("lengths 127 and 128 as copies")
        << of({copy(127, 1, 0, 1, 1), copy(128, 1, 0, 2, 1), raw(300, 128, 1, 0)});
    // These offsets need more than 32 bits. The second node starts 300 bytes past the end of the
    // first. Tag 399 uses the last table slot, and the copy has line and column 0xFFFFFFFF.
    QTest::newRow("large offsets, lengths, positions and ids")
        << of({raw(std::int64_t{1} << 40, 0xFFFFFFF0u, 399, 0xFFFFFFFEu),
               raw((std::int64_t{1} << 40) + 0xFFFFFFF0u + 300, 1, 398, 70000),
               copy(0x10000000u, 397, kRoot, 0xFFFFFFFFu, 0xFFFFFFFFu),
               raw((std::int64_t{1} << 41), 200, 399, 0xFFFFFFFEu),
               raw((std::int64_t{1} << 41) + 5000000000, 3, 2, 0, attr, 4)});
    QTest::newRow("node kinds") << of(
        {raw(0, 1, 1, 0, NodeKind::Text), raw(5, 1, 1, 0, NodeKind::Cdata),
         raw(10, 1, 1, 0, NodeKind::Comment), raw(15, 1, 1, 0, NodeKind::ProcessingInstruction),
         copy(4, 1, 0, 1, 1, NodeKind::ProcessingInstruction), copy(4, 1, 0, 1, 1, NodeKind::Comment)});
    // Three empty raw values at the same offset 3, followed by an empty copy.
    QTest::newRow("empty values") << of(
        {raw(3, 0, 1, 0), raw(3, 0, 1, 0), raw(3, 0, 1, 0), copy(0, 1, 0, 1, 4)});
}

void TestNodeIndex::roundTrip() {
    QFETCH(Recording, recording);
    const std::vector<std::uint32_t> names = attributeNameBytes();
    const NodeIndexCodec::Encoded encoded =
        NodeIndexCodec::encode(recording.nodes, recording.segments, names);

    NodeIndexCodec::Decoded decoded;
    // Working memory from another file is no part of the next one's.
    NodeIndexCodec::decode(encoded.index, recording.nodes.size(), names, decoded);
    NodeIndexCodec::decode(encoded.index, recording.nodes.size(), names, decoded);
    // The sizes are checked first, because the loop below indexes decoded.nodes by the recording's
    // indexes.
    QCOMPARE(decoded.nodes.size(), recording.nodes.size());

    // Copies lie one after the other in the copies, each followed by a NUL; copied pieces without.
    std::uint64_t copyAt = 0;
    // These count raw and spliced nodes, to match against the counts the encoder reports.
    std::size_t raws = 0;
    std::size_t splices = 0;
    for (std::size_t i = 0; i < recording.nodes.size(); ++i) {
        const Node& in = recording.nodes[i];
        const NodeIndexCodec::Node& out = decoded.nodes[i];
        const QByteArray where = "node " + QByteArray::number(static_cast<qulonglong>(i));
        QVERIFY2(out.tag == in.tag, where);
        QVERIFY2(out.path == in.path, where);
        QVERIFY2(out.kind == in.kind, where);
        QVERIFY2(out.length == in.length, where);
        // Spliced nodes also have offset -1, so they must be told apart by segmentCount before the
        // offset test below.
        if (in.segmentCount > 0) {
            ++splices;
            QVERIFY2(!out.raw, where);
            QVERIFY2(out.line == in.line && out.column == in.column, where);
            QVERIFY2(out.pieceCount == in.segmentCount, where);
            for (std::uint32_t k = 0; k < in.segmentCount; ++k) {
                const NodePosition::Segment& piece = recording.segments[in.firstSegment + k];
                const NodeIndexCodec::Piece& back = decoded.pieces[out.firstPiece + k];
                QVERIFY2(back.length == piece.length, where);
                // A piece is raw exactly when its recorded offset is nonnegative.
                QVERIFY2(back.raw == (piece.offset >= 0), where);
                if (piece.offset >= 0) {
                    QVERIFY2(back.offset == static_cast<std::uint64_t>(piece.offset), where);
                } else {
                    // A copied piece starts at the running position in the copies, and it advances
                    // that position by its length alone.
                    QVERIFY2(back.offset == copyAt, where);
                    copyAt += piece.length;
                }
            }
        } else if (in.offset >= 0) {
            ++raws;
            QVERIFY2(out.raw, where);
            QVERIFY2(out.offset == static_cast<std::uint64_t>(in.offset), where);
            // nameToValue is compared only for raw nodes.
            QVERIFY2(out.nameToValue == in.nameToValue, where);
        } else {
            QVERIFY2(!out.raw, where);
            QVERIFY2(out.offset == copyAt, where);
            QVERIFY2(out.line == in.line && out.column == in.column, where);
            // A copy takes its length plus one NUL. In the spliced row: copy(5) at 0 moves to 6,
            // then the pieces at 6 and 10 reach 11. copy(3) at 11 moves to 15, and the piece at 15
            // reaches 17.
            copyAt += in.length + 1;
        }
    }
    QCOMPARE(encoded.rawNodes, raws);
    QCOMPARE(encoded.splicedNodes, splices);

    // Encodes every node but the last. The difference in index size is the number of bytes the
    // last node took.
    if (recording.lastNodeBytes >= 0) {
        std::vector<Node> before = recording.nodes;
        before.pop_back();
        const std::size_t without = NodeIndexCodec::encode(before, recording.segments, names).index.size();
        QCOMPARE(static_cast<int>(encoded.index.size() - without), recording.lastNodeBytes);
    }
}

// Runs the tests with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestNodeIndex)
#include "tst_nodeindex.moc"
