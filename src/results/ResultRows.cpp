// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/ResultRows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <QStringEncoder>

namespace {
// The UTF-8 length of a text; -1 when it holds half a surrogate pair, which
// UTF-8 cannot keep.
qint64 utf8Length(QStringView text) {
    qint64 bytes = 0;
    const qsizetype n = text.size();
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1]))
                return -1;
            ++i;
            bytes += 4;
        } else if (QChar::isLowSurrogate(c)) {
            return -1;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}
} // namespace

QString ResultRows::value(int row) const {
    const Record& r = record(row);
    // A UTF-16 record holds its size in bytes, so its code units are size / 2.
    if (r.utf16)
        return QString(reinterpret_cast<const QChar*>(r.text), static_cast<qsizetype>(r.size / 2));
    return QString::fromUtf8(r.text, static_cast<qsizetype>(r.size));
}

QString ResultRows::valueHead(int row, qsizetype limit) const {
    const Record& r = record(row);
    // The limit counts code units for a UTF-16 record but bytes for a UTF-8 one.
    if (r.utf16)
        return QString(reinterpret_cast<const QChar*>(r.text), std::min<qsizetype>(r.size / 2, limit));
    return QString::fromUtf8(r.text, std::min<qsizetype>(r.size, limit));
}

QByteArrayView ResultRows::valueBytes(int row, bool& utf8) const {
    const Record& r = record(row);
    // When utf8 comes back false, the bytes are UTF-16 code units in host order, two bytes each.
    utf8 = !r.utf16;
    return QByteArrayView(r.text, static_cast<qsizetype>(r.size));
}

qsizetype ResultRows::valueLength(int row) const {
    const Record& r = record(row);
    if (r.utf16)
        return static_cast<qsizetype>(r.size / 2);
    // Every byte that starts a character counts one; a four-byte one is a surrogate pair.
    qsizetype length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(r.text);
    for (quint32 i = 0; i < r.size; ++i)
        length += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
    return length;
}

quint32 ResultRowStore::fileIndex(const QString& file) {
    // Rows arrive file by file, so the last file is the only one worth checking.
    if (files_.isEmpty() || files_.constLast() != file)
        files_.append(file);
    return static_cast<quint32>(files_.size() - 1);
}

quint32 ResultRowStore::tagIndex(const QString& tag) {
    // The search hands the same tag text over and over, shared: a shared one needs no comparing.
    for (const RecentTag& recent : recentTags_) {
        // A null slot is never matched, so unused slots cannot answer for an empty or null tag.
        if (!recent.tag.isNull() && recent.tag.isSharedWith(tag))
            return recent.index;
    }
    // Comparing sizes first skips the full comparison for most tags that differ.
    for (const RecentTag& recent : recentTags_) {
        if (recent.tag.size() == tag.size() && !recent.tag.isNull() && recent.tag == tag)
            return recent.index;
    }
    quint32 index = 0;
    auto it = tagLookup_.constFind(tag);
    if (it != tagLookup_.constEnd()) {
        index = it.value();
    } else {
        // A new tag's index is its position in tags_.
        index = static_cast<quint32>(tags_.size());
        tags_.append(tag);
        tagLookup_.insert(tag, index);
    }
    // The recent slots are overwritten in turn, the oldest first.
    recentTags_[nextRecent_] = RecentTag{tag, index};
    nextRecent_ = (nextRecent_ + 1) % recentTags_.size();
    return index;
}

char* ResultRowStore::reserveText(std::size_t bytes, std::size_t alignment) {
    // A long value gets an allocation of exactly its size, and the current chunk keeps its free
    // room.
    if (bytes > kChunkBytes / 4) {
        // A long value has its own allocation: no chunk is left mostly empty.
        textChunks_.emplace_back(new char[bytes]);
        return textChunks_.back().get();
    }
    // With alignment 1 the pad is always 0. With alignment 2, an odd address moves up one byte. A
    // null free_ gives a pad of 0.
    const std::size_t pad = reinterpret_cast<std::uintptr_t>(free_) % alignment;
    if (free_ == nullptr || freeBytes_ < bytes + pad) {
        // The unused end of the old chunk is abandoned, and a new chunk's start is used without
        // padding.
        textChunks_.emplace_back(new char[kChunkBytes]);
        free_ = textChunks_.back().get();
        freeBytes_ = kChunkBytes;
    } else {
        free_ += pad;
        freeBytes_ -= pad;
    }
    char* at = free_;
    free_ += bytes;
    freeBytes_ -= bytes;
    return at;
}

ResultRows::Record& ResultRowStore::newRecord(quint32 file, const QString& tag, qint64 line, qint64 column,
                                              NodeKind kind) {
    // Each word of ticks_ holds 64 rows. It grows by 1024 words, room for 65536 rows more.
    if (static_cast<std::size_t>(count_) + 1 > ticks_.size() * 64)
        ticks_.resize(ticks_.size() + 1024, 0);
    Record& r = nextRecord();
    r.line = line;
    r.column = column;
    r.file = file;
    r.tag = tagIndex(tag);
    r.kind = static_cast<quint32>(kind);
    r.utf16 = 0;
    return r;
}

ResultRows::Record& ResultRowStore::nextRecord() {
    if (roomLeft_ == 0) {
        recordBlocks_.emplace_back(new Record[kRecordsPerChunk]);
        // blockFirst_ holds the number of the first row in each block, so a row's slot is its
        // number minus that.
        blockFirst_.push_back(count_);
        roomLeft_ = kRecordsPerChunk;
    }
    Record& r = recordBlocks_.back()[count_ - blockFirst_.back()];
    --roomLeft_;
    ++count_;
    return r;
}

void ResultRowStore::append(const QString& file, const FoundRow* rows, std::size_t count) {
    // An empty batch registers no file index.
    if (count == 0)
        return;
    const quint32 f = fileIndex(file);
    for (std::size_t i = 0; i < count; ++i) {
        const FoundRow& row = rows[i];
        Record& r = newRecord(f, row.tag, row.line, row.column, row.kind);
        const QByteArray& bytes = row.value.bytes();
        const auto size = static_cast<std::size_t>(bytes.size());
        if (size > kChunkBytes / 4 && size <= std::numeric_limits<quint32>::max()) {
            // A long value is kept where the search left it, never copied.
            if (i == 0 || !rows[i - 1].value.isSharedWith(row.value))
                textChunks_.emplace_back(const_cast<char*>(bytes.constData()), [keep = bytes](char*) {});
            r.text = bytes.constData();
            r.size = static_cast<quint32>(size);
            continue;
        }
        char* at = reserveText(size, 1);
        if (size > 0)
            std::memcpy(at, bytes.constData(), size);
        r.text = at;
        r.size = static_cast<quint32>(size);
    }
}

// One file's rows made ready apart from the store: records in one array, short texts in one block,
// long texts pinned, and tags numbered locally.
struct ResultRowStore::Packed : PreparedRows {
    std::shared_ptr<Record[]> records;
    std::size_t count = 0;
    std::vector<TextChunk> texts;
    QStringList tags;
};

// Reads no member of the store, only its constants. File indices and store tag indices are set
// later, by splice.
std::shared_ptr<PreparedRows> ResultRowStore::pack(const FoundRows& rows) {
    if (rows.empty())
        return nullptr;
    // The same rule append uses: long values that fit a quint32 size are pinned, and all others
    // are copied.
    const auto kept = [](std::size_t size) {
        return size > kChunkBytes / 4 && size <= std::numeric_limits<quint32>::max();
    };
    // The short values go into one block of exactly their size.
    std::size_t textBytes = 0;
    for (const FoundRow& row : rows) {
        const auto size = static_cast<std::size_t>(row.value.size());
        if (!kept(size))
            textBytes += size;
    }
    auto packed = std::make_shared<Packed>();
    packed->count = rows.size();
    packed->records.reset(new Record[rows.size()]);
    char* text = nullptr;
    if (textBytes > 0) {
        packed->texts.emplace_back(new char[textBytes]);
        text = packed->texts.back().get();
    }
    QHash<QString, quint32> tagLookup;
    // The search hands one shared text per tag: the last few are known by where their characters are.
    struct Known {
        const QChar* at = nullptr;
        qsizetype size = 0;
        quint32 index = 0;
    };
    std::array<Known, 8> recent{};
    std::size_t nextRecent = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FoundRow& row = rows[i];
        Record& r = packed->records[i];
        r.line = row.line;
        r.column = row.column;
        r.file = 0;
        const QChar* at = row.tag.constData();
        const qsizetype tagSize = row.tag.size();
        // The match is by character address and size, so only the same shared tag text counts. An
        // equal text stored elsewhere goes on to the hash.
        const auto known = std::find_if(recent.begin(), recent.end(),
                                        [&](const Known& k) { return k.at == at && k.size == tagSize; });
        if (known != recent.end()) {
            r.tag = known->index;
        } else {
            auto it = tagLookup.constFind(row.tag);
            if (it == tagLookup.constEnd()) {
                // The index is local to this packed set. splice maps it through tagMap.
                it = tagLookup.insert(row.tag, static_cast<quint32>(packed->tags.size()));
                packed->tags.append(row.tag);
            }
            r.tag = it.value();
            recent[nextRecent] = {at, tagSize, it.value()};
            nextRecent = (nextRecent + 1) % recent.size();
        }
        r.kind = static_cast<quint32>(row.kind);
        r.utf16 = 0;
        const QByteArray& bytes = row.value.bytes();
        const auto size = static_cast<std::size_t>(bytes.size());
        if (kept(size)) {
            // A long value is kept where the search left it, never copied.
            if (i == 0 || !rows[i - 1].value.isSharedWith(row.value))
                packed->texts.emplace_back(const_cast<char*>(bytes.constData()), [keep = bytes](char*) {});
            r.text = bytes.constData();
        } else {
            if (size > 0)
                std::memcpy(text, bytes.constData(), size);
            r.text = text;
            text += size;
        }
        r.size = static_cast<quint32>(size);
    }
    return packed;
}

bool ResultRowStore::splice(const QString& file, PreparedRows& prepared) {
    // Only a Packed made by pack is accepted; anything else returns false and leaves the store
    // untouched.
    auto* packed = dynamic_cast<Packed*>(&prepared);
    if (packed == nullptr)
        return false;
    if (packed->count == 0)
        return true;
    const quint32 f = fileIndex(file);
    std::vector<quint32> tagMap;
    tagMap.reserve(static_cast<std::size_t>(packed->tags.size()));
    // tagMap[local index] gives the store's tag index.
    for (const QString& tag : packed->tags)
        tagMap.push_back(tagIndex(tag));
    // Rows are rounded up to whole words: 100 stored plus 30 new gives 3 words. The size grows to
    // a multiple of 1024 words.
    const std::size_t words = (static_cast<std::size_t>(count_) + packed->count + 63) / 64;
    if (words > ticks_.size())
        ticks_.resize((words + 1023) / 1024 * 1024, 0);
    Record* source = packed->records.get();
    // A large set is adopted as its own block. roomLeft_ = 0 makes the next record start a fresh
    // block instead of writing past this one.
    if (packed->count >= kTakenWholeRows) {
        // Taken as it is: no copy, and no fresh memory touched on this thread.
        for (std::size_t i = 0; i < packed->count; ++i) {
            source[i].file = f;
            source[i].tag = tagMap[source[i].tag];
        }
        recordBlocks_.push_back(packed->records);
        blockFirst_.push_back(count_);
        count_ += static_cast<int>(packed->count);
        roomLeft_ = 0;
    } else {
        for (std::size_t i = 0; i < packed->count; ++i) {
            Record& r = nextRecord();
            r = source[i];
            r.file = f;
            r.tag = tagMap[source[i].tag];
        }
    }
    // The record text pointers stay valid, because only the chunk owners move and the memory does
    // not.
    textChunks_.insert(textChunks_.end(), packed->texts.begin(), packed->texts.end());
    return true;
}

void ResultRowStore::appendText(const QString& file, const QString& tag, const QString& value) {
    // A record appended this way has line and column 0 and the kind Text.
    Record& r = newRecord(fileIndex(file), tag, 0, 0, NodeKind::Text);
    const qint64 utf8 = utf8Length(value);
    if (utf8 >= 0 && utf8 <= std::numeric_limits<quint32>::max()) {
        char* at = reserveText(static_cast<std::size_t>(utf8), 1);
        if (utf8 > 0) {
            QStringEncoder encoder(QStringEncoder::Utf8);
            // The buffer holds exactly the measured UTF-8 length, which is exact because the text
            // has no lone surrogates.
            encoder.appendToBuffer(at, value);
        }
        r.text = at;
        r.size = static_cast<quint32>(utf8);
    } else {
        // Kept as it is, so that no export loses a code unit of it.
        const std::size_t bytes = static_cast<std::size_t>(value.size()) * 2;
        // Aligned for char16_t, so value() can read it as QChar.
        char* at = reserveText(bytes, alignof(char16_t));
        if (bytes > 0)
            std::memcpy(at, value.utf16(), bytes);
        r.text = at;
        r.size = static_cast<quint32>(bytes);
        r.utf16 = 1;
    }
}

void ResultRowStore::setTicked(int row, bool ticked) {
    // Row 130 is bit 2 of word 2 (130 >> 6 = 2, 130 & 63 = 2).
    const quint64 bit = quint64{1} << (row & 63);
    quint64& word = ticks_[static_cast<std::size_t>(row) >> 6];
    word = ticked ? (word | bit) : (word & ~bit);
}

ResultRows ResultRowStore::takeAll() {
    // Moves the ResultRows part out. clear() then sets every member again, since the state left by
    // the move is not relied on.
    ResultRows rows = std::move(static_cast<ResultRows&>(*this));
    clear();
    return rows;
}

void ResultRowStore::clear() {
    // Copies taken by exports keep what they share until they are done.
    recordBlocks_ = {};
    blockFirst_ = {};
    roomLeft_ = 0;
    textChunks_ = {};
    files_ = {};
    tags_ = {};
    ticks_ = {};
    tagLookup_ = {};
    // Blank recent slots, so tagIndex matches none of the old tags.
    recentTags_ = {};
    nextRecent_ = 0;
    count_ = 0;
    free_ = nullptr;
    freeBytes_ = 0;
}
