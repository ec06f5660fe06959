// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FileSearch.h"

#include "search/TextMatcher.h"

namespace {
// A pattern the engine gave up on may have matched: the file's rows would be
// wrong without a word, so the file fails instead.
bool failUnfinished(std::size_t before, const RowBuilder& builder, FoundRows& rows, XmlFailure& failure) {
    if (builder.unfinishedMatches() == before)
        return true;
    rows.clear();
    failure = {TextMatcher::unfinishedMatchReason(), 0, 0};
    return false;
}
} // namespace

FileSearch::FileSearch(const TextMatcher& matcher)
    : builder_(matcher), matchesNothing_(matcher.matchesNothing()) {}

bool FileSearch::searchFile(const QString& path, FoundRows& rows, XmlFailure& failure, NodeSink* alsoTo,
                            std::optional<FileSystem::Stamp>* fileRead) {
    builder_.begin(rows);
    const std::size_t unfinished = builder_.unfinishedMatches();
    // A matcher that finds nothing needs no nodes: the file is only checked.
    NodeSink* sink = matchesNothing_ ? alsoTo : &builder_;
    std::optional<NodeSinkPair> both;
    if (!matchesNothing_ && alsoTo)
        sink = &both.emplace(builder_, *alsoTo);
    if (walk_.walkFile(path, sink, failure, fileRead))
        return failUnfinished(unfinished, builder_, rows, failure);
    rows.clear();
    return false;
}

bool FileSearch::searchBytes(std::string_view bytes, FoundRows& rows, XmlFailure& failure) {
    builder_.begin(rows);
    const std::size_t unfinished = builder_.unfinishedMatches();
    if (walk_.walkBytes(bytes, matchesNothing_ ? nullptr : &builder_, failure))
        return failUnfinished(unfinished, builder_, rows, failure);
    rows.clear();
    return false;
}
