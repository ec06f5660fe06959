// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The few Unicode character properties the search and the exports need, from
// the system's Unicode library. Code points are signed: a negative one stands
// for bytes that are not UTF-8, or for no character at all.
namespace Unicode {
// The full case folding of one character ("ß" to "ss"); the character itself
// when it folds to itself.
std::u32string fullFolding(char32_t c);
// The simple case folding: always one character.
char32_t simpleFolding(char32_t c);

bool isWordCharacterOutsideAscii(std::int32_t c);
// Letters, marks, decimal digits and connector punctuation ("_"); nothing
// negative.
inline bool isWordCharacter(std::int32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return isWordCharacterOutsideAscii(c);
}

// The character of UTF-8 text that ends at pos (pos > 0), or that begins at
// pos (pos < text.size()); negative where the bytes are not UTF-8.
std::int32_t characterBefore(std::string_view text, std::size_t pos);
std::int32_t characterAt(std::string_view text, std::size_t pos);

// A mark drawn on the character before it, taking no room of its own.
bool isCombiningMark(char32_t c);
// Wide or full-width in East Asian text: two columns in a fixed-width font.
bool isWide(char32_t c);
} // namespace Unicode
