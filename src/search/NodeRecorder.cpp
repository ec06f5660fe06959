#include "search/NodeRecorder.h"

#include <algorithm>
#include <cstring>

namespace {
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
} // namespace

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
    const std::uint64_t key = (static_cast<std::uint64_t>(parent) << 32) | lastElementName_;
    auto it = pathIds_.find(key);
    if (it == pathIds_.end()) {
        it = pathIds_.emplace(key, static_cast<std::uint32_t>(paths_.size())).first;
        paths_.push_back({parent, lastElementName_});
    }
    openPaths_.push_back(it->second);
}

void NodeRecorder::add(NodeKind kind, std::string_view tag, std::string_view value, std::int64_t depth,
                       NodePosition& at) {
    if (kind == NodeKind::Attribute)
        tag = at.attributeTag();
    if (value.size() > kMaxBytes || copies_.size() + value.size() + 1 > kMaxBytes) {
        giveUp();
        return;
    }
    Node node{};
    node.kind = kind;
    node.length = static_cast<std::uint32_t>(value.size());
    node.path = openPaths_.empty() ? CachedFile::kNoPath : openPaths_.back();
    node.offset = at.valueOffset();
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

std::uint32_t NodeRecorder::attributeNameBytes(std::uint32_t tag) const {
    const std::string& bytes = tagBytes_[tag];
    const std::size_t at = bytes.find("/@");
    return at == std::string::npos ? 0 : static_cast<std::uint32_t>(bytes.size() - at - 2);
}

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

void NodeRecorder::holderEnds(const XmlName& name) {
    const std::uint32_t id = holderTagId(name);
    for (std::uint32_t i = waiting_.back().last; i != kEndOfChain;) {
        const std::uint32_t next = nodes_[i].tag;
        nodes_[i].tag = id;
        i = next;
    }
    waiting_.pop_back();
}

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
        if (piece.offset < 0)
            copies_.appendBytes(value.substr(at, piece.length));
        else
            rawEnd_ = piece.offset + static_cast<std::int64_t>(piece.length);
        segments_.push_back(piece);
        at += piece.length;
    }
    return true;
}

void NodeRecorder::giveUp() {
    gaveUp_ = true;
    copies_ = ValueBuffer();
    nodes_.clear();
    nodes_.shrink_to_fit();
    waiting_.clear();
}

std::shared_ptr<const CachedFile> NodeRecorder::finish() {
    if (gaveUp_ || !waiting_.empty())
        return nullptr;
    auto file = std::make_shared<CachedFile>();
    file->contentHash_ = contentHash_;
    file->hashedBytes_ = hashedBytes_;
    std::vector<std::uint8_t>& index = file->index_;
    index.reserve(nodes_.size() * 4);
    std::int64_t rawEnd = 0;
    // Markup repeats: after a tag mostly comes the tag that came after it last time, with the same markup
    // between them, and a node mostly has the path and kind of the last node with its tag. Such a node
    // takes a byte.
    std::uint32_t lastTag = CachedFile::kNoTag;
    std::vector<CachedFile::Prediction> predictions(tagBytes_.size() + 1);
    for (const Node& node : nodes_) {
        const bool raw = node.offset >= 0;
        const bool spliced = node.segmentCount > 0;
        const bool tagAsPredicted = node.tag == CachedFile::predictedTag(predictions, lastTag);
        CachedFile::Prediction& predicted = predictions[node.tag];
        const bool pathAsPredicted = node.path == predicted.path;
        const bool attribute = node.kind == NodeKind::Attribute;
        // An attribute written name="value" needs no distance from its name to its value: the tag tells.
        const bool usualSpacing = attribute && raw && node.nameToValue == attributeNameBytes(node.tag) + 2;
        const unsigned kind = attribute
                                  ? (usualSpacing ? CachedFile::kUsualAttribute : CachedFile::kOtherAttribute)
                                  : static_cast<unsigned>(node.kind);
        std::uint64_t& gapBefore =
            predictions[lastTag == CachedFile::kNoTag ? tagBytes_.size() : lastTag].gapAfter;
        const std::uint64_t gap = raw ? static_cast<std::uint64_t>(node.offset - rawEnd) : 0;
        const unsigned storage = spliced ? CachedFile::kSpliced
                                 : raw   ? (gap == gapBefore ? CachedFile::kRawSameGap : CachedFile::kRawGap)
                                         : CachedFile::kCopy;
        if (tagAsPredicted && pathAsPredicted && storage == CachedFile::kRawSameGap &&
            kind == predicted.kind && node.length < 0x80) {
            index.push_back(static_cast<std::uint8_t>(CachedFile::kShort | node.length));
            rawEnd = node.offset + node.length;
            ++file->rawNodes_;
        } else {
            index.push_back(static_cast<std::uint8_t>(kind | storage |
                                                      (tagAsPredicted ? CachedFile::kPredictedTag : 0u) |
                                                      (pathAsPredicted ? CachedFile::kPredictedPath : 0u)));
            if (!tagAsPredicted)
                putVarint(index, node.tag);
            if (!pathAsPredicted)
                putVarint(index, node.path);
            if (spliced) {
                // Its pieces: each its length and whether it is the file's; a piece of the file also where it
                // lies.
                putVarint(index, node.line);
                putVarint(index, node.column);
                putVarint(index, node.segmentCount);
                for (std::uint32_t k = 0; k < node.segmentCount; ++k) {
                    const NodePosition::Segment& piece = segments_[node.firstSegment + k];
                    putVarint(index, (static_cast<std::uint64_t>(piece.length) << 1) |
                                         (piece.offset >= 0 ? 1u : 0u));
                    if (piece.offset >= 0) {
                        putVarint(index, static_cast<std::uint64_t>(piece.offset - rawEnd));
                        rawEnd = piece.offset + static_cast<std::int64_t>(piece.length);
                    }
                }
                ++file->splicedNodes_;
            } else if (raw) {
                if (storage == CachedFile::kRawGap)
                    putVarint(index, gap);
                gapBefore = gap;
                putVarint(index, node.length);
                if (kind == CachedFile::kOtherAttribute)
                    putVarint(index, node.nameToValue);
                rawEnd = node.offset + node.length;
                ++file->rawNodes_;
            } else {
                putVarint(index, node.length);
                putVarint(index, node.line);
                putVarint(index, node.column);
            }
        }
        if (lastTag != CachedFile::kNoTag)
            predictions[lastTag].next = node.tag;
        lastTag = node.tag;
        predicted.path = node.path;
        predicted.kind = static_cast<std::uint8_t>(kind);
    }
    index.shrink_to_fit();
    file->nodeCount_ = nodes_.size();
    copies_.shrinkToFit();
    file->copies_ = std::move(copies_);
    file->tags_.reserve(tagBytes_.size());
    file->attributeNameBytes_.reserve(tagBytes_.size());
    std::size_t tagBytes = 0;
    for (const std::string& t : tagBytes_) {
        file->tags_.push_back(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
        file->attributeNameBytes_.push_back(
            attributeNameBytes(static_cast<std::uint32_t>(file->attributeNameBytes_.size())));
        tagBytes += 48 + static_cast<std::size_t>(file->tags_.back().size()) * 2;
    }
    file->paths_ = paths_;
    for (const std::string& name : elementNames_)
        tagBytes += 32 + name.capacity();
    file->elementNames_ = elementNames_;
    file->bytes_ = sizeof(CachedFile) + file->index_.capacity() + file->copies_.capacity() + tagBytes +
                   file->paths_.capacity() * sizeof(CachedFile::Path);
    copies_ = ValueBuffer();
    nodes_.clear();
    segments_.clear();
    return file;
}

std::shared_ptr<const CachedFile> NodeRecorder::finishFailed(const XmlFailure& failure) {
    auto file = std::make_shared<CachedFile>();
    file->contentHash_ = contentHash_;
    file->hashedBytes_ = hashedBytes_;
    file->ok_ = false;
    file->failure_ = failure;
    file->bytes_ = sizeof(CachedFile) + static_cast<std::size_t>(failure.reason.size()) * 2;
    return file;
}
