// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Where a search text must stand in a value to match; all off is the plain
// "contains".
struct MatchScope {
    bool wholeWords = false; // no word character just before or after the text
    bool wholeValue = false; // the value equals the text
    bool regex = false;      // every text is a regular expression
    bool any() const { return wholeWords || wholeValue || regex; }
};

// Which nodes are compared besides the usual ones, and where they must lie;
// all off is every text, comment, CDATA section, PI and empty element.
struct NodeScope {
    bool attributes = false;    // attribute values written in start tags
    QStringList insideElements; // only nodes within an element of one of these names, qualified as written
    bool any() const { return attributes || !insideElements.isEmpty(); }
};

// What a search run looks for, taken from the window when the run starts.
struct SearchQuery {
    enum class Mode {
        None,       // neither "Search for this:" nor "Search for multiple:": nothing matches
        SingleText, // "Search for this:": the one text, exactly as typed
        FindSets,   // "Search for multiple:": every find-set entry, in list order
    };
    Mode mode = Mode::None;
    bool ignoreCase = false;
    MatchScope scope;
    NodeScope nodes;
    QStringList texts;
    // False when the rows' values are never shown (counts, lists of files):
    // the rows then come without them, which keeps no long value in memory.
    bool valuesWanted = true;

    // The texts that are compared, in order; each match of one gives a row.
    QStringList activeTexts() const { return mode == Mode::None ? QStringList() : texts; }
};
