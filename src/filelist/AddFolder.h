// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"

#include <atomic>
#include <functional>
#include <QString>
#include <QStringList>

// The folder machinery: the level-by-level folder walk, the file lister and the
// small tests on paths and names. No widgets; the walk may run on any thread.

// True when the name holds a character the walk refuses: a control character
// (below 32, or 127 to 159) or "?".
bool HasUnsafeChars(const QString& name);

// True when the path names an existing file, not a folder. Never fails.
bool IsExistingFile(const QString& path, FileSystem& fs);

// True when the path's attributes can be read and include the folder bit. Never fails.
bool IsFolder(const QString& path, FileSystem& fs);

// File-name wildcards: "*" any run, "?" one character, case not counted; a
// trailing ".*" also matches a name without any dot, so "*.*" takes every file.
bool MatchesFileNamePattern(const QString& name, const QString& pattern);

// The names (not paths) of the folder's files that match the pattern, hidden
// files included, folders left out, in listing order; empty when there are none
// or the folder cannot be listed.
QStringList ListFolderFiles(const QString& folder, const QString& pattern, FileSystem& fs);

// Appends every walkable folder below the listed folders to the folder list,
// level by level. Entries end in one separator. Without recurse only one level
// is added. A folder whose sub-folders cannot be listed for lack of permission
// or because it is gone is taken out of the list; a folder reached a second
// time through links is not added again.
void AddSubFolders(QStringList& folderList, bool recurse, FileSystem& fs);

// A failure met during a scan; the scan goes on after it.
struct FolderScanError {
    bool duringWalk = false; // true: in the folder walk; false: while listing a folder's files
    int line = 0;
    QString description;
};

// An entry a scan leaves out although it might have searched it, and why.
struct FolderScanSkip {
    QString path;
    QString reason;
    bool folder = false; // a folder (with everything below it), or one file
};

struct FolderScanCallbacks {
    // One call per folder, in walk order, with the folder (no trailing separator)
    // and the full paths of its files that go into the file list, in order.
    // Called for folders without files too, so a caller can show the folder in hand.
    std::function<void(const QString& folder, const QStringList& paths)> folderDone;
    // Without it, failures are thrown to the caller.
    std::function<void(const FolderScanError& error)> error;
    // Only for a caller that tells what it leaves out (the command line; the window's scan
    // stays silent): an entry the scan cannot search, with the reason. That is a folder it
    // cannot list or will not enter (a name with a character HasUnsafeChars refuses, a path
    // too long), and a name that matches the pattern but is no regular file (a dangling link,
    // a link loop, a FIFO, a device). Names that begin with "~" stay out without a word.
    std::function<void(const FolderScanSkip& skip)> skipped;
};

// Scans the folder's whole tree for files matching the pattern. Stops early
// (returning false) once cancel becomes true; true when the scan ran to its end.
bool AddFolderTree(const QString& folder, const QString& pattern, const FolderScanCallbacks& callbacks,
                   const std::atomic_bool* cancel, FileSystem& fs);

// The same scan, all at once: every path the scan would add, in order.
QStringList AddFolderTree(const QString& folder, const QString& pattern, FileSystem& fs);
