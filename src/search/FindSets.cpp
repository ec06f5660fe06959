// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FindSets.h"

namespace {
const QString kSeparator = QStringLiteral("::");
}

QString JoinFindSets(const QStringList& entries) {
    QString stored;
    for (const QString& entry : entries)
        stored += kSeparator + entry;
    return stored;
}

QStringList SplitFindSets(const QString& stored) {
    // Empty pieces are dropped, so the leading "::" gives no empty first entry and "::a::::b"
    // gives a and b.
    return stored.split(kSeparator, Qt::SkipEmptyParts);
}
