// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/RequiredLiteral.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
constexpr auto npos = std::string_view::npos;

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A continuation or ASCII byte counts as 1; for example 0xC3 gives 2 and 0xE2 gives 3.
std::size_t utf8Length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The position of the "]" that closes the class opening at open, or npos.
std::size_t classEnd(std::string_view p, std::size_t open) {
    std::size_t i = open + 1;
    if (i < p.size() && p[i] == '^')
        ++i;
    if (i < p.size() && p[i] == ']') // a "]" first is a member
        ++i;
    for (; i < p.size(); ++i) {
        // The escaped byte is stepped over, so "\]" does not close the class.
        if (p[i] == '\\') {
            ++i;
        } else if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            const std::size_t close = p.find(":]", i + 2);
            if (close == npos)
                return close;
            i = close + 1;
        } else if (p[i] == ']') {
            return i;
        }
    }
    return npos;
}

// Quoting, verbs and inline options change how the rest reads.
bool hasUnreadableSyntax(std::string_view p) {
    // Stops one byte short so p[i + 1] is always in range; a lone trailing byte cannot start any
    // of these. "(?" followed by anything other than a lookaround, non-capturing, atomic,
    // branch-reset or conditional opener (for example "(?i)" or "(?P<"), or "(?" at the very end,
    // counts as unreadable.
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == '\\') {
            if (p[i + 1] == 'Q' || p[i + 1] == 'E')
                return true;
            // Skipping the escaped byte keeps "\(" from being read as a group opener.
            ++i;
        } else if (p[i] == '(' &&
                   (p[i + 1] == '*' ||
                    (p[i + 1] == '?' && (i + 2 >= p.size() || !std::strchr("=!<:>|(", p[i + 2]))))) {
            return true;
        }
    }
    return false;
}

// Reads a pattern atom by atom, gathering runs of plain characters.
class LiteralReader {
public:
    LiteralReader(std::string_view p, bool ignoreCase) : p_(p), ignoreCase_(ignoreCase) {}

    // False when the pattern is more than this reading follows.
    bool read() {
        while (i_ < p_.size()) {
            // The run's length before the atom lets an optional quantifier cut exactly this atom's
            // bytes off.
            const std::size_t atomStart = run_.size();
            bool literal = false;
            if (!readAtom(literal))
                return false;
            if (i_ >= p_.size())
                break;
            readQuantifier(literal, atomStart);
        }
        // The last run competes for best too.
        endRun();
        return true;
    }
    std::string best() const { return best_; }

private:
    void endRun() {
        // Strictly longer wins, so among runs of equal length the first one is kept.
        if (run_.size() > best_.size())
            best_ = run_;
        run_.clear();
    }
    // A character of the pattern's own: part of the run, unless it is one
    // whose caseless matching full folding does not follow.
    bool takeCharacter(std::size_t at, unsigned char lead, std::size_t n) {
        // Ignoring case, a non-ASCII character ends the run and is not taken; it returns false so
        // a quantifier after it does not cut the run any further.
        if (ignoreCase_ && lead >= 0x80) {
            endRun();
            return false;
        }
        run_.append(p_.substr(at, n));
        return true;
    }

    bool readAtom(bool& literal) {
        const auto c = static_cast<unsigned char>(p_[i_]);
        // "|" outside groups, or a ")" with no opener, makes the whole reading fail. Groups are
        // skipped whole, so a "|" inside one never reaches here.
        if (c == '|' || c == ')')
            return false;
        if (c == '(')
            return skipGroup();
        if (c == '[') {
            i_ = classEnd(p_, i_);
            if (i_ == npos)
                return false;
            ++i_;
            endRun();
            return true;
        }
        if (c == '\\')
            return readEscape(literal);
        // A metacharacter ends the run. This includes a "{" that readBraces did not take as a
        // quantifier.
        if (std::string_view(".^$*+?{}").find(static_cast<char>(c)) != npos) {
            endRun();
            ++i_;
            return true;
        }
        const std::size_t n = utf8Length(c);
        literal = takeCharacter(i_, c, n);
        i_ += n;
        return true;
    }

    // Escapes and classes are stepped over so their brackets do not change the depth. The group as
    // a whole ends the run, since what it matches may be optional or alternative; an unclosed
    // group or class fails.
    bool skipGroup() {
        int depth = 0;
        for (; i_ < p_.size(); ++i_) {
            if (p_[i_] == '\\') {
                ++i_;
            } else if (p_[i_] == '[') {
                i_ = classEnd(p_, i_);
                if (i_ == npos)
                    return false;
            } else if (p_[i_] == '(') {
                ++depth;
            } else if (p_[i_] == ')' && --depth == 0) {
                break;
            }
        }
        if (i_ >= p_.size())
            return false;
        ++i_;
        endRun();
        return true;
    }

    bool readEscape(bool& literal) {
        // A trailing lone backslash fails the reading.
        if (i_ + 1 >= p_.size())
            return false;
        const auto d = static_cast<unsigned char>(p_[i_ + 1]);
        if (isAsciiAlnum(d)) { // a class, an assertion, a reference or a coded character
            endRun();
            i_ += 2;
            return skipEscapeArgument(d);
        }
        // An escaped punctuation or non-ASCII character stands for itself, so "\." adds "." to the
        // run.
        const std::size_t n = utf8Length(d);
        literal = takeCharacter(i_ + 1, d, n);
        i_ += 1 + n;
        return true;
    }

    void skipDigits() {
        while (i_ < p_.size() && isDigit(static_cast<unsigned char>(p_[i_])))
            ++i_;
    }

    // What follows "\d": "{...}", a name, a property or character, hex digits, a number.
    bool skipEscapeArgument(unsigned char d) {
        // Skips arguments in braces, such as "\x{263A}", "\p{L}" or "\g{1}".
        if (i_ < p_.size() && p_[i_] == '{') {
            i_ = p_.find('}', i_);
            if (i_ == npos)
                return false;
            ++i_;
        } else if ((d == 'k' || d == 'g') && i_ < p_.size() && (p_[i_] == '<' || p_[i_] == '\'')) {
            i_ = p_.find(p_[i_] == '<' ? '>' : '\'', i_ + 1);
            if (i_ == npos)
                return false;
            ++i_;
        } else if (d == 'c' || d == 'p' || d == 'P') {
            if (i_ < p_.size())
                i_ += utf8Length(static_cast<unsigned char>(p_[i_]));
        } else if (d == 'x') {
            // Takes up to two hex digits, so "\x41" ends after the "1".
            for (int n = 0; n < 2 && i_ < p_.size() && std::isxdigit(static_cast<unsigned char>(p_[i_])); ++n)
                ++i_;
        } else if (d == 'g') {
            if (i_ < p_.size() && (p_[i_] == '-' || p_[i_] == '+'))
                ++i_;
            skipDigits();
        } else if (isDigit(d)) {
            skipDigits();
        }
        return true;
    }

    // A quantifier after the atom: an optional character leaves the run, a
    // repeated one ends it.
    void readQuantifier(bool literal, std::size_t atomStart) {
        // "?", "*" and "{" start out as optional (readBraces may say otherwise for "{"); "+" is
        // never optional. If the byte here is none of these, nothing is done.
        std::size_t after = i_ + 1;
        bool optional = p_[i_] != '+';
        if (p_[i_] == '{') {
            if (!readBraces(after, optional))
                return;
        } else if (p_[i_] != '?' && p_[i_] != '*' && p_[i_] != '+') {
            return;
        }
        // Example: in "abc?d", "c" is cut, so best becomes "ab" and then "d" starts a new run. In
        // "ab+c", "b" stays and the run "ab" ends, because "b" must appear at least once.
        if (literal && optional)
            run_.resize(atomStart);
        endRun();
        i_ = after;
        // A second "?" (lazy) or "+" (possessive) belongs to the same quantifier.
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+')) // lazy or possessive
            ++i_;
    }

    // "{n}", "{n,}" or "{n,m}" at i_; anything else is plain text.
    bool readBraces(std::size_t& after, bool& optional) const {
        std::size_t j = i_ + 1;
        std::size_t least = 0;
        const std::size_t digits = j;
        while (j < p_.size() && isDigit(static_cast<unsigned char>(p_[j])))
            least = std::min<std::size_t>(least * 10 + static_cast<std::size_t>(p_[j++] - '0'), 1000000);
        if (j > digits && j < p_.size() && p_[j] == ',')
            for (++j; j < p_.size() && isDigit(static_cast<unsigned char>(p_[j]));)
                ++j;
        optional = least == 0;
        after = j + 1;
        // Example: "{0,3}" is optional, "{2}" is not, and "{,3}" or "{a}" has no leading digits
        // and is plain text.
        return j > digits && j < p_.size() && p_[j] == '}';
    }

    std::string_view p_;
    bool ignoreCase_;
    std::size_t i_ = 0;
    std::string best_;
    std::string run_;
};
} // namespace

std::string requiredLiteral(std::string_view pattern, bool ignoreCase) {
    // An empty result means the pattern has no usable literal and is tried on every value.
    if (hasUnreadableSyntax(pattern))
        return {};
    LiteralReader reader(pattern, ignoreCase);
    if (!reader.read())
        return {};
    return reader.best();
}
