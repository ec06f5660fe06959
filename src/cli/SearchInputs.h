// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"

#include <memory>
#include <QHash>
#include <QString>
#include <QStringList>

class QTemporaryFile;

// The name rows and messages give standard input, as grep names it.
inline QString standardInputName() {
    return QStringLiteral("(standard input)");
}

// What a run searches for and in which files, gathered from the options in
// the order given.
class SearchInputs {
public:
    explicit SearchInputs(const CliOptions& options);
    ~SearchInputs();
    SearchInputs(const SearchInputs&) = delete;
    SearchInputs& operator=(const SearchInputs&) = delete;

    // The search texts of -e and -f. False, with the reason told, when a list file cannot be read.
    bool readTexts(QStringList& texts);

    // The files to search, in order: PATH arguments, the paths of --files-from
    // and --files0-from, a folder's files. An entry a folder leaves out, or a
    // list of paths that cannot be read, is told (unless messages are off) and
    // makes somethingLeftOut() true; false only for what ends the run at once
    // (standard input that cannot be kept for the search).
    bool gatherPaths(QStringList& paths);
    bool somethingLeftOut() const { return leftOut_; }

    // The name to show for the file at a position of the paths, when it is
    // not its path (standard input); empty otherwise.
    QString shownName(qsizetype position) const { return shown_.value(position); }

private:
    static QString argumentText(const QString& argument);
    bool readListFile(const QString& path, QStringList& texts, QString& reason);
    void readPathList(const PathSource& source, QStringList& paths);
    void addArgument(const QString& argument, QStringList& paths);
    void addFolder(const QString& folder, QStringList& paths);
    bool addStandardInput(QStringList& paths);
    bool wantedFromFolder(const QString& fileName) const;
    bool inExcludedFolder(const QString& top, const QString& folder) const;
    void tell(const QString& message);

    const CliOptions& options_;
    bool leftOut_ = false;
    QHash<qsizetype, QString> shown_;
    // Standard input that is not a regular file is kept here for the parser,
    // which reads a file by its path; read once, however often "-" is given.
    std::unique_ptr<QTemporaryFile> standardInputCopy_;
    QString standardInputPath_;
};
