#include "search/TextMatcher.h"

#include "search/CaseFold.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace {
// Up to this many distinct texts each gets its own fast substring search;
// more go through one automaton.
constexpr std::size_t kDirectSearchLimit = 3;
// A streamed value is scanned whenever this much has gathered.
constexpr std::size_t kStreamBlock = 256 * 1024;
constexpr std::uint32_t kOutputFlag = 0x80000000u;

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
} // namespace

// Aho-Corasick as a full transition table over byte classes (bytes that occur
// in no text share class 0). Entries hold the target's table offset; the top
// bit says the target ends at least one text.
struct TextMatcher::Automaton {
    std::array<std::uint8_t, 256> byteClass{};
    std::uint32_t classes = 1;
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> outputStart; // per state, into outputs; size states + 1
    std::vector<int> outputs;

    explicit Automaton(const std::vector<std::string>& patterns) {
        for (const std::string& p : patterns)
            for (unsigned char b : p)
                if (byteClass[b] == 0)
                    byteClass[b] = static_cast<std::uint8_t>(classes++);

        // The trie.
        std::vector<std::vector<std::int32_t>> child(1, std::vector<std::int32_t>(classes, -1));
        std::vector<std::vector<int>> own(1);
        for (std::size_t id = 0; id < patterns.size(); ++id) {
            std::size_t node = 0;
            for (unsigned char b : patterns[id]) {
                const std::uint8_t c = byteClass[b];
                if (child[node][c] < 0) {
                    child[node][c] = static_cast<std::int32_t>(child.size());
                    child.emplace_back(classes, -1);
                    own.emplace_back();
                }
                node = static_cast<std::size_t>(child[node][c]);
            }
            own[node].push_back(static_cast<int>(id));
        }

        // Failure links and the full table, breadth first.
        const std::size_t states = child.size();
        std::vector<std::uint32_t> fail(states, 0);
        std::vector<std::uint32_t> delta(states * classes, 0);
        std::vector<std::vector<int>> out(states);
        std::deque<std::uint32_t> queue;
        out[0] = own[0];
        for (std::uint32_t c = 0; c < classes; ++c) {
            const std::int32_t v = child[0][c];
            if (v >= 0) {
                delta[c] = static_cast<std::uint32_t>(v);
                queue.push_back(static_cast<std::uint32_t>(v));
            }
        }
        while (!queue.empty()) {
            const std::uint32_t u = queue.front();
            queue.pop_front();
            out[u] = own[u];
            out[u].insert(out[u].end(), out[fail[u]].begin(), out[fail[u]].end());
            for (std::uint32_t c = 0; c < classes; ++c) {
                const std::int32_t v = child[u][c];
                if (v >= 0) {
                    fail[static_cast<std::size_t>(v)] = u == 0 ? 0 : delta[fail[u] * classes + c];
                    delta[u * classes + c] = static_cast<std::uint32_t>(v);
                    queue.push_back(static_cast<std::uint32_t>(v));
                } else {
                    delta[u * classes + c] = u == 0 ? 0 : delta[fail[u] * classes + c];
                }
            }
        }

        next.resize(states * classes);
        for (std::size_t i = 0; i < delta.size(); ++i) {
            const std::uint32_t target = delta[i];
            next[i] = target * classes | (out[target].empty() ? 0 : kOutputFlag);
        }
        outputStart.reserve(states + 1);
        for (std::size_t s = 0; s < states; ++s) {
            outputStart.push_back(static_cast<std::uint32_t>(outputs.size()));
            outputs.insert(outputs.end(), out[s].begin(), out[s].end());
        }
        outputStart.push_back(static_cast<std::uint32_t>(outputs.size()));
    }
};

TextMatcher::TextMatcher(const QStringList& texts, bool ignoreCase) : ignoreCase_(ignoreCase) {
    std::unordered_map<std::string, int> index;
    for (const QString& text : texts) {
        if (text.isEmpty()) {
            entryPattern_.push_back(-1);
            continue;
        }
        const QByteArray utf8 = text.toUtf8();
        std::string pattern(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (ignoreCase)
            pattern = CaseFold::folded(pattern);
        auto [it, added] = index.emplace(pattern, static_cast<int>(patterns_.size()));
        if (added) {
            longest_ = std::max(longest_, pattern.size());
            patterns_.push_back(std::move(pattern));
        }
        entryPattern_.push_back(it->second);
    }
    for (const std::string& p : patterns_) {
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
    if (patterns_.size() > kDirectSearchLimit)
        automaton_ = std::make_unique<Automaton>(patterns_);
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
    const std::string& p = patterns_[id];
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
    const std::size_t total = patterns_.size();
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
    const std::uint32_t* next = a.next.data();
    const std::uint8_t* cls = a.byteClass.data();
    const auto* const begin = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* p = begin;
    const auto* end = p + haystack.size();
    std::uint32_t s = 0;
    while (p < end) {
        s = next[s + cls[*p++]];
        if (s & kOutputFlag) {
            s &= ~kOutputFlag;
            const std::uint32_t state = s / a.classes;
            for (std::uint32_t i = a.outputStart[state]; i < a.outputStart[state + 1]; ++i) {
                const int id = a.outputs[i];
                if (inner) {
                    const auto to = static_cast<std::size_t>(p - begin);
                    if (!onWholeCharacters(*inner, to - patterns_[static_cast<std::size_t>(id)].size(), to))
                        continue;
                }
                if (!scratch.found[static_cast<std::size_t>(id)]) {
                    scratch.found[static_cast<std::size_t>(id)] = 1;
                    scratch.foundList.push_back(id);
                }
            }
            if (scratch.foundList.size() == total)
                return;
        }
    }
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

void TextMatcher::collect(Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    if (scratch.foundList.empty())
        return;
    for (std::size_t e = 0; e < entryPattern_.size(); ++e) {
        const int p = entryPattern_[e];
        if (p >= 0 && scratch.found[static_cast<std::size_t>(p)])
            texts.push_back(static_cast<int>(e));
    }
    for (int id : scratch.foundList)
        scratch.found[static_cast<std::size_t>(id)] = 0;
    scratch.foundList.clear();
}

void TextMatcher::findTexts(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    if (patterns_.empty() || value.size() == 0)
        return;
    if (!ignoreCase_ && patterns_.size() == 1) { // the common case, without the bookkeeping
        if (!contains(value, 0))
            return;
        for (std::size_t e = 0; e < entryPattern_.size(); ++e)
            if (entryPattern_[e] == 0)
                texts.push_back(static_cast<int>(e));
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
}

void TextMatcher::feedStream(std::string_view piece, Scratch& scratch) const {
    if (patterns_.empty())
        return;
    scratch.carry.append(piece);
    if (scratch.carry.size() < kStreamBlock)
        return;
    // Scan all whole characters; keep enough of the end that a text running
    // across into the next piece is still seen whole (a folded byte may come
    // from up to four bytes of the value).
    const std::size_t scanEnd = characterStart(scratch.carry, scratch.carry.size() - 1);
    scanRaw(std::string_view(scratch.carry.data(), scanEnd), scratch);
    const std::size_t keep = 4 * longest_ + 4;
    const std::size_t keepFrom = scanEnd > keep ? characterStart(scratch.carry, scanEnd - keep) : 0;
    scratch.carry.erase(0, keepFrom);
}

void TextMatcher::endStream(Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    if (!patterns_.empty() && !scratch.carry.empty())
        scanRaw(scratch.carry, scratch);
    scratch.carry.clear();
    scratch.carry.shrink_to_fit();
    scratch.streaming = false;
    collect(scratch, texts);
}
