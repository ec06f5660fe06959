// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The stored form of the find-set list under "FindSets": "::" before every
// entry, so `a`, `b` is kept as "::a::b" and an empty list as the empty text.
QString JoinFindSets(const QStringList& entries);

// Reads the stored form back: split at every "::", left to right, dropping the
// empty pieces. An entry that itself held "::" comes back as several entries.
QStringList SplitFindSets(const QString& stored);
