// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/PatternTable.h"

#include <algorithm>

// Every pattern after the first closes the previous one's text range here; finish closes the last.
// With patterns "ab" (texts 0, 2) and "c" (text 1), this gives bytes_ "abc", start_ {0, 2, 3},
// entries_ {0, 2, 1}, entryStart_ {0, 2, 3}.
void PatternTable::addPattern(std::string_view bytes) {
    if (count() > 0)
        entryStart_.push_back(static_cast<std::uint32_t>(entries_.size()));
    bytes_.append(bytes);
    start_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    longest_ = std::max(longest_, bytes.size());
}

void PatternTable::finish() {
    if (count() > 0)
        entryStart_.push_back(static_cast<std::uint32_t>(entries_.size()));
    bytes_.shrink_to_fit();
}

void PatternTable::clear() {
    bytes_.clear();
    start_.assign(1, 0);
    entryStart_.assign(1, 0);
    entries_.clear();
    longest_ = 0;
}

// Needs id below count() and finish already called, or entryStart_[id + 1] is out of range.
void PatternTable::appendTexts(std::size_t id, std::vector<int>& texts) const {
    texts.insert(texts.end(), entries_.begin() + entryStart_[id], entries_.begin() + entryStart_[id + 1]);
}

void PatternTable::collect(MatchMarks& marks, std::vector<int>& texts) const {
    texts.clear();
    for (int id : marks.foundList) {
        appendTexts(static_cast<std::size_t>(id), texts);
        marks.found[static_cast<std::size_t>(id)] = 0;
    }
    // One pattern's texts are already in list order; texts from several patterns can interleave
    // and need the sort.
    if (marks.foundList.size() > 1)
        std::sort(texts.begin(), texts.end());
    marks.foundList.clear();
}
