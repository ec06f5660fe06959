// SPDX-License-Identifier: GPL-3.0-or-later
// Times searches with a match scope (whole words, whole values, patterns)
// or a node scope (attribute values, --in) against the plain search they are
// measured by, on one worker thread, in alternated rounds, and prints the
// median ratio of CPU time per round with the target of each.
// Usage: bench_scopes [--runs N] [--rows K,K,...] FILELIST | --row K FILELIST
// --rows keeps only those searches (each with the one it is measured by);
// --row K runs only the K-th search (from 0) once and prints its number of
// rows, for counting its instructions (bench/scopes.sh).
// FILELIST is bench/make_corpus.py's files.txt (one path a line); its
// findsets.txt, beside it, gives the texts of the 100 patterns.
#include "platform/FileSystem.h"
#include "search/ListFile.h"
#include "search/SearchEngine.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

namespace {
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Row {
    QString name;
    SearchQuery query;
    int baseline = -1; // the row it is compared with
    double target = 0;
    std::vector<double> cpu;
    std::size_t rows = 0;
};

SearchQuery queryOf(QStringList texts, const char* flags, QStringList inside = {}) {
    SearchQuery q;
    q.mode = texts.size() == 1 ? SearchQuery::Mode::SingleText : SearchQuery::Mode::FindSets;
    q.texts = std::move(texts);
    const QString f = QString::fromLatin1(flags);
    q.ignoreCase = f.contains(QLatin1Char('i'));
    q.scope.wholeWords = f.contains(QLatin1Char('w'));
    q.scope.wholeValue = f.contains(QLatin1Char('x'));
    q.scope.regex = f.contains(QLatin1Char('E'));
    q.nodes.attributes = f.contains(QLatin1Char('a'));
    q.nodes.insideElements = std::move(inside);
    return q;
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs.empty() ? 0 : xs[xs.size() / 2];
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    int only = -1;
    QStringList kept;
    for (bool more = true; more && args.size() >= 2;) {
        if (args.first() == QLatin1String("--runs")) {
            runs = args.at(1).toInt();
        } else if (args.first() == QLatin1String("--rows")) {
            kept = args.at(1).split(QLatin1Char(','));
        } else if (args.first() == QLatin1String("--row")) {
            only = args.at(1).toInt();
            runs = 1;
        } else {
            more = false;
            continue;
        }
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_scopes [--runs N] [--rows K,K,...] FILELIST | --row K FILELIST\n");
        return 2;
    }
    QFile list(args.first());
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.first()));
        return 2;
    }
    QStringList paths;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));

    // 100 patterns: colou?r and 99 made from find-set entries, each with a
    // character made optional or a digit turned into a class.
    QStringList patterns{QStringLiteral("colou?r")};
    QStringList entries;
    LoadListFile(QFileInfo(args.first()).dir().filePath(QStringLiteral("findsets.txt")), entries,
                 FileSystem::real());
    for (const QString& entry : entries) {
        if (patterns.size() == 100)
            break;
        QString p = QRegularExpression::escape(entry.trimmed());
        if (p.size() < 4 || p.contains(QLatin1Char('\\')))
            continue;
        const qsizetype digit = p.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        if (digit >= 0)
            p.replace(digit, 1, QStringLiteral("[0-9]"));
        else
            p.insert(p.size() / 2 + 1, QLatin1Char('?'));
        patterns.append(p);
    }

    std::vector<Row> rows;
    const auto add = [&](const char* name, SearchQuery q, int baseline, double target) {
        rows.push_back(Row{QString::fromLatin1(name), std::move(q), baseline, target, {}, 0});
        return static_cast<int>(rows.size()) - 1;
    };
    const int common = add("\"water\"", queryOf({QStringLiteral("water")}, ""), -1, 0);
    add("\"water\" -w", queryOf({QStringLiteral("water")}, "w"), common, 1.05);
    add("\"water\" -x", queryOf({QStringLiteral("water")}, "x"), common, 1.05);
    const int commonI = add("\"water\" -i", queryOf({QStringLiteral("water")}, "i"), -1, 0);
    add("\"water\" -w -i", queryOf({QStringLiteral("water")}, "wi"), commonI, 1.05);
    add("\"water\" -x -i", queryOf({QStringLiteral("water")}, "xi"), commonI, 1.05);
    const int rare = add("\"Zanthorpe\"", queryOf({QStringLiteral("Zanthorpe")}, ""), -1, 0);
    add("\"Zanthorpe\" -w", queryOf({QStringLiteral("Zanthorpe")}, "w"), rare, 1.05);
    const int colo = add("\"colo\"", queryOf({QStringLiteral("colo")}, ""), -1, 0);
    const int one = add("-E \"colou?r\"", queryOf({QStringLiteral("colou?r")}, "E"), colo, 1.5);
    add("-E \"colou?r\" -i", queryOf({QStringLiteral("colou?r")}, "Ei"), colo, 1.5);
    add("-E, 100 patterns as find sets", queryOf(patterns, "E"), one, 5.0);
    // Node scopes (rows 12-16 and later ones stay where they are: scopes.sh pairs them by number).
    const QString water = QStringLiteral("water");
    const QString zanthorpe = QStringLiteral("Zanthorpe");
    add("\"water\" -a", queryOf({water}, "a"), common, 1.3);
    add("\"Zanthorpe\" -a", queryOf({zanthorpe}, "a"), rare, 1.3);
    add("\"water\" --in item", queryOf({water}, "", {QStringLiteral("item")}), common, 1.05);
    add("\"water\" --in p", queryOf({water}, "", {QStringLiteral("p")}), common, 1.05);
    add("\"Zanthorpe\" --in name", queryOf({zanthorpe}, "", {QStringLiteral("name")}), rare, 1.05);
    add("\"Zanthorpe\" -a --in row", queryOf({zanthorpe}, "a", {QStringLiteral("row")}), rare, 1.3);

    if (only >= 0) {
        if (only >= static_cast<int>(rows.size()))
            return 2;
        rows = {rows[static_cast<std::size_t>(only)]};
        rows.front().baseline = -1;
    } else if (!kept.isEmpty()) {
        // The rows asked for and their baselines, in table order, baselines renumbered.
        std::vector<bool> keep(rows.size(), false);
        for (const QString& k : kept) {
            const int i = k.toInt();
            if (i < 0 || i >= static_cast<int>(rows.size()))
                return 2;
            keep[static_cast<std::size_t>(i)] = true;
            if (rows[static_cast<std::size_t>(i)].baseline >= 0)
                keep[static_cast<std::size_t>(rows[static_cast<std::size_t>(i)].baseline)] = true;
        }
        std::vector<Row> chosen;
        std::vector<int> newIndex(rows.size(), -1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!keep[i])
                continue;
            newIndex[i] = static_cast<int>(chosen.size());
            chosen.push_back(rows[i]);
            if (chosen.back().baseline >= 0)
                chosen.back().baseline = newIndex[static_cast<std::size_t>(chosen.back().baseline)];
        }
        rows = std::move(chosen);
    }
    for (int run = 0; run < runs; ++run) {
        for (Row& row : rows) {
            const double before = processCpuSeconds();
            SearchEngine engine(row.query, paths, 1);
            engine.start();
            std::size_t found = 0;
            while (std::optional<FileOutcome> o = engine.takeNext())
                found += o->rows.size();
            row.cpu.push_back(processCpuSeconds() - before);
            row.rows = found;
        }
        std::fprintf(stderr, "round %d of %d\n", run + 1, runs);
    }

    if (only >= 0) {
        std::printf("%zu\n", rows.front().rows);
        return 0;
    }
    std::printf("%d files, %d rounds, one worker thread; CPU time of the process per search\n\n",
                static_cast<int>(paths.size()), runs);
    std::printf("| Search | rows | CPU s (median) | / | ratio (median, min-max) | target | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        if (row.baseline < 0) {
            std::printf("| %s | %zu | %.3f | | | | |\n", qPrintable(row.name), row.rows, median(row.cpu));
            continue;
        }
        const Row& base = rows[static_cast<std::size_t>(row.baseline)];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < row.cpu.size(); ++i)
            ratios.push_back(row.cpu[i] / base.cpu[i]);
        const double m = median(ratios);
        std::printf(
            "| %s | %zu | %.3f | %s | %.3f (%.3f-%.3f) | %.2f | %s |\n", qPrintable(row.name), row.rows,
            median(row.cpu), qPrintable(base.name), m, *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), row.target, m <= row.target ? "yes" : "NO");
    }
    return 0;
}
