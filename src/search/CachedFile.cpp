#include "search/CachedFile.h"

// Each value in a block is followed by a NUL, which no value holds, so a
// text seldom seems to match across two values; every match is confirmed on
// the node's own value.

void CachedFile::findRows(const TextMatcher& matcher, TextMatcher::Scratch& scratch, std::vector<int>& hits,
                          FoundRows& rows, bool valuesWanted) const {
    rows.clear();
    if (matcher.matchesNothing() || nodes_.empty())
        return;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const std::size_t first = blocks_[b];
        const std::size_t last = b + 1 < blocks_.size() ? blocks_[b + 1] : nodes_.size();
        const std::size_t begin = nodes_[first].valueOffset;
        const std::size_t end = last < nodes_.size() ? nodes_[last].valueOffset : values_.size();
        matcher.findTexts(std::string_view(values_.data() + begin, end - begin), scratch, hits);
        if (hits.empty())
            continue;
        for (std::size_t i = first; i < last; ++i) {
            const Node& node = nodes_[i];
            matcher.findTexts(value(node), scratch, hits);
            if (hits.empty())
                continue;
            const std::string_view v = value(node);
            const RowValue shown =
                valuesWanted ? RowValue::fromUtf8(QByteArray(v.data(), static_cast<qsizetype>(v.size())))
                             : RowValue();
            const QString& tag = tags_[node.tag];
            for (std::size_t k = 0; k < hits.size(); ++k)
                rows.push_back(FoundRow{tag, shown, node.line, node.column, node.kind});
        }
    }
}
