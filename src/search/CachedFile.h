#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"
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
// order, with its Tag and its Value exactly as a row shows them, or the
// file's parse failure. Never changed once built.
class CachedFile {
public:
    struct Node {
        std::uint32_t valueOffset = 0; // in values(); the value is followed by a NUL
        std::uint32_t valueLength = 0;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        std::uint32_t tag = 0; // in tags()
        NodeKind kind = NodeKind::Text;
    };

    bool ok() const { return ok_; }
    const XmlFailure& failure() const { return failure_; }
    const ValueBuffer& values() const { return values_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<QString>& tags() const { return tags_; }
    std::string_view value(const Node& node) const {
        return {values_.data() + node.valueOffset, node.valueLength};
    }

    // The memory it takes, as the cache counts it.
    std::size_t bytes() const { return bytes_; }

    // Values are compared a block of nodes at a time, and only the nodes of a
    // block that holds a match one by one.
    static constexpr std::size_t kBlockBytes = 8u << 10;

    // The rows a parse of the file would give for the matcher, in the same order.
    void findRows(const TextMatcher& matcher, TextMatcher::Scratch& scratch, std::vector<int>& hits,
                  FoundRows& rows, bool valuesWanted = true) const;

private:
    friend class NodeRecorder;
    bool ok_ = true;
    XmlFailure failure_;
    ValueBuffer values_;
    std::vector<Node> nodes_;
    std::vector<QString> tags_;
    std::vector<std::uint32_t> blocks_; // the first node of each block the matcher takes at once
    std::size_t bytes_ = 0;
};
