#include "search/CachedFile.h"

namespace {
std::uint64_t getVarint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

// A UTF-8 byte-order mark is no character: positions count from after it.
std::size_t markLength(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}
} // namespace

void CachedFile::decode(Scratch& scratch) const {
    std::vector<Scratch::Node>& nodes = scratch.nodes;
    nodes.clear();
    nodes.reserve(nodeCount_);
    scratch.pieces.clear();
    const std::uint8_t* p = index_.data();
    std::uint64_t rawEnd = 0;
    std::uint64_t copyAt = 0;
    std::uint32_t lastTag = kNoTag;
    std::vector<Prediction>& predictions = scratch.predictions;
    predictions.assign(tags_.size() + 1, Prediction{});
    for (std::size_t i = 0; i < nodeCount_; ++i) {
        Scratch::Node node{};
        const unsigned flags = *p++;
        const std::uint32_t expected = predictedTag(predictions, lastTag);
        unsigned kind = 0;
        if ((flags & kShort) != 0) {
            node.tag = expected;
            const Prediction& predicted = predictions[node.tag];
            kind = predicted.kind;
            node.path = predicted.path;
            node.raw = true;
            node.offset = rawEnd + predictions[lastTag == kNoTag ? tags_.size() : lastTag].gapAfter;
            node.length = flags & 0x7Fu;
            rawEnd = node.offset + node.length;
        } else {
            kind = flags & 7u;
            node.tag = (flags & kPredictedTag) != 0 ? expected : static_cast<std::uint32_t>(getVarint(p));
            Prediction& predicted = predictions[node.tag];
            node.path =
                (flags & kPredictedPath) != 0 ? predicted.path : static_cast<std::uint32_t>(getVarint(p));
            const unsigned storage = flags & kStorage;
            node.raw = storage == kRawGap || storage == kRawSameGap;
            if (storage == kSpliced) {
                node.line = static_cast<std::uint32_t>(getVarint(p));
                node.column = static_cast<std::uint32_t>(getVarint(p));
                node.pieceCount = static_cast<std::uint32_t>(getVarint(p));
                node.firstPiece = static_cast<std::uint32_t>(scratch.pieces.size());
                for (std::uint32_t k = 0; k < node.pieceCount; ++k) {
                    const std::uint64_t head = getVarint(p);
                    Scratch::Piece piece{0, head >> 1, (head & 1u) != 0};
                    if (piece.raw) {
                        piece.offset = rawEnd + getVarint(p);
                        rawEnd = piece.offset + piece.length;
                    } else {
                        piece.offset = copyAt;
                        copyAt += piece.length;
                    }
                    node.length += static_cast<std::uint32_t>(piece.length);
                    scratch.pieces.push_back(piece);
                }
            } else if (node.raw) {
                std::uint64_t& gap = predictions[lastTag == kNoTag ? tags_.size() : lastTag].gapAfter;
                if (storage == kRawGap)
                    gap = getVarint(p);
                node.offset = rawEnd + gap;
                node.length = static_cast<std::uint32_t>(getVarint(p));
                if (kind == kOtherAttribute)
                    node.nameToValue = static_cast<std::uint32_t>(getVarint(p));
                rawEnd = node.offset + node.length;
            } else {
                node.offset = copyAt;
                node.length = static_cast<std::uint32_t>(getVarint(p));
                node.line = static_cast<std::uint32_t>(getVarint(p));
                node.column = static_cast<std::uint32_t>(getVarint(p));
                copyAt += node.length + 1;
            }
        }
        node.kind = kind >= kUsualAttribute ? NodeKind::Attribute : static_cast<NodeKind>(kind);
        if (kind == kUsualAttribute && node.raw)
            node.nameToValue = attributeNameBytes_[node.tag] + 2;
        if (lastTag != kNoTag)
            predictions[lastTag].next = node.tag;
        lastTag = node.tag;
        Prediction& predicted = predictions[node.tag];
        predicted.path = node.path;
        predicted.kind = static_cast<std::uint8_t>(kind);
        nodes.push_back(node);
    }
}

void CachedFile::findRows(const TextMatcher& matcher, Scratch& scratch, FoundRows& rows, bool valuesWanted,
                          std::string_view fileBytes, const NodeFilter& filter) const {
    rows.clear();
    if (matcher.matchesNothing() || nodeCount_ == 0)
        return;
    // A file whose bytes and copies hold none of the texts gives no rows: no
    // node's value can hold one. (Markup between the values may give a
    // match that no value holds; the nodes then tell.)
    std::vector<int>& hits = scratch.hits;
    bool any = false;
    if (copies_.size() > 0) {
        any = matcher.mayMatchWithin(std::string_view(copies_.data(), copies_.size()), scratch.matcher);
    }
    if (!any && rawNodes_ > 0) {
        any = matcher.mayMatchWithin(fileBytes, scratch.matcher);
    }
    // Values put together from the file's bytes and copies may hold a text
    // across two pieces: those are compared one by one in any case.
    if (!any && splicedNodes_ == 0)
        return;
    decode(scratch);
    const std::vector<Scratch::Node>& nodes = scratch.nodes;
    // Which paths lie within an element the filter names; a parent's path comes before its children's.
    const bool anywhere = filter.inside.empty();
    std::vector<std::uint8_t>& inside = scratch.insidePaths;
    if (!anywhere) {
        inside.assign(paths_.size(), 0);
        for (std::size_t k = 0; k < paths_.size(); ++k)
            inside[k] = (paths_[k].parent != kNoPath && inside[paths_[k].parent]) ||
                        filter.insideName(elementNames_[paths_[k].name]);
    }
    const auto compared = [&](const Scratch::Node& node) {
        if (node.kind == NodeKind::Attribute && !filter.attributes)
            return false;
        return anywhere || (node.path != kNoPath && inside[node.path]);
    };
    const auto value = [&](const Scratch::Node& node) -> std::string_view {
        if (node.pieceCount > 0) {
            scratch.spliced.clear();
            for (std::uint32_t k = 0; k < node.pieceCount; ++k) {
                const Scratch::Piece& piece = scratch.pieces[node.firstPiece + k];
                scratch.spliced.append(piece.raw
                                           ? fileBytes.substr(piece.offset, piece.length)
                                           : std::string_view(copies_.data() + piece.offset, piece.length));
            }
            return scratch.spliced;
        }
        return node.raw ? fileBytes.substr(node.offset, node.length)
                        : std::string_view(copies_.data() + node.offset, node.length);
    };
    // Positions of raw values are counted over the file's bytes, forward only.
    std::size_t countedTo = markLength(fileBytes);
    XmlPosition counted{1, 1};
    const auto addRows = [&](const Scratch::Node& node, std::string_view v) {
        matcher.findTexts(v, scratch.matcher, hits);
        if (hits.empty())
            return;
        XmlPosition at{node.line, node.column};
        if (node.raw) {
            // An attribute begins at its name.
            const std::uint64_t start = node.offset - node.nameToValue;
            counted = XmlParser::advancePosition(counted, fileBytes.substr(countedTo, start - countedTo));
            countedTo = start;
            at = counted;
        }
        const RowValue shown =
            valuesWanted ? RowValue::fromUtf8(QByteArray(v.data(), static_cast<qsizetype>(v.size())))
                         : RowValue();
        const QString& tag = tags_[node.tag];
        for (std::size_t k = 0; k < hits.size(); ++k)
            rows.push_back(FoundRow{tag, shown, at.line, at.column, node.kind});
    };
    std::size_t i = 0;
    while (i < nodes.size()) {
        if (nodes[i].pieceCount > 0) {
            if (compared(nodes[i]))
                addRows(nodes[i], value(nodes[i]));
            ++i;
            continue;
        }
        // A block: nodes of one kind of storage whose values lie within kBlockBytes.
        const bool raw = nodes[i].raw;
        const std::uint64_t begin = nodes[i].offset;
        std::size_t last = i + 1;
        while (last < nodes.size() && nodes[last].pieceCount == 0 && nodes[last].raw == raw &&
               nodes[last].offset - begin < kBlockBytes)
            ++last;
        if (!any) { // only values put together can match
            i = last;
            continue;
        }
        const Scratch::Node& end = nodes[last - 1];
        const std::string_view block =
            raw ? fileBytes.substr(begin, end.offset + end.length - begin)
                : std::string_view(copies_.data() + begin, end.offset + end.length - begin);
        if (!matcher.mayMatchWithin(block, scratch.matcher)) {
            i = last;
            continue;
        }
        for (; i < last; ++i)
            if (compared(nodes[i]))
                addRows(nodes[i], value(nodes[i]));
    }
}
