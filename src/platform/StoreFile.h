// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <QString>
#include <string>

// The file that keeps the cache between runs: one file in the user's cache
// folder, readable by the user alone (0600 in a 0700 folder), replaced whole
// by rename so that a reader never sees half of it, and changed only under a
// lock on the folder, so that windows and command-line runs at once never
// lose each other's entries.
namespace StoreFile {

// $XDG_CACHE_HOME/quorna when XDG_CACHE_HOME is an absolute path, else ~/.cache/quorna.
QString folder();

// The store's bytes; nothing (and problem empty) when there is none yet.
// Anything but a regular file of the user's own is a problem.
std::optional<std::string> read(const QString& folder, QString& problem);

// Under the folder's lock: merge is given what the store holds now (nothing
// when none, or when it cannot be read) and gives the bytes to keep.
bool update(const QString& folder,
            const std::function<std::string(std::optional<std::string> current)>& merge, QString& problem);

// Removes the store; the next run starts without one.
bool remove(const QString& folder, QString& problem);

} // namespace StoreFile
