// quorna-search: the search of the main window without a window, for scripts
// and for measuring. Prints the rows as "Save Results As Text File" writes them.

#include "filelist/AddFolder.h"
#include "platform/AppError.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "platform/StandardStreams.h"
#include "platform/SystemReason.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/FailureText.h"
#include "search/ListFile.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

namespace {
constexpr int kExitRows = 0;
constexpr int kExitNoRows = 1;
constexpr int kExitError = 2;

struct Options {
    QStringList texts;
    bool ignoreCase = false;
    int jobs = 0;
    QStringList pathArguments;
    QString xlsxFile;
    bool filesWithMatches = false;
    bool count = false;
    bool lineNumbers = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

// Paths appear as their own bytes, also where they are not UTF-8.
void printError(const QString& text) {
    std::fputs(NativePath::toBytes(text).constData(), stderr);
    std::fputc('\n', stderr);
}

// The search texts of a list file, read by the rules of the "Load" command.
bool readListFile(const QString& path, QStringList& texts, QString& error) {
    try {
        if (LoadListFile(path, texts) == ListFileOutcome::Loaded)
            return true;
        error = path + QStringLiteral(": File not found");
    } catch (const AppError& e) {
        error = path + QStringLiteral(": ") + e.description();
    }
    return false;
}

// Adds the files one command-line path stands for.
bool addPathArgument(const QString& argument, QStringList& paths, QString& error) {
    if (IsFolder(argument)) {
        // A folder stands for its XML files, level by level, as "Add All XML File(s) In Folder" finds them.
        try {
            paths.append(AddFolderTree(argument, QStringLiteral("*.xml")));
        } catch (const std::exception& e) {
            error = argument + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            return false;
        }
        return true;
    }
    paths.append(argument);
    return true;
}

// The options as QCommandLineParser knows them, in the order the help lists them.
struct OptionSet {
    QCommandLineOption text{
        {QStringLiteral("e"), QStringLiteral("text")},
        QStringLiteral("a search text, exactly as given (repeatable; each text acts as one "
                       "find-set entry)"),
        QStringLiteral("TEXT")};
    QCommandLineOption listFile{{QStringLiteral("f"), QStringLiteral("list-file")},
                                QStringLiteral("the search texts of a list file, read by the rules of the "
                                               "\"Load\" command (repeatable)"),
                                QStringLiteral("FILE")};
    QCommandLineOption ignoreCase{{QStringLiteral("i"), QStringLiteral("ignore-case")},
                                  QStringLiteral("\"Ignore case\"; without it, \"Match case\"")};
    QCommandLineOption jobs{{QStringLiteral("j"), QStringLiteral("jobs")},
                            QStringLiteral("parser threads (default: one per core)"),
                            QStringLiteral("N")};
    QCommandLineOption filesWithMatches{{QStringLiteral("l"), QStringLiteral("files-with-matches")},
                                        QStringLiteral("print only the path of each file with rows, once")};
    QCommandLineOption count{{QStringLiteral("c"), QStringLiteral("count")},
                             QStringLiteral("print \"PATH<TAB>N\" for each file with rows")};
    QCommandLineOption lineNumber{{QStringLiteral("n"), QStringLiteral("line-number")},
                                  QStringLiteral("add the Line and Column where each row's node begins, "
                                                 "after File")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("print JSON Lines: an object per row, with line, column and "
                                           "kind, and one per file that failed")};
    QCommandLineOption xlsx{
        QStringLiteral("xlsx"),
        QStringLiteral("write the rows into a new workbook FILE instead of printing them"),
        QStringLiteral("FILE")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("show the version")};
};

void setUpParser(QCommandLineParser& parser, const OptionSet& set) {
    parser.setApplicationDescription(
        QStringLiteral("Searches the content of XML files and prints the rows as \"Save Results As Text "
                       "File\" writes them.\nExit status: 0 rows found, 1 no rows, 2 an error or a file that "
                       "failed."));
    parser.addOptions({set.text, set.listFile, set.ignoreCase, set.jobs, set.filesWithMatches, set.count,
                       set.lineNumber, set.json, set.xlsx, set.help, set.version});
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("a file, or a folder for its XML files"),
                                 QStringLiteral("PATH..."));
}

// args are path texts of argv's bytes, so a name that is not UTF-8 comes through whole.
std::optional<Options> parseArguments(QCommandLineParser& parser, const OptionSet& set,
                                      const QStringList& args, QString& error) {
    if (!parser.parse(args)) {
        error = parser.errorText();
        return std::nullopt;
    }
    Options options;
    options.help = parser.isSet(set.help);
    options.version = parser.isSet(set.version);
    if (options.help || options.version)
        return options;
    // The texts of -e and -f interleave in the order given; the parser keeps each option's values apart.
    const QStringList textValues = parser.values(set.text);
    const QStringList listValues = parser.values(set.listFile);
    qsizetype nextText = 0;
    qsizetype nextList = 0;
    for (const QString& name : parser.optionNames()) {
        if (set.text.names().contains(name) && nextText < textValues.size()) {
            options.texts.append(textValues.at(nextText++));
        } else if (set.listFile.names().contains(name) && nextList < listValues.size()) {
            if (!readListFile(listValues.at(nextList++), options.texts, error))
                return std::nullopt;
        }
    }
    options.ignoreCase = parser.isSet(set.ignoreCase);
    // The last -j and --xlsx count, but each given one must make sense.
    for (const QString& v : parser.values(set.jobs)) {
        bool ok = false;
        options.jobs = v.toInt(&ok);
        if (!ok || options.jobs < 1) {
            error = QStringLiteral("option -j needs a number of at least 1, not \"%1\"").arg(v);
            return std::nullopt;
        }
    }
    for (const QString& v : parser.values(set.xlsx)) {
        if (v.isEmpty()) {
            error = QStringLiteral("option --xlsx needs a file name");
            return std::nullopt;
        }
        options.xlsxFile = v;
    }
    options.filesWithMatches = parser.isSet(set.filesWithMatches);
    options.count = parser.isSet(set.count);
    options.lineNumbers = parser.isSet(set.lineNumber);
    options.json = parser.isSet(set.json);
    if (int(options.filesWithMatches) + int(options.count) + int(!options.xlsxFile.isEmpty()) +
            int(options.json) >
        1) {
        error = QStringLiteral("options -l, -c, --json and --xlsx cannot be used together");
        return std::nullopt;
    }
    // The per-file lines and the workbook have no place for a position; JSON always has one.
    if (options.lineNumbers && (options.filesWithMatches || options.count || !options.xlsxFile.isEmpty())) {
        error = QStringLiteral("option -n cannot be used with -l, -c or --xlsx");
        return std::nullopt;
    }
    options.pathArguments = parser.positionalArguments();
    return options;
}

// A JSON string: always valid UTF-8; quotes, backslashes and control characters escaped.
void appendJsonString(QByteArray& out, QStringView text);
void appendJsonEscaped(QByteArray& out, QByteArrayView utf8) {
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
}

void appendJsonString(QByteArray& out, QStringView text) {
    out += '"';
    appendJsonEscaped(out, text.toUtf8());
    out += '"';
}

// "file" as text; a name whose bytes are not all UTF-8 shows U+FFFD for each
// such byte there, and gives its exact bytes in "file_bytes" (base64).
void appendJsonFile(QByteArray& out, const QString& path) {
    out += "{\"file\":";
    appendJsonString(out, NativePath::displayText(path));
    if (NativePath::carriesBytes(path))
        out += ",\"file_bytes\":\"" + NativePath::toBytes(path).toBase64() + '"';
}

const char* kindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::Text:
        break;
    case NodeKind::Cdata:
        return "cdata";
    case NodeKind::Comment:
        return "comment";
    case NodeKind::ProcessingInstruction:
        return "pi";
    }
    return "text";
}

bool writeOut(QByteArrayView bytes);

// Output is written once it holds this much; a longer value goes in pieces of it.
constexpr qsizetype kOutPiece = qsizetype{1} << 16;

// False when the output could not take what was written on the way.
bool appendJsonRow(QByteArray& out, const QString& path, const FoundRow& row) {
    appendJsonFile(out, path);
    out += ",\"line\":" + QByteArray::number(static_cast<qint64>(row.line)) +
           ",\"column\":" + QByteArray::number(static_cast<qint64>(row.column)) + ",\"kind\":\"" +
           kindName(row.kind) + "\",\"tag\":";
    appendJsonString(out, row.tag);
    out += ",\"value\":\"";
    const QByteArrayView value = row.value.utf8();
    for (qsizetype at = 0; at < value.size(); at += kOutPiece) {
        appendJsonEscaped(out, value.sliced(at, std::min(kOutPiece, value.size() - at)));
        if (out.size() >= kOutPiece) {
            if (!writeOut(out))
                return false;
            out.clear();
        }
    }
    out += "\"}\n";
    return true;
}

void appendJsonFailure(QByteArray& out, const QString& path, const XmlFailure& failure) {
    appendJsonFile(out, path);
    out += ",\"error\":";
    appendJsonString(out, failure.reason);
    out += ",\"line\":" + QByteArray::number(static_cast<qint64>(failure.line)) +
           ",\"column\":" + QByteArray::number(static_cast<qint64>(failure.column)) + "}\n";
}

// Writes to standard output; false, with the reason told, when the output cannot take it.
bool writeOut(QByteArrayView bytes) {
    errno = 0;
    // An empty view may have no bytes at all to point to.
    if ((bytes.isEmpty() || std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                        stdout) == static_cast<std::size_t>(bytes.size())) &&
        std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    printError(
        QStringLiteral("quorna-search: cannot write the output: %1").arg(systemReason(error ? error : EIO)));
    return false;
}
} // namespace

int main(int argc, char** argv) {
    holdStandardStreams();
    QCoreApplication app(argc, argv);
    // From the bytes as given: arguments() would replace the bytes of a name that are not UTF-8.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(NativePath::fromBytes(argv[i]));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QCommandLineParser parser;
    const OptionSet optionSet;
    setUpParser(parser, optionSet);
    QString error;
    const std::optional<Options> parsed = parseArguments(parser, optionSet, arguments, error);
    const QByteArray usage = NativePath::toBytes(parser.helpText());
    if (!parsed) {
        printError(QStringLiteral("quorna-search: ") + error);
        std::fputs(usage.constData(), stderr);
        return kExitError;
    }
    const Options& options = *parsed;
    if (options.help)
        return writeOut(usage) ? kExitRows : kExitError;
    if (options.version)
        return writeOut(QByteArrayLiteral("quorna-search " PROJECT_VERSION "\n")) ? kExitRows : kExitError;
    bool anyText = false;
    for (const QString& t : options.texts)
        anyText = anyText || !t.isEmpty();
    if (!anyText) {
        printError(QStringLiteral("quorna-search: no search text (give -e TEXT or -f LISTFILE)"));
        return kExitError;
    }
    if (options.pathArguments.isEmpty()) {
        printError(QStringLiteral("quorna-search: no file to search"));
        std::fputs(usage.constData(), stderr);
        return kExitError;
    }
    QStringList paths;
    for (const QString& argument : options.pathArguments) {
        if (!addPathArgument(argument, paths, error)) {
            printError(QStringLiteral("quorna-search: ") + error);
            return kExitError;
        }
    }

    SearchQuery query;
    query.mode = SearchQuery::Mode::FindSets;
    query.ignoreCase = options.ignoreCase;
    query.texts = options.texts;
    query.valuesWanted = !(options.filesWithMatches || options.count);

    // The workbook goes to a new file beside the target, which it replaces only
    // when complete; a target that cannot be written fails before the search.
    std::unique_ptr<FileReplacement> target;
    std::unique_ptr<ResultsWorkbook> workbook;
    if (!options.xlsxFile.isEmpty()) {
        try {
            target = std::make_unique<FileReplacement>(options.xlsxFile);
            workbook = std::make_unique<ResultsWorkbook>(target->temporaryPath());
        } catch (const AppError& e) {
            printError(QStringLiteral("quorna-search: %1: %2").arg(options.xlsxFile, e.description()));
            return kExitError;
        }
    }

    SearchEngine engine(query, paths, options.jobs);
    engine.start();

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    QByteArray out;
    // -l and -c print a line per file, as grep does, without the heading.
    const bool perFile = options.filesWithMatches || options.count;
    if (!workbook && !perFile && !options.json) {
        if (options.lineNumbers)
            ResultsText::appendHeadingWithPositions(out);
        else
            ResultsText::appendHeading(out);
    }
    bool anyRow = false;
    bool anyFailure = false;
    while (std::optional<FileOutcome> outcome = engine.takeNext()) {
        if (!outcome->ok) {
            anyFailure = true;
            // In the JSON stream too, at the file's place; standard error tells it as always.
            if (options.json)
                appendJsonFailure(out, outcome->path, outcome->failure);
            if (!writeOut(out))
                return kExitError;
            out.clear();
            printError(failureText(outcome->path, outcome->failure));
            continue;
        }
        if (perFile) {
            if (outcome->rows.empty())
                continue;
            anyRow = true;
            NativePath::appendBytes(out, outcome->path);
            if (options.count)
                out += '\t' + QByteArray::number(static_cast<qint64>(outcome->rows.size()));
            out += '\n';
            if (out.size() >= (1 << 16)) {
                if (!writeOut(out))
                    return kExitError;
                out.clear();
            }
            continue;
        }
        for (const FoundRow& row : outcome->rows) {
            anyRow = true;
            if (workbook) {
                workbook->addRow(outcome->path, row.tag, row.value.utf8());
                continue;
            }
            if (options.json) {
                if (!appendJsonRow(out, outcome->path, row))
                    return kExitError;
            } else if (row.value.size() > kOutPiece) {
                // A long value goes out from where it is, never copied.
                const ResultsText::Position at{row.line, row.column};
                ResultsText::appendRowStart(out, outcome->path, options.lineNumbers ? &at : nullptr, row.tag);
                if (!writeOut(out) || !writeOut(row.value.utf8()))
                    return kExitError;
                out.clear();
                out += ResultsText::rowEnd;
            } else if (options.lineNumbers) {
                ResultsText::appendRow(out, outcome->path, row.line, row.column, row.tag, row.value.utf8());
            } else {
                ResultsText::appendRow(out, outcome->path, row.tag, row.value.utf8());
            }
            if (out.size() >= kOutPiece) {
                if (!writeOut(out))
                    return kExitError;
                out.clear();
            }
        }
    }
    if (!writeOut(out))
        return kExitError;
    if (workbook) {
        try {
            workbook->close();
            target->commit();
        } catch (const AppError& e) {
            printError(QStringLiteral("quorna-search: %1: %2").arg(options.xlsxFile, e.description()));
            return kExitError;
        }
        if (workbook->cutCells() > 0) {
            const int cut = workbook->cutCells();
            printError(
                QStringLiteral("quorna-search: %1: %2 cut short to the 32,767 characters a cell can hold; "
                               "the text output keeps %3 whole")
                    .arg(options.xlsxFile,
                         cut == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(cut),
                         cut == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        }
    }
    if (anyFailure)
        return kExitError;
    return anyRow ? kExitRows : kExitNoRows;
}
