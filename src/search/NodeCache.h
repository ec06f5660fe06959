#pragma once

#include "platform/FileSystem.h"
#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/TextMatcher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class RecurseXMLData;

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

// Filled by the walk while it parses a file: one call per node that can give
// a row, with the value after the walk's rules. A text node's Tag is its
// holder's name, which the walk gives when the holder ends.
class NodeRecorder {
public:
    // Starts a new file; sizeHint is the file's size, to reserve room once.
    void begin(std::int64_t sizeHint);

    // tag.data() is null for a text node, whose holder is the element open at depth.
    void add(NodeKind kind, std::string_view tag, std::string_view value, std::int64_t depth,
             std::int64_t line, std::int64_t column) {
        if (gaveUp_)
            return;
        if (values_.size() + value.size() + 1 > kMaxBytes) {
            giveUp();
            return;
        }
        CachedFile::Node node;
        node.valueOffset = static_cast<std::uint32_t>(values_.size());
        node.valueLength = static_cast<std::uint32_t>(value.size());
        node.line = clampPosition(line);
        node.column = clampPosition(column);
        node.kind = kind;
        // Blocks of nodes whose values start within kBlockBytes of the block's first.
        if (nodes_.empty() || node.valueOffset - blockBegin_ >= CachedFile::kBlockBytes) {
            blocks_.push_back(static_cast<std::uint32_t>(nodes_.size()));
            blockBegin_ = node.valueOffset;
        }
        values_.appendValue(value);
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        if (tag.data() != nullptr) {
            node.tag = tagId(tag);
        } else if (!waiting_.empty() && waiting_.back().depth == depth) {
            // Chained through the tag field until the holder's name is known.
            node.tag = waiting_.back().last;
            waiting_.back().last = index;
        } else {
            node.tag = kEndOfChain;
            waiting_.push_back({depth, index});
        }
        nodes_.push_back(node);
    }
    // True when text nodes wait for the name of the element at depth.
    bool waitsForHolder(std::int64_t depth) const {
        return !waiting_.empty() && waiting_.back().depth == depth;
    }
    void holderEnds(const XmlName& name);

    // A value was too long to keep (compared as it streamed by): the file is
    // not kept.
    void giveUp();
    bool gaveUp() const { return gaveUp_; }

    // The finished file, or null when it is not to be kept.
    std::shared_ptr<const CachedFile> finish();
    std::shared_ptr<const CachedFile> finishFailed(const XmlFailure& failure);

private:
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
    static constexpr std::size_t kMaxBytes = 0xFFFFFFF0u;
    static std::uint32_t clampPosition(std::int64_t p) {
        return p < 0 ? 0 : p > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
    }
    std::uint32_t tagId(std::string_view tag);
    std::uint32_t holderTagId(const XmlName& name);

    struct Waiting {
        std::int64_t depth;
        std::uint32_t last; // the latest text node waiting; older ones chained behind it
    };
    bool gaveUp_ = false;
    ValueBuffer values_;
    std::vector<CachedFile::Node> nodes_;
    std::vector<Waiting> waiting_;
    std::vector<std::string> tagBytes_;
    std::unordered_map<std::string, std::uint32_t> tagIds_;
    // The tags met last: a document uses few names, over and over.
    static constexpr std::size_t kRecentTags = 8;
    std::uint32_t recentTags_[kRecentTags] = {};
    std::size_t recentCount_ = 0;
    std::size_t recentNext_ = 0;
    std::vector<std::uint32_t> blocks_;
    std::size_t blockBegin_ = 0;
    // Holder names by the parser's own bytes, which spares building the
    // qualified name at every end tag; the latest first.
    std::unordered_map<std::string, std::uint32_t> reportedIds_;
    struct RecentName {
        std::string reported;
        std::uint32_t id = 0;
    };
    RecentName recentNames_[kRecentTags];
    std::size_t recentNameCount_ = 0;
    std::size_t recentNameNext_ = 0;
    std::string nameScratch_;
};

// The extracted nodes of recently searched files, shared by every search of
// the window's process and by all its worker threads. An entry is used only
// while its file still looks exactly as when it was parsed (device, inode,
// size, modification and status-change times); a file changed less than a
// second before it was parsed is not kept, since a later write within the same
// tick of the file system's clock would leave its times unchanged. Entries
// are dropped least recently used first to stay within a budget of bytes.
class NodeCache {
public:
    explicit NodeCache(std::size_t budgetBytes = defaultBudget());

    // The smaller of 1 GiB and an eighth of the machine's memory.
    static std::size_t defaultBudget();

    // Drops entries until the rest fit; 0 drops them all and keeps nothing.
    void setBudget(std::size_t bytes);
    std::size_t budget() const;
    std::size_t bytesInUse() const;
    std::size_t peakBytesInUse() const;
    std::size_t entryCount() const;

    // A file larger than this is parsed but not kept.
    std::size_t largestFile() const { return budget() / 4; }

    // The entry of path if it was made from a file that looked like stamp.
    std::shared_ptr<const CachedFile> find(const QString& path, const FileSystem::Stamp& stamp);
    // Keeps what a parse that began at startedNs found, unless it should not be trusted later.
    void store(const QString& path, const FileSystem::Stamp& stamp, std::int64_t startedNs,
               std::shared_ptr<const CachedFile> file);
    void forget(const QString& path);
    void clear();

    // Nanoseconds since the epoch; tests set their own.
    using Clock = std::function<std::int64_t()>;
    void setClock(Clock clock);
    std::int64_t now() const;

    // Called before a file is parsed rather than served from the cache; for tests.
    void setParseObserver(std::function<void(const QString& path)> observer);
    void noteParse(const QString& path) const;

private:
    struct Entry {
        QString path;
        FileSystem::Stamp stamp;
        std::shared_ptr<const CachedFile> file;
        std::size_t bytes = 0;
    };
    void evictLocked(std::size_t budget);
    void eraseLocked(std::list<Entry>::iterator it);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> byPath_;
    Clock clock_;
    std::function<void(const QString&)> parseObserver_;
};

// One worker's search of a file through the cache: one stat; an unchanged
// file's rows (or failure) come from the cache, any other file is parsed and
// its entry refreshed. Gives exactly what a parse gives.
class CachedSearch {
public:
    CachedSearch(NodeCache& cache, const TextMatcher& matcher, RecurseXMLData& walk, bool valuesWanted = true)
        : cache_(cache), matcher_(matcher), walk_(walk), valuesWanted_(valuesWanted) {}
    bool searchFile(const QString& path, FoundRows& rows, XmlFailure& failure);

private:
    NodeCache& cache_;
    const TextMatcher& matcher_;
    RecurseXMLData& walk_;
    bool valuesWanted_;
    NodeRecorder recorder_;
    TextMatcher::Scratch scratch_;
    std::vector<int> hits_;
};
