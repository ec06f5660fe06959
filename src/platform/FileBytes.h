// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"

#include <QString>
#include <string>

// Reads the whole of a file into bytes if it is still the file stamp names,
// before and after the read (a write meanwhile may mix two versions). The
// open never waits (a FIFO put in the file's place) and only a regular file
// is read. False when the file is another, changed, or cannot be read.
bool ReadFileIfUnchanged(const QString& path, const FileSystem::Stamp& stamp, std::string& bytes);
