// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/SearchQuery.h"

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// The options of quorna-search, as read from its arguments. Reading them
// touches no file: list files and folders are read afterwards.

// The one thing a run prints (or writes).
enum class OutputKind { Text, Json, FilesWithRows, FilesWithoutRows, Count, Workbook };

// How the text rows are written: lines for line tools (the default), the
// bytes of the window's text export, or vimgrep's quickfix lines.
enum class TextStyle { Lines, Export, Vimgrep };

enum class ColorWhen { Auto, Always, Never };

// A search text (-e) or a list file of them (-f), in the order given.
struct TextSource {
    bool listFile = false;
    QString value;
};

// Where paths come from, in the order given: a PATH argument, or a file of
// paths one per line (--files-from) or each ended by NUL (--files0-from).
struct PathSource {
    enum class Kind { Argument, Lines, NulSeparated };
    Kind kind = Kind::Argument;
    QString value;
};

// The name that stands for standard input, as a PATH and as a file's name.
inline QString standardInputArgument() {
    return QStringLiteral("-");
}

struct CliOptions {
    std::vector<TextSource> texts;
    std::vector<PathSource> paths;
    QStringList includes; // --include globs; empty: *.xml
    QStringList excludes;
    QStringList excludedFolders; // --exclude-dir globs
    bool ignoreCase = false;
    MatchScope scope; // -w, -x, -E
    NodeScope nodes;  // -a, --in
    int jobs = 0;     // 0: one per core
    // --cache: read and add to the cache's store; --cache-mb gives its budget (0: no cache).
    bool cache = false;
    std::optional<qsizetype> cacheMegabytes;
    OutputKind output = OutputKind::Text;
    QString workbook; // --xlsx
    TextStyle textStyle = TextStyle::Lines;
    bool lineNumbers = false;
    bool withFileName = true; // -H, -h; the last one counts
    ColorWhen color = ColorWhen::Auto;
    std::optional<bool> heading; // --heading, --no-heading; the last one counts
    bool escape = false;
    bool nullAfterPaths = false; // -0
    bool quiet = false;
    bool noMessages = false;          // -s
    std::optional<qsizetype> maxRows; // -m
    bool help = false;
    bool version = false;
};

// Reads the arguments (after the program's name). Nothing, with a one-line
// error, for a usage error.
std::optional<CliOptions> parseCommandLine(const QStringList& args, QString& error);

// The text --help prints, made from the table of options.
QByteArray helpText();

// Every name of every option, as --help gives them ("-e", "--regexp", ...).
QStringList optionNames();
