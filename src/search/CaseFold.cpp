// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CaseFold.h"

#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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
            const std::u32string folding = Unicode::fullFolding(cp);
            if (folding.size() == 1 && folding[0] == cp)
                continue;
            std::string utf8;
            for (const char32_t c : folding)
                appendUtf8(c, utf8);
            const bool several = folding.size() > 1;
            entries_[cp] = (static_cast<std::uint32_t>(pool_.size()) << 5) | (several ? kSeveral : 0) |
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
// The code point of the UTF-8 character at p (not ASCII) and its length;
// 0 when the bytes there are not one.
inline int decodeUtf8(const char* p, const char* end, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(*p);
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
    if (length == 0 || end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return length;
}

// The folding of the character cp (not ASCII), or "" when it folds to
// itself; wide holds the bytes of one outside the basic plane.
inline std::string_view foldingOf(std::uint32_t cp, const BmpFoldTable*& table, char (&wide)[4]) {
    std::string_view folded;
    if (cp < 0x10000) {
        if (!table)
            table = &bmpTable();
        table->lookup(cp, folded);
        return folded;
    }
    const auto f = static_cast<std::uint32_t>(Unicode::simpleFolding(cp));
    if (f != cp)
        folded = std::string_view(wide, encodeUtf8(f, wide));
    return folded;
}

// Writes folded at o in out, in place of a character of length bytes with
// remaining bytes of text after it; returns where writing goes on.
inline char* writeFolding(std::string& out, char* o, std::string_view folded, std::size_t length,
                          std::size_t remaining) {
    // The folded form may be longer than the original.
    if (folded.size() > length) {
        const std::size_t used = static_cast<std::size_t>(o - out.data());
        out.resize(used + folded.size() + remaining + 16);
        o = out.data() + used;
    }
    std::memcpy(o, folded.data(), folded.size());
    return o + folded.size();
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
        if (static_cast<unsigned char>(*p) < 0x80) {
            *o++ = lowerAscii(*p++);
            continue;
        }
        // One multi-byte character.
        std::uint32_t cp = 0;
        const auto length = static_cast<std::size_t>(decodeUtf8(p, end, cp));
        if (length == 0) {
            *o++ = *p++;
            continue;
        }
        char wide[4];
        const std::string_view folded = foldingOf(cp, table, wide);
        if (folded.empty()) {
            std::memcpy(o, p, length);
            o += length;
        } else {
            o = writeFolding(out, o, folded, length, static_cast<std::size_t>(end - p) - length);
            // Outside the basic plane every folding is one character.
            if (inner && cp < 0x10000 && table->foldsToSeveral(cp)) {
                const std::size_t at = static_cast<std::size_t>(o - out.data());
                inner->addInside(at - folded.size(), at);
            }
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
