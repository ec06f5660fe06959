// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include <array>
#include <bit>
#include <limits>
#include <QFileInfo>

namespace {

// Each option that the parse accepts, as splitArguments records it and parseCommandLine's switch
// applies it; several spellings of one option share one Id, so the parse never looks at which name
// was written except for messages.
enum class Id {
    Text,
    ListFile,
    IgnoreCase,
    NoIgnoreCase,
    WordRegexp,
    WholeValue,
    Fixed,
    Regex,
    Attributes,
    Inside,
    FilesFrom,
    Files0From,
    Include,
    Exclude,
    ExcludeDir,
    Recursive,
    Jobs,
    Json,
    FilesWithRows,
    FilesWithoutRows,
    Count,
    Workbook,
    Quiet,
    LineNumber,
    WithFileName,
    NoFileName,
    Heading,
    NoHeading,
    ExportFormat,
    Vimgrep,
    Escape,
    Color,
    MaxCount,
    Null,
    NoMessages,
    Cache,
    CacheMegabytes,
    Help,
    Version,
};

// Nothing refuses "--name=value"; Value takes "=value", the rest of a short cluster or the next
// argument; OptionalValue is given a value only by "--name=value" and never takes the next
// argument, so "--color never" leaves "never" as an operand.
enum class Takes { Nothing, Value, OptionalValue };

// One option: its names as --help shows them ("-e, --regexp, --text"), the
// name of its value, and its lines of help. --help, the manual and the
// completions are checked against this table.
struct OptionRow {
    // Compared by pointer in helpText, so rows of one group must stand next to each other and use
    // the same constant; a group split in two would print its heading twice.
    const char* group;
    // Separated by exactly ", ", which namesOf splits on; a short name is "-" and one character,
    // and helpText indents a row further when its first name is long.
    const char* names;
    Takes takes;
    // Read only when takes is Value or OptionalValue; nullptr for the rest.
    const char* valueName;
    Id id;
    // Each line is printed at the help column, the first one beside the names when they fit.
    const char* help; // lines joined by \n
};

// One pointer per group, so that helpText can tell where a group changes by comparing pointers
// rather than texts.
constexpr const char* kTexts = "Search texts";
constexpr const char* kNodes = "Nodes searched";
constexpr const char* kFiles = "Files";
constexpr const char* kOutput = "Output, one of";
constexpr const char* kDetails = "Output details";
constexpr const char* kOther = "Other";

// grep's names where grep has the option, so its habits carry over.
constexpr std::array kOptions{
    OptionRow{kTexts, "-e, --regexp, --text", Takes::Value, "TEXT", Id::Text,
              "a search text, exactly as given (repeatable);\n"
              "without -e and -f, the first operand is the text"},
    OptionRow{kTexts, "-f, --file, --list-file", Takes::Value, "FILE", Id::ListFile,
              "the search texts in FILE, one per line\n(repeatable; - reads standard input)"},
    OptionRow{kTexts, "-i, --ignore-case", Takes::Nothing, nullptr, Id::IgnoreCase,
              "ignore case; without it, the case must match"},
    OptionRow{kTexts, "--no-ignore-case", Takes::Nothing, nullptr, Id::NoIgnoreCase,
              "the case must match (the default)"},
    OptionRow{kTexts, "-w, --word-regexp", Takes::Nothing, nullptr, Id::WordRegexp,
              "a text counts only as a whole word: no letter,\ndigit, mark or _ just before or after it"},
    OptionRow{kTexts, "-x, --line-regexp, --whole-value", Takes::Nothing, nullptr, Id::WholeValue,
              "a text counts only as a node's whole value"},
    OptionRow{kTexts, "-F, --fixed-strings", Takes::Nothing, nullptr, Id::Fixed,
              "texts are literal (the default; undoes -E)"},
    OptionRow{kTexts, "-E, -P, --regex, --extended-regexp, --perl-regexp", Takes::Nothing, nullptr, Id::Regex,
              "every text is a regular expression (PCRE2);\n^ and $ anchor at the value's start and end"},
    OptionRow{kNodes, "-a, --attributes", Takes::Nothing, nullptr, Id::Attributes,
              "also the attribute values written in start\ntags; their Tag is element/@attribute"},
    OptionRow{kNodes, "--in", Takes::Value, "NAME", Id::Inside,
              "only nodes inside an element named NAME, at any\ndepth, its own attributes included "
              "(repeatable;\nnames as written, with their prefix)"},
    OptionRow{kFiles, "-r, -R, --recursive, --dereference-recursive", Takes::Nothing, nullptr, Id::Recursive,
              "accepted as grep takes them: a folder's tree\nis always searched"},
    OptionRow{kFiles, "--files-from", Takes::Value, "FILE", Id::FilesFrom,
              "search the paths in FILE, one per line\n(- reads standard input)"},
    OptionRow{kFiles, "--files0-from", Takes::Value, "FILE", Id::Files0From,
              "the same, each path ended by NUL (find -print0)"},
    OptionRow{kFiles, "--include", Takes::Value, "GLOB", Id::Include,
              "a folder gives only the files whose name\nmatches GLOB (repeatable; without it, *.xml)"},
    OptionRow{kFiles, "--exclude", Takes::Value, "GLOB", Id::Exclude,
              "a folder leaves out the files whose name\nmatches GLOB (repeatable)"},
    OptionRow{kFiles, "--exclude-dir", Takes::Value, "GLOB", Id::ExcludeDir,
              "a folder leaves out the subfolders whose name\nmatches GLOB (repeatable)"},
    OptionRow{kFiles, "-j, --jobs", Takes::Value, "N", Id::Jobs,
              "parse with N threads (default: one per core)"},
    OptionRow{kFiles, "--cache", Takes::Nothing, nullptr, Id::Cache,
              "read and add to the window's cache store, so\nthat unchanged files need no parse"},
    OptionRow{kFiles, "--cache-mb", Takes::Value, "N", Id::CacheMegabytes,
              "--cache within N megabytes (0: no cache)"},
    OptionRow{kOutput, "--json", Takes::Nothing, nullptr, Id::Json,
              "JSON Lines: a record per node, per failed\nfile, and a summary"},
    OptionRow{kOutput, "-l, --files-with-matches", Takes::Nothing, nullptr, Id::FilesWithRows,
              "the path of each file with rows"},
    OptionRow{kOutput, "-L, --files-without-match", Takes::Nothing, nullptr, Id::FilesWithoutRows,
              "the path of each file searched without a row"},
    OptionRow{kOutput, "-c, --count", Takes::Nothing, nullptr, Id::Count,
              "the path of each file with rows, a tab, and\nhow many rows it has"},
    OptionRow{kOutput, "--xlsx", Takes::Value, "FILE", Id::Workbook,
              "write the rows into a new workbook FILE"},
    OptionRow{kOutput, "-q, --quiet, --silent", Takes::Nothing, nullptr, Id::Quiet,
              "print nothing; stop at the first row"},
    OptionRow{kDetails, "-n, --line-number, --column", Takes::Nothing, nullptr, Id::LineNumber,
              "path:line:column: where each row's node\nbegins (columns count characters)"},
    OptionRow{kDetails, "-H, --with-filename", Takes::Nothing, nullptr, Id::WithFileName,
              "print the path of each row (the default)"},
    OptionRow{kDetails, "-h, --no-filename", Takes::Nothing, nullptr, Id::NoFileName,
              "leave the path out of the rows and of -c"},
    OptionRow{kDetails, "--heading", Takes::Nothing, nullptr, Id::Heading,
              "begin with a heading line (File, Tag, Value)"},
    OptionRow{kDetails, "--no-heading", Takes::Nothing, nullptr, Id::NoHeading,
              "no heading line (undoes --heading; leaves it\nout of --export-format)"},
    OptionRow{kDetails, "--export-format", Takes::Nothing, nullptr, Id::ExportFormat,
              "the bytes of the window's \"Save Results As\nText File\": a heading, a tab after each\n"
              "field, CR LF"},
    OptionRow{kDetails, "--vimgrep", Takes::Nothing, nullptr, Id::Vimgrep,
              "path:line:column:tag: value for quickfix\nlists; line breaks in it as \\n and \\r"},
    OptionRow{
        kDetails, "--escape", Takes::Nothing, nullptr, Id::Escape,
        "write TAB, LF, CR and \\ inside fields as \\t,\n\\n, \\r and \\\\, so that each row is one line"},
    OptionRow{kDetails, "--color, --colour", Takes::OptionalValue, "WHEN", Id::Color,
              "colour the path, the tag and each match:\nauto (the default: on a terminal, without\n"
              "NO_COLOR), always or never"},
    OptionRow{kDetails, "-m, --max-count", Takes::Value, "N", Id::MaxCount, "at most N rows per file"},
    OptionRow{kDetails, "-0, -Z, --null", Takes::Nothing, nullptr, Id::Null,
              "end each path of -l, -L and -c with NUL"},
    OptionRow{kDetails, "-s, --no-messages", Takes::Nothing, nullptr, Id::NoMessages,
              "no messages about files that fail or are left\nout (the exit status still tells)"},
    OptionRow{kOther, "--help", Takes::Nothing, nullptr, Id::Help, "show this help"},
    OptionRow{kOther, "-V, --version", Takes::Nothing, nullptr, Id::Version, "show the version"},
};

// grep's and rg's options that have no sensible meaning for nodes of XML,
// each refused with the reason (and what to use instead).
struct RefusedOption {
    // Short and long names together, in the same ", " form as OptionRow::names.
    const char* names;
    const char* reason;
};

// Looked up only by full name: "--invert-match" gets its reason, while an abbreviation such as
// "--invert" is reported as an unknown option.
constexpr std::array kRefused{
    RefusedOption{"-v, --invert-match",
                  "a row is a node that holds a text; there are no rows of nodes without one "
                  "(-L lists the files without rows)"},
    RefusedOption{"-o, --only-matching", "a row is a whole node; --json gives where each text matched in it"},
    RefusedOption{"-A, --after-context, -B, --before-context, -C, --context",
                  "a row is a whole node, without lines around it"},
    RefusedOption{"-b, --byte-offset", "-n gives the line and column where each row's node begins"},
    RefusedOption{"-G, --basic-regexp", "patterns are PCRE2 (-E); there are no basic regular expressions"},
    RefusedOption{"-z, --null-data", "documents are parsed whole; there are no input lines to end with NUL"},
    RefusedOption{"-U, --binary, --binary-files, -I",
                  "a file is parsed as XML; one that is not is reported, never searched as bytes"},
    RefusedOption{"-T, --initial-tab", "the fields are already separated by tabs"},
    RefusedOption{"-u, --unrestricted, --hidden, --no-ignore",
                  "a folder gives its files as the window's folder scan does; name other files as PATHs or "
                  "in --files-from"},
    RefusedOption{"-S, --smart-case", "give -i to ignore case"},
    RefusedOption{"-t, --type, --type-not, -g, --glob",
                  "choose a folder's files with --include and --exclude"},
    RefusedOption{"--label", "standard input is named (standard input)"},
    RefusedOption{"-d, --directories, -D, --devices",
                  "a folder's tree is always searched; a device or FIFO in it is reported"},
    RefusedOption{"--line-buffered", "rows are written as each file is done, in list order"},
};

// Single quotes around a name or argument for messages; nothing inside is escaped.
QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// "-e, --regexp, --text" as its names.
QStringList namesOf(const char* names) {
    // Split again on every lookup; a name that itself contained ", " would be cut in two.
    return QString::fromLatin1(names).split(QStringLiteral(", "));
}

// Builds "-c" from the letter and looks for it among every row's names, so 'E' and 'P' both find
// the Regex row; the first match is returned, and each letter appears in one row of the table.
const OptionRow* findShort(QChar c) {
    const QString name = QStringLiteral("-") + c;
    for (const OptionRow& row : kOptions) {
        if (namesOf(row.names).contains(name))
            return &row;
    }
    return nullptr;
}

// Exact match on any listed name, short or long; nullptr when the name is not refused, which
// callers take as "simply unknown".
const char* refusedReason(const QString& name) {
    for (const RefusedOption& refused : kRefused) {
        if (namesOf(refused.names).contains(name))
            return refused.reason;
    }
    return nullptr;
}

// A long name as GNU getopt reads it: exact, or a prefix of one option's
// names only (several names of one option are no ambiguity).
const OptionRow* findLong(const QString& name, QString& error) {
    // The last row with a long name that begins with the given text; with only one such row, it is
    // the option meant.
    const OptionRow* prefixOf = nullptr;
    // Set once names of two different rows match: "--re" matches "--regexp", "--regex" and
    // "--recursive" and is ambiguous, while "--colo" matches "--color" and "--colour" of one row
    // and finds Color.
    bool ambiguous = false;
    // Every matching name, quoted, also several of one row, for the list in the ambiguity message.
    QStringList candidates;
    for (const OptionRow& row : kOptions) {
        for (const QString& n : namesOf(row.names)) {
            // Short names are skipped, so a long name is never matched against "-e" or "-i".
            if (!n.startsWith(QLatin1String("--")))
                continue;
            // An exact name wins at once even when it is also the start of another: "--in" finds
            // Inside although "--include" begins with it, and "--exclude" is not taken as short
            // for "--exclude-dir".
            if (n == name)
                return &row;
            // Requiring more than "--" keeps a bare "--" from matching every option: "--=x" gives
            // the name "--", which matches nothing and is reported unknown.
            if (name.size() > 2 && n.startsWith(name)) {
                candidates.append(quoted(n));
                ambiguous = ambiguous || (prefixOf && prefixOf != &row);
                prefixOf = &row;
            }
        }
    }
    // Tried only when no name matched exactly, and before ambiguity and abbreviation, so a refused
    // full name is answered with its reason even if it also began an accepted name.
    if (const char* reason = refusedReason(name)) {
        error = QStringLiteral("option %1 is not supported: %2").arg(quoted(name), QLatin1String(reason));
        return nullptr;
    }
    // The message lists every candidate, so the user sees which longer spelling to write.
    if (ambiguous) {
        error = QStringLiteral("option %1 is ambiguous; possibilities: %2")
                    .arg(quoted(name), candidates.join(QLatin1Char(' ')));
        return nullptr;
    }
    // The error is written only when nothing is found; callers test the returned pointer, not the
    // text.
    if (!prefixOf)
        error = QStringLiteral("unknown option ") + quoted(name);
    // Non-null here means one row matched exactly or by an unambiguous prefix.
    return prefixOf;
}

// An argument that begins with "-" but reads as a file name gets a hint how to name it.
QString pathHint(const QString& argument) {
    // Empty unless the argument has a dot or a slash or names something that exists; "-notes.xml"
    // gets "; use '--' before a path that begins with '-', or './-notes.xml'", while "-k" gets
    // nothing.
    if (!argument.contains(QLatin1Char('.')) && !argument.contains(QLatin1Char('/')) &&
        !QFileInfo::exists(argument))
        return {};
    // The whole argument is put after "./", including any "=value" part of a long option.
    return QStringLiteral("; use '--' before a path that begins with '-', or ") +
           quoted(QStringLiteral("./") + argument);
}

// One option occurrence in command-line order; parseCommandLine applies them in that order, so a
// later one overrides an earlier one.
struct Given {
    Id id;
    QString name; // as written, for messages ("-j", "--jobs")
    QString value;
    // Tells "--color=" (given, empty) from a bare "--color": the first is then refused as not
    // auto, always or never, the second means auto.
    bool hasValue = false;
};

// Splits the arguments into options (with their values) and paths, as getopt
// does with permutation: options may follow paths; "--" ends the options; "-"
// alone is a path.
bool splitArguments(const QStringList& args, std::vector<Given>& given, std::vector<PathSource>& paths,
                    QString& error) {
    // Lists of paths go among the paths, in the order given.
    auto take = [&](const OptionRow& row, const QString& name, const QString& value, bool hasValue) {
        // Path lists go into paths at their place among the PATH operands, so --files-from and
        // --files0-from never reach the Given list.
        if (row.id == Id::FilesFrom)
            paths.push_back({PathSource::Kind::Lines, value});
        else if (row.id == Id::Files0From)
            paths.push_back({PathSource::Kind::NulSeparated, value});
        else
            given.push_back({row.id, name, value, hasValue});
    };
    // Set by "--"; from then on every argument is a path, even one beginning with '-'.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // The standard-input argument is a path although it begins with '-', and so is anything
        // not beginning with '-'; options and paths may be mixed in any order.
        if (optionsEnded || arg == standardInputArgument() || !arg.startsWith(QLatin1Char('-'))) {
            paths.push_back({PathSource::Kind::Argument, arg});
            continue;
        }
        // "--" itself is consumed and not kept as a path.
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            // Only the first '=' splits, so "--include=a=b" gives the name "--include" and the
            // value "a=b".
            const qsizetype equals = arg.indexOf(QLatin1Char('='));
            // As written, also when shortened: messages name what the user wrote.
            const QString name = equals < 0 ? arg : arg.left(equals);
            // The name stays as the user wrote it, abbreviated or not, so messages quote "--jo"
            // rather than "--jobs".
            const OptionRow* row = findLong(name, error);
            if (!row) {
                // Only an unknown name gets the path hint; refused and ambiguous names already
                // carry their own explanation.
                if (error.startsWith(QLatin1String("unknown")))
                    error += pathHint(arg);
                return false;
            }
            switch (row->takes) {
            case Takes::Nothing:
                // "--json=1" is an error rather than a value silently dropped.
                if (equals >= 0) {
                    error = QStringLiteral("option %1 takes no value").arg(quoted(name));
                    return false;
                }
                take(*row, name, {}, false);
                break;
            case Takes::OptionalValue:
                // hasValue is true for "--color=" even though the value is empty.
                take(*row, name, equals >= 0 ? arg.mid(equals + 1) : QString(), equals >= 0);
                break;
            case Takes::Value:
                // "=value" may be empty ("--xlsx=" reaches parseCommandLine as an empty name and
                // is refused there); otherwise the next argument is taken even if it begins with
                // '-', so "-e -foo" searches for "-foo".
                if (equals >= 0) {
                    take(*row, name, arg.mid(equals + 1), true);
                } else if (i + 1 < args.size()) {
                    take(*row, name, args.at(++i), true);
                } else {
                    // A value option as the last argument has nothing to take.
                    error = QStringLiteral("option %1 needs a value").arg(quoted(name));
                    return false;
                }
                break;
            }
            continue;
        }
        // A cluster of short options; the first that takes a value takes the rest, or the next argument.
        for (qsizetype k = 1; k < arg.size(); ++k) {
            // The name is built for messages whether or not the letter is known.
            const OptionRow* row = findShort(arg.at(k));
            const QString name = QStringLiteral("-") + arg.at(k);
            if (!row) {
                // A refused letter, unless the whole argument reads as a file's name.
                const char* reason = refusedReason(name);
                // A refused letter is reported with its reason only when the argument does not
                // look like a path: "-v" is refused, but "-v.xml" falls through to "unknown option
                // '-v.xml'" with the hint to write "./-v.xml".
                if (reason && pathHint(arg).isEmpty()) {
                    error = QStringLiteral("option %1 is not supported: %2")
                                .arg(quoted(name), QLatin1String(reason));
                    return false;
                }
                // An unknown first letter quotes the whole argument; a later one names the letter
                // within it, as "unknown option '-k' in '-ik'".
                error = k == 1 ? QStringLiteral("unknown option ") + quoted(arg)
                               : QStringLiteral("unknown option %1 in %2").arg(quoted(name), quoted(arg));
                error += pathHint(arg);
                return false;
            }
            // OptionalValue options also land here, so a short spelling of one would never get a
            // value.
            if (row->takes != Takes::Value) {
                take(*row, name, {}, false);
                continue;
            }
            // The rest of the cluster is the value, so "-j4" gives 4 and "-ej" searches for "j";
            // only when the letter ends the argument is the next argument taken.
            if (k + 1 < arg.size()) {
                take(*row, name, arg.mid(k + 1), true);
            } else if (i + 1 < args.size()) {
                take(*row, name, args.at(++i), true);
            } else {
                error = QStringLiteral("option %1 needs a value").arg(quoted(name));
                return false;
            }
            // The value has consumed the cluster, so no further letters are read from it.
            break;
        }
    }
    return true;
}

// Accepts whole numbers from minimum up to the largest int; text, overflow or a smaller number
// gives "option -j needs a number of at least 1, not "0"" with the name as written.
bool readCount(const Given& option, int minimum, qsizetype& count, QString& error) {
    bool ok = false;
    const qlonglong value = option.value.toLongLong(&ok);
    if (!ok || value < minimum || value > std::numeric_limits<int>::max()) {
        error = QStringLiteral("option %1 needs a number of at least %2, not \"%3\"")
                    .arg(option.name, QString::number(minimum), option.value);
        return false;
    }
    // The range check above keeps the value within int, so jobs can later be narrowed to int.
    count = static_cast<qsizetype>(value);
    return true;
}

// The options that cannot go together, and standard input read twice.
bool checkCombinations(const CliOptions& o, int outputs, int styles, QString& error) {
    // outputs counts distinct output kinds, not occurrences, so "-l -l" passes while "-l -c" is
    // refused.
    if (outputs > 1) {
        error = QStringLiteral("options -l, -L, -c, --json and --xlsx cannot be used together");
        return false;
    }
    if (styles > 1) {
        error = QStringLiteral("options --export-format and --vimgrep cannot be used together");
        return false;
    }
    // A style applies only to the text rows, whatever output option was chosen.
    if (styles > 0 && o.output != OutputKind::Text) {
        error = QStringLiteral("options --export-format and --vimgrep are for the text rows; they cannot be "
                               "used with -l, -L, -c, --json or --xlsx");
        return false;
    }
    // Only an explicit --heading conflicts; --no-heading, or --heading undone by a later
    // --no-heading, goes with any output.
    if (o.heading.value_or(false) && o.output != OutputKind::Text) {
        error = QStringLiteral("option --heading is for the text rows; it cannot be used with -l, -L, -c, "
                               "--json or --xlsx");
        return false;
    }
    // Vimgrep lines have their own fixed form, which escaping or a heading line would change.
    if (o.textStyle == TextStyle::Vimgrep && (o.escape || o.heading.value_or(false))) {
        error = QStringLiteral("option --vimgrep writes its own lines; it cannot be used with --escape or "
                               "--heading");
        return false;
    }
    const bool perFile = o.output == OutputKind::FilesWithRows || o.output == OutputKind::FilesWithoutRows ||
                         o.output == OutputKind::Count;
    // -h is allowed with the plain text lines and with -c only; with the export format, vimgrep or
    // any other output it is an error.
    if (!o.withFileName && !((o.output == OutputKind::Text && o.textStyle == TextStyle::Lines) ||
                             o.output == OutputKind::Count)) {
        error =
            QStringLiteral("option -h is for the text rows and -c; it cannot be used with -l, -L, --json, "
                           "--xlsx, --export-format or --vimgrep");
        return false;
    }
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
    // -0 ends paths of the per-file outputs only, so without one of them it has nothing to act on.
    if (o.nullAfterPaths && !perFile) {
        error = QStringLiteral("option -0 needs -l, -L or -c");
        return false;
    }
    if (o.quiet && o.output == OutputKind::Workbook) {
        error = QStringLiteral("options -q and --xlsx cannot be used together");
        return false;
    }
    // Each consumer of standard input is named, list files first and then paths in their given
    // order, so the message says which two collide.
    QStringList readers;
    bool dashPath = false;
    for (const TextSource& t : o.texts) {
        // Only a list file read from standard input counts; a text given with -e that equals it is
        // just a text.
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
        // Only a plain operand marks the dash path; "--files-from -" is counted each time it
        // appears.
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

// Splits the arguments, stops early for help or version, applies each option in order, takes the
// first operand as the text when no -e or -f was given, then checks the combinations; on nullopt,
// error holds one message.
std::optional<CliOptions> parseCommandLine(const QStringList& args, QString& error) {
    std::vector<Given> given;
    CliOptions o;
    std::vector<PathSource> arguments;
    if (!splitArguments(args, given, arguments, error))
        return std::nullopt;
    // Help and version are found anywhere among the options and skip every later check, so "--help
    // -j 0" shows the help; errors found while splitting still come first.
    for (const Given& g : given) {
        o.help = o.help || g.id == Id::Help;
        o.version = o.version || g.id == Id::Version;
    }
    if (o.help || o.version)
        return o;

    // Bits are indexed by the enum's value, which assumes every OutputKind and TextStyle value is
    // below 32.
    unsigned chosen = 0; // one bit per output kind given
    unsigned styles = 0; // one bit per text style given
    // The last output option decides o.output, but every one given sets its bit for the count in
    // checkCombinations.
    auto chooseOutput = [&](OutputKind kind) {
        chosen |= 1u << static_cast<unsigned>(kind);
        o.output = kind;
    };
    // Applied in command-line order: "-i --no-ignore-case" matches case, "-E -F" searches
    // literally.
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
        case Id::NoIgnoreCase:
            o.ignoreCase = false;
            break;
        case Id::WordRegexp:
            o.scope.wholeWords = true;
            break;
        case Id::WholeValue:
            o.scope.wholeValue = true;
            break;
        case Id::Fixed:
            o.scope.regex = false;
            break;
        case Id::Regex:
            o.scope.regex = true;
            break;
        case Id::Attributes:
            o.nodes.attributes = true;
            break;
        case Id::Inside:
            // "--in=" would otherwise select an element with no name; repeated names are kept
            // once.
            if (g.value.isEmpty()) {
                error = QStringLiteral("option --in needs an element name");
                return std::nullopt;
            }
            if (!o.nodes.insideElements.contains(g.value))
                o.nodes.insideElements.append(g.value);
            break;
        // These never occur here, since splitArguments put the path lists among the paths and
        // Recursive has no effect.
        case Id::FilesFrom:
        case Id::Files0From:
        case Id::Recursive:
            break; // among the paths already; folders are always walked
        case Id::Include:
            o.includes.append(g.value);
            break;
        case Id::Exclude:
            o.excludes.append(g.value);
            break;
        case Id::ExcludeDir:
            o.excludedFolders.append(g.value);
            break;
        case Id::Jobs: {
            // The last one counts, but each given one must make sense.
            qsizetype jobs = 0;
            if (!readCount(g, 1, jobs, error))
                return std::nullopt;
            o.jobs = static_cast<int>(jobs);
            break;
        }
        case Id::Cache:
            o.cache = true;
            break;
        case Id::CacheMegabytes: {
            qsizetype megabytes = 0;
            if (!readCount(g, 0, megabytes, error))
                return std::nullopt;
            // Any --cache-mb turns the cache on, 0 included, and records the limit.
            o.cache = true;
            o.cacheMegabytes = megabytes;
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
            // "--xlsx=" reaches here with an empty name.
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
        case Id::WithFileName:
            o.withFileName = true;
            break;
        case Id::NoFileName:
            o.withFileName = false;
            break;
        case Id::Heading:
            o.heading = true;
            break;
        case Id::NoHeading:
            o.heading = false;
            break;
        case Id::ExportFormat:
            // A second style bit makes checkCombinations refuse --export-format together with
            // --vimgrep, whichever came last.
            styles |= 1u << static_cast<unsigned>(TextStyle::Export);
            o.textStyle = TextStyle::Export;
            break;
        case Id::Vimgrep:
            styles |= 1u << static_cast<unsigned>(TextStyle::Vimgrep);
            o.textStyle = TextStyle::Vimgrep;
            break;
        case Id::Escape:
            o.escape = true;
            break;
        case Id::Color:
            // A bare --color means auto, like "--color=auto".
            if (!g.hasValue || g.value == QLatin1String("auto")) {
                o.color = ColorWhen::Auto;
            } else if (g.value == QLatin1String("always")) {
                o.color = ColorWhen::Always;
            } else if (g.value == QLatin1String("never")) {
                o.color = ColorWhen::Never;
            } else {
                error =
                    QStringLiteral("option %1 takes auto, always or never, not \"%2\"").arg(g.name, g.value);
                return std::nullopt;
            }
            break;
        case Id::MaxCount: {
            qsizetype rows = 0;
            // Zero is accepted here, unlike for -j.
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
    // As grep: without -e and -f, the first operand is the text.
    if (o.texts.empty()) {
        // The first plain operand becomes the text, skipping path-list entries: "--files-from
        // list.txt forge" searches for "forge" in the files listed in list.txt; a lone "-" in
        // first place would become the text.
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (it->kind == PathSource::Kind::Argument) {
                o.texts.push_back({false, it->value});
                // The iterator is invalid after erase, so the loop must end at once.
                arguments.erase(it);
                break;
            }
        }
    }
    o.paths = std::move(arguments);
    // popcount turns the bit sets into counts of distinct kinds and styles.
    if (!checkCombinations(o, std::popcount(chosen), std::popcount(styles), error))
        return std::nullopt;
    return o;
}

// Every accepted name, short and long, in table order; refused names are not included.
QStringList optionNames() {
    QStringList names;
    for (const OptionRow& row : kOptions)
        names += namesOf(row.names);
    return names;
}

// Builds the text as bytes: a usage header, one block per option group with names in a column and
// help at a fixed column, then the output, exit status and examples.
QByteArray helpText() {
    // The names and value in the first column; a longer one puts the help on the next line.
    constexpr qsizetype kHelpColumn = 29;
    QByteArray out =
        QByteArrayLiteral("Usage: quorna-search [OPTION]... TEXT PATH...\n"
                          "  or:  quorna-search [OPTION]... -e TEXT... [--] PATH...\n"
                          "Searches the text, comments, CDATA sections and processing instructions of\n"
                          "XML files (with -a also attribute values) and prints one row (path, tag,\n"
                          "value) for each node that holds a search text. A PATH that is a folder stands\n"
                          "for its *.xml files and those of its subfolders; - stands for standard input.\n");
    // Compared by pointer with the group constants, so a heading is printed when the group
    // changes.
    const char* group = nullptr;
    for (const OptionRow& row : kOptions) {
        if (group != row.group) {
            group = row.group;
            out += '\n';
            out += group;
            out += ":\n";
        }
        // A row whose first name is long gets four more spaces, so "--no-ignore-case" lines up
        // under the "--ignore-case" of "  -i, --ignore-case".
        QByteArray left = row.names[1] == '-' ? "      " : "  ";
        left += row.names;
        // "-e, --regexp, --text" becomes "-e, --regexp, --text TEXT", and --color becomes
        // "--color, --colour[=WHEN]".
        if (row.takes == Takes::Value)
            left += QByteArray(" ") + row.valueName;
        else if (row.takes == Takes::OptionalValue)
            left += QByteArray("[=") + row.valueName + ']';
        const QList<QByteArray> lines = QByteArray(row.help).split('\n');
        for (qsizetype k = 0; k < lines.size(); ++k) {
            // "  -e, --regexp, --text TEXT" is 27 bytes, so 28 with a space fits and the help is
            // padded out to column 29; the recursive row's names are longer, so they stand alone
            // and the help starts on the next line.
            if (k == 0 && left.size() + 1 < kHelpColumn) {
                out += left + QByteArray(kHelpColumn - left.size(), ' ');
            } else {
                if (k == 0)
                    out += left + '\n';
                // Every further help line, and the first one after a long name column, starts at
                // the help column.
                out += QByteArray(kHelpColumn, ' ');
            }
            out += lines.at(k) + '\n';
        }
    }
    // The closing part states the default row format, the exit status rules and examples of
    // typical calls.
    out += QByteArrayLiteral("\n"
                             "Output: by default a line per row, path TAB tag TAB value, ended by LF.\n"
                             "Exit status: 0 rows found, 1 no rows, 2 an error, a file that failed, an\n"
                             "entry of a folder that was left out, or an output that cannot be written\n"
                             "(a closed pipe too); with -q, a row found gives 0.\n"
                             "\n"
                             "Examples:\n"
                             "  quorna-search -i forge /usr/share/quorna/Samples\n"
                             "  quorna-search -n -e 'copper nails' --include '*.xsd' --include '*.xml' .\n"
                             "  quorna-search -w -i -e cat -e dog .\n"
                             "  quorna-search -E -e 'colou?r' -e '^PN-[0-9]{5}$' .\n"
                             "  quorna-search -a -x -e B-1042 orders/\n"
                             "  quorna-search --in title --in dc:title -i -e forge .\n"
                             "  find . -name '*.config' -print0 | quorna-search --files0-from - -l Debug\n"
                             "  xmllint --format big.xml | quorna-search -e forge -\n"
                             "\n"
                             "Full documentation: man quorna-search\n");
    // The caller receives bytes ready to write to a stream, with LF line ends.
    return out;
}
