// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/TextMatcher.h"

#include "platform/RegexEngine.h"
#include "search/CaseFold.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <QStringDecoder>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {
// Up to this many distinct texts each gets its own fast substring search;
// more go through one automaton.
constexpr std::size_t kDirectSearchLimit = 3;
// A streamed value is scanned whenever this much has gathered.
constexpr std::size_t kStreamBlock = 256 * 1024;
constexpr std::uint32_t kOutputFlag = 0x80000000u;
constexpr std::uint32_t kStateMask = 0x7FFFFFFFu;
// The states nearest the root, where a scan spends most of its steps, get a
// full row of transitions within this many bytes; the others keep only their
// own children and follow failure links. (100,000 words: at 16 MiB nearly
// every step of a scan of ordinary text is one look-up.)
constexpr std::size_t kDenseBytes = 16u << 20;
// How often a long build looks whether it has been abandoned.
constexpr std::size_t kAbandonCheckEvery = 1u << 12;

bool isAbandoned(const std::atomic<bool>* abandon) {
    return abandon && abandon->load(std::memory_order_relaxed);
}

// How common a byte is in text, roughly (higher is more common); the rarest
// byte of a text is the one looked for first.
int byteCommonness(unsigned char b) {
    static const char* const lowerByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
    if (b == ' ')
        return 255;
    if (b >= 'a' && b <= 'z')
        return 250 - 4 * static_cast<int>(std::strchr(lowerByFrequency, b) - lowerByFrequency);
    if (b == '\n' || b == '\t' || b == '.' || b == ',' || b == '-' || b == '\'')
        return 200;
    if (b >= 0x80 && b <= 0xBF) // UTF-8 continuation bytes
        return 190;
    if (b >= '0' && b <= '9')
        return 150;
    if (b >= 0xC2 && b <= 0xF4) // UTF-8 lead bytes
        return 140;
    if (b >= 'A' && b <= 'Z')
        return 100;
    return 60;
}

// Word characters, by their Unicode properties: letters, marks, decimal
// digits and connector punctuation ("_"). -1 (no character) is none.
bool isWordCharacter(std::int32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// The character that ends at pos (pos > 0); negative for bytes that are not UTF-8.
std::int32_t characterBefore(std::string_view s, std::size_t pos) {
    const std::size_t from = pos > 4 ? pos - 4 : 0;
    auto i = static_cast<std::int32_t>(pos - from);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data() + from), 0, i, c);
    return c;
}

// The character that begins at pos (pos < s.size()), and its length.
std::int32_t characterAt(std::string_view s, std::size_t pos, std::size_t* length = nullptr) {
    const auto available = static_cast<std::int32_t>(std::min<std::size_t>(4, s.size() - pos));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data() + pos), i, available, c);
    if (length)
        *length = static_cast<std::size_t>(i);
    return c;
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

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
        if (p[i] == '\\') {
            ++i;
        } else if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            const std::size_t close = p.find(":]", i + 2);
            if (close == std::string_view::npos)
                return close;
            i = close + 1;
        } else if (p[i] == ']') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The longest run of plain characters that every match of a regular
// expression holds, or "" when it has none or is more than this reading
// follows (a "|" outside groups, inline options, verbs, quoting): such a
// pattern is tried on every value. Groups, classes, escapes and anchors end a
// run; a character that may be left out ("?", "*", "{0,") is dropped, one
// that may repeat ends the run after it. Ignoring case, only ASCII
// characters are taken: for them the engine's caseless rules and full case
// folding agree (the Kelvin sign and the long s fold to "k" and "s").
std::string requiredLiteral(std::string_view p, bool ignoreCase) {
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == '\\') {
            if (p[i + 1] == 'Q' || p[i + 1] == 'E')
                return {};
            ++i;
        } else if (p[i] == '(' &&
                   (p[i + 1] == '*' ||
                    (p[i + 1] == '?' && (i + 2 >= p.size() || !std::strchr("=!<:>|(", p[i + 2]))))) {
            return {};
        }
    }
    std::string best;
    std::string run;
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    constexpr auto npos = std::string_view::npos;
    std::size_t i = 0;
    while (i < p.size()) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::size_t atomStart = run.size();
        bool literal = false;
        if (c == '|' || c == ')') {
            return {};
        } else if (c == '(') {
            int depth = 0;
            for (; i < p.size(); ++i) {
                if (p[i] == '\\') {
                    ++i;
                } else if (p[i] == '[') {
                    i = classEnd(p, i);
                    if (i == npos)
                        return {};
                } else if (p[i] == '(') {
                    ++depth;
                } else if (p[i] == ')' && --depth == 0) {
                    break;
                }
            }
            if (i >= p.size())
                return {};
            ++i;
            endRun();
        } else if (c == '[') {
            i = classEnd(p, i);
            if (i == npos)
                return {};
            ++i;
            endRun();
        } else if (c == '\\') {
            if (i + 1 >= p.size())
                return {};
            const auto d = static_cast<unsigned char>(p[i + 1]);
            if (isAsciiAlnum(d)) { // a class, an assertion, a reference or a coded character
                endRun();
                i += 2;
                const auto skipWhile = [&](auto&& keep) {
                    while (i < p.size() && keep(static_cast<unsigned char>(p[i])))
                        ++i;
                };
                if (i < p.size() && p[i] == '{') {
                    i = p.find('}', i);
                    if (i == npos)
                        return {};
                    ++i;
                } else if ((d == 'k' || d == 'g') && i < p.size() && (p[i] == '<' || p[i] == '\'')) {
                    i = p.find(p[i] == '<' ? '>' : '\'', i + 1);
                    if (i == npos)
                        return {};
                    ++i;
                } else if (d == 'c' || d == 'p' || d == 'P') {
                    if (i < p.size())
                        i += utf8Length(static_cast<unsigned char>(p[i]));
                } else if (d == 'x') {
                    for (int n = 0; n < 2 && i < p.size() && std::isxdigit(static_cast<unsigned char>(p[i]));
                         ++n)
                        ++i;
                } else if (d == 'g') {
                    if (i < p.size() && (p[i] == '-' || p[i] == '+'))
                        ++i;
                    skipWhile([](unsigned char b) { return b >= '0' && b <= '9'; });
                } else if (d >= '0' && d <= '9') {
                    skipWhile([](unsigned char b) { return b >= '0' && b <= '9'; });
                }
            } else {
                const std::size_t n = utf8Length(d);
                if (ignoreCase && d >= 0x80) {
                    endRun();
                } else {
                    run.append(p.substr(i + 1, n));
                    literal = true;
                }
                i += 1 + n;
            }
        } else if (c == '.' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?' || c == '{' ||
                   c == '}') {
            endRun();
            ++i;
        } else {
            const std::size_t n = utf8Length(c);
            if (ignoreCase && c >= 0x80) {
                endRun();
            } else {
                run.append(p.substr(i, n));
                literal = true;
            }
            i += n;
        }
        // A quantifier after the atom.
        if (i >= p.size())
            break;
        std::size_t after = i + 1;
        bool quantifier = true;
        bool optional = p[i] != '+';
        if (p[i] == '{') {
            std::size_t j = i + 1;
            std::size_t least = 0;
            const std::size_t digits = j;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9')
                least = std::min<std::size_t>(least * 10 + static_cast<std::size_t>(p[j++] - '0'), 1000000);
            if (j > digits && j < p.size() && p[j] == ',')
                for (++j; j < p.size() && p[j] >= '0' && p[j] <= '9';)
                    ++j;
            quantifier = j > digits && j < p.size() && p[j] == '}';
            optional = least == 0;
            after = j + 1;
        } else if (p[i] != '?' && p[i] != '*' && p[i] != '+') {
            quantifier = false;
        }
        if (!quantifier)
            continue;
        if (literal && optional)
            run.resize(atomStart);
        endRun();
        i = after;
        if (i < p.size() && (p[i] == '?' || p[i] == '+')) // lazy or possessive
            ++i;
    }
    endRun();
    return best;
}
} // namespace

struct TextMatcher::Scoped {
    std::int32_t before = -1; // whole words, streaming: the character before carry
    // Whole values, streaming: the value so far, while some text is as long.
    std::string held;
    bool tooLong = false;
    // Patterns.
    RegexEngine::Scratch regex;
    Scratch literals;
    std::vector<int> literalHits;
    std::vector<std::size_t> resume; // streaming: per pattern, where in the value its search goes on
    std::size_t base = 0;            // streaming: where in the value carry begins
    std::size_t lastCut = 0;         // streaming: carry up to here has been searched
};

struct TextMatcher::Patterns {
    std::vector<std::unique_ptr<RegexEngine>> engines; // per pattern; none when it does not compile
    std::unique_ptr<TextMatcher> literals;             // per text: a literal some patterns need
    std::vector<int> literalPattern;                   // per text of literals: its pattern
    std::vector<int> unfiltered;                       // patterns tried on every value
};

std::size_t TextMatcher::Scratch::unfinishedMatches() const {
    return scoped ? scoped->regex.unfinished : 0;
}

QString TextMatcher::unfinishedMatchReason() {
    return QStringLiteral("a regular expression could not be finished within the engine's limits");
}

TextMatcher::Scratch::Scratch() = default;
TextMatcher::Scratch::~Scratch() = default;
TextMatcher::Scratch::Scratch(Scratch&&) noexcept = default;
TextMatcher::Scratch& TextMatcher::Scratch::operator=(Scratch&&) noexcept = default;

// Aho-Corasick over byte classes (bytes that occur in no text share class 0
// when there are such bytes). States are numbered breadth first, so the
// children of a state are neighbours in byte order and every failure link
// points to a lower number. Memory grows with the number of states, that is
// with the texts' total length, not with their count times the alphabet.
// A scan holds a state as its code: for a state with a full row, the row's
// offset in dense; for the others, a number past the rows.
struct TextMatcher::Automaton {
    std::array<std::uint8_t, 256> byteClass{};
    std::uint32_t classes = 1;
    bool classZeroUnused = true; // class 0 is in no text: it always leads back to the root
    std::uint32_t denseStates = 1;
    std::uint32_t denseEnd = 0;       // denseStates * classes: the first code of a state without a row
    std::vector<std::uint32_t> dense; // denseStates rows of classes: the target's code | kOutputFlag
    // Per state + 1: its first child; kOutputFlag when a text ends here or
    // further down the failure chain.
    std::vector<std::uint32_t> childStart;
    std::vector<std::uint8_t> label;   // per state: the class of the byte that leads to it
    std::vector<std::uint32_t> fail;   // once built, the failure link's code
    std::vector<std::int32_t> pattern; // per state: the pattern that ends here, or -1
    std::vector<std::uint32_t>
        outLink; // per state: the nearest state down the failure chain with a pattern, or 0

    std::uint32_t codeOf(std::uint32_t s) const {
        return s < denseStates ? s * classes : denseEnd + (s - denseStates);
    }
    std::uint32_t stateOf(std::uint32_t code) const {
        return code < denseEnd ? code / classes : code - denseEnd + denseStates;
    }
    std::uint32_t childOf(std::uint32_t s, std::uint32_t c) const {
        const std::uint32_t to = childStart[s + 1] & kStateMask;
        for (std::uint32_t i = childStart[s] & kStateMask; i < to && label[i] <= c; ++i)
            if (label[i] == c)
                return i;
        return 0;
    }
    // The full transition from s on c (the root is never a child).
    std::uint32_t step(std::uint32_t s, std::uint32_t c) const {
        for (;;) {
            if (s < denseStates)
                return dense[s * classes + c] & kStateMask;
            if (const std::uint32_t child = childOf(s, c))
                return child;
            s = fail[s];
        }
    }

    // The patterns, distinct and in byte order. False when abandoned.
    bool build(const std::vector<std::string_view>& patterns, const std::atomic<bool>* abandon);
};

bool TextMatcher::Automaton::build(const std::vector<std::string_view>& patterns,
                                   const std::atomic<bool>* abandon) {
    // Classes in byte order, so that byte order is class order.
    std::array<bool, 256> used{};
    std::size_t totalBytes = 0;
    for (std::string_view p : patterns) {
        totalBytes += p.size();
        for (unsigned char b : p)
            used[b] = true;
    }
    const auto usedCount = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    classZeroUnused = usedCount < 256;
    classes = classZeroUnused ? 1 : 0;
    for (std::size_t b = 0; b < 256; ++b)
        if (used[b] || !classZeroUnused)
            byteClass[b] = static_cast<std::uint8_t>(classes++);

    // The trie, in the order the sorted patterns make it: each new branch
    // hangs after the previous pattern's path, so the last child of a node
    // is always on that path.
    std::vector<std::uint8_t> trieLabel{0};
    std::vector<std::uint32_t> firstChild{0};
    std::vector<std::uint32_t> nextSibling{0};
    std::vector<std::int32_t> triePattern{-1};
    trieLabel.reserve(totalBytes + 1);
    firstChild.reserve(totalBytes + 1);
    nextSibling.reserve(totalBytes + 1);
    triePattern.reserve(totalBytes + 1);
    std::vector<std::uint32_t> path(1, 0);
    std::string_view previous;
    for (std::size_t id = 0; id < patterns.size(); ++id) {
        if (id % kAbandonCheckEvery == 0 && isAbandoned(abandon))
            return false;
        const std::string_view p = patterns[id];
        std::size_t common = 0;
        while (common < previous.size() && common < p.size() && previous[common] == p[common])
            ++common;
        if (path.size() < p.size() + 1)
            path.resize(p.size() + 1);
        for (std::size_t d = common; d < p.size(); ++d) {
            const auto node = static_cast<std::uint32_t>(trieLabel.size());
            trieLabel.push_back(byteClass[static_cast<unsigned char>(p[d])]);
            firstChild.push_back(0);
            nextSibling.push_back(0);
            triePattern.push_back(-1);
            if (d == common && previous.size() > common)
                nextSibling[path[d + 1]] = node;
            else
                firstChild[path[d]] = node;
            path[d + 1] = node;
        }
        triePattern[path[p.size()]] = static_cast<std::int32_t>(id);
        previous = p;
    }

    // Breadth-first numbering.
    const std::size_t states = trieLabel.size();
    std::vector<std::uint32_t> order;
    order.reserve(states);
    order.push_back(0);
    childStart.resize(states + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k % kAbandonCheckEvery == 0 && isAbandoned(abandon))
            return false;
        childStart[k] = static_cast<std::uint32_t>(order.size());
        for (std::uint32_t u = firstChild[order[k]]; u != 0; u = nextSibling[u])
            order.push_back(u);
    }
    childStart[states] = static_cast<std::uint32_t>(states);
    std::vector<std::uint32_t>().swap(firstChild);
    std::vector<std::uint32_t>().swap(nextSibling);
    label.resize(states);
    pattern.resize(states);
    for (std::size_t k = 0; k < states; ++k) {
        label[k] = trieLabel[order[k]];
        pattern[k] = triePattern[order[k]];
    }
    std::vector<std::uint8_t>().swap(trieLabel);
    std::vector<std::int32_t>().swap(triePattern);
    std::vector<std::uint32_t>().swap(order);
    if (isAbandoned(abandon))
        return false;

    // Failure and output links, breadth first; full rows for the first states.
    denseStates = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kDenseBytes / (classes * sizeof(std::uint32_t)), 1, states));
    dense.assign(static_cast<std::size_t>(denseStates) * classes, 0);
    fail.assign(states, 0);
    outLink.assign(states, 0);
    for (std::uint32_t s = 0; s < states; ++s) {
        if (s % kAbandonCheckEvery == 0 && isAbandoned(abandon))
            return false;
        const std::uint32_t from = childStart[s];
        const std::uint32_t to = childStart[s + 1];
        if (s < denseStates) {
            std::uint32_t* row = dense.data() + static_cast<std::size_t>(s) * classes;
            if (s != 0)
                std::copy_n(dense.data() + static_cast<std::size_t>(fail[s]) * classes, classes, row);
            for (std::uint32_t v = from; v < to; ++v)
                row[label[v]] = v;
        }
        for (std::uint32_t v = from; v < to; ++v) {
            const std::uint32_t f = s == 0 ? 0 : step(fail[s], label[v]);
            fail[v] = f;
            outLink[v] = pattern[f] >= 0 ? f : outLink[f];
        }
    }
    for (std::uint32_t s = 0; s < states; ++s)
        if (pattern[s] >= 0 || outLink[s] != 0)
            childStart[s] |= kOutputFlag;
    denseEnd = denseStates * classes;
    for (std::uint32_t& target : dense)
        target = codeOf(target) | (childStart[target] & kOutputFlag);
    for (std::uint32_t& f : fail)
        f = codeOf(f);
    return true;
}

TextMatcher::TextMatcher(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon)
    : TextMatcher(texts, ignoreCase, MatchScope(), abandon) {}

TextMatcher::TextMatcher(const QStringList& texts, bool ignoreCase, const MatchScope& scope,
                         const std::atomic<bool>* abandon)
    : ignoreCase_(ignoreCase), scope_(scope) {
    entryPattern_.assign(static_cast<std::size_t>(texts.size()), -1);
    if (scope_.regex) {
        buildPatterns(texts, abandon);
        return;
    }
    // Whole values and whole words keep the plain search for mayMatchWithin()
    // and to find the candidates.
    std::vector<std::string_view> patterns;
    {
        // Every text's bytes (folded when ignoring case) one after the
        // other, then sorted, so that equal texts become one pattern.
        std::string all;
        std::vector<std::size_t> start;
        start.reserve(static_cast<std::size_t>(texts.size()) + 1);
        std::vector<int> nonEmpty;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i % static_cast<qsizetype>(kAbandonCheckEvery) == 0 && isAbandoned(abandon)) {
                abandoned_ = true;
                return;
            }
            start.push_back(all.size());
            const QString& text = texts.at(i);
            if (text.isEmpty())
                continue;
            const QByteArray utf8 = text.toUtf8();
            const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            if (ignoreCase)
                CaseFold::appendFolded(bytes, all);
            else
                all.append(bytes);
            nonEmpty.push_back(static_cast<int>(i));
        }
        start.push_back(all.size());
        const auto bytesOf = [&](int i) {
            const auto at = static_cast<std::size_t>(i);
            return std::string_view(all).substr(start[at], start[at + 1] - start[at]);
        };
        // Sorted in blocks, then merged, so that an abandoned build stops soon.
        const auto byBytes = [&](int a, int b) { return bytesOf(a) < bytesOf(b); };
        const std::size_t count = nonEmpty.size();
        constexpr std::size_t kSortBlock = 1u << 15;
        for (std::size_t width = 0; width < count; width = width == 0 ? kSortBlock : 2 * width) {
            for (std::size_t from = 0; from < count; from += width == 0 ? kSortBlock : 2 * width) {
                if (isAbandoned(abandon)) {
                    clear();
                    abandoned_ = true;
                    return;
                }
                const auto first = nonEmpty.begin() + static_cast<std::ptrdiff_t>(from);
                if (width == 0) {
                    std::stable_sort(first,
                                     nonEmpty.begin() +
                                         static_cast<std::ptrdiff_t>(std::min(count, from + kSortBlock)),
                                     byBytes);
                } else if (from + width < count) {
                    std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(width),
                                       nonEmpty.begin() +
                                           static_cast<std::ptrdiff_t>(std::min(count, from + 2 * width)),
                                       byBytes);
                }
            }
        }
        patternBytes_.reserve(all.size());
        for (std::size_t k = 0; k < nonEmpty.size(); ++k) {
            const std::string_view bytes = bytesOf(nonEmpty[k]);
            if (k == 0 || bytes != bytesOf(nonEmpty[k - 1])) {
                if (k > 0)
                    patternEntryStart_.push_back(static_cast<std::uint32_t>(patternEntries_.size()));
                patternBytes_.append(bytes);
                patternStart_.push_back(static_cast<std::uint32_t>(patternBytes_.size()));
                longest_ = std::max(longest_, bytes.size());
            }
            entryPattern_[static_cast<std::size_t>(nonEmpty[k])] = static_cast<int>(patternCount() - 1);
            patternEntries_.push_back(nonEmpty[k]);
        }
        if (!nonEmpty.empty())
            patternEntryStart_.push_back(static_cast<std::uint32_t>(patternEntries_.size()));
        patternBytes_.shrink_to_fit();
    }
    if (scope_.wholeValue) {
        wholeValues_.reserve(patternCount());
        for (std::size_t id = 0; id < patternCount(); ++id)
            wholeValues_.emplace(pattern(id), static_cast<int>(id));
    }
    if (patternCount() <= kDirectSearchLimit) {
        for (std::size_t id = 0; id < patternCount(); ++id) {
            const std::string_view p = pattern(id);
            Needle n;
            for (std::size_t i = 0; i < p.size(); ++i) {
                const auto b = static_cast<unsigned char>(p[i]);
                if (i == 0 || byteCommonness(b) < byteCommonness(n.rare)) {
                    n.rare = b;
                    n.rareAt = i;
                }
            }
            needles_.push_back(n);
        }
        return;
    }
    patterns.reserve(patternCount());
    for (std::size_t id = 0; id < patternCount(); ++id)
        patterns.push_back(pattern(id));
    automaton_ = std::make_unique<Automaton>();
    if (!automaton_->build(patterns, abandon)) {
        clear();
        abandoned_ = true;
    }
}

void TextMatcher::clear() {
    automaton_.reset();
    patterns_.reset();
    wholeValues_.clear();
    needles_.clear();
    patternBytes_.clear();
    patternStart_.assign(1, 0);
    patternEntryStart_.assign(1, 0);
    patternEntries_.clear();
    std::fill(entryPattern_.begin(), entryPattern_.end(), -1);
    longest_ = 0;
}

namespace {
// A match of folded bytes [begin, end) that neither begins nor ends inside
// the folding of one character of the value.
bool onWholeCharacters(const CaseFold::InnerPositions& inner, std::size_t begin, std::size_t end) {
    return !inner.contains(begin) && !inner.contains(end);
}
} // namespace

bool TextMatcher::contains(std::string_view haystack, std::size_t id,
                           const CaseFold::InnerPositions* inner) const {
    const std::string_view p = pattern(id);
    const Needle& n = needles_[id];
    if (p.size() > haystack.size())
        return false;
    const char* const begin = haystack.data();
    const char* at = begin + n.rareAt;
    const char* const last = begin + (haystack.size() - p.size()) + n.rareAt; // the rare byte's last place
    while (at <= last) {
        const void* hit = std::memchr(at, n.rare, static_cast<std::size_t>(last - at) + 1);
        if (!hit)
            return false;
        const char* h = static_cast<const char*>(hit);
        if (std::memcmp(h - n.rareAt, p.data(), p.size()) == 0) {
            const auto from = static_cast<std::size_t>(h - n.rareAt - begin);
            if (!inner || onWholeCharacters(*inner, from, from + p.size()))
                return true;
        }
        at = h + 1;
    }
    return false;
}

TextMatcher::~TextMatcher() = default;

void TextMatcher::scan(std::string_view haystack, const CaseFold::InnerPositions* inner,
                       Scratch& scratch) const {
    const std::size_t total = patternCount();
    if (scratch.found.size() != total)
        scratch.found.assign(total, 0);
    if (scratch.foundList.size() == total)
        return;
    if (!automaton_) {
        for (std::size_t id = 0; id < total; ++id) {
            if (scratch.found[id])
                continue;
            if (contains(haystack, id, inner)) {
                scratch.found[id] = 1;
                scratch.foundList.push_back(static_cast<int>(id));
            }
        }
        return;
    }
    const Automaton& a = *automaton_;
    const std::uint8_t* const cls = a.byteClass.data();
    const std::uint32_t* const dense = a.dense.data();
    const std::uint32_t* const childStart = a.childStart.data();
    const std::uint8_t* const label = a.label.data();
    const std::uint32_t* const fail = a.fail.data();
    const std::uint32_t denseEnd = a.denseEnd;
    const std::uint32_t sparseBase = a.denseEnd - a.denseStates; // code - sparseBase = state
    const bool classZeroUnused = a.classZeroUnused;
    // One byte's step: the next code, with kOutputFlag when a text ends there.
    const auto advance = [&](std::uint32_t code, std::uint32_t c) {
        for (;;) {
            if (code < denseEnd)
                return dense[code + c];
            if (c == 0 && classZeroUnused)
                return std::uint32_t{0};
            // A deeper state: its own children, else its failure link.
            const std::uint32_t s = code - sparseBase;
            const std::uint32_t to = childStart[s + 1] & kStateMask;
            std::uint32_t i = childStart[s] & kStateMask;
            while (i < to && label[i] < c)
                ++i;
            if (i < to && label[i] == c)
                return (i + sparseBase) | (childStart[i] & kOutputFlag);
            code = fail[s];
        }
    };
    const auto* const begin = reinterpret_cast<const unsigned char*>(haystack.data());
    // Marks the texts that end at the state of code, before at; true once all are found.
    const auto report = [&](std::uint32_t code, const unsigned char* at) {
        const auto to = static_cast<std::size_t>(at - begin);
        for (std::uint32_t u = a.stateOf(code); u != 0; u = a.outLink[u]) {
            const std::int32_t id = a.pattern[u];
            if (id < 0)
                continue;
            const auto pid = static_cast<std::size_t>(id);
            if (scratch.found[pid])
                continue;
            if (inner && !onWholeCharacters(*inner, to - (patternStart_[pid + 1] - patternStart_[pid]), to))
                continue;
            scratch.found[pid] = 1;
            scratch.foundList.push_back(id);
        }
        return scratch.foundList.size() == total;
    };
    // Scans [p, end) from code; false once all texts are found.
    const auto run = [&](std::uint32_t code, const unsigned char* p, const unsigned char* end) {
        while (p < end) {
            const std::uint32_t next = advance(code, cls[*p++]);
            code = next & kStateMask;
            if ((next & kOutputFlag) && report(code, p))
                return false;
        }
        return true;
    };

    // Each step waits for the one before; a long value is cut into lanes
    // that are stepped side by side, so that their waits overlap. A lane
    // starts the longest text less one byte before its share, so that every
    // text ending in its share is seen whole.
    const std::size_t n = haystack.size();
    const std::size_t overlap = longest_ - 1;
    constexpr std::size_t kLaneShare = 64;
    const std::size_t lanes = n >= 4 * (kLaneShare + overlap) ? 4 : n >= 2 * (kLaneShare + overlap) ? 2 : 1;
    if (lanes == 1) {
        run(0, begin, begin + n);
        return;
    }
    std::array<const unsigned char*, 4> at{};
    std::array<const unsigned char*, 4> stop{};
    std::array<std::uint32_t, 4> code{};
    std::size_t together = n;
    for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t share = k * n / lanes;
        at[k] = begin + (k == 0 ? 0 : share - overlap);
        stop[k] = begin + (k + 1) * n / lanes;
        together = std::min(together, static_cast<std::size_t>(stop[k] - at[k]));
    }
    for (std::size_t i = 0; i < together; ++i) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const std::uint32_t next = advance(code[k], cls[*at[k]++]);
            code[k] = next & kStateMask;
            if ((next & kOutputFlag) && report(code[k], at[k]))
                return;
        }
    }
    for (std::size_t k = 0; k < lanes; ++k)
        if (!run(code[k], at[k], stop[k]))
            return;
}

void TextMatcher::scanRaw(std::string_view text, Scratch& scratch) const {
    if (!ignoreCase_) {
        scan(text, nullptr, scratch);
        return;
    }
    scratch.folded.clear();
    scratch.inner.clear();
    CaseFold::appendFolded(text, scratch.folded, &scratch.inner);
    // Only a value with characters that fold to several needs the test at each match.
    scan(scratch.folded, scratch.inner.empty() ? nullptr : &scratch.inner, scratch);
}

void TextMatcher::appendEntries(std::size_t id, std::vector<int>& texts) const {
    texts.insert(texts.end(), patternEntries_.begin() + patternEntryStart_[id],
                 patternEntries_.begin() + patternEntryStart_[id + 1]);
}

void TextMatcher::collect(Scratch& scratch, std::vector<int>& texts) const {
    // Only what was found is touched, whatever the number of texts.
    texts.clear();
    for (int id : scratch.foundList) {
        appendEntries(static_cast<std::size_t>(id), texts);
        scratch.found[static_cast<std::size_t>(id)] = 0;
    }
    if (scratch.foundList.size() > 1)
        std::sort(texts.begin(), texts.end());
    scratch.foundList.clear();
}

void TextMatcher::findTexts(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    if (matchesNothing())
        return;
    if (scope_.any()) {
        findScoped(value, scratch, texts);
        return;
    }
    if (value.size() == 0)
        return;
    if (!ignoreCase_ && patternCount() == 1) { // the common case, without the bookkeeping
        if (contains(value, 0))
            appendEntries(0, texts);
        return;
    }
    scanRaw(value, scratch);
    collect(scratch, texts);
}

namespace {
// Moves a position back to the start of a UTF-8 character.
std::size_t characterStart(const std::string& s, std::size_t pos) {
    while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}
} // namespace

void TextMatcher::beginStream(Scratch& scratch) const {
    scratch.carry.clear();
    scratch.streaming = true;
    if (!scope_.any())
        return;
    Scoped& s = scoped(scratch);
    s.before = -1;
    s.held.clear();
    s.tooLong = false;
    s.base = 0;
    s.lastCut = 0;
    s.resume.assign(patternCount(), 0);
    if (scratch.found.size() != patternCount())
        scratch.found.assign(patternCount(), 0);
}

void TextMatcher::feedStream(std::string_view piece, Scratch& scratch) const {
    if (matchesNothing())
        return;
    if (scope_.regex) {
        feedPatterns(piece, false, scratch);
        return;
    }
    if (scope_.wholeValue) {
        // Only a value as long as some text can equal it: nothing more is held.
        Scoped& s = scoped(scratch);
        if (s.tooLong)
            return;
        if (s.held.size() + piece.size() > wholeValueLimit()) {
            s.tooLong = true;
            s.held.clear();
            s.held.shrink_to_fit();
        } else {
            s.held.append(piece);
        }
        return;
    }
    scratch.carry.append(piece);
    if (scratch.carry.size() < kStreamBlock)
        return;
    // Scan all whole characters; keep enough of the end that a text running
    // across into the next piece is still seen whole (a folded byte may come
    // from up to four bytes of the value).
    const std::size_t scanEnd = characterStart(scratch.carry, scratch.carry.size() - 1);
    const std::size_t known = scratch.foundList.size();
    scanRaw(std::string_view(scratch.carry.data(), scanEnd), scratch);
    // Whole words: a place that ends at scanEnd waits for the character
    // after it, and is seen again in the kept end.
    if (scope_.wholeWords && scratch.foundList.size() > known)
        keepWholeWords(std::string_view(scratch.carry.data(), scanEnd), scoped(scratch).before, false,
                       scratch, known);
    const std::size_t keep = 4 * longest_ + 4;
    const std::size_t keepFrom = scanEnd > keep ? characterStart(scratch.carry, scanEnd - keep) : 0;
    if (scope_.wholeWords && keepFrom > 0)
        scoped(scratch).before = characterBefore(scratch.carry, keepFrom);
    scratch.carry.erase(0, keepFrom);
}

void TextMatcher::endStream(Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    int whole = -1;
    if (!matchesNothing()) {
        if (scope_.regex) {
            feedPatterns({}, true, scratch);
        } else if (scope_.wholeValue) {
            Scoped& s = scoped(scratch);
            if (!s.tooLong)
                whole = findWholeValue(s.held, scratch);
            s.held.clear();
            s.held.shrink_to_fit();
        } else if (!scratch.carry.empty()) {
            const std::size_t known = scratch.foundList.size();
            scanRaw(scratch.carry, scratch);
            if (scope_.wholeWords && scratch.foundList.size() > known)
                keepWholeWords(scratch.carry, scoped(scratch).before, true, scratch, known);
        }
    }
    scratch.carry.clear();
    scratch.carry.shrink_to_fit();
    scratch.streaming = false;
    collect(scratch, texts);
    if (whole >= 0)
        appendEntries(static_cast<std::size_t>(whole), texts);
}

// Scopes -----------------------------------------------------------------------

TextMatcher::Scoped& TextMatcher::scoped(Scratch& scratch) const {
    if (!scratch.scoped)
        scratch.scoped = std::make_unique<Scoped>();
    return *scratch.scoped;
}

void TextMatcher::findScoped(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
    if (scope_.regex) { // a pattern may match an empty value
        findPatterns(value, scratch);
        collect(scratch, texts);
        return;
    }
    if (value.empty())
        return;
    if (scope_.wholeValue) {
        const int id = findWholeValue(value, scratch);
        if (id >= 0)
            appendEntries(static_cast<std::size_t>(id), texts);
        return;
    }
    scanRaw(value, scratch);
    if (!scratch.foundList.empty())
        keepWholeWords(value, -1, true, scratch);
    collect(scratch, texts);
}

std::size_t TextMatcher::wholeValueLimit() const {
    // A character's folding is at least a third of its bytes (the Kelvin sign folds to "k").
    return ignoreCase_ ? 4 * longest_ : longest_;
}

int TextMatcher::findWholeValue(std::string_view value, Scratch& scratch) const {
    if (value.size() > wholeValueLimit())
        return -1;
    if (ignoreCase_) {
        scratch.folded.clear();
        CaseFold::appendFolded(value, scratch.folded);
        value = scratch.folded;
    }
    const auto it = wholeValues_.find(value);
    return it == wholeValues_.end() ? -1 : it->second;
}

void TextMatcher::keepWholeWords(std::string_view text, std::int32_t before, bool endsValue, Scratch& scratch,
                                 std::size_t from) const {
    // Ignoring case, the places are found in the folding that the scan
    // made of text. Folding keeps a character a word character or not (a
    // letter folds to letters and marks, a mark to a mark or a letter, a
    // digit to itself), so the characters around a place there tell the
    // same as the value's own.
    const std::string_view haystack = ignoreCase_ ? std::string_view(scratch.folded) : text;
    const CaseFold::InnerPositions* inner = ignoreCase_ && !scratch.inner.empty() ? &scratch.inner : nullptr;
    std::size_t kept = from;
    for (std::size_t k = from; k < scratch.foundList.size(); ++k) {
        const int id = scratch.foundList[k];
        const std::string_view p = pattern(static_cast<std::size_t>(id));
        bool whole = false;
        for (std::size_t at = haystack.find(p); !whole && at != std::string_view::npos;
             at = haystack.find(p, at + 1)) {
            const std::size_t end = at + p.size();
            if (inner && (inner->contains(at) || inner->contains(end)))
                continue;
            if (end == haystack.size() ? !endsValue : isWordCharacter(characterAt(haystack, end)))
                continue;
            whole = !isWordCharacter(at == 0 ? before : characterBefore(haystack, at));
        }
        if (whole)
            scratch.foundList[kept++] = id;
        else
            scratch.found[static_cast<std::size_t>(id)] = 0;
    }
    scratch.foundList.resize(kept);
}

void TextMatcher::buildPatterns(const QStringList& texts, const std::atomic<bool>* abandon) {
    patterns_ = std::make_unique<Patterns>();
    Patterns& p = *patterns_;
    RegexEngine::Options options{ignoreCase_, scope_.wholeWords, scope_.wholeValue};
    // Machine code for the first many patterns only: a long list of patterns
    // would otherwise take some 2 KiB each.
    constexpr qsizetype kJitPatterns = 10000;
    QStringList literals;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i % 64 == 0 && isAbandoned(abandon)) {
            clear();
            abandoned_ = true;
            return;
        }
        if (texts.at(i).isEmpty())
            continue;
        const QByteArray utf8 = texts.at(i).toUtf8();
        const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        // Each text is its own pattern: texts that fold alike ("\d", "\D") are not alike here.
        const auto id = static_cast<int>(patternCount());
        patternBytes_.append(bytes);
        patternStart_.push_back(static_cast<std::uint32_t>(patternBytes_.size()));
        entryPattern_[static_cast<std::size_t>(i)] = id;
        patternEntries_.push_back(static_cast<int>(i));
        patternEntryStart_.push_back(static_cast<std::uint32_t>(patternEntries_.size()));
        longest_ = std::max(longest_, bytes.size());
        options.jit = id < kJitPatterns;
        p.engines.push_back(RegexEngine::compile(bytes, options, nullptr));
        if (!p.engines.back())
            continue;
        const std::string literal = requiredLiteral(bytes, ignoreCase_);
        if (literal.empty()) {
            p.unfiltered.push_back(id);
        } else {
            // Decoded keeping a leading U+FEFF, which QString::fromUtf8 would drop.
            QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            literals.append(decode(QByteArrayView(literal.data(), static_cast<qsizetype>(literal.size()))));
            p.literalPattern.push_back(id);
        }
    }
    if (literals.isEmpty())
        return;
    p.literals = std::make_unique<TextMatcher>(literals, ignoreCase_, abandon);
    if (p.literals->abandoned()) {
        clear();
        abandoned_ = true;
    }
}

void TextMatcher::findPatterns(std::string_view value, Scratch& scratch) const {
    const Patterns& p = *patterns_;
    Scoped& s = scoped(scratch);
    if (scratch.found.size() != patternCount())
        scratch.found.assign(patternCount(), 0);
    const auto attempt = [&](int id) {
        const auto at = static_cast<std::size_t>(id);
        if (!scratch.found[at] && p.engines[at]->matches(value, s.regex)) {
            scratch.found[at] = 1;
            scratch.foundList.push_back(id);
        }
    };
    for (int id : p.unfiltered)
        attempt(id);
    if (p.literals && !value.empty()) {
        p.literals->findTexts(value, s.literals, s.literalHits);
        for (int k : s.literalHits)
            attempt(p.literalPattern[static_cast<std::size_t>(k)]);
    }
}

void TextMatcher::feedPatterns(std::string_view piece, bool final, Scratch& scratch) const {
    // Every pattern searches the value block by block from where it stopped.
    // A match that might run on past a block's end (a partial match) is
    // searched again from its start once more has come, with the characters
    // before it that the pattern may look back at. So carry holds what some
    // pattern still needs: little, unless a partial match keeps growing.
    Scoped& s = scoped(scratch);
    std::string& carry = scratch.carry;
    carry.append(piece);
    // While a partial match holds much, wait for as much again before
    // searching it anew, so that a growing one costs linear time.
    if (!final && carry.size() - s.lastCut < std::max(kStreamBlock, s.lastCut))
        return;
    const std::size_t cut = final ? carry.size() : characterStart(carry, carry.size() - 1);
    const std::string_view subject(carry.data(), cut);
    std::size_t keepFrom = cut;
    for (std::size_t id = 0; id < patternCount(); ++id) {
        const RegexEngine* engine = patterns_->engines[id].get();
        if (!engine || scratch.found[id])
            continue;
        std::size_t partial = 0;
        switch (engine->search(subject, s.resume[id] - s.base, final, s.regex, partial)) {
        case RegexEngine::Outcome::Match:
            scratch.found[id] = 1;
            scratch.foundList.push_back(static_cast<int>(id));
            continue;
        case RegexEngine::Outcome::Partial:
            s.resume[id] = s.base + partial;
            break;
        case RegexEngine::Outcome::NoMatch:
            s.resume[id] = s.base + cut;
            break;
        }
        // The characters the pattern may look back at, and one more, so
        // that the start of what is kept is never taken for the value's start.
        std::size_t from = s.resume[id] - s.base;
        for (std::size_t n = 0; n <= engine->lookbehind() && from > 0; ++n)
            from = characterStart(carry, from - 1);
        keepFrom = std::min(keepFrom, from);
    }
    if (final)
        return;
    carry.erase(0, keepFrom);
    s.base += keepFrom;
    s.lastCut = cut - keepFrom;
}

bool TextMatcher::mayMatchWithin(std::string_view text, Scratch& scratch) const {
    if (matchesNothing())
        return false;
    if (scope_.regex) {
        if (!patterns_->unfiltered.empty())
            return true;
        if (!patterns_->literals)
            return false;
        Scoped& s = scoped(scratch);
        patterns_->literals->findTexts(text, s.literals, s.literalHits);
        return !s.literalHits.empty();
    }
    // Whole words and whole values hold the text itself.
    if (text.empty())
        return false;
    if (!ignoreCase_ && patternCount() == 1)
        return contains(text, 0);
    scanRaw(text, scratch);
    const bool any = !scratch.foundList.empty();
    for (int id : scratch.foundList)
        scratch.found[static_cast<std::size_t>(id)] = 0;
    scratch.foundList.clear();
    return any;
}

std::bitset<256> TextMatcher::bytesInTexts() const {
    std::bitset<256> bytes;
    if (scope_.regex) {
        if (!patterns_)
            return bytes;
        if (!patterns_->unfiltered.empty())
            return bytes.set();
        return patterns_->literals ? patterns_->literals->bytesInTexts() : bytes;
    }
    for (const char c : patternBytes_)
        bytes.set(static_cast<unsigned char>(c));
    return bytes;
}

std::optional<TextMatcher::PatternError> TextMatcher::patternError(const QStringList& texts, bool ignoreCase,
                                                                   const MatchScope& scope) {
    if (!scope.regex)
        return std::nullopt;
    const RegexEngine::Options options{ignoreCase, scope.wholeWords, scope.wholeValue};
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        const QByteArray utf8 = text.toUtf8();
        RegexEngine::Error error;
        if (RegexEngine::check(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                               options, &error))
            continue;
        PatternError e;
        e.pattern = text;
        e.reason = QString::fromStdString(error.reason);
        e.position = -1;
        if (error.offset < static_cast<std::size_t>(utf8.size())) // characters before it
            e.position = std::count_if(utf8.begin(), utf8.begin() + static_cast<qsizetype>(error.offset),
                                       [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
        return e;
    }
    return std::nullopt;
}

QString TextMatcher::PatternError::message() const {
    const QString where =
        position < 0 ? QStringLiteral("at the end") : QStringLiteral("at character %1").arg(position + 1);
    return QStringLiteral("the pattern \"%1\" does not compile: %2 (%3)").arg(pattern, reason, where);
}
