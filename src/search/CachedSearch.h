// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XmlParser.h"
#include "search/ByteScreen.h"
#include "search/FileSearch.h"
#include "search/FoundRow.h"
#include "search/NodeCache.h"
#include "search/NodeRecorder.h"
#include "search/TextMatcher.h"

#include <QString>
#include <string>
#include <vector>

// One worker's search of a file through the cache: one stat; a file the
// cache knows is read (never parsed) and its bytes' hash compared with the
// one taken when it was parsed; when they agree, its failure is known, a file
// whose bytes cannot hold a match (ByteScreen) gives no rows, and a file with
// an entry of nodes gives its rows from them. Any other file is parsed, its
// verdict taken on the way, and handed to the cache to be recorded after the
// search. Gives exactly what a parse gives.
class CachedSearch {
public:
    // walk compares the nodes filter lets through (FileSearch::setFilter).
    CachedSearch(NodeCache& cache, const TextMatcher& matcher, FileSearch& walk, bool valuesWanted = true,
                 NodeFilter filter = {})
        : cache_(cache), matcher_(matcher), walk_(walk), valuesWanted_(valuesWanted),
          filter_(std::move(filter)), screen_(matcher, filter_.attributes) {}
    // listedAgain: the path comes again later in the list, so it is recorded
    // now, for its next turn in the same search.
    bool searchFile(qsizetype position, const QString& path, FoundRows& rows, XmlFailure& failure,
                    bool listedAgain = false);

private:
    // From what the cache knows, without a parse; false when it cannot tell.
    bool served(const QString& path, const FileSystem::Stamp& stamp, FoundRows& rows, XmlFailure& failure,
                bool& ok);
    void recordVerdict(const QString& path, const FileSystem::Stamp& read, std::int64_t startedNs, bool ok,
                       const XmlFailure& failure);

    NodeCache& cache_;
    const TextMatcher& matcher_;
    FileSearch& walk_;
    bool valuesWanted_;
    NodeFilter filter_;
    ByteScreen::Screen screen_;
    NodeRecorder recorder_;
    CachedFile::Scratch scratch_;
    std::string bytes_;
    bool bytesKnown_ = false; // bytes_ hold the file its verdict was taken of, which may match
};
