#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode full case folding of UTF-8 text ("Straße" and "STRASSE" fold alike),
// with a fast path for ASCII. Bytes that are not valid UTF-8 are kept as they are.
namespace CaseFold {
void appendFolded(std::string_view text, std::string& out);
std::string folded(std::string_view text);
} // namespace CaseFold
