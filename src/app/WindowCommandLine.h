// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The window's command line: --help, --version, and the files and folders to
// put into the file list after start-up ("quorna FILE|FOLDER...", as a file
// manager's "Open with" passes them).
class WindowCommandLine {
public:
    enum class Action { Run, Help, Version, Error };

    WindowCommandLine();

    // arguments: argv as path texts (NativePath::fromBytes), the program first.
    // Qt takes its own options (-platform, -style, ...) out of argv when the
    // application starts; before that, with qtOptionsLeft, options this parser
    // does not know are passed over, so that only --help and --version count.
    Action parse(const QStringList& arguments, bool qtOptionsLeft = false);

    // The files and folders, in the order given, made absolute against the
    // current folder.
    QStringList paths(const QString& currentFolder) const;
    QString errorText() const { return parser_.errorText(); }
    // Names the program by QCoreApplication's first argument: call it once an application exists.
    QString helpText() const { return parser_.helpText(); }

    // A relative path joined to the current folder; "." names and doubled or
    // trailing separators dropped, so "notes/" adds what "notes" adds. ".." is
    // kept: through a link it need not lead where cutting the text would.
    static QString absolutePath(const QString& path, const QString& currentFolder);

private:
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
};
