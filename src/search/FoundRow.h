#pragma once

#include <cstdint>
#include <QString>
#include <vector>

// The kind of node a row was found in.
enum class NodeKind : std::uint8_t { Text, Cdata, Comment, ProcessingInstruction };

// One row the walk found: Tag and Value as shown, the kind of node, and where
// the node starts in its file (line and column from 1, 0 when unknown).
struct FoundRow {
    QString tag;
    QString value;
    std::int64_t line = 0;
    std::int64_t column = 0;
    NodeKind kind = NodeKind::Text;
};

using FoundRows = std::vector<FoundRow>;
