#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"
#include "search/NodeCache.h"
#include "search/NodeRecorder.h"
#include "search/RecurseXMLData.h"
#include "search/TextMatcher.h"

#include <QString>
#include <string>
#include <vector>

// One worker's search of a file through the cache: one stat; an unchanged
// file's rows (or failure) come from the cache, any other file is parsed and
// handed to the cache to be recorded after the search. Gives exactly what a
// parse gives.
class CachedSearch {
public:
    // walk compares the nodes filter lets through (RecurseXMLData::setFilter).
    CachedSearch(NodeCache& cache, const TextMatcher& matcher, RecurseXMLData& walk, bool valuesWanted = true,
                 NodeFilter filter = {})
        : cache_(cache), matcher_(matcher), walk_(walk), valuesWanted_(valuesWanted),
          filter_(std::move(filter)) {}
    // listedAgain: the path comes again later in the list, so it is recorded
    // now, for its next turn in the same search.
    bool searchFile(qsizetype position, const QString& path, FoundRows& rows, XmlFailure& failure,
                    bool listedAgain = false);

private:
    // Reads the file's bytes into bytes_ if it is still the one stamp names,
    // before and after the read; false otherwise.
    bool readUnchanged(const QString& path, const FileSystem::Stamp& stamp);

    NodeCache& cache_;
    const TextMatcher& matcher_;
    RecurseXMLData& walk_;
    bool valuesWanted_;
    NodeFilter filter_;
    NodeRecorder recorder_;
    CachedFile::Scratch scratch_;
    std::string bytes_;
};
