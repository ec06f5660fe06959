#include "search/RecurseXMLData.h"

#include "search/TextMatcher.h"

RecurseXMLData::RecurseXMLData(const TextMatcher& matcher)
    : builder_(matcher), matchesNothing_(matcher.matchesNothing()) {}

bool RecurseXMLData::searchFile(const QString& path, FoundRows& rows, XmlFailure& failure, NodeSink* alsoTo,
                                std::optional<FileSystem::Stamp>* fileRead) {
    builder_.begin(rows);
    // A matcher that finds nothing needs no nodes: the file is only checked.
    NodeSink* sink = matchesNothing_ ? alsoTo : &builder_;
    // With both sinks, a NodeSinkPair built in place passes each node to the builder and alsoTo;
    // it lives until the walk returns.
    std::optional<NodeSinkPair> both;
    if (!matchesNothing_ && alsoTo)
        sink = &both.emplace(builder_, *alsoTo);
    if (walk_.walkFile(path, sink, failure, fileRead))
        return true;
    // A failed walk may have made some rows already.
    rows.clear();
    return false;
}

bool RecurseXMLData::searchBytes(std::string_view bytes, FoundRows& rows, XmlFailure& failure) {
    builder_.begin(rows);
    if (walk_.walkBytes(bytes, matchesNothing_ ? nullptr : &builder_, failure))
        return true;
    rows.clear();
    return false;
}
