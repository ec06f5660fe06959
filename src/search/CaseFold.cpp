// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CaseFold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <vector>

namespace {
// Writes cp as UTF-8 into out (room for 4 bytes); returns the number of bytes.
std::size_t encodeUtf8(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void appendUtf8(std::uint32_t cp, std::string& out) {
    char bytes[4];
    out.append(bytes, encodeUtf8(cp, bytes));
}

// The folding of every character of the basic plane, worked out once: an
// entry is 0 for a character that folds to itself, else the offset (from 1)
// and length of its folded UTF-8 bytes in the pool, and whether they are
// several characters.
class BmpFoldTable {
public:
    BmpFoldTable() {
        entries_.fill(0);
        pool_.push_back('\0');
        for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const UChar src = static_cast<UChar>(cp);
            UChar dst[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = u_strFoldCase(dst, 8, &src, 1, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || n <= 0 || (n == 1 && dst[0] == src))
                continue;
            std::string utf8;
            int characters = 0;
            for (int32_t i = 0; i < n; ++i, ++characters) {
                std::uint32_t c = dst[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (dst[i + 1] - 0xDC00);
                    ++i;
                }
                appendUtf8(c, utf8);
            }
            entries_[cp] = (static_cast<std::uint32_t>(pool_.size()) << 5) | (characters > 1 ? kSeveral : 0) |
                           static_cast<std::uint32_t>(utf8.size());
            pool_.append(utf8);
        }
    }
    // True (with the bytes) when the character changes under folding.
    bool lookup(std::uint32_t cp, std::string_view& folded) const {
        const std::uint32_t e = entries_[cp];
        if (e == 0)
            return false;
        folded = std::string_view(pool_.data() + (e >> 5), e & 0xF);
        return true;
    }
    bool foldsToSeveral(std::uint32_t cp) const { return (entries_[cp] & kSeveral) != 0; }

private:
    static constexpr std::uint32_t kSeveral = 0x10;
    std::array<std::uint32_t, 0x10000> entries_;
    std::string pool_;
};

const BmpFoldTable& bmpTable() {
    static const auto table = std::make_unique<BmpFoldTable>();
    return *table;
}

inline std::uint64_t lowerAsciiWord(std::uint64_t w) {
    // Adds 0x20 to the bytes 'A'..'Z' of a word known to hold ASCII only.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t aboveZ = w + ones * (0x7F - 'Z');
    const std::uint64_t fromA = w + ones * (0x80 - 'A');
    const std::uint64_t upper = (fromA ^ aboveZ) & (ones * 0x80);
    return w | (upper >> 2);
}

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
} // namespace

void CaseFold::appendFolded(std::string_view text, std::string& out, InnerPositions* inner) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* o = out.data() + start;
    const BmpFoldTable* table = nullptr;
    while (p < end) {
        // ASCII fast path, a word at a time.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            w = lowerAsciiWord(w);
            std::memcpy(o, &w, 8);
            p += 8;
            o += 8;
        }
        if (p == end)
            break;
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            *o++ = lowerAscii(*p++);
            continue;
        }
        // One multi-byte character.
        std::uint32_t cp = 0;
        int length = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            length = 4;
        }
        bool valid = length > 0 && end - p >= length;
        for (int i = 1; valid && i < length; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if ((c & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            *o++ = *p++;
            continue;
        }
        std::string_view folded;
        bool changed = false;
        char wide[4];
        if (cp < 0x10000) {
            if (!table)
                table = &bmpTable();
            changed = table->lookup(cp, folded);
        } else {
            const auto f =
                static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
            if (f != cp) {
                folded = std::string_view(wide, encodeUtf8(f, wide));
                changed = true;
            }
        }
        if (!changed) {
            std::memcpy(o, p, static_cast<std::size_t>(length));
            o += length;
        } else {
            // The folded form may be longer than the original.
            const std::size_t used = static_cast<std::size_t>(o - out.data());
            const std::size_t remaining =
                static_cast<std::size_t>(end - p) - static_cast<std::size_t>(length);
            if (folded.size() > static_cast<std::size_t>(length)) {
                out.resize(used + folded.size() + remaining + 16);
                o = out.data() + used;
            }
            // Outside the basic plane every folding is one character.
            if (inner && cp < 0x10000 && table->foldsToSeveral(cp)) {
                const std::size_t at = static_cast<std::size_t>(o - out.data());
                inner->addInside(at, at + folded.size());
            }
            std::memcpy(o, folded.data(), folded.size());
            o += folded.size();
        }
        p += length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string CaseFold::folded(std::string_view text) {
    std::string out;
    appendFolded(text, out);
    return out;
}

void CaseFold::InnerPositions::addInside(std::size_t begin, std::size_t end) {
    if (end <= begin + 1)
        return;
    const std::size_t words = (end - 1) / 64 + 1;
    if (words_.size() < words)
        words_.resize(std::max(words, 2 * words_.size()), 0);
    for (std::size_t p = begin + 1; p < end; ++p)
        words_[p / 64] |= std::uint64_t{1} << (p % 64);
}
