// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/AhoCorasick.h"
#include "search/CaseFold.h"
#include "search/PatternTable.h"

#include <atomic>
#include <bitset>
#include <memory>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// Finds which of many texts occur in a value, byte for byte or, ignoring
// case, by the Unicode full case foldings of both sides; a match must then
// begin and end on whole characters of the value ("ss" is in "Maß", "s" is
// not). A few texts are each searched on their own; more go through one
// Aho-Corasick automaton, so that the cost hardly grows with their number.
class LiteralSearch {
public:
    // Per-thread working memory.
    struct Scratch : MatchMarks {
        std::string folded;
        CaseFold::InnerPositions inner; // of folded
    };

    // Equal texts (after folding) become one pattern. False when abandoned:
    // the search is then empty.
    bool build(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon);
    void clear();

    const PatternTable& table() const { return table_; }
    bool matchesNothing() const { return table_.count() == 0; }

    // Marks the patterns found in text; ignoring case, text is folded into
    // scratch.folded first and the marks hold for that folding.
    void mark(std::string_view text, Scratch& scratch) const;
    // The positions (from 0, list order) of the texts that occur in value.
    // Inline: a search runs it for every value.
    void find(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
        texts.clear();
        if (matchesNothing() || value.empty())
            return;
        if (!ignoreCase_ && table_.count() == 1) { // the common case, without the bookkeeping
            if (contains(value, 0))
                table_.appendTexts(0, texts);
            return;
        }
        mark(value, scratch);
        table_.collect(scratch, texts);
    }
    bool mayMatchWithin(std::string_view text, Scratch& scratch) const;
    // The bytes of the patterns (folded when ignoring case).
    std::bitset<256> bytes() const;

private:
    // One text searched on its own: memchr for its rarest byte, then a compare.
    struct Needle {
        std::size_t rareAt = 0;
        unsigned char rare = 0;
    };
    bool addSorted(const QStringList& texts, const std::atomic<bool>* abandon);
    void makeNeedles();
    // Marks the patterns found; with inner positions, only where a match
    // neither begins nor ends at one of them.
    void scan(std::string_view haystack, const CaseFold::InnerPositions* inner, Scratch& scratch) const;
    bool contains(std::string_view haystack, std::size_t id,
                  const CaseFold::InnerPositions* inner = nullptr) const;

    bool ignoreCase_ = false;
    PatternTable table_;
    std::vector<Needle> needles_;
    std::unique_ptr<AhoCorasick> automaton_;
};
