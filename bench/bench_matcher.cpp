// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the matcher for the search texts of list files and reports how long
// each build took and how much memory the matcher holds, times a scan of
// values that hold texts of the list, and how long the caller of a search
// engine with these texts waits in making and starting it (what the window
// waits when Start is pressed) and until the first file is done.
// One list per process gives a clean peak. Usage: bench_matcher [-i] LISTFILE...
#include "platform/FileSystem.h"
#include "search/ListFile.h"
#include "search/SearchEngine.h"
#include "search/TextMatcher.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <string>

namespace {
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, wanted.size(), wanted) == 0)
            return std::stol(line.substr(wanted.size()));
    return -1;
}

// Bytes handed out by malloc and not freed.
double allocatedMib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// This thread's CPU time: what a build costs, however busy the machine.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    bool ignoreCase = false;
    QStringList lists;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("-i"))
            ignoreCase = true;
        else
            lists.append(arg);
    }
    if (lists.isEmpty()) {
        std::fprintf(stderr, "usage: bench_matcher [-i] LISTFILE...\n");
        return 2;
    }
    for (const QString& list : lists) {
        QStringList texts;
        if (LoadListFile(list, texts, FileSystem::real()) != ListFileOutcome::Loaded) {
            std::fprintf(stderr, "bench_matcher: cannot read %s\n", qPrintable(list));
            return 2;
        }
        malloc_trim(0);
        const long rssBefore = statusKib("VmRSS");
        const double allocatedBefore = allocatedMib();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        auto matcher = std::make_unique<TextMatcher>(texts, ignoreCase);
        const double buildCpuSeconds = threadCpuSeconds() - cpuStart;
        const double buildSeconds = secondsSince(start);
        const double heldMib = allocatedMib() - allocatedBefore;
        const long rssAfter = statusKib("VmRSS");
        const long peak = statusKib("VmHWM");

        // Values that each hold a few texts of the list among filler words:
        // the time a matching value takes.
        std::vector<std::string> values;
        for (int i = 0; i < 2000; ++i) {
            std::string v = "The plain words of a sentence, then ";
            for (int k = 0; k < 3; ++k) {
                v += texts.at((i * 7919 + k * 104729) % texts.size()).toUtf8().toStdString();
                v += " and more words; ";
            }
            values.push_back(std::move(v));
        }
        TextMatcher::Scratch scratch;
        std::vector<int> hits;
        std::size_t found = 0;
        const auto scanStart = std::chrono::steady_clock::now();
        for (int round = 0; round < 10; ++round)
            for (const std::string& v : values) {
                matcher->findTexts(v, scratch, hits);
                found += hits.size();
            }
        const double perValue = secondsSince(scanStart) / (10.0 * static_cast<double>(values.size()));
        matcher.reset();

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("one.xml"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write("<r><v>plain words</v></r>\n") < 0 || !out.flush()) {
            std::fprintf(stderr, "bench_matcher: cannot write %s\n", qPrintable(file));
            return 2;
        }
        out.close();
        SearchQuery query;
        query.mode = SearchQuery::Mode::FindSets;
        query.ignoreCase = ignoreCase;
        query.texts = texts;
        const auto engineStart = std::chrono::steady_clock::now();
        double startSeconds = 0;
        {
            SearchEngine engine(query, {file}, 2);
            engine.start();
            startSeconds = secondsSince(engineStart);
            engine.takeNext();
        }
        const double firstFileSeconds = secondsSince(engineStart);

        std::printf(
            "list=%s\ntexts=%lld\nignore_case=%d\nbuild_seconds=%.4f\nbuild_cpu_seconds=%.4f\nheld_mib=%.2f\n"
            "rss_delta_mib=%.2f\npeak_rss_delta_mib=%.2f\nmatching_value_us=%.3f\nhits_per_value=%.2f\n"
            "engine_start_ms=%.2f\nengine_first_file_ms=%.1f\n",
            qPrintable(list), static_cast<long long>(texts.size()), ignoreCase ? 1 : 0, buildSeconds,
            buildCpuSeconds, heldMib, static_cast<double>(rssAfter - rssBefore) / 1024.0,
            static_cast<double>(peak - rssBefore) / 1024.0, perValue * 1e6,
            static_cast<double>(found) / (10.0 * static_cast<double>(values.size())), startSeconds * 1e3,
            firstFileSeconds * 1e3);
    }
    return 0;
}
