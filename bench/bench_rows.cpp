// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window with a long results list: a search that gives many
// rows, then each export and "Clear List", as a user would press them, while
// the list is scrolled every 20 ms. For each step it prints how long it took,
// the longest time the UI thread went without handling events (the gap
// between the ticks of a 1 ms timer, and the wait of an event posted every
// 2 ms by a watchdog thread) and, for the search and the exports, what the
// process's resident memory did (sampled every 2 ms).
//
//   bench_rows [--workbook] [--search-only] [--cache-mb N] [--folder DIR] TEXT FILELIST
//
// FILELIST holds one path a line. The window runs offscreen unless
// QT_QPA_PLATFORM says otherwise (xcb with DISPLAY for a real X server).
// Prints key=value lines; exit status 0 when every step ended. With
// --search-only it stops after the search (for profiling the search alone);
// --cache-mb puts "CacheMegabytes" into the window's settings (0: no cache).

#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/SettingsStore.h"
#include "QuietPlatform.h"
#include "results/ResultsModel.h"
#include "WindowProbe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <time.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using bench::nowNs;
using bench::ProbeReceiver;

// CPU time of the calling thread: tells a busy UI thread from one that waited for a core.
std::int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of the whole process (all threads, user + system).
std::int64_t processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Resident memory in bytes.
std::int64_t rss() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lld %lld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double mib(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

class BenchDialogs : public Dialogs {
public:
    std::function<void(const QString&)> onMessage;
    QString savePath;
    QStringList otherMessages;

    void message(const QString& text, const QString&, Icon) override {
        if (text != QStringLiteral("Done.") && !text.startsWith(QStringLiteral("Results have been copied")))
            otherMessages.append(text);
        if (onMessage)
            onMessage(text);
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&) override { return savePath; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

class BenchSpreadsheetApp : public SpreadsheetApp {
public:
    QString opened;
    bool isInstalled() override { return true; }
    void openWorkbook(const QString& path, ShowFailed) override { opened = path; }
};

void trim() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool workbook = false;
    bool searchOnly = false;
    QString folder;
    QString cacheMegabytes;
    QStringList positional;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--workbook"))
            workbook = true;
        else if (args[i] == QStringLiteral("--search-only"))
            searchOnly = true;
        else if (args[i] == QStringLiteral("--cache-mb") && i + 1 < args.size())
            cacheMegabytes = args[++i];
        else if (args[i] == QStringLiteral("--folder") && i + 1 < args.size())
            folder = args[++i];
        else
            positional.append(args[i]);
    }
    if (positional.size() != 2) {
        std::fprintf(
            stderr,
            "usage: bench_rows [--workbook] [--search-only] [--cache-mb N] [--folder DIR] TEXT FILELIST\n");
        return 2;
    }
    const QStringList paths = bench::readFileList(positional[1], "bench_rows");

    QTemporaryDir settingsDir;
    QTemporaryDir programDir;
    QTemporaryDir outDir(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_rows-XXXXXX")
                                          : folder + QStringLiteral("/bench_rows-XXXXXX"));
    IniSettingsStore settings(settingsDir.filePath(QStringLiteral("Pellwick.conf")));
    if (!cacheMegabytes.isEmpty())
        settings.write(QStringLiteral("CacheMegabytes"), cacheMegabytes);
    BenchDialogs dialogs;
    NoShell shell;
    NoClipboard clipboard;
    NeverRandom random;
    BenchSpreadsheetApp spreadsheetApp;
    Form1 form(Platform{settings, dialogs, shell, clipboard, random, FileSystem::real(), spreadsheetApp,
                        programDir.path()});
    form.setCloseAction([] {});
    form.show();
    form.fileList()->addRows(paths);
    form.Text1->setText(positional[0]);
    form.selectOption(form.Option3);
    form.selectOption(form.Option1);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ResultsModel* results = form.results();
    QAbstractItemView* list = form.findChild<QAbstractItemView*>(QStringLiteral("ListView2"));

    // The longest stretch without events: gaps of a 1 ms timer and waits of posted probes.
    std::int64_t lastTick = 0;
    std::int64_t longestGap = 0;
    std::int64_t longestGapEnd = 0;
    std::int64_t lastTickCpu = 0;
    std::int64_t longestGapCpu = 0; // of which the UI thread ran
    std::function<void()> onTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        const std::int64_t cpu = threadCpuNs();
        if (lastTick != 0 && now - lastTick > longestGap) {
            longestGap = now - lastTick;
            longestGapEnd = now;
            longestGapCpu = cpu - lastTickCpu;
        }
        lastTick = now;
        lastTickCpu = cpu;
        if (onTick)
            onTick();
    });
    ProbeReceiver probes;
    std::atomic<bool> watching{true};
    std::atomic<std::int64_t> peakRss{0};
    std::thread watchdog([&] {
        while (watching) {
            if (!probes.pending) {
                probes.pending = true;
                probes.postedAt = nowNs();
                QCoreApplication::postEvent(&probes, new QEvent(QEvent::User));
            }
            const std::int64_t now = rss();
            std::int64_t peak = peakRss.load();
            while (now > peak && !peakRss.compare_exchange_weak(peak, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The user scrolls the list meanwhile.
    QTimer scroller;
    scroller.setInterval(20);
    int scrollStep = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar* bar = list->verticalScrollBar();
        if (bar->maximum() > 0)
            bar->setValue(
                static_cast<int>((static_cast<qint64>(++scrollStep) * 7919) % (bar->maximum() + 1)));
    });

    bool ok = true;
    // Runs one step: start presses its button, the step has ended when ended() says so.
    const auto step = [&](const char* name, const std::function<void()>& start,
                          const std::function<bool()>& ended, bool scroll) {
        trim();
        const std::int64_t before = rss();
        peakRss = before;
        QElapsedTimer clock;
        qint64 endNs = -1;
        std::int64_t endCpu = -1;
        std::int64_t endUiCpu = -1;
        std::int64_t startCpu = 0;
        std::int64_t startUiCpu = 0;
        std::int64_t startNs = nowNs();
        longestGap = 0;
        longestGapCpu = 0;
        probes.longestWait = 0;
        onTick = [&] {
            if (endNs < 0 && ended()) {
                endNs = clock.nsecsElapsed();
                endCpu = processCpuNs();
                endUiCpu = threadCpuNs();
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
            }
        };
        QTimer::singleShot(0, [&] {
            lastTick = nowNs();
            lastTickCpu = threadCpuNs();
            ticker.start();
            if (scroll)
                scroller.start();
            clock.start();
            startNs = nowNs();
            startCpu = processCpuNs();
            startUiCpu = threadCpuNs();
            start();
        });
        QTimer::singleShot(900000, &app, &QCoreApplication::quit);
        app.exec();
        ticker.stop();
        scroller.stop();
        onTick = nullptr;
        std::printf("%s_seconds=%.3f\n", name, endNs < 0 ? -1.0 : endNs / 1e9);
        std::printf("%s_cpu_seconds=%.3f\n", name, endCpu < 0 ? -1.0 : (endCpu - startCpu) / 1e9);
        std::printf("%s_ui_cpu_seconds=%.3f\n", name, endUiCpu < 0 ? -1.0 : (endUiCpu - startUiCpu) / 1e9);
        std::printf("%s_max_gap_ms=%.1f\n", name, longestGap / 1e6);
        std::printf("%s_max_event_wait_ms=%.1f\n", name, probes.longestWait / 1e6);
        std::printf("%s_max_gap_ended_at_s=%.3f\n", name, (longestGapEnd - startNs) / 1e9);
        // On the steady clock (CLOCK_MONOTONIC): to find the gap in a profile taken with perf -k monotonic.
        std::printf("%s_max_gap_ended_at_ns=%lld\n", name, static_cast<long long>(longestGapEnd));
        std::printf("%s_max_gap_ui_cpu_ms=%.1f\n", name, longestGapCpu / 1e6);
        std::printf("%s_peak_rise_mib=%.1f\n", name, mib(peakRss.load() - before));
        std::fflush(stdout);
        if (endNs < 0)
            ok = false;
        return before;
    };

    // The search.
    bool done = false;
    dialogs.onMessage = [&](const QString& m) {
        if (m == QStringLiteral("Done."))
            done = true;
    };
    const std::int64_t empty = step(
        "search", [&] { form.PushButton7->click(); }, [&] { return done; }, false);
    trim();
    const std::int64_t full = rss();
    const int rows = results->count();
    if (searchOnly) {
        std::printf("rows=%d\n", rows);
        watching = false;
        watchdog.join();
        return ok ? 0 : 4;
    }
    qint64 sampleBytes = 0;
    const int sample = std::min(rows, 10000);
    {
        // From the stored bytes: a text of a huge value would cost more than the value.
        const ResultRows stored = results->snapshot();
        for (int i = 0; i < sample; ++i) {
            const int row = static_cast<int>(static_cast<qint64>(i) * rows / sample);
            bool utf8 = false;
            const QByteArrayView bytes = stored.valueBytes(row, utf8);
            sampleBytes += utf8 ? bytes.size() : stored.value(row).toUtf8().size();
        }
    }
    const double valueBytes = sample > 0 ? static_cast<double>(sampleBytes) / sample : 0;
    std::printf("rows=%d\n", rows);
    std::printf("value_utf8_bytes=%.1f\n", valueBytes);
    std::printf("bytes_per_row=%.1f\n", rows > 0 ? static_cast<double>(full - empty) / rows : 0.0);
    std::printf("bytes_per_row_above_value=%.1f\n",
                rows > 0 ? static_cast<double>(full - empty) / rows - valueBytes : 0.0);

    // Every second row ticked, as the clipboard row of the table has it.
    {
        const QSignalBlocker quiet(results);
        for (int i = 0; i < rows; i += 2)
            results->setTicked(i, true);
    }
    list->viewport()->update();

    const auto idle = [&] { return !form.activities().isBusy(); };
    dialogs.savePath = outDir.filePath(QStringLiteral("results.txt"));
    step(
        "save_text", [&] { form.PushButton4->click(); }, idle, true);
    std::printf("save_text_bytes=%lld\n", static_cast<long long>(QFileInfo(dialogs.savePath).size()));

    bool copied = false;
    dialogs.onMessage = [&](const QString& m) {
        if (m.startsWith(QStringLiteral("Results have been copied")))
            copied = true;
    };
    step(
        "copy", [&] { form.PushButton8->click(); }, [&] { return copied; }, true);
    std::printf("copy_bytes=%lld\n", static_cast<long long>(clipboard.byteCount()));
    clipboard.setText(QString());

    if (workbook) {
        step(
            "workbook", [&] { form.PushButton13->click(); }, idle, true);
        std::printf("workbook_bytes=%lld\n", static_cast<long long>(QFileInfo(spreadsheetApp.opened).size()));
        if (!spreadsheetApp.opened.isEmpty())
            QFile::remove(spreadsheetApp.opened);
    }

    trim();
    const std::int64_t beforeClear = rss();
    step(
        "clear", [&] { form.PushButton2->click(); }, [&] { return results->count() == 0; }, false);
    // Not trimmed here: what the program gives back by itself, once it stops falling.
    std::int64_t afterClear = rss();
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int64_t now = rss();
        if (now >= afterClear && i >= 5)
            break;
        afterClear = std::min(afterClear, now);
    }
    std::printf(
        "rss_empty_mib=%.1f\nrss_full_mib=%.1f\nrss_before_clear_mib=%.1f\nrss_after_clear_mib=%.1f\n",
        mib(empty), mib(full), mib(beforeClear), mib(afterClear));
    std::printf("clear_given_back=%.3f\n",
                beforeClear > empty
                    ? static_cast<double>(beforeClear - afterClear) / static_cast<double>(beforeClear - empty)
                    : 0.0);
    for (const QString& other : dialogs.otherMessages)
        std::printf("message=%s\n", qPrintable(QString(other).replace(QLatin1Char('\n'), QLatin1Char(' '))));

    watching = false;
    watchdog.join();
    return ok ? 0 : 4;
}
