// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Unicode.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

std::u32string Unicode::fullFolding(char32_t c) {
    // c as UTF-16: one unit, or two for a code point above 0xFFFF; a value above 0x10FFFF sets
    // error instead.
    UChar src[2] = {};
    std::int32_t length = 0;
    UBool error = false;
    U16_APPEND(src, length, 2, static_cast<UChar32>(c), error);
    // Eight units hold the longest full folding of one character. A result that does not fit
    // fails, and the character is then returned unchanged.
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = u_strFoldCase(dst, 8, src, length, U_FOLD_CASE_DEFAULT, &status);
    if (error || U_FAILURE(status) || n <= 0)
        return std::u32string(1, c);
    std::u32string out;
    for (std::int32_t i = 0; i < n;) {
        UChar32 folded = 0;
        U16_NEXT(dst, i, n, folded);
        out.push_back(static_cast<char32_t>(folded));
    }
    return out;
}

char32_t Unicode::simpleFolding(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool Unicode::isWordCharacterOutsideAscii(std::int32_t c) {
    // General category masks: every letter and mark category, decimal digits (Nd) and connector
    // punctuation (Pc).
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::int32_t Unicode::characterBefore(std::string_view text, std::size_t pos) {
    // A UTF-8 character takes at most four bytes, so a window of four bytes ending at pos is
    // enough. U8_PREV never steps before the start of that window, and it gives a negative value
    // for ill-formed bytes.
    const std::size_t from = pos > 4 ? pos - 4 : 0;
    auto i = static_cast<std::int32_t>(pos - from);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data() + from), 0, i, c);
    return c;
}

std::int32_t Unicode::characterAt(std::string_view text, std::size_t pos) {
    // Reads at most four bytes and never past the end of the text; pos must be below text.size().
    const auto available = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - pos));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + pos), i, available, c);
    return c;
}

bool Unicode::isCombiningMark(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool Unicode::isWide(char32_t c) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}
