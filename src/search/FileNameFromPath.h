// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The part of a path after its last separator (the platform's own), or the
// whole text when it holds none.
QString FileNameFromPath(const QString& path);
