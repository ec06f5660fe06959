// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// A value that arrives in pieces is searched whenever this much has gathered.
constexpr std::size_t kStreamBlock = 256 * 1024;

// Moves a position back to the start of a UTF-8 character.
inline std::size_t characterStart(const std::string& s, std::size_t pos) {
    while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}
