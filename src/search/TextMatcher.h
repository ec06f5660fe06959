// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/LiteralSearch.h"
#include "search/PatternSet.h"
#include "search/ScopeChecks.h"
#include "search/SearchQuery.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// Finds which search texts occur in a value. Built once per run from the
// texts in list order; read-only afterwards, so one matcher serves every
// worker thread (each with its own Scratch).
//
// Exact mode compares UTF-8 bytes; ignore-case mode compares the Unicode full
// case foldings of both sides, and a match must begin and end on whole
// characters of the value ("ss" is in "Maß", "s" is not: "ß" folds to "ss").
// An empty text matches nothing. Many texts are searched in one pass
// (Aho-Corasick), so the cost hardly grows with their number: the automaton
// takes memory in proportion to the texts' total length, and a value costs
// time in proportion to its length and to the texts found in it.
//
// A scope narrows what counts (see MatchScope). Whole words: the texts are
// found as above, then each place is checked; the characters just before and
// after it, in the value itself, must not be word characters (letters, marks,
// decimal digits, connector punctuation). Whole values: a look-up of the
// value (folded when ignoring case). Regular expressions: PCRE2, each pattern
// run only on values that hold the longest literal every match must contain
// (found for all patterns at once as above); patterns without one run on
// every value.
//
// This class puts together the parts that do the work: LiteralSearch (the
// plain search, with folding), ScopeChecks (whole words, whole values) and
// PatternSet (regular expressions); it adds the streaming of long values.
class TextMatcher {
public:
    // When abandon becomes true while the matcher is being built, building
    // stops soon and the matcher matches nothing (see abandoned()).
    TextMatcher(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon = nullptr);
    // A text that is not a valid pattern matches nothing; callers check
    // patternError() first.
    TextMatcher(const QStringList& texts, bool ignoreCase, const MatchScope& scope,
                const std::atomic<bool>* abandon = nullptr);

    // Why a text is not a valid pattern, for the first one that is not.
    struct PatternError {
        QString pattern;
        QString reason;
        qsizetype position = 0; // in characters of the pattern, from 0; -1 at its end
        // the pattern "colou(r" does not compile: missing closing parenthesis (at the end)
        QString message() const;
    };
    static std::optional<PatternError> patternError(const QStringList& texts, bool ignoreCase,
                                                    const MatchScope& scope);
    ~TextMatcher();
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;

    // True when no text can ever match (no texts, or only empty ones).
    bool matchesNothing() const { return table().count() == 0; }
    bool ignoreCase() const { return ignoreCase_; }
    // Building was abandoned: the matcher is empty.
    bool abandoned() const { return abandoned_; }

    // Per-thread working memory.
    struct Scoped;
    struct Scratch : LiteralSearch::Scratch {
        Scratch();
        ~Scratch();
        Scratch(Scratch&&) noexcept;
        Scratch& operator=(Scratch&&) noexcept;
        std::string carry; // streaming: the bytes kept from the last block
        bool streaming = false;
        std::unique_ptr<Scoped> scoped; // only with a scope
        // Pattern matches the engine gave up on within its limits, so far.
        std::size_t unfinishedMatches() const;
    };

    // The failure reason of a file where a pattern match was given up.
    static QString unfinishedMatchReason();

    // The positions (from 0, list order) of the texts that occur in value.
    // A text given several times in the list appears once per time.
    void findTexts(std::string_view value, Scratch& scratch, std::vector<int>& texts) const;

    // The same for a value that arrives in pieces of any size (its bytes in
    // order); only a short tail of each piece is kept between calls. With a
    // scope: whole words also keep the character before that tail, and a
    // place at a block's end waits for the character after it; whole values
    // hold the value only while it is no longer than a text it could equal;
    // a pattern keeps what it still needs: from where a partial match
    // begins (PCRE2's partial matching) and the characters it may look back
    // at. That is little, unless a partial match keeps growing (`a.*z` on a
    // value with an early "a" and no "z"), which holds the value from there.
    void beginStream(Scratch& scratch) const;
    void feedStream(std::string_view piece, Scratch& scratch) const;
    void endStream(Scratch& scratch, std::vector<int>& texts) const;

    // Whether some value within text may match: true for every text that
    // holds a matching value, whatever else it holds. Lets a caller skip a
    // run of values joined together at once.
    bool mayMatchWithin(std::string_view text, Scratch& scratch) const;

    // The bytes that a match found by mayMatchWithin() may hold: of the texts
    // (folded when ignoring case), or of the literals the patterns need; all
    // bytes when some pattern needs none. Takes a pass over the texts.
    std::bitset<256> bytesInTexts() const;

private:
    const PatternTable& table() const { return scope_.regex ? patterns_.table() : literals_.table(); }
    std::size_t patternCount() const { return table().count(); }
    Scoped& scoped(Scratch& scratch) const;
    void findScoped(std::string_view value, Scratch& scratch, std::vector<int>& texts) const;
    void feedLiterals(std::string_view piece, Scratch& scratch) const;
    void feedWholeValue(std::string_view piece, Scratch& scratch) const;

    bool ignoreCase_;
    MatchScope scope_;
    bool abandoned_ = false;
    LiteralSearch literals_; // without regular expressions; whole values and whole words find candidates
    WholeValues wholeValues_;
    PatternSet patterns_; // with regular expressions
};
