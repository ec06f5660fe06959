// SPDX-License-Identifier: GPL-3.0-or-later
// quorna-search: the search of the main window without a window, for scripts
// and for measuring. main() reads the options, gathers the texts and files,
// picks one output and hands it each file's outcome in list order.

#include "cli/CommandLine.h"
#include "cli/SearchInputs.h"
#include "cli/SearchOutput.h"
#include "cli/StandardOutput.h"
#include "platform/NativePath.h"
#include "platform/StandardStreams.h"
#include "platform/StoreFile.h"
#include "search/NodeCache.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "search/TextMatcher.h"

#include <csignal>
#include <QCoreApplication>
#include <QStringList>

namespace {
constexpr int kExitError = 2;

int usageError(const QString& message) {
    printError(QStringLiteral("quorna-search: ") + message);
    printError(QStringLiteral("Try 'quorna-search --help' for more information."));
    return kExitError;
}

int printAndExit(const QByteArray& text) {
    StandardOutput out;
    out.buffer() = text;
    return out.flush() ? 0 : kExitError;
}
} // namespace

int main(int argc, char** argv) {
    // Before anything opens a file: a closed stream must not become one of them.
    holdStandardStreams();
#ifdef SIGPIPE
    // A closed pipe downstream is a failed write, told and ending with status 2 as the manual says, not a
    // death by signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    // From the bytes as given: arguments() would replace the bytes of a name that are not UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(NativePath::fromBytes(argv[i]));
    QString error;
    const std::optional<CliOptions> parsed = parseCommandLine(arguments, error);
    if (!parsed)
        return usageError(error);
    const CliOptions& options = *parsed;
    if (options.help)
        return printAndExit(helpText());
    if (options.version)
        return printAndExit(QByteArrayLiteral("quorna-search " PROJECT_VERSION "\n"));

    SearchInputs inputs(options);
    QStringList texts;
    if (!inputs.readTexts(texts))
        return kExitError;
    bool anyText = false;
    for (const QString& t : texts)
        anyText = anyText || !t.isEmpty();
    if (!anyText)
        return usageError(QStringLiteral("no search text (give TEXT, -e TEXT or -f LISTFILE)"));
    if (options.paths.empty())
        return usageError(QStringLiteral("no file to search (give a PATH, or - for standard input)"));
    // Before any file is read: a pattern that does not compile stops the run.
    if (const auto bad = TextMatcher::patternError(texts, options.ignoreCase, options.scope))
        return usageError(bad->message());

    QStringList paths;
    if (!inputs.gatherPaths(paths))
        return kExitError;

    const std::unique_ptr<SearchOutput> output = makeSearchOutput(options, texts);
    if (!output)
        return kExitError;
    if (inputs.somethingLeftOut())
        output->noteFailure();

    SearchQuery query;
    query.mode = SearchQuery::Mode::FindSets;
    query.ignoreCase = options.ignoreCase;
    query.scope = options.scope;
    query.nodes = options.nodes;
    query.texts = texts;
    // Counts, lists of files and -q use no value: the search keeps none.
    query.valuesWanted = output->needsValues();
    std::shared_ptr<NodeCache> cache;
    if (options.cache && options.cacheMegabytes.value_or(1) > 0) {
        const std::size_t budget = options.cacheMegabytes
                                       ? static_cast<std::size_t>(*options.cacheMegabytes) << 20
                                       : NodeCache::defaultBudget();
        cache = std::make_shared<NodeCache>(budget);
        cache->setNodesRecorded(false); // the run ends with its search
        cache->keepOnDiskNow(StoreFile::folder());
    }
    QStringList copiedInput; // standard input's copy: nothing to keep of it
    {
        SearchEngine engine(query, paths, options.jobs);
        if (cache)
            engine.setNodeCache(cache);
        engine.start();
        while (std::optional<FileOutcome> outcome = engine.takeNext()) {
            if (const QString shown = inputs.shownName(outcome->position); !shown.isEmpty()) {
                copiedInput.append(outcome->path);
                outcome->path = shown;
            }
            if (options.maxRows && qsizetype(outcome->rows.size()) > *options.maxRows)
                outcome->rows.erase(outcome->rows.begin() + *options.maxRows, outcome->rows.end());
            if (!output->takeFile(*outcome))
                break; // the engine abandons the files still in hand when it goes
        }
    }
    const int status = output->finish();
    if (cache) {
        for (const QString& path : copiedInput)
            cache->forget(path);
        cache->saveNow();
    }
    return status;
}
