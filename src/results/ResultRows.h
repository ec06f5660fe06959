// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FileOutcome.h"
#include "search/FoundRow.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The rows of the results list, stored compactly for millions of rows: each
// value's text goes into large chunks of memory (UTF-8, or UTF-16 for a text
// that UTF-8 cannot hold as it is), each row is a small record, and File and
// Tag texts are kept once and shared by index. Rows are appended without
// moving earlier ones, and a stored row never changes (only its tick mark),
// so a copy of a ResultRows is cheap and stays valid while the original goes
// on growing or is cleared: it shares the chunks and sees its own rows only.
//
// A copy may be read on another thread while the original is appended to on
// its own one; the tick marks are copied, the texts are shared.
class ResultRows {
public:
    // How much text a chunk holds; a value longer than a quarter of it gets
    // its own allocation.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    static constexpr int kRecordsPerChunk = 1 << 15;

    int count() const { return count_; }
    // Rows count from 0.
    const QString& file(int row) const { return files_.at(record(row).file); }
    const QString& tag(int row) const { return tags_.at(record(row).tag); }
    QString value(int row) const;
    // The start of the value: at most limit bytes of UTF-8 (or code units of
    // UTF-16), a character cut at the end shown as U+FFFD.
    QString valueHead(int row, qsizetype limit) const;
    // The value as UTF-8 bytes when it is stored so; otherwise utf8 is false
    // and value() must be used.
    QByteArrayView valueBytes(int row, bool& utf8) const;
    // The value's length in UTF-16 code units, without making a QString.
    qsizetype valueLength(int row) const;
    qint64 line(int row) const { return record(row).line; }
    qint64 column(int row) const { return record(row).column; }
    NodeKind kind(int row) const { return static_cast<NodeKind>(record(row).kind); }
    // A copy that sees only the first rows.
    ResultRows firstRows(int rows) const {
        ResultRows copy = *this;
        copy.count_ = std::min(rows, count_);
        return copy;
    }
    bool ticked(int row) const { return (ticks_[static_cast<std::size_t>(row) >> 6] >> (row & 63)) & 1u; }

protected:
    struct Record {
        const char* text; // into a chunk, or a value's own allocation
        qint64 line;
        qint64 column;
        quint32 size; // bytes
        quint32 file;
        quint32 tag : 28;
        quint32 kind : 3;
        quint32 utf16 : 1;
    };
    using RecordBlock = std::shared_ptr<Record[]>;
    using TextChunk = std::shared_ptr<char[]>;

    const Record& record(int row) const {
        // Rows are mostly read in order and near the end: the last block first.
        std::size_t b = blockFirst_.size() - 1;
        if (row < blockFirst_[b])
            b = static_cast<std::size_t>(std::upper_bound(blockFirst_.begin(), blockFirst_.end(), row) -
                                         blockFirst_.begin()) -
                1;
        return recordBlocks_[b][row - blockFirst_[b]];
    }

    // The records in blocks: chunks of kRecordsPerChunk that the store fills
    // one by one, and the rows of a file packed on a search worker, taken whole.
    std::vector<RecordBlock> recordBlocks_;
    std::vector<int> blockFirst_;       // the first row of each block
    std::vector<TextChunk> textChunks_; // every allocation a record points into
    QStringList files_;
    QStringList tags_;
    std::vector<quint64> ticks_; // one bit a row
    int count_ = 0;
};

// The store the results list appends to.
class ResultRowStore : public ResultRows {
public:
    // Appends rows of one file, unticked.
    void append(const QString& file, const FoundRow* rows, std::size_t count);
    // Appends one row made in code, without a position; a text that UTF-8
    // cannot hold whole is kept as UTF-16.
    void appendText(const QString& file, const QString& tag, const QString& value);
    void setTicked(int row, bool ticked);
    void clear();
    // Hands over every row and leaves the store empty.
    ResultRows takeAll();
    // The rows of one file made ready on a search worker (the texts copied
    // into one block, tags numbered within the file), so that the store's
    // thread only splices them in. Null for no rows.
    static std::shared_ptr<PreparedRows> pack(const FoundRows& rows);
    // Appends rows made by pack(), unticked; false when prepared is not
    // theirs. A file of many rows is taken as it is (its records then belong
    // to the store).
    bool splice(const QString& file, PreparedRows& prepared);
    // The first rows as they stand now; the store can go on meanwhile.
    ResultRows snapshot(int rows) const { return firstRows(rows); }

private:
    struct Packed;
    // A file with at least this many rows keeps its packed records.
    static constexpr std::size_t kTakenWholeRows = 256;
    Record& nextRecord();
    Record& newRecord(quint32 file, const QString& tag, qint64 line, qint64 column, NodeKind kind);
    quint32 fileIndex(const QString& file);
    quint32 tagIndex(const QString& tag);
    char* reserveText(std::size_t bytes, std::size_t alignment);

    QHash<QString, quint32> tagLookup_;
    // The tags met last: a file has few, and a look here is cheaper than hashing.
    struct RecentTag {
        QString tag;
        quint32 index = 0;
    };
    std::array<RecentTag, 8> recentTags_;
    std::size_t nextRecent_ = 0;
    int roomLeft_ = 0;     // records the last block can still take
    char* free_ = nullptr; // the unused end of the last chunk
    std::size_t freeBytes_ = 0;
};
