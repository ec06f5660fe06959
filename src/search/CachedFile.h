#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/NodeSink.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <QString>
#include <string_view>
#include <utility>
#include <vector>

// Bytes in one block from malloc: large blocks grow and shrink in place with
// realloc (the system remaps their pages), so values are never copied twice.
class ValueBuffer {
public:
    ValueBuffer() = default;
    ~ValueBuffer() { std::free(data_); }
    ValueBuffer(ValueBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ValueBuffer& operator=(ValueBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ValueBuffer(const ValueBuffer&) = delete;
    ValueBuffer& operator=(const ValueBuffer&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    void reserve(std::size_t bytes) {
        if (bytes > capacity_)
            resize(bytes);
    }
    // Appends bytes as they are.
    void appendBytes(std::string_view bytes) {
        if (size_ + bytes.size() > capacity_)
            resize(std::max(size_ + bytes.size(), capacity_ + capacity_ / 2 + 4096));
        if (!bytes.empty())
            std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    // Appends bytes and one NUL after them.
    void appendValue(std::string_view bytes) {
        const std::size_t needed = size_ + bytes.size() + 1;
        if (needed > capacity_)
            resize(std::max(needed, capacity_ + capacity_ / 2 + 4096));
        if (!bytes.empty())
            std::memcpy(data_ + size_, bytes.data(), bytes.size());
        data_[size_ + bytes.size()] = '\0';
        size_ = needed;
    }
    void shrinkToFit() {
        if (capacity_ > size_)
            resize(size_);
    }

private:
    void resize(std::size_t bytes) {
        if (bytes == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* grown = std::realloc(data_, bytes);
        if (!grown)
            throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = bytes;
    }
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What the walk found in one file, kept so that the next search of the same
// unchanged file needs no parse: every node that can give a row, in document
// order, with its Tag, or the file's parse failure. A node whose value is the
// file's own bytes keeps only where they lie (the system's page cache keeps the
// bytes); the others (references, line ends, CDATA, comments, other encodings)
// keep a copy of their value and where they begin. Attribute nodes are kept
// as well, and for every node the elements it lies in, so that a search that
// compares other nodes finds exactly what its parse would. Never changed once built.
class CachedFile {
public:
    // A path of open elements: the parent's path (kNoPath for the root) and the innermost element's name.
    struct Path {
        std::uint32_t parent;
        std::uint32_t name;
    };
    static constexpr std::uint32_t kNoPath = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNoTag = 0xFFFFFFFFu;

    // What the index expects of a node from the last node with its tag (and
    // from the last node after one with the tag before it), the same while it
    // is written and while it is read. Per tag, one more for the first node.
    struct Prediction {
        std::uint32_t path = kNoPath;
        std::uint32_t next = kNoTag; // the tag of the node after it
        std::uint8_t kind = 0xFF;    // a kind code of the index
        // Of the raw node after it: from the end of the raw value before (the markup between them).
        std::uint64_t gapAfter = ~std::uint64_t{0};
    };
    // Kind codes: a NodeKind below Attribute as it is; an attribute written
    // name="value", or one with other bytes between its name and its value.
    static constexpr unsigned kUsualAttribute = 4;
    static constexpr unsigned kOtherAttribute = 5;
    // A node's first byte: either kShort and its length below 128 (a raw value
    // with the predicted tag, path, kind and gap), or a kind code and these.
    static constexpr unsigned kShort = 0x80;
    static constexpr unsigned kCopy = 0 << 3;
    static constexpr unsigned kSpliced = 1 << 3;
    static constexpr unsigned kRawGap = 2 << 3; // the gap follows
    static constexpr unsigned kRawSameGap = 3 << 3;
    static constexpr unsigned kStorage = 3 << 3;
    static constexpr unsigned kPredictedTag = 0x20;
    static constexpr unsigned kPredictedPath = 0x40;
    // The tag expected after a node with tag last: the tag that followed it
    // last time, else the same again.
    static std::uint32_t predictedTag(const std::vector<Prediction>& predictions, std::uint32_t last) {
        if (last == kNoTag)
            return kNoTag;
        const std::uint32_t next = predictions[last].next;
        return next == kNoTag ? last : next;
    }

    bool ok() const { return ok_; }
    const XmlFailure& failure() const { return failure_; }

    // True when rows are found over the file's bytes, which the search reads again.
    bool needsFileBytes() const { return rawNodes_ > 0 || splicedNodes_ > 0; }
    // The hash of the first hashedBytes() bytes of the file it was made from (ContentHash).
    std::uint64_t contentHash() const { return contentHash_; }
    std::uint64_t hashedBytes() const { return hashedBytes_; }

    // The memory it takes, as the cache counts it.
    std::size_t bytes() const { return bytes_; }

    // Values are compared a block of nodes at a time, and only the nodes of a
    // block that holds a match one by one.
    static constexpr std::size_t kBlockBytes = 8u << 10;

    // Per-thread working memory of findRows.
    struct Scratch {
        TextMatcher::Scratch matcher;
        std::vector<int> hits;
        struct Node {
            std::uint64_t offset; // in the file, or in the copies
            std::uint32_t length;
            std::uint32_t tag;
            std::uint32_t line; // copies only
            std::uint32_t column;
            NodeKind kind;
            bool raw;
            std::uint32_t firstPiece; // of a value put together from pieces, in pieces
            std::uint32_t pieceCount;
            std::uint32_t path;
            std::uint32_t nameToValue; // a raw attribute: from its name to its value, in bytes
        };
        std::vector<Node> nodes;
        struct Piece {
            std::uint64_t offset; // in the file or in the copies
            std::uint64_t length;
            bool raw;
        };
        std::vector<Piece> pieces;
        std::string spliced;                   // a value put together from its pieces
        std::vector<std::uint8_t> insidePaths; // per path: within an element the filter names
        std::vector<Prediction> predictions;   // per tag
    };

    // The rows a parse of the file would give for the matcher and the
    // filter, in the same order; fileBytes are the file's bytes when needsFileBytes().
    void findRows(const TextMatcher& matcher, Scratch& scratch, FoundRows& rows, bool valuesWanted,
                  std::string_view fileBytes, const NodeFilter& filter = {}) const;

private:
    friend class NodeRecorder;
    void decode(Scratch& scratch) const;

    bool ok_ = true;
    XmlFailure failure_;
    std::uint64_t contentHash_ = 0;
    std::uint64_t hashedBytes_ = 0;
    // Per node, in document order: a byte, then varints. A raw node whose tag,
    // path, kind and gap are as predicted and whose length is below 128 takes
    // that byte alone. Otherwise the byte holds the kind code, how the value is
    // stored and whether tag and path are as predicted; then follow the tag and
    // the path where they are not, and for a raw node the distance from the end
    // of the raw value before (where it differs from the last one after the tag before)
    // and its length (and for an attribute not written name="value" the bytes
    // from its name to its value), for a copy its length, line and column, for
    // a value put together its line, column and pieces.
    std::vector<std::uint8_t> index_;
    std::size_t nodeCount_ = 0;
    std::size_t rawNodes_ = 0;
    std::size_t splicedNodes_ = 0; // values put together from the file's bytes and copies
    ValueBuffer copies_;           // each followed by a NUL
    std::vector<QString> tags_;
    std::vector<std::uint32_t> attributeNameBytes_; // per tag: of an attribute's name, in UTF-8
    std::vector<Path> paths_;
    std::vector<std::string> elementNames_; // qualified, UTF-8
    std::size_t bytes_ = 0;
};
