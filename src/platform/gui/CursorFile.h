// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QCursor>

// Loads a Windows cursor (.cur) or icon (.ico) file as a pointer. A cursor
// file's hot spot comes from its directory entry; an icon's is its top left.
// Nothing for a missing file; throws AppError for a file that is no picture.
std::optional<QCursor> loadCursorFile(const QString& path);
