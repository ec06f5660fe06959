// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class AppSettings;
class FileListModel;
class FileSystem;

// The sample files beside the program: their paths are recorded once, scrambled,
// under "Snapshot", and "Load Sample/Example Files" puts them into the file list.

// The key word of the sample-list scrambling.
inline QString sampleKeyWord() {
    return QStringLiteral("lanterns");
}
// The sample search text.
inline QString sampleSearchText() {
    return QStringLiteral("forge");
}
// <program folder>/Samples
QString sampleFolder(const QString& programFolder);

// Shifts every character code up (or back down) by the code of the key's next
// letter, wrapping within 1..255. The text must hold codes 1..255 only (one
// character per byte); anything else throws AppError. Any length.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

// A path as one character per byte of its UTF-8 form, and back.
QString pathToByteText(const QString& path);
QString byteTextToPath(const QString& byteText);

// Records the sample files beside the program under "Snapshot".
void BuildSampleList(AppSettings& settings, const QString& programFolder, FileSystem& fs);

// Appends the recorded sample files that still exist and are not yet listed.
void AddRecordedSampleFiles(AppSettings& settings, FileListModel& list);
