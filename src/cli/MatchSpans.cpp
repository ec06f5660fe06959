// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/MatchSpans.h"

#include "platform/RegexEngine.h"
#include "search/CaseFold.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <QChar>

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80; for
// example 0xA9 & 0xC0 is 0x80, while a lead byte 0xC3 gives 0xC0.
bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The code point that begins at byte at (U+FFFD for a byte that is not UTF-8).
char32_t codePointAt(std::string_view text, std::size_t at) {
    // Four bytes is the longest UTF-8 sequence, so the slice holds the whole character at that
    // position; any bytes of the next character are decoded too but only the first code point is
    // kept.
    const QString one = QString::fromUtf8(text.substr(at, 4));
    return one.isEmpty() ? 0xfffd : one.toUcs4().value(0, 0xfffd);
}

// Letters, marks, decimal digits and connector punctuation, as the search's whole words count them.
bool wordCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

} // namespace

// find is const yet refills these buffers for every value; they are reached through the working_
// pointer, so the constness does not extend to them, and their capacity is reused between values.
struct MatchSpans::Working {
    TextMatcher::Scratch scratch;
    std::vector<int> found;
    std::vector<bool> wanted;
};

MatchSpans::MatchSpans(const QStringList& texts, bool ignoreCase, const MatchScope& scope)
    : texts_(texts), matcher_(std::make_unique<TextMatcher>(texts, ignoreCase, scope)),
      working_(std::make_unique<Working>()), ignoreCase_(ignoreCase), scope_(scope) {
    // Each entry is the index of the first equal text, so the texts {"a", "b", "a"} give {0, 1,
    // 0}.
    for (int k = 0; k < static_cast<int>(texts_.size()); ++k)
        firstOf_.push_back(static_cast<int>(texts_.indexOf(texts_.at(k))));
    for (const QString& text : texts_) {
        const QByteArray utf8 = text.toUtf8();
        const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (scope_.regex) {
            // Checked before the search began: a text that does not compile stays without places.
            RegexEngine::Options options{ignoreCase_, scope_.wholeWords, scope_.wholeValue};
            options.jit = false;
            patterns_.push_back(text.isEmpty() ? nullptr : RegexEngine::compile(bytes, options, nullptr));
            // Keeps needles_ indexed by text position in regex mode, like patterns_.
            needles_.emplace_back();
        } else {
            needles_.push_back(ignoreCase_ ? CaseFold::folded(bytes) : std::string(bytes));
        }
    }
}

MatchSpans::~MatchSpans() = default;

// Every byte of folded_ records the value byte where its character starts, and foldedCharStart_
// marks the first folded byte of each character. If a two-byte character at 0 folds to two bytes
// and is followed by "b", foldedFrom_ is {0, 0, 2, 3} and the marks are {true, false, true, true}.
// The closing entry maps the end of folded_ to the end of the value.
void MatchSpans::foldValue(std::string_view value) const {
    folded_.clear();
    foldedFrom_.clear();
    foldedCharStart_.clear();
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t end = at + 1;
        while (end < value.size() && continuationByte(value[end]))
            ++end;
        const std::size_t before = folded_.size();
        // A lone byte below 0x80 is ASCII and is lowered here without calling CaseFold.
        if (end == at + 1 && static_cast<unsigned char>(value[at]) < 0x80) {
            const char c = value[at];
            folded_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            CaseFold::appendFolded(value.substr(at, end - at), folded_);
        }
        for (std::size_t k = before; k < folded_.size(); ++k) {
            foldedFrom_.push_back(static_cast<std::uint32_t>(at));
            foldedCharStart_.push_back(k == before);
        }
        at = end;
    }
    foldedFrom_.push_back(static_cast<std::uint32_t>(value.size()));
    foldedCharStart_.push_back(true);
}

// Steps back over continuation bytes to the start of the character before the match, then checks
// it and the character at end. For "foo_bar" with a match of "foo" at 0..3, the '_' at 3 is
// connector punctuation, so the match is refused.
bool MatchSpans::standsAsWord(std::string_view value, std::size_t start, std::size_t end) const {
    if (start > 0) {
        std::size_t before = start - 1;
        while (before > 0 && continuationByte(value[before]))
            --before;
        if (wordCharacter(codePointAt(value, before)))
            return false;
    }
    return end >= value.size() || !wordCharacter(codePointAt(value, end));
}

void MatchSpans::findLiteral(std::string_view value, int text, std::vector<MatchSpan>& out) const {
    const std::string& needle = needles_[static_cast<std::size_t>(text)];
    if (needle.empty())
        return;
    // find clears foldedFrom_ before each value, so the first literal text folds the value and
    // later texts reuse that result.
    if (ignoreCase_ && foldedFrom_.empty())
        foldValue(value);
    const std::string_view haystack = ignoreCase_ ? std::string_view(folded_) : value;
    // Turns a haystack offset into value bytes. When folding, foldedEnd may index the closing
    // entry, and a match that starts or ends inside one character's folded bytes is rejected.
    auto place = [&](std::size_t at, std::size_t& start, std::size_t& end) {
        if (!ignoreCase_) {
            start = at;
            end = at + needle.size();
            return true;
        }
        // A match begins and ends on whole characters of the value.
        const std::size_t foldedEnd = at + needle.size();
        if (!foldedCharStart_[at] || !foldedCharStart_[foldedEnd])
            return false;
        start = foldedFrom_[at];
        end = foldedFrom_[foldedEnd];
        return true;
    };
    if (scope_.wholeValue) {
        std::size_t start = 0;
        std::size_t end = 0;
        if (haystack == needle && place(0, start, end))
            out.push_back({start, end, 0, 0, text});
        return;
    }
    std::size_t at = haystack.find(needle);
    while (at != std::string_view::npos) {
        std::size_t start = 0;
        std::size_t end = 0;
        // After an accepted place the search resumes past its end, so places of one text never
        // overlap: "aa" in "aaa" gives only 0..2. After a rejection it moves on by one byte.
        if (place(at, start, end) && (!scope_.wholeWords || standsAsWord(value, start, end))) {
            out.push_back({start, end, 0, 0, text});
            at = haystack.find(needle, at + needle.size());
        } else {
            at = haystack.find(needle, at + 1);
        }
    }
}

void MatchSpans::findPattern(std::string_view value, int text, std::vector<MatchSpan>& out) const {
    const RegexEngine* pattern = patterns_[static_cast<std::size_t>(text)].get();
    if (!pattern)
        return;
    RegexEngine::Scratch scratch;
    std::size_t at = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    // The test at <= value.size() still lets an empty match at the very end be tried. For empty
    // matches, the loop steps forward to the next character start, so in "é" an empty match at 0
    // moves at to 2.
    while (at <= value.size() && pattern->find(value, at, scratch, start, end)) {
        if (end > start)
            out.push_back({start, end, 0, 0, text});
        // An empty match moves on by one character.
        at = end > start ? end : end + 1;
        while (at < value.size() && continuationByte(value[at]))
            ++at;
    }
}

std::vector<MatchSpan> MatchSpans::find(std::string_view value) const {
    std::vector<MatchSpan> spans;
    foldedFrom_.clear(); // folded for this value when first needed
    Working& w = *working_;
    w.found.clear();
    // The matcher reports all texts found in the value in a single pass; only those texts are then
    // placed one by one.
    matcher_->findTexts(value, w.scratch, w.found);
    if (w.found.empty())
        return spans;
    w.wanted.assign(texts_.size(), false);
    for (const int text : w.found)
        w.wanted[static_cast<std::size_t>(firstOf_[static_cast<std::size_t>(text)])] = true;
    for (int text = 0; text < static_cast<int>(texts_.size()); ++text) {
        // A text listed twice is placed once, under its first position.
        if (!w.wanted[static_cast<std::size_t>(text)])
            continue;
        if (scope_.regex)
            findPattern(value, text, spans);
        else
            findLiteral(value, text, spans);
    }
    // A stable sort keeps the places of one text in the order they were found when start and text
    // are equal.
    std::stable_sort(spans.begin(), spans.end(), [](const MatchSpan& a, const MatchSpan& b) {
        return a.byteStart != b.byteStart ? a.byteStart < b.byteStart : a.text < b.text;
    });
    // Characters counted once through the value, up to each place in turn.
    std::vector<std::size_t> ends;
    ends.reserve(spans.size());
    std::size_t counted = 0;
    std::size_t chars = 0;
    // Counts the bytes that are not continuation bytes, carrying on from the last call. In "éa"
    // (C3 A9 61), charsUpTo(2) gives 1.
    auto charsUpTo = [&](std::size_t byte) {
        // Spans are sorted by start; ends may fall behind, so count again from 0 then.
        if (byte < counted) {
            counted = 0;
            chars = 0;
        }
        for (; counted < byte; ++counted)
            chars += continuationByte(value[counted]) ? 0 : 1;
        return chars;
    };
    for (MatchSpan& span : spans)
        span.charStart = charsUpTo(span.byteStart);
    // The ends are counted in a second pass in order of byteEnd, so that counting again moves
    // forward only.
    counted = 0;
    chars = 0;
    std::vector<std::size_t> order(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return spans[a].byteEnd < spans[b].byteEnd; });
    for (std::size_t k : order)
        spans[k].charEnd = charsUpTo(spans[k].byteEnd);
    return spans;
}

// Expects spans sorted by start, as find returns them. Touching spans join: [0,3) and [3,5) become
// [0,5), and [1,2) inside [0,4) leaves [0,4). The merged span keeps the text of the first span.
std::vector<MatchSpan> MatchSpans::merged(std::vector<MatchSpan> spans) {
    std::vector<MatchSpan> out;
    for (const MatchSpan& span : spans) {
        if (!out.empty() && span.byteStart <= out.back().byteEnd) {
            out.back().byteEnd = std::max(out.back().byteEnd, span.byteEnd);
            out.back().charEnd = std::max(out.back().charEnd, span.charEnd);
        } else {
            out.push_back(span);
        }
    }
    return out;
}
