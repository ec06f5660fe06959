// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/TextMatcher.h"

#include "platform/RegexEngine.h"
#include "platform/Unicode.h"
#include "search/StreamBlocks.h"

#include <algorithm>

// Per-scratch state used only when a scope is on, made on first use by scoped().
struct TextMatcher::Scoped {
    std::int32_t before = -1; // whole words, streaming: the character before carry
    // Whole values, streaming: the value so far, while some text is as long.
    std::string held;
    // Set once the gathered value passes wholeValues_.limit(). The value is then released and the
    // rest of the stream ignored.
    bool tooLong = false;
    PatternSet::Scratch patterns;
};

// A scratch that never needed scoped state reports no unfinished matches.
std::size_t TextMatcher::Scratch::unfinishedMatches() const {
    return scoped ? scoped->patterns.regex.unfinished : 0;
}

QString TextMatcher::unfinishedMatchReason() {
    return QStringLiteral("a regular expression could not be finished within the engine's limits");
}

TextMatcher::Scratch::Scratch() = default;
TextMatcher::Scratch::~Scratch() = default;
TextMatcher::Scratch::Scratch(Scratch&&) noexcept = default;
TextMatcher::Scratch& TextMatcher::Scratch::operator=(Scratch&&) noexcept = default;

TextMatcher::TextMatcher(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon)
    : TextMatcher(texts, ignoreCase, MatchScope(), abandon) {}

// A regex scope builds only the pattern set. Every other mode builds the literal search, and whole
// values also index its table. abandoned_ records a build cut off by the abandon flag.
TextMatcher::TextMatcher(const QStringList& texts, bool ignoreCase, const MatchScope& scope,
                         const std::atomic<bool>* abandon)
    : ignoreCase_(ignoreCase), scope_(scope) {
    if (scope_.regex) {
        abandoned_ = !patterns_.build(texts, ignoreCase, scope, abandon);
        return;
    }
    // Whole values and whole words keep the plain search for mayMatchWithin()
    // and to find the candidates.
    abandoned_ = !literals_.build(texts, ignoreCase, abandon);
    if (!abandoned_ && scope_.wholeValue)
        wholeValues_.build(literals_.table(), ignoreCase);
}

TextMatcher::~TextMatcher() = default;

// With any scope, texts is cleared here and filled by findScoped(). The plain search goes to the
// literal search directly.
void TextMatcher::findTexts(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
    if (scope_.any()) {
        texts.clear();
        if (!matchesNothing())
            findScoped(value, scratch, texts);
        return;
    }
    literals_.find(value, scratch, texts);
}

// Resets the carry for every mode. Only scoped modes also reset their Scoped state and size the
// scratch to the pattern count.
void TextMatcher::beginStream(Scratch& scratch) const {
    scratch.carry.clear();
    scratch.streaming = true;
    if (!scope_.any())
        return;
    Scoped& s = scoped(scratch);
    s.before = -1;
    s.held.clear();
    s.tooLong = false;
    patterns_.beginStream(scratch, s.patterns);
    scratch.fit(patternCount());
}

void TextMatcher::feedStream(std::string_view piece, Scratch& scratch) const {
    if (matchesNothing())
        return;
    if (scope_.regex) {
        scratch.carry.append(piece);
        patterns_.feed(scratch.carry, false, scratch, scoped(scratch).patterns);
    } else if (scope_.wholeValue) {
        feedWholeValue(piece, scratch);
    } else {
        feedLiterals(piece, scratch);
    }
}

void TextMatcher::feedWholeValue(std::string_view piece, Scratch& scratch) const {
    // Only a value as long as some text can equal it: nothing more is held.
    Scoped& s = scoped(scratch);
    if (s.tooLong)
        return;
    // Example with a limit of 10: 6 bytes held and a 5-byte piece make 11, so the value can equal
    // no text and is dropped.
    if (s.held.size() + piece.size() > wholeValues_.limit()) {
        s.tooLong = true;
        s.held.clear();
        s.held.shrink_to_fit();
    } else {
        s.held.append(piece);
    }
}

void TextMatcher::feedLiterals(std::string_view piece, Scratch& scratch) const {
    scratch.carry.append(piece);
    // Pieces gather until a block of 256 KiB, so the search runs on large spans rather than on
    // each small piece.
    if (scratch.carry.size() < kStreamBlock)
        return;
    // Scan all whole characters; keep enough of the end that a text running
    // across into the next piece is still seen whole (a folded byte may come
    // from up to four bytes of the value).
    const std::size_t scanEnd = characterStart(scratch.carry, scratch.carry.size() - 1);
    // Marks from earlier blocks are already checked; only those added by this block go through
    // keepWholeWords().
    const std::size_t known = scratch.foundList.size();
    const std::string_view scanned(scratch.carry.data(), scanEnd);
    literals_.mark(scanned, scratch);
    // Whole words: a place that ends at scanEnd waits for the character
    // after it, and is seen again in the kept end.
    if (scope_.wholeWords && scratch.foundList.size() > known)
        keepWholeWords(literals_.table(), ignoreCase_, scanned, scoped(scratch).before, false, scratch,
                       known);
    // Keeps four bytes per byte of the longest text, plus one character's worth. With a longest
    // text of 10 bytes, the last 44 bytes (moved back to a character start) are kept.
    const std::size_t keep = 4 * literals_.table().longest() + 4;
    const std::size_t keepFrom = scanEnd > keep ? characterStart(scratch.carry, scanEnd - keep) : 0;
    if (scope_.wholeWords && keepFrom > 0)
        scoped(scratch).before = Unicode::characterBefore(scratch.carry, keepFrom);
    scratch.carry.erase(0, keepFrom);
}

// Ends the stream in each mode: a final regex feed, a look-up of the held whole value, or a last
// mark of the carry with endsValue true. It then gathers the marks into texts and adds the
// whole-value match after them.
void TextMatcher::endStream(Scratch& scratch, std::vector<int>& texts) const {
    texts.clear();
    int whole = -1;
    if (!matchesNothing()) {
        if (scope_.regex) {
            patterns_.feed(scratch.carry, true, scratch, scoped(scratch).patterns);
        } else if (scope_.wholeValue) {
            Scoped& s = scoped(scratch);
            if (!s.tooLong)
                whole = wholeValues_.find(s.held, scratch.folded);
            s.held.clear();
            s.held.shrink_to_fit();
        } else if (!scratch.carry.empty()) {
            const std::size_t known = scratch.foundList.size();
            literals_.mark(scratch.carry, scratch);
            if (scope_.wholeWords && scratch.foundList.size() > known)
                keepWholeWords(literals_.table(), ignoreCase_, scratch.carry, scoped(scratch).before, true,
                               scratch, known);
        }
    }
    scratch.carry.clear();
    // Releases the carry's memory as well as its contents, so a long value leaves no large buffer
    // behind in the scratch.
    scratch.carry.shrink_to_fit();
    scratch.streaming = false;
    table().collect(scratch, texts);
    if (whole >= 0)
        table().appendTexts(static_cast<std::size_t>(whole), texts);
}

TextMatcher::Scoped& TextMatcher::scoped(Scratch& scratch) const {
    if (!scratch.scoped)
        scratch.scoped = std::make_unique<Scoped>();
    return *scratch.scoped;
}

void TextMatcher::findScoped(std::string_view value, Scratch& scratch, std::vector<int>& texts) const {
    // This runs before the empty-value check, because a pattern can match an empty value while a
    // literal cannot.
    if (scope_.regex) { // a pattern may match an empty value
        patterns_.find(value, scratch, scoped(scratch).patterns);
        table().collect(scratch, texts);
        return;
    }
    if (value.empty())
        return;
    if (scope_.wholeValue) {
        const int id = wholeValues_.find(value, scratch.folded);
        if (id >= 0)
            table().appendTexts(static_cast<std::size_t>(id), texts);
        return;
    }
    literals_.mark(value, scratch);
    // Passes before -1 and endsValue true, since the value is complete here.
    if (!scratch.foundList.empty())
        keepWholeWords(literals_.table(), ignoreCase_, value, -1, true, scratch);
    table().collect(scratch, texts);
}

bool TextMatcher::mayMatchWithin(std::string_view text, Scratch& scratch) const {
    if (matchesNothing())
        return false;
    if (scope_.regex)
        return patterns_.mayMatchWithin(text, scoped(scratch).patterns);
    // Whole words and whole values hold the text itself.
    return literals_.mayMatchWithin(text, scratch);
}

std::bitset<256> TextMatcher::bytesInTexts() const {
    return scope_.regex ? patterns_.bytes() : literals_.bytes();
}

// Reports only the first pattern that fails, skipping empty texts; outside regex mode there is
// nothing to check.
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
        // Counts the bytes before the error offset that are not UTF-8 continuation bytes, giving
        // characters. In "é(" with the error at byte 2, bytes C3 and A9 give 1. An offset at or
        // past the end leaves -1, "at the end".
        if (error.offset < static_cast<std::size_t>(utf8.size())) // characters before it
            e.position = std::count_if(utf8.begin(), utf8.begin() + static_cast<qsizetype>(error.offset),
                                       [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
        return e;
    }
    return std::nullopt;
}

QString TextMatcher::PatternError::message() const {
    // The position is zero-based, so 1 is added: position 1 reads "at character 2".
    const QString where =
        position < 0 ? QStringLiteral("at the end") : QStringLiteral("at character %1").arg(position + 1);
    return QStringLiteral("the pattern \"%1\" does not compile: %2 (%3)").arg(pattern, reason, where);
}
