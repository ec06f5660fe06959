// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XmlParser.h"

#include <QString>

// How a file that could not be searched is told: "PATH:LINE:COLUMN: REASON",
// as compilers and grep name a place in a file, so editors and scripts can
// jump there. Line and column are 0 when the file could not be read.
QString failureText(const QString& path, const XmlFailure& failure);

// The same as the window's message box tells it: "Error reading PATH", then
// "error:", "Line:" and "position:", each on a line of its own (CR LF).
QString failureMessage(const QString& path, const XmlFailure& failure);
