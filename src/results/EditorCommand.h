// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The user's own editor command ("EditorCommand"), such as "gedit +{line} {file}"
// or "code --goto {file}:{line}:{column}".

// Splits a command into words as a POSIX shell does: blanks separate words,
// 'single quotes' keep everything, "double quotes" keep everything but a
// backslash before one of " \ $ ` or a line end, and a backslash outside quotes
// keeps the next character. Nothing else is interpreted (no variables, "~", wildcards, pipes
// or redirections) and nothing runs through a shell. Throws AppError when a
// quote is not closed or the command ends in a backslash.
QStringList SplitCommandWords(const QString& command);

// The program and its arguments for one file: {file}, {line} and {column}
// filled in within each word, after splitting, so that a file name with blanks
// or quotes stays one argument and is never read as part of the command. A
// command without {file} gets the file as its last argument. A file name that
// could pass for an option is given as "./NAME".
QStringList FillEditorArguments(const QStringList& words, const QString& file, qint64 line, qint64 column);
