// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

// The kind of node a row was found in.
enum class NodeKind : std::uint8_t { Text, Cdata, Comment, ProcessingInstruction, Attribute };

// A row's Value, held once, as the UTF-8 the file gave (a value may be
// hundreds of megabytes). Copies share the bytes; the rows of several texts
// found in one node share one value.
class RowValue {
public:
    RowValue() = default;
    // For values made in code; one that UTF-8 cannot hold whole (half a
    // surrogate pair) takes the replacement character there.
    RowValue(const QString& text) : utf8_(text.toUtf8()) {}
    static RowValue fromUtf8(QByteArray bytes) {
        RowValue v;
        v.utf8_ = std::move(bytes);
        return v;
    }

    QByteArrayView utf8() const { return utf8_; }
    const QByteArray& bytes() const { return utf8_; }
    qsizetype size() const { return utf8_.size(); } // bytes
    bool isEmpty() const { return utf8_.isEmpty(); }
    QString toString() const { return QString::fromUtf8(utf8_); }
    bool isSharedWith(const RowValue& other) const { return utf8_.isSharedWith(other.utf8_); }

private:
    QByteArray utf8_;
};

// One row the walk found: Tag and Value as shown, the kind of node, and where
// the node starts in its file (line and column from 1, 0 when unknown).
// Searches that need no values (counts, file names) leave the value empty.
struct FoundRow {
    QString tag;
    RowValue value;
    std::int64_t line = 0;
    std::int64_t column = 0;
    NodeKind kind = NodeKind::Text;
};

using FoundRows = std::vector<FoundRow>;
