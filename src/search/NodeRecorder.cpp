#include "search/NodeRecorder.h"

#include <algorithm>
#include <cstring>

void NodeRecorder::begin(std::int64_t sizeHint) {
    gaveUp_ = false;
    values_.clear();
    nodes_.clear();
    waiting_.clear();
    tagBytes_.clear();
    tagIds_.clear();
    recentCount_ = 0;
    recentNext_ = 0;
    reportedIds_.clear();
    recentNameCount_ = 0;
    recentNameNext_ = 0;
    blocks_.clear();
    blockBegin_ = 0;
    // Most of a file's bytes that are not markup end up here: reserved once.
    if (sizeHint > 0)
        values_.reserve(std::min<std::size_t>(static_cast<std::size_t>(sizeHint), kMaxBytes));
}

std::uint32_t NodeRecorder::tagId(std::string_view tag) {
    for (std::size_t i = 0; i < recentCount_; ++i) {
        const std::string& known = tagBytes_[recentTags_[i]];
        if (known.size() == tag.size() && std::memcmp(known.data(), tag.data(), tag.size()) == 0)
            return recentTags_[i];
    }
    std::string key(tag);
    auto it = tagIds_.find(key);
    if (it == tagIds_.end()) {
        it = tagIds_.emplace(key, static_cast<std::uint32_t>(tagBytes_.size())).first;
        tagBytes_.push_back(std::move(key));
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

void NodeRecorder::giveUp() {
    gaveUp_ = true;
    values_ = ValueBuffer();
    nodes_.clear();
    nodes_.shrink_to_fit();
    waiting_.clear();
    blocks_.clear();
}

std::shared_ptr<const CachedFile> NodeRecorder::finish() {
    if (gaveUp_ || !waiting_.empty())
        return nullptr;
    auto file = std::make_shared<CachedFile>();
    // Room reserved for markup is given back before the file is kept.
    values_.shrinkToFit();
    nodes_.shrink_to_fit();
    file->values_ = std::move(values_);
    file->nodes_ = std::move(nodes_);
    file->blocks_ = std::move(blocks_);
    file->blocks_.shrink_to_fit();
    file->tags_.reserve(tagBytes_.size());
    std::size_t tagBytes = 0;
    for (const std::string& t : tagBytes_) {
        file->tags_.push_back(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
        tagBytes += 48 + static_cast<std::size_t>(file->tags_.back().size()) * 2;
    }
    file->bytes_ = sizeof(CachedFile) + file->values_.capacity() +
                   file->nodes_.capacity() * sizeof(CachedFile::Node) +
                   file->blocks_.capacity() * sizeof(std::uint32_t) + tagBytes;
    values_ = ValueBuffer();
    nodes_ = {};
    blocks_ = {};
    return file;
}

std::shared_ptr<const CachedFile> NodeRecorder::finishFailed(const XmlFailure& failure) {
    auto file = std::make_shared<CachedFile>();
    file->ok_ = false;
    file->failure_ = failure;
    file->bytes_ = sizeof(CachedFile) + static_cast<std::size_t>(failure.reason.size()) * 2;
    return file;
}
