// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The longest run of plain characters that every match of a regular
// expression holds, or "" when it has none or is more than this reading
// follows (a "|" outside groups, inline options, verbs, quoting): such a
// pattern is tried on every value. Groups, classes, escapes and anchors end a
// run; a character that may be left out ("?", "*", "{0,") is dropped, one
// that may repeat ends the run after it. Ignoring case, only ASCII
// characters are taken: for them the engine's caseless rules and full case
// folding agree (the Kelvin sign and the long s fold to "k" and "s").
std::string requiredLiteral(std::string_view pattern, bool ignoreCase);
