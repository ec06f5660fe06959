#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode full case folding of UTF-8 text ("Straße" and "STRASSE" fold alike),
// with a fast path for ASCII. Bytes that are not valid UTF-8 are kept as they are.
namespace CaseFold {
// The folded bytes [begin, end) of `out` that came from one character that
// folds to several ("ß" to "ss"): a match must not begin or end inside.
struct Expansion {
    std::size_t begin;
    std::size_t end;
};

// Appends the folding of text to out. When expansions is given, the
// expansions of the appended part are appended to it, in order.
void appendFolded(std::string_view text, std::string& out, std::vector<Expansion>* expansions = nullptr);
std::string folded(std::string_view text);

// True when position lies strictly inside one of the expansions (sorted, apart).
bool insideExpansion(const std::vector<Expansion>& expansions, std::size_t position);
} // namespace CaseFold
