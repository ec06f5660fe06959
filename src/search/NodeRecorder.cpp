// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/NodeRecorder.h"

#include <algorithm>
#include <cstring>

// Clears everything the previous file left, the tag, path and element-name tables included, so
// tag, path and name ids start again from 0 for each file; the size hint is not used.
void NodeRecorder::begin(std::int64_t) {
    gaveUp_ = false;
    contentHash_ = hashedBytes_ = 0;
    rawEnd_ = 0;
    segments_.clear();
    copies_.clear();
    nodes_.clear();
    waiting_.clear();
    tagBytes_.clear();
    tagIds_.clear();
    tagAfter_.clear();
    lastAddedTag_ = kEndOfChain;
    recentCount_ = 0;
    recentNext_ = 0;
    reportedIds_.clear();
    recentNameCount_ = 0;
    recentNameNext_ = 0;
    paths_.clear();
    pathIds_.clear();
    openPaths_.clear();
    elementNames_.clear();
    elementNameIds_.clear();
    lastElementReported_.clear();
}

void NodeRecorder::elementStarts(std::int64_t, const XmlName& name) {
    const std::string_view reported = name.reported();
    // Consecutive elements with the same reported bytes reuse lastElementName_ without a map
    // lookup; the empty check sends the first element of a file through the map even if its bytes
    // match the empty lastElementReported_.
    if (elementNames_.empty() || reported != lastElementReported_) {
        lastElementReported_.assign(reported);
        auto it = elementNameIds_.find(lastElementReported_);
        if (it == elementNameIds_.end()) {
            it = elementNameIds_
                     .emplace(lastElementReported_, static_cast<std::uint32_t>(elementNames_.size()))
                     .first;
            elementNames_.emplace_back(name.qualified(nameScratch_));
        }
        lastElementName_ = it->second;
    }
    const std::uint32_t parent = openPaths_.empty() ? CachedFile::kNoPath : openPaths_.back();
    // The parent's path id goes in the high 32 bits and the name id in the low 32, so elements
    // with the same parent path and the same name share one path: parent 3 and name 7 give key
    // 0x0000000300000007.
    const std::uint64_t key = (static_cast<std::uint64_t>(parent) << 32) | lastElementName_;
    auto it = pathIds_.find(key);
    if (it == pathIds_.end()) {
        it = pathIds_.emplace(key, static_cast<std::uint32_t>(paths_.size())).first;
        paths_.push_back({parent, lastElementName_});
    }
    // elementEnds pops this entry, so openPaths_.back() is the path of the innermost open element,
    // which add records with each node.
    openPaths_.push_back(it->second);
}

void NodeRecorder::add(NodeKind kind, std::string_view tag, std::string_view value, std::int64_t depth,
                       NodePosition& at) {
    if (kind == NodeKind::Attribute)
        tag = at.attributeTag();
    // The second test counts the NUL that a copy is followed by; once given up, node() drops every
    // later node of the file.
    if (value.size() > kMaxBytes || copies_.size() + value.size() + 1 > kMaxBytes) {
        giveUp();
        return;
    }
    Node node{};
    node.kind = kind;
    node.length = static_cast<std::uint32_t>(value.size());
    node.path = openPaths_.empty() ? CachedFile::kNoPath : openPaths_.back();
    node.offset = at.valueOffset();
    // A value counts as raw only if it starts at or after the end of the last raw one, because the
    // index writes each raw offset as an unsigned distance from that end; with rawEnd_ 100, a
    // value at offset 90 is kept as a copy.
    if (node.offset >= rawEnd_) {
        rawEnd_ = node.offset + node.length;
        if (kind == NodeKind::Attribute)
            node.nameToValue = static_cast<std::uint32_t>(node.offset - at.startOffset());
    } else {
        node.offset = -1; // the index keeps raw values in file order
    }
    if (node.offset < 0) {
        // Not the file's bytes as they are: a copy (or of the pieces that are not the file's), and where it
        // begins.
        const XmlPosition start = at.get();
        node.line = clampPosition(start.line);
        node.column = clampPosition(start.column);
        const std::vector<NodePosition::Segment>* pieces = at.valueSegments();
        // A text value that is one run of the file's bytes, as long as the value and not before
        // rawEnd_, is kept raw after all and skips the copy.
        if (kind == NodeKind::Text && pieces && pieces->size() == 1 && pieces->front().offset >= rawEnd_ &&
            pieces->front().length == value.size()) {
            // One run of the file's bytes after all, read over more than one block.
            node.offset = pieces->front().offset;
            rawEnd_ = node.offset + node.length;
        } else if (!addSegments(pieces, value, node)) {
            copies_.appendValue(value);
        }
    }
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    // Only nodes with a known tag feed tagAfter_ and lastAddedTag_, which tagId tries first next
    // time.
    if (tag.data() != nullptr) {
        node.tag = tagId(tag);
        if (lastAddedTag_ != kEndOfChain)
            tagAfter_[lastAddedTag_] = node.tag;
        lastAddedTag_ = node.tag;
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

// The first "/@" splits the tag: "item/@id" has size 8 and "/@" at 4, giving 8 - 4 - 2 = 2; a tag
// without "/@" gives 0.
std::uint32_t NodeRecorder::attributeNameBytes(std::uint32_t tag) const {
    const std::string& bytes = tagBytes_[tag];
    const std::size_t at = bytes.find("/@");
    return at == std::string::npos ? 0 : static_cast<std::uint32_t>(bytes.size() - at - 2);
}

// Looks the tag up three ways, cheapest first: the tag that followed the last added tag, then the
// ring of the last eight ids, then the map, which adds a new tag and gives it an empty tagAfter_
// entry.
std::uint32_t NodeRecorder::tagId(std::string_view tag) {
    const auto same = [tag](const std::string& known) {
        return known.size() == tag.size() && std::memcmp(known.data(), tag.data(), tag.size()) == 0;
    };
    if (lastAddedTag_ != kEndOfChain) {
        const std::uint32_t next = tagAfter_[lastAddedTag_];
        if (next != kEndOfChain && same(tagBytes_[next]))
            return next;
    }
    for (std::size_t i = 0; i < recentCount_; ++i) {
        if (same(tagBytes_[recentTags_[i]]))
            return recentTags_[i];
    }
    std::string key(tag);
    auto it = tagIds_.find(key);
    if (it == tagIds_.end()) {
        it = tagIds_.emplace(key, static_cast<std::uint32_t>(tagBytes_.size())).first;
        tagBytes_.push_back(std::move(key));
        tagAfter_.push_back(kEndOfChain);
    }
    recentTags_[recentNext_] = it->second;
    recentNext_ = (recentNext_ + 1) % kRecentTags;
    // recentCount_ grows up to kRecentTags and stays there: when recentNext_ wraps from 7 to 0 the
    // count becomes 8.
    recentCount_ = std::max(recentCount_, recentNext_ == 0 ? kRecentTags : recentNext_);
    return it->second;
}

std::uint32_t NodeRecorder::holderTagId(const XmlName& name) {
    const std::string_view reported = name.reported();
    for (std::size_t i = 0; i < recentNameCount_; ++i) {
        const std::string& known = recentNames_[i].reported;
        if (known.size() == reported.size() &&
            std::memcmp(known.data(), reported.data(), reported.size()) == 0)
            return recentNames_[i].id;
    }
    // On a miss the next ring slot is overwritten first and its bytes serve as the map key; only a
    // name not in reportedIds_ builds the qualified name and goes through tagId.
    RecentName& slot = recentNames_[recentNameNext_];
    slot.reported.assign(reported);
    auto it = reportedIds_.find(slot.reported);
    if (it == reportedIds_.end())
        it = reportedIds_.emplace(slot.reported, tagId(name.qualified(nameScratch_))).first;
    slot.id = it->second;
    recentNameNext_ = (recentNameNext_ + 1) % kRecentTags;
    recentNameCount_ = std::max(recentNameCount_, recentNameNext_ == 0 ? kRecentTags : recentNameNext_);
    return slot.id;
}

// Called only when the innermost waiting entry is at the ending element's depth; each chained node
// is given the holder's tag while the old link is read first.
void NodeRecorder::holderEnds(const XmlName& name) {
    const std::uint32_t id = holderTagId(name);
    for (std::uint32_t i = waiting_.back().last; i != kEndOfChain;) {
        const std::uint32_t next = nodes_[i].tag;
        nodes_[i].tag = id;
        i = next;
    }
    waiting_.pop_back();
}

// Keeps the pieces only if there are at least two, the file's pieces come in file order from
// rawEnd_ on, their lengths add up to the value, and the file's bytes make at least half and at
// least 16 bytes a piece: 3 pieces, 100 bytes, 60 of them raw passes (60 >= 50, 60 >= 48).
bool NodeRecorder::addSegments(const std::vector<NodePosition::Segment>* pieces, std::string_view value,
                               Node& node) {
    if (!pieces || pieces->size() < 2)
        return false;
    // Worth it only where most of the value is the file's own bytes, in file order.
    std::size_t raw = 0;
    std::size_t total = 0;
    std::int64_t end = rawEnd_;
    for (const NodePosition::Segment& piece : *pieces) {
        total += piece.length;
        if (piece.offset < 0)
            continue;
        if (piece.offset < end)
            return false;
        end = piece.offset + static_cast<std::int64_t>(piece.length);
        raw += piece.length;
    }
    if (total != value.size() || raw < total / 2 || raw < 16 * pieces->size())
        return false;
    node.firstSegment = static_cast<std::uint32_t>(segments_.size());
    node.segmentCount = static_cast<std::uint32_t>(pieces->size());
    std::size_t at = 0;
    for (const NodePosition::Segment& piece : *pieces) {
        // Copied pieces are appended with no NUL between them, as the decoder advances through the
        // copies by piece length alone.
        if (piece.offset < 0)
            copies_.appendBytes(value.substr(at, piece.length));
        else
            rawEnd_ = piece.offset + static_cast<std::int64_t>(piece.length);
        segments_.push_back(piece);
        at += piece.length;
    }
    return true;
}

// Frees the copies and nodes at once; gaveUp_ makes node() ignore the rest of the file and
// finish() return null.
void NodeRecorder::giveUp() {
    gaveUp_ = true;
    copies_ = ValueBuffer();
    nodes_.clear();
    nodes_.shrink_to_fit();
    waiting_.clear();
}

std::shared_ptr<const CachedFile> NodeRecorder::finish() {
    // A text node whose holder never ended has no tag, so the file is not kept.
    if (gaveUp_ || !waiting_.empty())
        return nullptr;
    CachedFile::Contents contents;
    contents.contentHash = contentHash_;
    contents.hashedBytes = hashedBytes_;
    contents.attributeNameBytes.reserve(tagBytes_.size());
    // The same per-tag counts go to encode and into the contents, since decoding needs them to
    // rebuild usual attribute spacing.
    for (std::uint32_t tag = 0; tag < tagBytes_.size(); ++tag)
        contents.attributeNameBytes.push_back(attributeNameBytes(tag));
    contents.index = NodeIndexCodec::encode(nodes_, segments_, contents.attributeNameBytes);
    contents.nodeCount = nodes_.size();
    copies_.shrinkToFit();
    contents.copies = std::move(copies_);
    contents.tags.reserve(tagBytes_.size());
    for (const std::string& t : tagBytes_)
        contents.tags.push_back(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
    contents.paths = paths_;
    contents.elementNames = elementNames_;
    auto file = std::make_shared<const CachedFile>(std::move(contents));
    // Leaves the recorder empty once the index and the copies are handed over.
    copies_ = ValueBuffer();
    nodes_.clear();
    segments_.clear();
    return file;
}

// A failed file keeps only the hash of what was read and the failure.
std::shared_ptr<const CachedFile> NodeRecorder::finishFailed(const XmlFailure& failure) {
    return std::make_shared<const CachedFile>(contentHash_, hashedBytes_, failure);
}
