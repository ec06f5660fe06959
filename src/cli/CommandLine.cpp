// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include <array>
#include <bit>
#include <limits>
#include <QFileInfo>

namespace {

enum class Id {
    Text,
    ListFile,
    IgnoreCase,
    WordRegexp,
    WholeValue,
    Regex,
    Attributes,
    Inside,
    FilesFrom,
    Files0From,
    Include,
    Exclude,
    Jobs,
    Json,
    FilesWithRows,
    FilesWithoutRows,
    Count,
    Quiet,
    Workbook,
    LineNumber,
    NoHeading,
    Escape,
    MaxCount,
    Null,
    NoMessages,
    Help,
    Version,
};

struct OptionForm {
    char shortName; // 0: long only
    const char* longName;
    bool takesValue;
    Id id;
};

// grep's letters where grep has the option; --silent is grep's other name for -q.
constexpr std::array kOptionForms{
    OptionForm{'e', "text", true, Id::Text},
    OptionForm{'f', "list-file", true, Id::ListFile},
    OptionForm{'i', "ignore-case", false, Id::IgnoreCase},
    OptionForm{'w', "word-regexp", false, Id::WordRegexp},
    OptionForm{'x', "whole-value", false, Id::WholeValue},
    OptionForm{'E', "regex", false, Id::Regex},
    OptionForm{'a', "attributes", false, Id::Attributes},
    OptionForm{0, "in", true, Id::Inside},
    OptionForm{0, "files-from", true, Id::FilesFrom},
    OptionForm{0, "files0-from", true, Id::Files0From},
    OptionForm{0, "include", true, Id::Include},
    OptionForm{0, "exclude", true, Id::Exclude},
    OptionForm{'j', "jobs", true, Id::Jobs},
    OptionForm{0, "json", false, Id::Json},
    OptionForm{'l', "files-with-matches", false, Id::FilesWithRows},
    OptionForm{'L', "files-without-match", false, Id::FilesWithoutRows},
    OptionForm{'c', "count", false, Id::Count},
    OptionForm{'q', "quiet", false, Id::Quiet},
    OptionForm{0, "silent", false, Id::Quiet},
    OptionForm{0, "xlsx", true, Id::Workbook},
    OptionForm{'n', "line-number", false, Id::LineNumber},
    OptionForm{0, "no-heading", false, Id::NoHeading},
    OptionForm{0, "escape", false, Id::Escape},
    OptionForm{'m', "max-count", true, Id::MaxCount},
    OptionForm{'0', "null", false, Id::Null},
    OptionForm{'s', "no-messages", false, Id::NoMessages},
    OptionForm{'h', "help", false, Id::Help},
    OptionForm{0, "version", false, Id::Version},
};

const OptionForm* findShort(QChar c) {
    for (const OptionForm& form : kOptionForms) {
        if (form.shortName != 0 && c == QLatin1Char(form.shortName))
            return &form;
    }
    return nullptr;
}

const OptionForm* findLong(QStringView name) {
    for (const OptionForm& form : kOptionForms) {
        if (name == QLatin1String(form.longName))
            return &form;
    }
    return nullptr;
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// An argument that begins with "-" but reads as a file name gets a hint how to name it.
QString pathHint(const QString& argument) {
    if (!argument.contains(QLatin1Char('.')) && !argument.contains(QLatin1Char('/')) &&
        !QFileInfo::exists(argument))
        return {};
    return QStringLiteral("; use '--' before a path that begins with '-', or ") +
           quoted(QStringLiteral("./") + argument);
}

struct Given {
    Id id;
    QString name; // as written, for messages ("-j", "--jobs")
    QString value;
};

// Splits the arguments into options (with their values) and paths, as getopt
// does with permutation: options may follow paths; "--" ends the options; "-"
// alone is a path.
bool splitArguments(const QStringList& args, std::vector<Given>& given, std::vector<PathSource>& paths,
                    QString& error) {
    // Lists of paths go among the paths, in the order given.
    auto take = [&](const OptionForm& form, const QString& name, const QString& value) {
        if (form.id == Id::FilesFrom)
            paths.push_back({PathSource::Kind::Lines, value});
        else if (form.id == Id::Files0From)
            paths.push_back({PathSource::Kind::NulSeparated, value});
        else
            given.push_back({form.id, name, value});
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || arg == standardInputArgument() || !arg.startsWith(QLatin1Char('-'))) {
            paths.push_back({PathSource::Kind::Argument, arg});
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype equals = arg.indexOf(QLatin1Char('='));
            const QString name = equals < 0 ? arg : arg.left(equals);
            const OptionForm* form = findLong(QStringView(name).mid(2));
            if (!form) {
                error = QStringLiteral("unknown option ") + quoted(name) + pathHint(arg);
                return false;
            }
            if (!form->takesValue) {
                if (equals >= 0) {
                    error = QStringLiteral("option %1 takes no value").arg(quoted(name));
                    return false;
                }
                take(*form, name, {});
                continue;
            }
            if (equals >= 0) {
                take(*form, name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                take(*form, name, args.at(++i));
            } else {
                error = QStringLiteral("option %1 needs a value").arg(quoted(name));
                return false;
            }
            continue;
        }
        // A cluster of short options; the first that takes a value takes the rest, or the next argument.
        for (qsizetype k = 1; k < arg.size(); ++k) {
            const OptionForm* form = findShort(arg.at(k));
            const QString name = QStringLiteral("-") + arg.at(k);
            if (!form) {
                error = k == 1 ? QStringLiteral("unknown option ") + quoted(arg)
                               : QStringLiteral("unknown option %1 in %2").arg(quoted(name), quoted(arg));
                error += pathHint(arg);
                return false;
            }
            if (!form->takesValue) {
                take(*form, name, {});
                continue;
            }
            if (k + 1 < arg.size()) {
                take(*form, name, arg.mid(k + 1));
            } else if (i + 1 < args.size()) {
                take(*form, name, args.at(++i));
            } else {
                error = QStringLiteral("option %1 needs a value").arg(quoted(name));
                return false;
            }
            break;
        }
    }
    return true;
}

bool readCount(const Given& option, int minimum, qsizetype& count, QString& error) {
    bool ok = false;
    const qlonglong value = option.value.toLongLong(&ok);
    if (!ok || value < minimum || value > std::numeric_limits<int>::max()) {
        error = QStringLiteral("option %1 needs a number of at least %2, not \"%3\"")
                    .arg(option.name, QString::number(minimum), option.value);
        return false;
    }
    count = static_cast<qsizetype>(value);
    return true;
}

// The options that cannot go together, and standard input read twice.
bool checkCombinations(const CliOptions& o, int outputs, QString& error) {
    if (outputs > 1) {
        error = QStringLiteral("options -l, -L, -c, --json and --xlsx cannot be used together");
        return false;
    }
    const bool perFile = o.output == OutputKind::FilesWithRows || o.output == OutputKind::FilesWithoutRows ||
                         o.output == OutputKind::Count;
    // The per-file lines and the workbook have no place for a position; JSON always has one.
    if (o.lineNumbers && (perFile || o.output == OutputKind::Workbook)) {
        error = QStringLiteral("option -n cannot be used with -l, -L, -c or --xlsx");
        return false;
    }
    if (o.escape && o.output != OutputKind::Text) {
        error = QStringLiteral("option --escape is for the text rows; it cannot be used with -l, -L, -c, "
                               "--json or --xlsx");
        return false;
    }
    if (o.nullAfterPaths && !perFile) {
        error = QStringLiteral("option -0 needs -l, -L or -c");
        return false;
    }
    if (o.quiet && o.output == OutputKind::Workbook) {
        error = QStringLiteral("options -q and --xlsx cannot be used together");
        return false;
    }
    QStringList readers;
    bool dashPath = false;
    for (const TextSource& t : o.texts) {
        if (t.listFile && t.value == standardInputArgument())
            readers.append(QStringLiteral("-f -"));
    }
    for (const PathSource& p : o.paths) {
        if (p.value != standardInputArgument())
            continue;
        if (p.kind == PathSource::Kind::Lines)
            readers.append(QStringLiteral("--files-from -"));
        else if (p.kind == PathSource::Kind::NulSeparated)
            readers.append(QStringLiteral("--files0-from -"));
        else if (!dashPath)
            readers.append(QStringLiteral("the path -"));
        dashPath = dashPath || p.kind == PathSource::Kind::Argument;
    }
    if (readers.size() > 1) {
        error = QStringLiteral("standard input can be read only once, not by %1")
                    .arg(readers.join(QStringLiteral(" and ")));
        return false;
    }
    return true;
}

} // namespace

std::optional<CliOptions> parseCommandLine(const QStringList& args, QString& error) {
    std::vector<Given> given;
    CliOptions o;
    std::vector<PathSource> arguments;
    if (!splitArguments(args, given, arguments, error))
        return std::nullopt;
    for (const Given& g : given) {
        o.help = o.help || g.id == Id::Help;
        o.version = o.version || g.id == Id::Version;
    }
    if (o.help || o.version)
        return o;

    unsigned chosen = 0; // one bit per output kind given
    auto chooseOutput = [&](OutputKind kind) {
        chosen |= 1u << static_cast<unsigned>(kind);
        o.output = kind;
    };
    for (const Given& g : given) {
        switch (g.id) {
        case Id::Text:
            o.texts.push_back({false, g.value});
            break;
        case Id::ListFile:
            o.texts.push_back({true, g.value});
            break;
        case Id::IgnoreCase:
            o.ignoreCase = true;
            break;
        case Id::WordRegexp:
            o.scope.wholeWords = true;
            break;
        case Id::WholeValue:
            o.scope.wholeValue = true;
            break;
        case Id::Regex:
            o.scope.regex = true;
            break;
        case Id::Attributes:
            o.nodes.attributes = true;
            break;
        case Id::Inside:
            if (g.value.isEmpty()) {
                error = QStringLiteral("option --in needs an element name");
                return std::nullopt;
            }
            if (!o.nodes.insideElements.contains(g.value))
                o.nodes.insideElements.append(g.value);
            break;
        case Id::FilesFrom:
        case Id::Files0From:
            break; // among the paths already
        case Id::Include:
            o.includes.append(g.value);
            break;
        case Id::Exclude:
            o.excludes.append(g.value);
            break;
        case Id::Jobs: {
            // The last one counts, but each given one must make sense.
            qsizetype jobs = 0;
            if (!readCount(g, 1, jobs, error))
                return std::nullopt;
            o.jobs = static_cast<int>(jobs);
            break;
        }
        case Id::Json:
            chooseOutput(OutputKind::Json);
            break;
        case Id::FilesWithRows:
            chooseOutput(OutputKind::FilesWithRows);
            break;
        case Id::FilesWithoutRows:
            chooseOutput(OutputKind::FilesWithoutRows);
            break;
        case Id::Count:
            chooseOutput(OutputKind::Count);
            break;
        case Id::Quiet:
            o.quiet = true;
            break;
        case Id::Workbook:
            if (g.value.isEmpty()) {
                error = QStringLiteral("option --xlsx needs a file name");
                return std::nullopt;
            }
            o.workbook = g.value;
            chooseOutput(OutputKind::Workbook);
            break;
        case Id::LineNumber:
            o.lineNumbers = true;
            break;
        case Id::NoHeading:
            o.noHeading = true;
            break;
        case Id::Escape:
            o.escape = true;
            break;
        case Id::MaxCount: {
            qsizetype rows = 0;
            if (!readCount(g, 0, rows, error))
                return std::nullopt;
            o.maxRows = rows;
            break;
        }
        case Id::Null:
            o.nullAfterPaths = true;
            break;
        case Id::NoMessages:
            o.noMessages = true;
            break;
        case Id::Help:
        case Id::Version:
            break;
        }
    }
    o.paths = std::move(arguments);
    if (!checkCombinations(o, std::popcount(chosen), error))
        return std::nullopt;
    return o;
}

QByteArray helpText() {
    return QByteArrayLiteral(
        "Usage: quorna-search [OPTION]... -e TEXT... [--] PATH...\n"
        "Searches the text, comments, CDATA sections and processing instructions of XML\n"
        "files (with -a also attribute values) and prints one row (file, tag, value) for\n"
        "each node that holds a search text. A PATH that is a folder stands for its *.xml files and those of its\n"
        "subfolders; - stands for standard input.\n"
        "\n"
        "Search texts:\n"
        "  -e, --text TEXT            a search text, exactly as given (repeatable)\n"
        "  -f, --list-file FILE       the search texts in FILE, one per line (repeatable;\n"
        "                             - reads them from standard input)\n"
        "  -i, --ignore-case          ignore case; without it, the case must match\n"
        "  -w, --word-regexp          a text counts only as a whole word: no letter,\n"
        "                             digit, mark or _ just before or after it\n"
        "  -x, --whole-value          a text counts only as a node's whole value\n"
        "  -E, --regex                every text is a regular expression (PCRE2);\n"
        "                             ^ and $ anchor at the value's start and end\n"
        "\n"
        "Nodes searched:\n"
        "  -a, --attributes           also the attribute values written in start tags;\n"
        "                             their Tag is element/@attribute\n"
        "      --in NAME              only nodes inside an element named NAME, at any\n"
        "                             depth, its own attributes included (repeatable;\n"
        "                             names as written, with their prefix)\n"
        "\n"
        "Files:\n"
        "      --files-from FILE      search the paths in FILE, one per line (- reads\n"
        "                             standard input)\n"
        "      --files0-from FILE     the same, each path ended by NUL (find -print0)\n"
        "      --include GLOB         a folder gives only the files whose name matches\n"
        "                             GLOB (repeatable; without it, *.xml)\n"
        "      --exclude GLOB         a folder leaves out the files whose name matches\n"
        "                             GLOB (repeatable)\n"
        "  -j, --jobs N               parse with N threads (default: one per core)\n"
        "\n"
        "Output, one of:\n"
        "                             (default) a heading, then a line per row: the\n"
        "                             fields File, Tag and Value, each followed by a\n"
        "                             tab, the line ended by CR LF\n"
        "      --json                 JSON Lines: an object per row and per failed file\n"
        "  -l, --files-with-matches   the path of each file with rows\n"
        "  -L, --files-without-match  the path of each file searched without a row\n"
        "  -c, --count                the path of each file with rows, a tab, and how\n"
        "                             many rows it has\n"
        "      --xlsx FILE            write the rows into a new workbook FILE\n"
        "  -q, --quiet                print nothing; stop at the first row\n"
        "\n"
        "Output details:\n"
        "  -n, --line-number          add the Line and Column where each row's node\n"
        "                             begins (columns count characters)\n"
        "      --no-heading           leave out the heading line (to join outputs)\n"
        "      --escape               write TAB, LF, CR and \\ inside fields as \\t, \\n,\n"
        "                             \\r and \\\\, so that each row is one line\n"
        "  -m, --max-count N          at most N rows per file\n"
        "  -0, --null                 end each path of -l, -L and -c with NUL\n"
        "  -s, --no-messages          no messages about files that fail or are left\n"
        "                             out (the exit status still tells)\n"
        "\n"
        "  -h, --help                 show this help\n"
        "      --version              show the version\n"
        "\n"
        "Exit status: 0 rows found, 1 no rows, 2 an error, a file that failed or an\n"
        "entry of a folder that was left out (with -q, a row found gives 0).\n"
        "\n"
        "Examples:\n"
        "  quorna-search -i -e forge /usr/share/quorna/Samples\n"
        "  quorna-search -n -e 'copper nails' --include '*.xsd' --include '*.xml' .\n"
        "  quorna-search -w -i -e cat -e dog .\n"
        "  quorna-search -E -e 'colou?r' -e '^PN-[0-9]{5}$' .\n"
        "  quorna-search -a -x -e B-1042 orders/\n"
        "  quorna-search --in title --in dc:title -i -e forge .\n"
        "  find . -name '*.config' -print0 | quorna-search --files0-from - -l -e Debug\n"
        "  xmllint --format big.xml | quorna-search -e forge -\n"
        "\n"
        "Full documentation: man quorna-search\n");
}
