// quorna-search: the search of the main window without a window, for scripts
// and for measuring. Prints the rows as "Save Results As Text File" writes them.

#include "filelist/AddFolder.h"
#include "platform/AppError.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "platform/SystemReason.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/ListFile.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

namespace {
constexpr int kExitRows = 0;
constexpr int kExitNoRows = 1;
constexpr int kExitError = 2;

const char* const kUsage =
    "usage: quorna-search [-i] [-j N] (-e TEXT | -f LISTFILE)... PATH...\n"
    "  -e, --text TEXT       a search text, exactly as given (repeatable; each text acts as one find-set "
    "entry)\n"
    "  -f, --list-file FILE  the search texts of a list file, read by the rules of the \"Load\" command "
    "(repeatable)\n"
    "  -i, --ignore-case     \"Ignore case\"; without it, \"Match case\"\n"
    "  -j, --jobs N          parser threads (default: one per core)\n"
    "      --xlsx FILE       write the rows into a new workbook FILE instead of printing them\n"
    "  -h, --help\n";

struct Options {
    QStringList texts;
    bool ignoreCase = false;
    int jobs = 0;
    QStringList pathArguments;
    QString xlsxFile;
    bool help = false;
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

std::optional<Options> parseArguments(const QStringList& args, QString& error) {
    Options options;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            options.pathArguments.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Splits "--name=value" and "-xvalue".
        QString name = arg;
        std::optional<QString> attached;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                name = arg.left(eq);
                attached = arg.mid(eq + 1);
            }
        } else if (arg.size() > 2) {
            name = arg.left(2);
            attached = arg.mid(2);
        }
        auto value = [&](QString& out) {
            if (attached) {
                out = *attached;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("option %1 needs a value").arg(name);
                return false;
            }
            out = args.at(++i);
            return true;
        };
        QString v;
        if (name == QLatin1String("-e") || name == QLatin1String("--text")) {
            if (!value(v))
                return std::nullopt;
            options.texts.append(v);
        } else if (name == QLatin1String("-f") || name == QLatin1String("--list-file")) {
            if (!value(v) || !readListFile(v, options.texts, error))
                return std::nullopt;
        } else if ((name == QLatin1String("-i") || name == QLatin1String("--ignore-case")) && !attached) {
            options.ignoreCase = true;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            if (!value(v))
                return std::nullopt;
            bool ok = false;
            options.jobs = v.toInt(&ok);
            if (!ok || options.jobs < 1) {
                error = QStringLiteral("option %1 needs a number of at least 1, not \"%2\"").arg(name, v);
                return std::nullopt;
            }
        } else if (name == QLatin1String("--xlsx")) {
            if (!value(v))
                return std::nullopt;
            if (v.isEmpty()) {
                error = QStringLiteral("option %1 needs a file name").arg(name);
                return std::nullopt;
            }
            options.xlsxFile = v;
        } else if ((name == QLatin1String("-h") || name == QLatin1String("--help")) && !attached) {
            options.help = true;
        } else {
            error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    return options;
}

// Writes to standard output; false, with the reason told, when the output cannot take it.
bool writeOut(const QByteArray& bytes) {
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
            static_cast<std::size_t>(bytes.size()) &&
        std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    printError(
        QStringLiteral("quorna-search: cannot write the output: %1").arg(systemReason(error ? error : EIO)));
    return false;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // From the bytes as given: arguments() would replace the bytes of a name that are not UTF-8.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(NativePath::fromBytes(argv[i]));
    QString error;
    const std::optional<Options> parsed = parseArguments(arguments, error);
    if (!parsed) {
        printError(QStringLiteral("quorna-search: ") + error);
        std::fputs(kUsage, stderr);
        return kExitError;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitRows;
    }
    bool anyText = false;
    for (const QString& t : options.texts)
        anyText = anyText || !t.isEmpty();
    if (!anyText) {
        printError(QStringLiteral("quorna-search: no search text (give -e TEXT or -f LISTFILE)"));
        return kExitError;
    }
    if (options.pathArguments.isEmpty()) {
        printError(QStringLiteral("quorna-search: no file to search"));
        std::fputs(kUsage, stderr);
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
    if (!workbook)
        ResultsText::appendHeading(out);
    bool anyRow = false;
    bool anyFailure = false;
    while (std::optional<FileOutcome> outcome = engine.takeNext()) {
        if (!outcome->ok) {
            anyFailure = true;
            if (!writeOut(QByteArray()))
                return kExitError;
            printError(QStringLiteral("%1:%2:%3: %4")
                           .arg(outcome->path)
                           .arg(outcome->failure.line)
                           .arg(outcome->failure.column)
                           .arg(outcome->failure.reason));
            continue;
        }
        for (const auto& [tag, value] : outcome->rows) {
            anyRow = true;
            if (workbook) {
                workbook->addRow(outcome->path, tag, value);
                continue;
            }
            ResultsText::appendRow(out, outcome->path, tag, value);
            if (out.size() >= (1 << 16)) {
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
