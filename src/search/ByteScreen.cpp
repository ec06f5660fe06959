// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/ByteScreen.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace ByteScreen {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// UTF-8 (or ASCII) by its byte-order mark or its declaration; anything else
// the parser converts, so its values are not its bytes.
bool utf8(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0' || startsWith(bytes, "\xFE\xFF") ||
                              startsWith(bytes, "\xFF\xFE")))
        return false;
    if (!startsWith(bytes, "<?xml"))
        return true;
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return true;
    std::string_view rest = declaration.substr(at + 8);
    const std::size_t quote = rest.find_first_of("\"'");
    if (quote == std::string_view::npos)
        return false;
    rest.remove_prefix(quote + 1);
    std::string name(rest.substr(0, rest.find_first_of("\"'")));
    std::transform(name.begin(), name.end(), name.begin(), lowerAscii);
    return name == "utf-8" || name == "us-ascii";
}

// An entity of the document's own may put any text into a value.
bool declaresEntities(std::string_view bytes) {
    static constexpr std::string_view kDeclaration = "<!ENTITY";
    const std::boyer_moore_horspool_searcher searcher(kDeclaration.begin(), kDeclaration.end());
    return std::search(bytes.begin(), bytes.end(), searcher) != bytes.end();
}

bool holds(std::string_view bytes, char c) {
    return std::memchr(bytes.data(), c, bytes.size()) != nullptr;
}

} // namespace

std::uint32_t factsOf(std::string_view bytes) {
    std::uint32_t facts = kKnown;
    if (!utf8(bytes) || declaresEntities(bytes))
        return facts | kNotPlain;
    for (std::size_t at = bytes.find('&'); at != std::string_view::npos; at = bytes.find('&', at + 1)) {
        const std::string_view ref = bytes.substr(at + 1, 5);
        if (startsWith(ref, "amp;"))
            facts |= kAmp;
        else if (startsWith(ref, "lt;"))
            facts |= kLt;
        else if (startsWith(ref, "gt;"))
            facts |= kGt;
        else if (startsWith(ref, "quot;"))
            facts |= kQuot;
        else if (startsWith(ref, "apos;"))
            facts |= kApos;
        else
            return facts | kNotPlain; // a character reference, or an entity of its own
    }
    if (holds(bytes, '\r'))
        facts |= kCarriageReturn | kWhitespace;
    else if (holds(bytes, '\n') || holds(bytes, '\t'))
        facts |= kWhitespace;
    return facts;
}

Screen::Screen(const TextMatcher& matcher, bool attributes)
    : matcher_(matcher), attributes_(attributes), textBytes_(matcher.bytesInTexts()) {}

bool Screen::mayMatch(std::string_view bytes, std::uint32_t facts, TextMatcher::Scratch& scratch) const {
    if (!(facts & kKnown) || (facts & kNotPlain))
        return true;
    // Characters a value may hold where the bytes hold something else: a match
    // that holds one of them need not be in the bytes.
    const auto puts = [&](std::uint32_t fact, unsigned char c) { return (facts & fact) && textBytes_[c]; };
    if (puts(kAmp, '&') || puts(kLt, '<') || puts(kGt, '>') || puts(kQuot, '"') || puts(kApos, '\'') ||
        puts(kCarriageReturn, '\n') || (attributes_ && puts(kWhitespace, ' ')))
        return true;
    return matcher_.mayMatchWithin(bytes, scratch);
}

} // namespace ByteScreen
