#include "search/CachedFile.h"

namespace {
// A UTF-8 byte-order mark is no character: positions count from after it.
std::size_t markLength(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}
} // namespace

CachedFile::CachedFile(Contents&& contents)
    : contentHash_(contents.contentHash), hashedBytes_(contents.hashedBytes),
      index_(std::move(contents.index.index)), nodeCount_(contents.nodeCount),
      rawNodes_(contents.index.rawNodes), splicedNodes_(contents.index.splicedNodes),
      copies_(std::move(contents.copies)), tags_(std::move(contents.tags)),
      attributeNameBytes_(std::move(contents.attributeNameBytes)), paths_(std::move(contents.paths)),
      elementNames_(std::move(contents.elementNames)) {
    std::size_t names = 0;
    for (const QString& tag : tags_)
        names += 48 + static_cast<std::size_t>(tag.size()) * 2;
    for (const std::string& name : elementNames_)
        names += 32 + name.capacity();
    bytes_ = sizeof(CachedFile) + index_.capacity() + copies_.capacity() + names +
             paths_.capacity() * sizeof(Path);
}

CachedFile::CachedFile(std::uint64_t contentHash, std::uint64_t hashedBytes, const XmlFailure& failure)
    : ok_(false), failure_(failure), contentHash_(contentHash), hashedBytes_(hashedBytes),
      bytes_(sizeof(CachedFile) + static_cast<std::size_t>(failure.reason.size()) * 2) {}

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
    NodeIndexCodec::decode(index_, nodeCount_, attributeNameBytes_, scratch.decoded);
    const std::vector<NodeIndexCodec::Node>& nodes = scratch.decoded.nodes;
    // Which paths lie within an element the filter names; a parent's path comes before its children's.
    const bool anywhere = filter.inside.empty();
    std::vector<std::uint8_t>& inside = scratch.insidePaths;
    if (!anywhere) {
        inside.assign(paths_.size(), 0);
        for (std::size_t k = 0; k < paths_.size(); ++k)
            inside[k] = (paths_[k].parent != kNoPath && inside[paths_[k].parent]) ||
                        filter.insideName(elementNames_[paths_[k].name]);
    }
    const auto compared = [&](const NodeIndexCodec::Node& node) {
        if (node.kind == NodeKind::Attribute && !filter.attributes)
            return false;
        return anywhere || (node.path != kNoPath && inside[node.path]);
    };
    const auto value = [&](const NodeIndexCodec::Node& node) -> std::string_view {
        if (node.pieceCount > 0) {
            scratch.spliced.clear();
            for (std::uint32_t k = 0; k < node.pieceCount; ++k) {
                const NodeIndexCodec::Piece& piece = scratch.decoded.pieces[node.firstPiece + k];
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
    const auto addRows = [&](const NodeIndexCodec::Node& node, std::string_view v) {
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
        const NodeIndexCodec::Node& end = nodes[last - 1];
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
