// Times a search of the real main window, offscreen: the file list filled with
// the given files, one search text, "Start Searching" pressed, until "Done.".
// Also measures how long the UI thread went without handling events: a 1 ms
// timer records the longest gap between its ticks, and a watchdog thread posts
// probe events and records the longest wait until one was handled.
//
//   bench_gui [-i] [--timeout SECONDS] TEXT FILELIST
//
// FILELIST holds one path a line (UTF-8). Prints key=value lines; exit status
// 0 after "Done.", 3 when the window has no search run yet, 4 on a timeout.

#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "QuietPlatform.h"
#include "results/ResultsModel.h"

#include <QApplication>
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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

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

// Receives the watchdog's probes on the UI thread.
class ProbeReceiver : public QObject {
public:
    std::atomic<std::int64_t> postedAt{0};
    std::atomic<bool> pending{false};
    std::int64_t longestWait = 0;

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        longestWait = std::max(longestWait, nowNs() - postedAt.load());
        pending = false;
        return true;
    }
};

QStringList readFileList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_gui: cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    QStringList paths;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));
    }
    return paths;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool ignoreCase = false;
    double timeoutSeconds = 900;
    QStringList positional;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("-i"))
            ignoreCase = true;
        else if (args[i] == QStringLiteral("--timeout") && i + 1 < args.size())
            timeoutSeconds = args[++i].toDouble();
        else
            positional.append(args[i]);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: bench_gui [-i] [--timeout SECONDS] TEXT FILELIST\n");
        return 2;
    }
    const QString text = positional[0];
    const QStringList paths = readFileList(positional[1]);

    QTemporaryDir settingsDir;
    QTemporaryDir programDir;
    IniSettingsStore settings(settingsDir.filePath(QStringLiteral("Pellwick.conf")));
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
    form.Text1->setText(text);
    form.selectOption(form.Option3);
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
    dialogs.onMessage = [&](const QString& message) {
        if (message == QStringLiteral("Done.")) {
            doneNs = clock.nsecsElapsed();
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    };

    bool started = false;
    QTimer::singleShot(0, [&] {
        lastTick = nowNs();
        ticker.start();
        clock.start();
        form.PushButton7->click();
        started = form.PushButton7->text() == QStringLiteral("Stop Searching") || doneNs >= 0;
        if (!started)
            QCoreApplication::quit();
    });
    QTimer::singleShot(static_cast<int>(timeoutSeconds * 1000), &app, &QCoreApplication::quit);
    app.exec();

    ticker.stop();
    watching = false;
    watchdog.join();

    std::printf("files=%lld\n", static_cast<long long>(paths.size()));
    for (const QString& other : dialogs.otherMessages)
        std::printf("message=%s\n", qPrintable(QString(other).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    if (!started) {
        std::printf("skipped=the window has no search run yet\n");
        return 3;
    }
    std::printf("failures=%d\n", dialogs.failures);
    std::printf("rows=%d\n", form.results()->count());
    std::printf("max_gap_ms=%.1f\n", longestGap / 1e6);
    std::printf("max_event_wait_ms=%.1f\n", probes.longestWait / 1e6);
    if (doneNs < 0) {
        std::printf("timeout=%.0f\n", timeoutSeconds);
        return 4;
    }
    std::printf("seconds=%.3f\n", doneNs / 1e9);
    return 0;
}
