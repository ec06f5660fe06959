#pragma once

#include "platform/XmlParser.h"
#include "search/FoundRow.h"

#include <QString>

// What one file of the list gave: its rows, or why it could not be searched.
struct FileOutcome {
    qsizetype position = 0; // in the list, from 0
    QString path;
    bool ok = true;
    XmlFailure failure;
    FoundRows rows;
};
