// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowCommandLine.h"

#include <QDir>

WindowCommandLine::WindowCommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")),
      version_(QStringLiteral("version"), QStringLiteral("show the version")) {
    parser_.setApplicationDescription(
        QStringLiteral("Searches the content of many XML files at once.\nThe files, and the XML files of the "
                       "folders and their subfolders, go into the file list in the order given.\nQt's own "
                       "options (-platform, -style, ...) are taken too."));
    // Qt's options are single words after one dash; "-stylesheet" must not read as "-s -t ... -h".
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOptions({help_, version_});
    parser_.addPositionalArgument(QStringLiteral("FILE|FOLDER"),
                                  QStringLiteral("an XML file, or a folder for its XML files"),
                                  QStringLiteral("[FILE|FOLDER...]"));
}

// Help is checked before version, so asking for both shows the help.
WindowCommandLine::Action WindowCommandLine::parse(const QStringList& arguments, bool qtOptionsLeft) {
    const bool parsed = parser_.parse(arguments);
    // Known options are set also when an unknown one made the parse fail.
    if (parser_.isSet(help_))
        return Action::Help;
    if (parser_.isSet(version_))
        return Action::Version;
    // A failed parse counts as an error only when Qt's options are already gone.
    return parsed || qtOptionsLeft ? Action::Run : Action::Error;
}

QStringList WindowCommandLine::paths(const QString& currentFolder) const {
    QStringList result;
    // Order is kept.
    for (const QString& path : parser_.positionalArguments())
        result.append(absolutePath(path, currentFolder));
    return result;
}

QString WindowCommandLine::absolutePath(const QString& path, const QString& currentFolder) {
    // An empty argument names nothing; it must not become the current folder.
    if (path.isEmpty())
        return path;
    const QChar separator = QDir::separator();
    // With no current folder, a relative path stays relative.
    const QString joined =
        QDir::isAbsolutePath(path) || currentFolder.isEmpty() ? path : currentFolder + separator + path;
    QStringList kept;
    // Splitting drops empty parts, so "a//b/" keeps only "a" and "b"; with the current folder
    // "/home/x", "./notes/" becomes "/home/x/notes".
    for (const QString& part : joined.split(separator, Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            kept.append(part);
    }
    QString result = kept.join(separator);
    // The split loses a leading separator; it is put back so the path stays absolute.
    if (joined.startsWith(separator))
        result.prepend(separator);
    // A path of "." names alone gives ".".
    return result.isEmpty() ? QStringLiteral(".") : result;
}
