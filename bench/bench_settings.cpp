// SPDX-License-Identifier: GPL-3.0-or-later
// Settings writes and reads with a large find-set list (10 MB by default).
//
// Part 1, the store, "at once" against "in the background", alternated in one run:
//   - typing three characters: per character the writes the window makes ("Text1",
//     "Option3", "Option4"); the UI thread's longest stall is the longest character;
//   - start-up: the reads and writes of the window's start-up, in its order.
//   "At once" stores each write before it returns and parses the file for every
//   operation, as the store did before; "in the background" is what the window uses
//   now: one store that keeps its last parse, behind the write-behind layer. For the
//   latter it also gives the time until the last change is in the file.
// Part 2, the real main window (offscreen): start-up, typing three characters with a
//   1 ms timer measuring the longest gap in the event loop, the time until the file
//   holds the text, and closing right after a fourth character (the file must hold it).
//
//   bench_settings [--megabytes N] [--rounds N]
//
// Prints a table; exit status 1 when a value did not reach the file.

#include "app/Form1.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "platform/WriteBehindSettingsStore.h"
#include "QuietPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class CountingDialogs : public Dialogs {
public:
    QStringList messages;
    void message(const QString& text, const QString&, Icon) override { messages.append(text); }
    bool askYesNo(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

// A find-set list as "+" and "Load" build it: part numbers and words joined with "::".
QString findSets(qsizetype megabytes) {
    QString joined;
    joined.reserve(megabytes * 1'000'000 + 100);
    for (int i = 0; joined.size() < megabytes * 1'000'000; ++i)
        joined += QStringLiteral("::PN-%1 housing, left").arg(i, 7, 10, QLatin1Char('0'));
    return joined;
}

void writeSettingsFile(const QString& path, const QString& sets) {
    QFile::remove(path);
    IniSettingsStore(path).writeMany({{"Snapshot", "\x01\x02scrambled"},
                                      {"Text1", ""},
                                      {"FindSets", sets},
                                      {"Option1", "False"},
                                      {"Option2", "True"},
                                      {"Option3", "True"},
                                      {"Option4", "False"}});
}

bool fileHolds(const QString& path, const QByteArray& line) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains('\n' + line + '\n');
}

// Waits, handling events, until the file holds the line; milliseconds from start, or -1.
double waitForFile(const QString& path, const QByteArray& line, Clock::time_point start) {
    std::atomic<bool> found{false};
    std::thread watcher([&] {
        while (msSince(start) < 10000 && !found) {
            if (fileHolds(path, line))
                found = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (!found && msSince(start) < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = found ? msSince(start) : -1;
    watcher.join();
    return ms;
}

// The operations of the window's start-up with everything stored, in its order.
void startUp(const std::function<QString(const char*)>& read,
             const std::function<void(const char*, const char*)>& write) {
    read("Snapshot");
    read("Snapshot");
    read("Text1");
    read("FindSets");
    read("Option1");
    read("Option2");
    write("Option1", "False");
    write("Option2", "True");
    read("Option3");
    write("Option3", "True");
    write("Option4", "False");
    read("Option4");
}

struct StoreRound {
    double typingAtOnce = 0, typingBehind = 0; // longest character, ms
    double startAtOnce = 0, startBehind = 0;   // all of start-up, ms
    double typedInFile = 0;                    // from the last character until the file holds it, ms
};

StoreRound storeRound(const QString& path, const QString& sets, int round) {
    StoreRound r;
    const QString typed = QStringLiteral("ab%1").arg(round % 10);
    auto typeInto = [&](const std::function<void(const QString&, const QString&)>& write) {
        double longest = 0;
        for (int n = 1; n <= 3; ++n) {
            const auto start = Clock::now();
            write(QStringLiteral("Text1"), typed.left(n));
            write(QStringLiteral("Option3"), QStringLiteral("True"));
            write(QStringLiteral("Option4"), QStringLiteral("False"));
            longest = std::max(longest, msSince(start));
        }
        return longest;
    };

    // At once: a store of its own for every operation, so every one parses the file.
    writeSettingsFile(path, sets);
    auto start = Clock::now();
    startUp([&](const char* key) { return IniSettingsStore(path).read(QLatin1String(key), QString()); },
            [&](const char* key, const char* value) {
                IniSettingsStore(path).write(QLatin1String(key), QLatin1String(value));
            });
    r.startAtOnce = msSince(start);
    r.typingAtOnce =
        typeInto([&](const QString& key, const QString& value) { IniSettingsStore(path).write(key, value); });

    // In the background, as the window stores now.
    writeSettingsFile(path, sets);
    {
        IniSettingsStore file(path);
        WriteBehindSettingsStore store(file);
        start = Clock::now();
        startUp([&](const char* key) { return store.read(QLatin1String(key), QString()); },
                [&](const char* key, const char* value) {
                    store.write(QLatin1String(key), QLatin1String(value));
                });
        r.startBehind = msSince(start);
        store.flush();
        r.typingBehind = typeInto([&](const QString& key, const QString& value) { store.write(key, value); });
        r.typedInFile = waitForFile(path, "Text1=" + typed.toUtf8(), Clock::now());
    }
    return r;
}

struct WindowRound {
    double startUp = 0;     // constructing the window, ms
    double longestKey = 0;  // longest key press, ms
    double longestGap = 0;  // longest gap between 1 ms timer ticks while typing, ms
    double typedInFile = 0; // from the last key until the file holds the text, ms
    double close = 0;       // close() right after a fourth key, ms
    bool closedInFile = false;
};

void pressKey(QLineEdit* edit, QChar c) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

WindowRound windowRound(const QString& path, const QString& sets, const QString& programFolder) {
    WindowRound r;
    writeSettingsFile(path, sets);
    IniSettingsStore settings(path);
    CountingDialogs dialogs;
    NoShell shell;
    NoClipboard clipboard;
    NeverRandom random;
    NoSpreadsheetApp spreadsheetApp;
    const auto start = Clock::now();
    Form1 w(Platform{settings, dialogs, shell, clipboard, random, FileSystem::real(), spreadsheetApp,
                     programFolder});
    r.startUp = msSince(start);
    w.setCloseAction([] {});
    w.show();
    w.flushSettings();

    // A fast typist: a key every 80 ms, the event loop running in between.
    auto lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        r.longestGap = std::max(r.longestGap, msSince(lastTick));
        lastTick = Clock::now();
    });
    ticker.start();
    for (const QChar c : QStringLiteral("xyz")) {
        const auto pressed = Clock::now();
        pressKey(w.Text1, c);
        r.longestKey = std::max(r.longestKey, msSince(pressed));
        const auto wait = Clock::now();
        while (msSince(wait) < 80)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    r.typedInFile = waitForFile(path, "Text1=xyz", Clock::now() - std::chrono::milliseconds(80));
    ticker.stop();

    pressKey(w.Text1, QLatin1Char('w'));
    const auto closing = Clock::now();
    w.close();
    r.close = msSince(closing);
    r.closedInFile = fileHolds(path, "Text1=xyzw");
    return r;
}

QString spread(QList<double> values, const char* format = "%.1f") {
    std::sort(values.begin(), values.end());
    auto f = [&](double v) { return QString::asprintf(format, v); };
    if (values.size() == 1)
        return f(values.first());
    return f(values[values.size() / 2]) + QStringLiteral(" (") + f(values.first()) + QStringLiteral("-") +
           f(values.last()) + QStringLiteral(")");
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qsizetype megabytes = 10;
    int rounds = 3;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--megabytes"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    QTemporaryDir programFolder;
    const QString path = dir.filePath(QStringLiteral("Pellwick/Pellwick.conf"));
    const QString sets = findSets(megabytes);

    QList<double> typingAtOnce, typingBehind, typingRatio, startAtOnce, startBehind, startRatio, storeInFile;
    QList<double> winStart, winKey, winGap, winInFile, winClose;
    bool allStored = true;
    for (int round = 0; round < rounds; ++round) {
        const StoreRound s = storeRound(path, sets, round);
        typingAtOnce << s.typingAtOnce;
        typingBehind << s.typingBehind;
        typingRatio << s.typingAtOnce / std::max(s.typingBehind, 1e-6);
        startAtOnce << s.startAtOnce;
        startBehind << s.startBehind;
        startRatio << s.startAtOnce / std::max(s.startBehind, 1e-6);
        storeInFile << s.typedInFile;
        const WindowRound w = windowRound(path, sets, programFolder.path());
        winStart << w.startUp;
        winKey << w.longestKey;
        winGap << w.longestGap;
        winInFile << w.typedInFile;
        winClose << w.close;
        allStored = allStored && s.typedInFile >= 0 && w.typedInFile >= 0 && w.closedInFile;
    }
    const qint64 fileBytes = QFile(path).size();
    std::printf("Settings file %.1f MB (find-set list of %lld characters); %d rounds, median (min-max)\n\n",
                fileBytes / 1e6, static_cast<long long>(sets.size()), rounds);
    std::printf("| Store: UI thread | at once (before) ms | in the background (now) ms | before / now |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| typing three characters: longest character | %s | %s | %s |\n",
                qPrintable(spread(typingAtOnce)), qPrintable(spread(typingBehind, "%.3f")),
                qPrintable(spread(typingRatio, "%.0f")));
    std::printf("| start-up: every read and write | %s | %s | %s |\n", qPrintable(spread(startAtOnce)),
                qPrintable(spread(startBehind)), qPrintable(spread(startRatio, "%.0f")));
    std::printf("| in the background: last character to file | - | %s | - |\n\n",
                qPrintable(spread(storeInFile)));
    std::printf("| The window (offscreen), now | ms |\n|---|---|\n");
    std::printf("| start-up (constructing the window) | %s |\n", qPrintable(spread(winStart)));
    std::printf("| typing three characters: longest key press | %s |\n", qPrintable(spread(winKey)));
    std::printf("| typing: longest gap between 1 ms timer ticks | %s |\n", qPrintable(spread(winGap)));
    std::printf("| last key to file (bound 500) | %s |\n", qPrintable(spread(winInFile)));
    std::printf("| close() right after a key, the key in the file | %s |\n", qPrintable(spread(winClose)));
    std::printf("\n%s\n",
                allStored ? "every change reached the file" : "FAIL: a change did not reach the file");
    return allStored ? 0 : 1;
}
