// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Tidies the separators of a path put together from pieces (folder + separator
// + name), so a folder that already ends in a separator leaves no doubled one.
// Written for the native separator; never looks at the disk.
QString NormalizePathSlashes(const QString& path);

// The same rule for a given separator and network-prefix length (2 on Windows,
// 1 on POSIX, where a leading run of separators becomes one).
QString NormalizePathSlashes(const QString& path, QChar separator, int leadingRunLength);

// The native separator as one character.
QChar nativeSeparator();
