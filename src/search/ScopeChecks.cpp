// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/ScopeChecks.h"

#include "platform/Unicode.h"

void keepWholeWords(const PatternTable& table, bool ignoreCase, std::string_view text, std::int32_t before,
                    bool endsValue, LiteralSearch::Scratch& scratch, std::size_t from) {
    // Folding keeps a character a word character or not (a letter folds to
    // letters and marks, a mark to a mark or a letter, a digit to itself),
    // so the characters around a place in the folding tell the same as the
    // value's own.
    const std::string_view haystack = ignoreCase ? std::string_view(scratch.folded) : text;
    const CaseFold::InnerPositions* inner = ignoreCase && !scratch.inner.empty() ? &scratch.inner : nullptr;
    std::size_t kept = from;
    for (std::size_t k = from; k < scratch.foundList.size(); ++k) {
        const int id = scratch.foundList[k];
        const std::string_view p = table.pattern(static_cast<std::size_t>(id));
        bool whole = false;
        for (std::size_t at = haystack.find(p); !whole && at != std::string_view::npos;
             at = haystack.find(p, at + 1)) {
            const std::size_t end = at + p.size();
            if (inner && (inner->contains(at) || inner->contains(end)))
                continue;
            if (end == haystack.size() ? !endsValue
                                       : Unicode::isWordCharacter(Unicode::characterAt(haystack, end)))
                continue;
            whole = !Unicode::isWordCharacter(at == 0 ? before : Unicode::characterBefore(haystack, at));
        }
        if (whole)
            scratch.foundList[kept++] = id;
        else
            scratch.found[static_cast<std::size_t>(id)] = 0;
    }
    scratch.foundList.resize(kept);
}

void WholeValues::build(const PatternTable& table, bool ignoreCase) {
    ignoreCase_ = ignoreCase;
    longest_ = table.longest();
    byBytes_.reserve(table.count());
    for (std::size_t id = 0; id < table.count(); ++id)
        byBytes_.emplace(table.pattern(id), static_cast<int>(id));
}

std::size_t WholeValues::limit() const {
    // A character's folding is at least a third of its bytes (the Kelvin sign folds to "k").
    return ignoreCase_ ? 4 * longest_ : longest_;
}

int WholeValues::find(std::string_view value, std::string& folded) const {
    if (value.size() > limit())
        return -1;
    if (ignoreCase_) {
        folded.clear();
        CaseFold::appendFolded(value, folded);
        value = folded;
    }
    const auto it = byBytes_.find(value);
    return it == byBytes_.end() ? -1 : it->second;
}
