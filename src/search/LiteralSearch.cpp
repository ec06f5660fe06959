// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/LiteralSearch.h"

#include <algorithm>
#include <cstring>

namespace {
// Up to this many distinct texts each gets its own fast substring search;
// more go through one automaton.
constexpr std::size_t kDirectSearchLimit = 3;
// How often a long build looks whether it has been abandoned.
constexpr qsizetype kAbandonCheckEvery = 1 << 12;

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

// A match of folded bytes [begin, end) that neither begins nor ends inside
// the folding of one character of the value.
bool onWholeCharacters(const CaseFold::InnerPositions& inner, std::size_t begin, std::size_t end) {
    return !inner.contains(begin) && !inner.contains(end);
}

// Every text's bytes (folded when ignoring case) one after the other.
struct TextBytes {
    std::string all;
    std::vector<std::size_t> start; // per text + 1
    std::vector<int> nonEmpty;      // the texts with bytes

    std::string_view of(int i) const {
        const auto at = static_cast<std::size_t>(i);
        return std::string_view(all).substr(start[at], start[at + 1] - start[at]);
    }
    bool gather(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon) {
        start.reserve(static_cast<std::size_t>(texts.size()) + 1);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i % kAbandonCheckEvery == 0 && isAbandoned(abandon))
                return false;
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
        return true;
    }
    // Orders nonEmpty by bytes, stably; sorted in blocks, then merged, so
    // that an abandoned build stops soon.
    bool sort(const std::atomic<bool>* abandon) {
        const auto byBytes = [&](int a, int b) { return of(a) < of(b); };
        const std::size_t count = nonEmpty.size();
        const auto at = [&](std::size_t k) { return nonEmpty.begin() + static_cast<std::ptrdiff_t>(k); };
        constexpr std::size_t kSortBlock = 1u << 15;
        for (std::size_t width = 0; width < count; width = width == 0 ? kSortBlock : 2 * width) {
            for (std::size_t from = 0; from < count; from += width == 0 ? kSortBlock : 2 * width) {
                if (isAbandoned(abandon))
                    return false;
                if (width == 0)
                    std::stable_sort(at(from), at(std::min(count, from + kSortBlock)), byBytes);
                else if (from + width < count)
                    std::inplace_merge(at(from), at(from + width), at(std::min(count, from + 2 * width)),
                                       byBytes);
            }
        }
        return true;
    }
};
} // namespace

bool LiteralSearch::build(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon) {
    ignoreCase_ = ignoreCase;
    if (!addSorted(texts, abandon)) {
        clear();
        return false;
    }
    if (table_.count() <= kDirectSearchLimit) {
        makeNeedles();
        return true;
    }
    std::vector<std::string_view> patterns;
    patterns.reserve(table_.count());
    for (std::size_t id = 0; id < table_.count(); ++id)
        patterns.push_back(table_.pattern(id));
    automaton_ = std::make_unique<AhoCorasick>();
    if (!automaton_->build(patterns, abandon)) {
        clear();
        return false;
    }
    return true;
}

// The texts, sorted so that equal ones become one pattern.
bool LiteralSearch::addSorted(const QStringList& texts, const std::atomic<bool>* abandon) {
    TextBytes t;
    if (!t.gather(texts, ignoreCase_, abandon) || !t.sort(abandon))
        return false;
    table_.reserve(t.all.size());
    for (std::size_t k = 0; k < t.nonEmpty.size(); ++k) {
        const std::string_view bytes = t.of(t.nonEmpty[k]);
        if (k == 0 || bytes != t.of(t.nonEmpty[k - 1]))
            table_.addPattern(bytes);
        table_.addText(t.nonEmpty[k]);
    }
    table_.finish();
    return true;
}

void LiteralSearch::makeNeedles() {
    for (std::size_t id = 0; id < table_.count(); ++id) {
        const std::string_view p = table_.pattern(id);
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
}

void LiteralSearch::clear() {
    automaton_.reset();
    needles_.clear();
    table_.clear();
}

bool LiteralSearch::contains(std::string_view haystack, std::size_t id,
                             const CaseFold::InnerPositions* inner) const {
    const std::string_view p = table_.pattern(id);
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

void LiteralSearch::scan(std::string_view haystack, const CaseFold::InnerPositions* inner,
                         Scratch& scratch) const {
    const std::size_t total = table_.count();
    scratch.fit(total);
    if (scratch.foundList.size() == total)
        return;
    if (!automaton_) {
        for (std::size_t id = 0; id < total; ++id)
            if (!scratch.found[id] && contains(haystack, id, inner))
                scratch.mark(static_cast<int>(id));
        return;
    }
    // Marks the texts that end at the state of code, before to; true once all are found.
    automaton_->scan(haystack, table_.longest(), [&](std::uint32_t code, std::size_t to) {
        automaton_->forEachPatternAt(code, [&](std::int32_t id) {
            const auto pid = static_cast<std::size_t>(id);
            if (scratch.found[pid])
                return;
            if (inner && !onWholeCharacters(*inner, to - table_.pattern(pid).size(), to))
                return;
            scratch.mark(id);
        });
        return scratch.foundList.size() == total;
    });
}

void LiteralSearch::mark(std::string_view text, Scratch& scratch) const {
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

bool LiteralSearch::mayMatchWithin(std::string_view text, Scratch& scratch) const {
    if (matchesNothing() || text.empty())
        return false;
    if (!ignoreCase_ && table_.count() == 1)
        return contains(text, 0);
    mark(text, scratch);
    const bool any = !scratch.foundList.empty();
    scratch.clear();
    return any;
}

std::bitset<256> LiteralSearch::bytes() const {
    std::bitset<256> bytes;
    for (const char c : table_.bytes())
        bytes.set(static_cast<unsigned char>(c));
    return bytes;
}
