// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/TextMatcher.h"

#include <bitset>
#include <cstdint>
#include <string_view>

// Tells from a well-formed file's bytes alone that none of its values can
// match, so that a repeat search need not parse it. That holds when every
// value is a stretch of the file's bytes as they are, but for a few
// characters that references and line ends put in, which the texts must not
// hold; the matcher then finds nothing anywhere in the bytes.
namespace ByteScreen {

// What the bytes say, taken once per version of a file.
enum Facts : std::uint32_t {
    kKnown = 1u << 0,
    // A value may hold text the bytes do not: an encoding other than UTF-8,
    // character references or entities of the document's own.
    kNotPlain = 1u << 1,
    // The predefined entities in use (or an "&" elsewhere, as in a comment).
    kAmp = 1u << 2,
    kLt = 1u << 3,
    kGt = 1u << 4,
    kQuot = 1u << 5,
    kApos = 1u << 6,
    // Line ends become LF; in an attribute value, tabs and line ends become spaces.
    kCarriageReturn = 1u << 7,
    kWhitespace = 1u << 8,
};

std::uint32_t factsOf(std::string_view bytes);

// Prepared once per search from the matcher.
class Screen {
public:
    // attributes: attribute values are searched too.
    Screen(const TextMatcher& matcher, bool attributes);

    // False only when no value of a well-formed file with these bytes and
    // facts (from factsOf) can match.
    bool mayMatch(std::string_view bytes, std::uint32_t facts, TextMatcher::Scratch& scratch) const;

private:
    const TextMatcher& matcher_;
    bool attributes_;
    std::bitset<256> textBytes_;
};

} // namespace ByteScreen
