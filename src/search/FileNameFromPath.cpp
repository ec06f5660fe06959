// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FileNameFromPath.h"

#include "platform/PathRules.h"

// No separator gives -1 and the whole path; a trailing one gives empty text.
QString FileNameFromPath(const QString& path) {
    const qsizetype at = path.lastIndexOf(nativeSeparator());
    return at < 0 ? path : path.mid(at + 1);
}
