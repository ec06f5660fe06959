// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/CachedFile.h"
#include "search/NodeIndexCodec.h"
#include "search/NodeSink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Fills a CachedFile from the nodes the walk hands on while it parses a file.
// A text node's Tag is its holder's name, which the walk gives when the
// holder ends. Attributes are kept like the other nodes, and with every node
// the elements it lies in (as a path of names, kept once), so that any later
// search can pick its nodes. A value too long to keep (it comes in pieces)
// means the file is not kept.
class NodeRecorder final : public NodeSink {
public:
    // Starts a new file; sizeHint is the file's size.
    void begin(std::int64_t sizeHint);

    void node(std::uint64_t, NodeKind kind, std::string_view tag, std::string_view value, std::int64_t depth,
              NodePosition& at) override {
        if (gaveUp_)
            return;
        add(kind, tag, value, depth, at);
    }
    void beginLongValue() override { giveUp(); }
    void longValuePiece(std::string_view) override {}
    void endLongValue(std::uint64_t, NodeKind, std::string_view, std::int64_t, NodePosition&) override {}
    void holderEnds(std::int64_t depth, const XmlName& name) override {
        if (!waiting_.empty() && waiting_.back().depth == depth)
            holderEnds(name);
    }

    bool wantsValuePlaces() const override { return true; }
    bool wantsAttributes() const override { return true; }
    bool wantsElements() const override { return true; }
    void elementStarts(std::int64_t depth, const XmlName& name) override;
    void elementEnds(std::int64_t) override {
        if (!openPaths_.empty())
            openPaths_.pop_back();
    }

    // Lets go of what it holds: the file is not kept.
    void giveUp();
    // The hash of the bytes the walk read (XmlParser::contentHash), kept with the entry.
    void setContentHash(std::uint64_t hash, std::uint64_t bytes) {
        contentHash_ = hash;
        hashedBytes_ = bytes;
    }

    // The finished file, or null when it is not to be kept.
    std::shared_ptr<const CachedFile> finish();
    std::shared_ptr<const CachedFile> finishFailed(const XmlFailure& failure);
    // After a walk it listened to: the entry for a walk that went through or failed on the file's content
    // (its failure is kept then), null otherwise; the recorder holds nothing afterwards.
    std::shared_ptr<const CachedFile> finishWalk(bool ok, bool failedOnContent, const XmlFailure& failure) {
        if (ok)
            return finish();
        std::shared_ptr<const CachedFile> file;
        if (failedOnContent)
            file = finishFailed(failure);
        giveUp(); // lets go of what it held
        return file;
    }

private:
    // One node while the file is read; packed into the file's index at the end.
    using Node = NodeIndexCodec::RecordedNode;
    // tag.data() is null for a text node, whose holder is the element open at depth.
    void add(NodeKind kind, std::string_view tag, std::string_view value, std::int64_t depth,
             NodePosition& at);
    void holderEnds(const XmlName& name);
    // Keeps a value put together from pieces as the pieces: where the file's
    // lie, copies of the others. False when a copy of the whole is better.
    bool addSegments(const std::vector<NodePosition::Segment>* pieces, std::string_view value, Node& node);

    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
    static constexpr std::size_t kMaxBytes = 0xFFFFFFF0u;
    static std::uint32_t clampPosition(std::int64_t p) {
        return p < 0 ? 0 : p > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
    }
    std::uint32_t tagId(std::string_view tag);
    // The bytes of the attribute's name in an attribute's tag ("element/@name").
    std::uint32_t attributeNameBytes(std::uint32_t tag) const;
    std::uint32_t holderTagId(const XmlName& name);

    struct Waiting {
        std::int64_t depth;
        std::uint32_t last; // the latest text node waiting; older ones chained behind it
    };
    bool gaveUp_ = false;
    std::uint64_t contentHash_ = 0;
    std::uint64_t hashedBytes_ = 0;
    std::int64_t rawEnd_ = 0; // the end of the last raw value in the file
    std::vector<NodePosition::Segment> segments_;
    ValueBuffer copies_;
    std::vector<Node> nodes_;
    std::vector<Waiting> waiting_;
    std::vector<std::string> tagBytes_;
    std::unordered_map<std::string, std::uint32_t> tagIds_;
    // The tag that followed each tag last time among the nodes as they come
    // (the next attribute of a start tag), tried first.
    std::vector<std::uint32_t> tagAfter_;
    std::uint32_t lastAddedTag_ = kEndOfChain;
    // The tags met last: a document uses few names, over and over.
    static constexpr std::size_t kRecentTags = 8;
    std::uint32_t recentTags_[kRecentTags] = {};
    std::size_t recentCount_ = 0;
    std::size_t recentNext_ = 0;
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

    // Paths of open elements: (the path of the parent, the element's name).
    std::vector<CachedFile::Path> paths_;
    std::unordered_map<std::uint64_t, std::uint32_t> pathIds_;
    std::vector<std::uint32_t> openPaths_;
    std::vector<std::string> elementNames_;
    std::unordered_map<std::string, std::uint32_t> elementNameIds_; // by the parser's own bytes
    std::string lastElementReported_;
    std::uint32_t lastElementName_ = 0;
};
