// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/NodeIndexCodec.h"
#include "search/NodeSink.h"
#include "search/RowBuilder.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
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

    // What a recorded file is made of; the memory it takes is counted from these.
    struct Contents {
        std::uint64_t contentHash = 0;
        std::uint64_t hashedBytes = 0;
        NodeIndexCodec::Encoded index;
        std::size_t nodeCount = 0;
        ValueBuffer copies;
        std::vector<QString> tags;
        std::vector<std::uint32_t> attributeNameBytes; // per tag: of an attribute's name, in UTF-8
        std::vector<Path> paths;
        std::vector<std::string> elementNames; // qualified, UTF-8
    };
    explicit CachedFile(Contents&& contents);
    // A file whose parse failed on its content.
    CachedFile(std::uint64_t contentHash, std::uint64_t hashedBytes, const XmlFailure& failure);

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
        Scratch() = default;
        Scratch(const Scratch&) = delete; // the builder refers to matcher
        Scratch& operator=(const Scratch&) = delete;
        TextMatcher::Scratch matcher;
        NodeIndexCodec::Decoded decoded;
        std::string spliced;                  // a value put together from its pieces
        std::vector<std::uint32_t> openPaths; // of the elements open at the node in hand
        std::vector<std::uint32_t> chain;
        // Makes the rows, as for a parsed file; counts its pattern give-ups in matcher.
        std::optional<RowBuilder> builder;
        const TextMatcher* builderMatcher = nullptr;
    };

    // The rows a parse of the file would give for the matcher and the
    // filter, in the same order; fileBytes are the file's bytes when needsFileBytes().
    void findRows(const TextMatcher& matcher, Scratch& scratch, FoundRows& rows, bool valuesWanted,
                  std::string_view fileBytes, const NodeFilter& filter = {}) const;

private:
    // False when no node's value can hold a match, except values put together from pieces.
    bool mayHoldMatch(const TextMatcher& matcher, Scratch& scratch, std::string_view fileBytes) const;
    // Tells the builder which elements end and start between the node before and one in path.
    void enterPath(std::uint32_t path, Scratch& scratch, RowBuilder& builder) const;
    std::string_view valueOf(const NodeIndexCodec::Node& node, std::string_view fileBytes,
                             Scratch& scratch) const;
    // The nodes [first, last) of one kind of storage, without pieces, as one run of bytes.
    std::string_view blockOf(const std::vector<NodeIndexCodec::Node>& nodes, std::size_t first,
                             std::size_t last, std::string_view fileBytes) const;

    bool ok_ = true;
    XmlFailure failure_;
    std::uint64_t contentHash_ = 0;
    std::uint64_t hashedBytes_ = 0;
    std::vector<std::uint8_t> index_; // NodeIndexCodec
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
