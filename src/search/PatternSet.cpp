// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/PatternSet.h"

#include "search/RequiredLiteral.h"
#include "search/StreamBlocks.h"

#include <algorithm>
#include <QStringDecoder>

bool PatternSet::build(const QStringList& texts, bool ignoreCase, const MatchScope& scope,
                       const std::atomic<bool>* abandon) {
    options_ = RegexEngine::Options{ignoreCase, scope.wholeWords, scope.wholeValue};
    // Machine code for the first many patterns only: a long list of patterns
    // would otherwise take some 2 KiB each.
    constexpr qsizetype kJitPatterns = 10000;
    QStringList literals;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i % 64 == 0 && abandon && abandon->load(std::memory_order_relaxed)) {
            clear();
            return false;
        }
        if (texts.at(i).isEmpty())
            continue;
        const QByteArray utf8 = texts.at(i).toUtf8();
        add(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), static_cast<int>(i),
            static_cast<qsizetype>(table_.count()) < kJitPatterns, literals);
    }
    table_.finish();
    if (literals.isEmpty())
        return true;
    if (!literals_.build(literals, ignoreCase, abandon)) {
        clear();
        return false;
    }
    return true;
}

void PatternSet::add(std::string_view bytes, int text, bool jit, QStringList& literals) {
    // Each text is its own pattern: texts that fold alike ("\d", "\D") are not alike here.
    const auto id = static_cast<int>(table_.count());
    table_.addPattern(bytes);
    table_.addText(text);
    RegexEngine::Options options = options_;
    options.jit = jit;
    engines_.push_back(RegexEngine::compile(bytes, options, nullptr));
    if (!engines_.back())
        return;
    const std::string literal = requiredLiteral(bytes, options_.ignoreCase);
    if (literal.empty()) {
        unfiltered_.push_back(id);
        return;
    }
    // Decoded keeping a leading U+FEFF, which QString::fromUtf8 would drop.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    literals.append(decode(QByteArrayView(literal.data(), static_cast<qsizetype>(literal.size()))));
    literalPattern_.push_back(id);
}

void PatternSet::clear() {
    table_.clear();
    engines_.clear();
    literals_.clear();
    literalPattern_.clear();
    unfiltered_.clear();
}

void PatternSet::find(std::string_view value, MatchMarks& marks, Scratch& scratch) const {
    marks.fit(table_.count());
    const auto attempt = [&](int id) {
        const auto at = static_cast<std::size_t>(id);
        if (!marks.found[at] && engines_[at]->matches(value, scratch.regex))
            marks.mark(id);
    };
    for (int id : unfiltered_)
        attempt(id);
    if (literals_.matchesNothing() || value.empty())
        return;
    literals_.find(value, scratch.literals, scratch.literalHits);
    for (int k : scratch.literalHits)
        attempt(literalPattern_[static_cast<std::size_t>(k)]);
}

bool PatternSet::mayMatchWithin(std::string_view text, Scratch& scratch) const {
    if (!unfiltered_.empty())
        return true;
    if (literals_.matchesNothing())
        return false;
    literals_.find(text, scratch.literals, scratch.literalHits);
    return !scratch.literalHits.empty();
}

std::bitset<256> PatternSet::bytes() const {
    if (!unfiltered_.empty())
        return std::bitset<256>().set();
    return literals_.bytes();
}

void PatternSet::beginStream(MatchMarks& marks, Scratch& scratch) const {
    scratch.base = 0;
    scratch.lastCut = 0;
    scratch.resume.assign(table_.count(), 0);
    marks.fit(table_.count());
}

void PatternSet::feed(std::string& carry, bool final, MatchMarks& marks, Scratch& scratch) const {
    // Every pattern searches the value block by block from where it stopped.
    // A match that might run on past a block's end (a partial match) is
    // searched again from its start once more has come, with the characters
    // before it that the pattern may look back at. So carry holds what some
    // pattern still needs: little, unless a partial match keeps growing.
    // While a partial match holds much, wait for as much again before
    // searching it anew, so that a growing one costs linear time.
    if (!final && carry.size() - scratch.lastCut < std::max(kStreamBlock, scratch.lastCut))
        return;
    const std::size_t cut = final ? carry.size() : characterStart(carry, carry.size() - 1);
    const std::string_view subject(carry.data(), cut);
    std::size_t keepFrom = cut;
    for (std::size_t id = 0; id < table_.count(); ++id) {
        const RegexEngine* engine = engines_[id].get();
        if (!engine || marks.found[id])
            continue;
        std::size_t partial = 0;
        std::size_t& resume = scratch.resume[id];
        switch (engine->search(subject, resume - scratch.base, final, scratch.regex, partial)) {
        case RegexEngine::Outcome::Match:
            marks.mark(static_cast<int>(id));
            continue;
        case RegexEngine::Outcome::Partial:
            resume = scratch.base + partial;
            break;
        case RegexEngine::Outcome::NoMatch:
            resume = scratch.base + cut;
            break;
        }
        // The characters the pattern may look back at, and one more, so
        // that the start of what is kept is never taken for the value's start.
        std::size_t from = resume - scratch.base;
        for (std::size_t n = 0; n <= engine->lookbehind() && from > 0; ++n)
            from = characterStart(carry, from - 1);
        keepFrom = std::min(keepFrom, from);
    }
    if (final)
        return;
    carry.erase(0, keepFrom);
    scratch.base += keepFrom;
    scratch.lastCut = cut - keepFrom;
}
