// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/LiteralSearch.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// Whole words: keeps of the patterns marked in text only those with a place
// that stands as a whole word. The characters just before and after the
// place, in the value itself, must not be word characters (letters, marks,
// decimal digits, connector punctuation). before is the character before
// text (-1 for none), and a place that ends at text's end counts only when
// text ends the value. Ignoring case, the places are looked for in
// scratch.folded, the folding of text that marking it made. Only the marks
// from foundList[from] on are checked.
void keepWholeWords(const PatternTable& table, bool ignoreCase, std::string_view text, std::int32_t before,
                    bool endsValue, LiteralSearch::Scratch& scratch, std::size_t from = 0);

// Whole values: a look-up of the value (folded when ignoring case).
class WholeValues {
public:
    // table must stay where it is while this is used.
    void build(const PatternTable& table, bool ignoreCase);
    void clear() { byBytes_.clear(); }
    // The pattern that value equals, or -1; folded is working memory.
    int find(std::string_view value, std::string& folded) const;
    // No value longer than this can equal a text.
    std::size_t limit() const;

private:
    bool ignoreCase_ = false;
    std::size_t longest_ = 0;
    std::unordered_map<std::string_view, int> byBytes_;
};
