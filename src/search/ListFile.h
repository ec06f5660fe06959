// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AppError.h"

class FileSystem;

#include <QByteArray>
#include <QString>
#include <QStringList>

// List files: plain text, one search text per line.

// Reads a list file's lines without their line ends. A line ends at CR LF or
// LF; a last line without a line end still counts. An empty file gives one
// empty line. Throws AppError when the file cannot be read, ListFileNotText
// when it cannot be text.
QStringList ReadListFileLines(const QString& path, FileSystem& fs);

// A list file whose bytes cannot be text; its description says why, without the path.
class ListFileNotText : public AppError {
public:
    using AppError::AppError;
};

// The text of a list file: UTF-16 (little or big endian) after its byte-order
// mark; otherwise UTF-8, or Windows-1252 when the bytes are not valid UTF-8, a
// leading UTF-8 byte-order mark dropped either way. Throws ListFileNotText for
// bytes that cannot be text: NUL bytes without a UTF-16 mark, or UTF-16 that
// does not decode.
QString DecodeListFileText(const QByteArray& bytes);

// The lines of a list file's bytes, by the rules of ReadListFileLines; for bytes
// read elsewhere (standard input).
QStringList ListFileLines(const QByteArray& bytes);

// Windows-1252 to text; the five codes 1252 leaves unassigned map to the
// control characters of the same value, as Windows does.
QString DecodeWindows1252(const QByteArray& bytes);

// The search texts among a list file's lines: every line that is not empty
// and not only blanks, taken unchanged (its blanks included).
QStringList ListFileEntries(const QStringList& lines);

// True when the path names an existing file.
bool ListFileExists(const QString& path, FileSystem& fs);

enum class ListFileOutcome { Loaded, NotFound };

// Appends the search texts of one list file to entries. A missing file adds
// nothing and gives NotFound, for the caller to say "File not found"; a file
// that exists but cannot be read throws AppError, one that cannot be text
// ListFileNotText.
ListFileOutcome LoadListFile(const QString& path, QStringList& entries, FileSystem& fs);
