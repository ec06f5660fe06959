// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QStringList>

// The titles of the top-level windows the desktop shows now, of every
// program; nothing where the window system does not let a program ask (only
// X11 does).
std::optional<QStringList> ShownWindowTitles();
