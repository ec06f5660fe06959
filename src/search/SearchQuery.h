#pragma once

#include <QStringList>

// What a search run looks for, taken from the window when the run starts.
struct SearchQuery {
    enum class Mode {
        None,       // neither "Search for this:" nor "Search for multiple:": nothing matches
        SingleText, // "Search for this:": the one text, exactly as typed
        FindSets,   // "Search for multiple:": every find-set entry, in list order
    };
    Mode mode = Mode::None;
    bool ignoreCase = false;
    QStringList texts;
    // False when the rows' values are never shown (counts, lists of files):
    // the rows then come without them, which keeps no long value in memory.
    bool valuesWanted = true;

    // The texts that are compared, in order; each match of one gives a row.
    QStringList activeTexts() const { return mode == Mode::None ? QStringList() : texts; }
};
