// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/SearchQuery.h"

#include <cstddef>
#include <memory>
#include <QStringList>
#include <string_view>
#include <vector>

class RegexEngine;
class TextMatcher;

// One place where a search text matched in a value.
struct MatchSpan {
    std::size_t byteStart = 0; // in the value's UTF-8
    std::size_t byteEnd = 0;
    std::size_t charStart = 0; // in characters (code points)
    std::size_t charEnd = 0;
    int text = 0; // the search text's position in the list
};

// Finds where the search texts lie in a value, by the rules the search uses
// to choose the rows (case, whole words, whole values, patterns), for the
// JSON's submatches and the colour of the text rows. The search itself only
// says which nodes match; this is asked only for the nodes it gives.
class MatchSpans {
public:
    MatchSpans(const QStringList& texts, bool ignoreCase, const MatchScope& scope);
    ~MatchSpans();
    MatchSpans(const MatchSpans&) = delete;
    MatchSpans& operator=(const MatchSpans&) = delete;

    // Every place of every text in value, ordered by where they begin (then
    // by text); the places of one text do not overlap.
    std::vector<MatchSpan> find(std::string_view value) const;

    // The places merged where they touch or overlap, for colouring.
    static std::vector<MatchSpan> merged(std::vector<MatchSpan> spans);

private:
    void findLiteral(std::string_view value, int text, std::vector<MatchSpan>& out) const;
    void findPattern(std::string_view value, int text, std::vector<MatchSpan>& out) const;
    bool standsAsWord(std::string_view value, std::size_t start, std::size_t end) const;

    QStringList texts_;
    // Which texts a value holds, found at once for all of them, so that only those are placed.
    std::unique_ptr<TextMatcher> matcher_;
    std::vector<int> firstOf_; // per text: the first text of the list equal to it
    struct Working;
    std::unique_ptr<Working> working_; // kept from value to value
    std::vector<std::string> needles_; // UTF-8, folded when ignoring case
    bool ignoreCase_;
    MatchScope scope_;
    std::vector<std::unique_ptr<RegexEngine>> patterns_;
    // The folded value and, per folded byte, the byte of the value whose character it comes from.
    mutable std::string folded_;
    mutable std::vector<std::uint32_t> foldedFrom_;
    mutable std::vector<bool> foldedCharStart_;
    void foldValue(std::string_view value) const;
};
