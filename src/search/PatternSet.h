// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/RegexEngine.h"
#include "search/LiteralSearch.h"
#include "search/PatternTable.h"
#include "search/SearchQuery.h"

#include <atomic>
#include <bitset>
#include <memory>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// Regular expressions (PCRE2), each text its own pattern. A pattern runs only
// on values that hold the longest literal every match of it must contain
// (found for all patterns at once by a LiteralSearch); patterns without one
// run on every value. A text that is not a valid pattern matches nothing.
class PatternSet {
public:
    // Per-thread working memory.
    struct Scratch {
        RegexEngine::Scratch regex;
        LiteralSearch::Scratch literals;
        std::vector<int> literalHits;
        std::vector<std::size_t> resume; // streaming: per pattern, where in the value its search goes on
        std::size_t base = 0;            // streaming: where in the value carry begins
        std::size_t lastCut = 0;         // streaming: carry up to here has been searched
    };

    // scope's whole words and whole values go to the engine. False when
    // abandoned: the set is then empty.
    bool build(const QStringList& texts, bool ignoreCase, const MatchScope& scope,
               const std::atomic<bool>* abandon);
    const PatternTable& table() const { return table_; }

    // Marks the patterns that match value.
    void find(std::string_view value, MatchMarks& marks, Scratch& scratch) const;
    bool mayMatchWithin(std::string_view text, Scratch& scratch) const;
    std::bitset<256> bytes() const;

    // A value in pieces: carry holds the bytes not yet searched (with what
    // some pattern still needs of the ones before); unless final, more follows.
    void beginStream(MatchMarks& marks, Scratch& scratch) const;
    void feed(std::string& carry, bool final, MatchMarks& marks, Scratch& scratch) const;

private:
    void add(std::string_view bytes, int text, bool jit, QStringList& literals);
    void clear();

    PatternTable table_;
    std::vector<std::unique_ptr<RegexEngine>> engines_; // per pattern; none when it does not compile
    RegexEngine::Options options_;
    LiteralSearch literals_;          // per text: a literal some patterns need
    std::vector<int> literalPattern_; // per text of literals_: its pattern
    std::vector<int> unfiltered_;     // patterns tried on every value
};
