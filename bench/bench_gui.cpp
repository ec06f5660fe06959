// SPDX-License-Identifier: GPL-3.0-or-later
// Times a search of the real main window, offscreen: the file list filled with
// the given files, one search text, "Start Searching" pressed, until "Done.".
// Also measures how long the UI thread went without handling events: a 1 ms
// timer records the longest gap between its ticks, and a watchdog thread posts
// probe events and records the longest wait until one was handled.
//
//   bench_gui [-i] [-f FINDSETS] [--cache-mb N] [--then TEXT]... [--rows-out FILE]
//             [--timeout SECONDS] TEXT FILELIST
//
// FILELIST holds one path a line (UTF-8). -f searches for the entries of a list
// file ("Search for multiple:") instead of TEXT. Each --then searches the same
// list once more in the same window (TEXT again when it is "=", ignoring -f
// otherwise), so that later searches meet the cache of extracted nodes.
// --cache-mb puts "CacheMegabytes" into the window's settings (0: no cache).
// --rows-out writes the rows of the last search: file, tag, value, line,
// column, TAB-separated, one row a line, with backslash, TAB and line breaks
// escaped. Prints key=value lines (the first search's, then "_2", "_3"... for
// the later ones; cpu_seconds is the process's user and system time during
// the search; record_seconds and record_cpu_seconds the time after "Done."
// until the cache has recorded what the search parsed); exit status 0 after "Done.", 3 when the window has no
// search run yet, 4 on a timeout.

#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "QuietPlatform.h"
#include "results/ResultsModel.h"
#include "search/gui/SearchRun.h"
#include "search/ListFile.h"
#include "search/NodeCache.h"
#include "WindowProbe.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

using bench::nowNs;
using bench::ProbeReceiver;

// Answers every box at once, as a user pressing OK straight away would.
class BenchDialogs : public Dialogs {
public:
    std::function<void(const QString&)> onMessage;
    int failures = 0;
    QStringList otherMessages;

    void message(const QString& text, const QString&, Icon) override {
        if (text.startsWith(QStringLiteral("Error reading ")))
            ++failures;
        else if (text != QStringLiteral("Done."))
            otherMessages.append(text);
        if (onMessage)
            onMessage(text);
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

} // namespace

// User and system time of the whole process so far, in seconds.
double processCpuSeconds() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString escaped(QString text) {
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

bool writeRows(const ResultsModel& results, const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    for (int r = 0; r < results.count(); ++r) {
        chunk += (escaped(results.file(r)) + QLatin1Char('\t') + escaped(results.tag(r)) + QLatin1Char('\t') +
                  escaped(results.value(r)) + QLatin1Char('\t') + QString::number(results.line(r)) +
                  QLatin1Char('\t') + QString::number(results.column(r)) + QLatin1Char('\n'))
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size() && out.flush();
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool ignoreCase = false;
    double timeoutSeconds = 900;
    QString findSetsFile;
    QString cacheMegabytes;
    QString rowsOut;
    QStringList later;
    QStringList positional;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("-i"))
            ignoreCase = true;
        else if (args[i] == QStringLiteral("--timeout") && i + 1 < args.size())
            timeoutSeconds = args[++i].toDouble();
        else if (args[i] == QStringLiteral("-f") && i + 1 < args.size())
            findSetsFile = args[++i];
        else if (args[i] == QStringLiteral("--cache-mb") && i + 1 < args.size())
            cacheMegabytes = args[++i];
        else if (args[i] == QStringLiteral("--then") && i + 1 < args.size())
            later.append(args[++i]);
        else if (args[i] == QStringLiteral("--rows-out") && i + 1 < args.size())
            rowsOut = args[++i];
        else
            positional.append(args[i]);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr,
                     "usage: bench_gui [-i] [-f FINDSETS] [--cache-mb N] [--then TEXT]... [--rows-out FILE] "
                     "[--timeout SECONDS] TEXT FILELIST\n");
        return 2;
    }
    const QString text = positional[0];
    const QStringList paths = bench::readFileList(positional[1], "bench_gui");
    QStringList findSets;
    if (!findSetsFile.isEmpty() && LoadListFile(findSetsFile, findSets) != ListFileOutcome::Loaded) {
        std::fprintf(stderr, "bench_gui: cannot read %s\n", qPrintable(findSetsFile));
        return 2;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir programDir;
    IniSettingsStore settings(settingsDir.filePath(QStringLiteral("Pellwick.conf")));
    if (!cacheMegabytes.isEmpty())
        settings.write(QStringLiteral("CacheMegabytes"), cacheMegabytes);
    BenchDialogs dialogs;
    NoShell shell;
    NoClipboard clipboard;
    NeverRandom random;
    NoSpreadsheetApp spreadsheetApp;
    Form1 form(Platform{settings, dialogs, shell, clipboard, random, FileSystem::real(), spreadsheetApp,
                        programDir.path()});
    form.setCloseAction([] {});
    form.show();

    form.fileList()->addRows(paths);
    form.selectOption(ignoreCase ? form.Option2 : form.Option1);
    QCoreApplication::processEvents();

    // Gaps between ticks of a 1 ms timer: the longest stretch without events.
    std::int64_t lastTick = 0;
    std::int64_t longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        if (lastTick != 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    ProbeReceiver probes;
    std::atomic<bool> watching{true};
    std::thread watchdog([&] {
        while (watching) {
            if (!probes.pending) {
                probes.pending = true;
                probes.postedAt = nowNs();
                QCoreApplication::postEvent(&probes, new QEvent(QEvent::User));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    QElapsedTimer clock;
    qint64 doneNs = -1;
    double cpuAtStart = 0;
    double cpuAtDone = 0;
    dialogs.onMessage = [&](const QString& message) {
        if (message == QStringLiteral("Done.")) {
            doneNs = clock.nsecsElapsed();
            cpuAtDone = processCpuSeconds();
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    };

    std::printf("files=%lld\n", static_cast<long long>(paths.size()));
    QStringList searches{text};
    searches.append(later);
    int status = 0;
    for (qsizetype n = 0; n < searches.size(); ++n) {
        const QString suffix = n == 0 ? QString() : QStringLiteral("_%1").arg(n + 1);
        const QString& searchText = searches[n] == QStringLiteral("=") ? text : searches[n];
        if (!findSets.isEmpty() && (n == 0 || searches[n] == QStringLiteral("="))) {
            form.Combo1->clear();
            form.Combo1->addItems(findSets);
            form.selectOption(form.Option4);
        } else {
            form.Text1->setText(searchText);
            form.selectOption(form.Option3);
        }
        dialogs.failures = 0;
        doneNs = -1;
        longestGap = 0;
        probes.longestWait = 0;
        bool started = false;
        QTimer::singleShot(0, [&] {
            lastTick = nowNs();
            ticker.start();
            cpuAtStart = processCpuSeconds();
            clock.start();
            form.PushButton7->click();
            started = form.PushButton7->text() == QStringLiteral("Stop Searching") || doneNs >= 0;
            if (!started)
                QCoreApplication::quit();
        });
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &app, &QCoreApplication::quit);
        timeout.start(static_cast<int>(timeoutSeconds * 1000));
        app.exec();
        ticker.stop();

        for (const QString& other : dialogs.otherMessages)
            std::printf("message%s=%s\n", qPrintable(suffix),
                        qPrintable(QString(other).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        dialogs.otherMessages.clear();
        if (!started) {
            std::printf("skipped=the window has no search run yet\n");
            status = 3;
            break;
        }
        std::printf("failures%s=%d\n", qPrintable(suffix), dialogs.failures);
        std::printf("rows%s=%d\n", qPrintable(suffix), form.results()->count());
        std::printf("max_gap_ms%s=%.1f\n", qPrintable(suffix), longestGap / 1e6);
        std::printf("max_event_wait_ms%s=%.1f\n", qPrintable(suffix), probes.longestWait / 1e6);
        if (doneNs < 0) {
            std::printf("timeout%s=%.0f\n", qPrintable(suffix), timeoutSeconds);
            status = 4;
            break;
        }
        std::printf("seconds%s=%.3f\n", qPrintable(suffix), doneNs / 1e9);
        std::printf("cpu_seconds%s=%.3f\n", qPrintable(suffix), cpuAtDone - cpuAtStart);
        if (const auto* run = form.findChild<SearchRun*>(); run && run->nodeCache()) {
            NodeCache& cache = *run->nodeCache();
            // The cache records what the search parsed after it, at idle priority: how long until it is
            // ready.
            const std::int64_t recordStart = nowNs();
            const double recordCpu = processCpuSeconds();
            cache.waitUntilRecorded();
            std::printf("record_seconds%s=%.3f\nrecord_cpu_seconds%s=%.3f\n", qPrintable(suffix),
                        (nowNs() - recordStart) / 1e9, qPrintable(suffix), processCpuSeconds() - recordCpu);
            std::printf("cache_files%s=%zu\ncache_bytes%s=%zu\ncache_peak_bytes%s=%zu\ncache_budget%s=%zu\n",
                        qPrintable(suffix), cache.entryCount(), qPrintable(suffix), cache.bytesInUse(),
                        qPrintable(suffix), cache.peakBytesInUse(), qPrintable(suffix), cache.budget());
        }
    }
    watching = false;
    watchdog.join();
    if (!rowsOut.isEmpty() && !writeRows(*form.results(), rowsOut)) {
        std::fprintf(stderr, "bench_gui: cannot write %s\n", qPrintable(rowsOut));
        return 2;
    }
    return status;
}
