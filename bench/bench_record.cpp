// SPDX-License-Identifier: GPL-3.0-or-later
// What keeping the extracted nodes costs a first search: one thread walks the
// given files with and without a recorder, alternately, and prints the thread's
// CPU time of each pass and the ratio of the medians.
//
//   bench_record [--passes N] [--only plain|recording] [--files] [--serve] TEXT FILELIST
//
// --files prints each file's size and what its entry in the cache takes.
// --serve then also times the rows of TEXT found from the entries (the file's
// bytes read beforehand), as a repeat search finds them, and prints their count.
//
// With --only, one kind of pass runs, for counting its instructions
// (perf stat -e instructions:u), which other programs on the machine do not move.

#include "search/FileSearch.h"
#include "search/NodeCache.h"
#include "search/NodeRecorder.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <QCoreApplication>
#include <QFile>
#include <vector>

namespace {
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int passes = 5;
    int only = -1; // 0: without the recorder only, 1: with it only
    bool perFile = false;
    bool serve = false;
    while (args.size() >= 2 && args[0].startsWith(QStringLiteral("--"))) {
        if (args[0] == QStringLiteral("--files") || args[0] == QStringLiteral("--serve")) {
            (args[0] == QStringLiteral("--files") ? perFile : serve) = true;
            args = args.mid(1);
            continue;
        }
        if (args[0] == QStringLiteral("--passes"))
            passes = args[1].toInt();
        else if (args[0] == QStringLiteral("--only"))
            only = args[1] == QStringLiteral("recording") ? 1 : 0;
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(
            stderr,
            "usage: bench_record [--passes N] [--only plain|recording] [--files] [--serve] TEXT FILELIST\n");
        return 2;
    }
    QFile list(args[1]);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_record: cannot read %s\n", qPrintable(args[1]));
        return 2;
    }
    QStringList paths;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));

    TextMatcher matcher(QStringList{args[0]}, false);
    FileSearch walk(matcher);
    NodeRecorder recorder;
    FoundRows rows;
    XmlFailure failure;
    std::vector<double> plain, recording;
    std::size_t kept = 0;
    std::vector<std::pair<std::shared_ptr<const CachedFile>, QString>> entries; // of the last pass
    for (int pass = 0; pass < passes; ++pass) {
        for (int withRecorder = 0; withRecorder < 2; ++withRecorder) {
            if (only >= 0 && withRecorder != only) {
                (withRecorder ? recording : plain).push_back(0);
                continue;
            }
            kept = 0;
            entries.clear();
            const double start = threadCpuSeconds();
            for (const QString& path : paths) {
                if (withRecorder) {
                    const std::optional<FileSystem::Stamp> stamp = FileSystem::stamp(path);
                    recorder.begin(stamp ? stamp->size : 0);
                    if (walk.searchFile(path, rows, failure, &recorder)) {
                        const std::shared_ptr<const CachedFile> file = recorder.finish();
                        kept += file ? file->bytes() : 0;
                        if (serve && file)
                            entries.emplace_back(file, path);
                        if (perFile && stamp)
                            std::printf("file %lld %zu %s\n", static_cast<long long>(stamp->size),
                                        file ? file->bytes() : 0, qPrintable(path));
                    } else {
                        recorder.giveUp();
                    }
                } else {
                    walk.searchFile(path, rows, failure);
                }
            }
            (withRecorder ? recording : plain).push_back(threadCpuSeconds() - start);
        }
        std::printf("pass %d: plain %.3f s, recording %.3f s\n", pass + 1, plain.back(), recording.back());
    }
    if (serve) {
        std::vector<QByteArray> bytes;
        for (const auto& entry : entries) {
            QFile file(entry.second);
            bytes.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        CachedFile::Scratch scratch;
        std::vector<double> serving;
        std::size_t found = 0;
        for (int pass = 0; pass < passes; ++pass) {
            found = 0;
            const double start = threadCpuSeconds();
            for (std::size_t k = 0; k < entries.size(); ++k) {
                entries[k].first->findRows(matcher, scratch, rows, true,
                                           std::string_view(bytes[k].constData(), bytes[k].size()));
                found += rows.size();
            }
            serving.push_back(threadCpuSeconds() - start);
        }
        std::printf("served_rows=%zu\nserving_cpu_seconds=%.3f\n", found, median(serving));
    }
    std::printf("kept_bytes=%zu\nplain_cpu_seconds=%.3f\nrecording_cpu_seconds=%.3f\nratio=%.3f\n", kept,
                median(plain), median(recording), median(recording) / median(plain));
    return 0;
}
