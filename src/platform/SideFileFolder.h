// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the program's side files (the samples, the cursor, the drag icon) are:
// beside the program when they are there (a build folder), else the shared data
// folder of an installed program (<prefix>/share/quorna for <prefix>/bin),
// else beside the program all the same, where a missing file is told as before.
QString sideFileFolder(const QString& programFolder);
