// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unicode full case folding of UTF-8 text ("Straße" and "STRASSE" fold alike),
// with a fast path for ASCII. Bytes that are not valid UTF-8 are kept as they are.
namespace CaseFold {
// The positions of folded text that lie inside the folding of one character
// that folds to several ("ß" to "ss"): a match must not begin or end there.
// One bit per position, kept only as far as the last such character.
class InnerPositions {
public:
    void clear() { words_.clear(); }
    bool empty() const { return words_.empty(); }
    bool contains(std::size_t position) const {
        const std::size_t word = position / 64;
        return word < words_.size() && ((words_[word] >> (position % 64)) & 1) != 0;
    }
    // Marks the positions after begin and before end.
    void addInside(std::size_t begin, std::size_t end);

private:
    std::vector<std::uint64_t> words_;
};

// Appends the folding of text to out. When inner is given, the positions (in
// out) inside the foldings of characters that fold to several are added to it.
void appendFolded(std::string_view text, std::string& out, InnerPositions* inner = nullptr);
std::string folded(std::string_view text);
} // namespace CaseFold
