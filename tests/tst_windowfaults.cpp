// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/AppSettings.h"
#include "platform/DesktopSpreadsheetApp.h"
#include "platform/ErrorTrap.h"
#include "platform/ExceptionText.h"
#include "platform/SystemMemory.h"
#include "results/gui/ResultsCommands.h"
#include "results/ResultsModel.h"
#include "search/gui/SearchRun.h"
#include "search/NodeCache.h"
#include "support/Fakes.h"
#include "support/FormFixture.h"
#include "support/XlsxReader.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Writes the bytes to the path and returns that same path, so a call can sit inside another call.
// If the file cannot be opened or the write comes up short, the run stops with qFatal, so no test
// goes on with a missing file.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Sets an environment variable for as long as it lives.
class EnvironmentValue {
public:
    // The old value and whether the variable was set at all are read before qputenv overwrites
    // them, so the destructor can restore either state.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvironmentValue() {
        // had_ separates an unset variable from one set to empty: an unset one comes back unset,
        // not empty.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    QByteArray old_;
    bool had_;
};
} // namespace

// Faults of the window's settings and exports, each ending in a clear message.
class TestWindowFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionWordings_data();
    void exceptionWordings();
    void cacheMegabytes_data();
    void cacheMegabytes();
    void spreadsheetProgramEndings_data();
    void spreadsheetProgramEndings();
    void unfinishedWorkbookRemovedWhenWindowGoes();
};

// Each place that tells a failure keeps its own words for what an exception
// does not name: the handlers' trap, the settings and export writes, the
// folder walk and the parser.
void TestWindowFaults::exceptionWordings_data() {
    // kind picks what fail throws. Each string column is the text expected from one reporting
    // place for that exception.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("inTrap");
    QTest::addColumn<QString>("inWrite");
    QTest::addColumn<QString>("inWalk");
    QTest::addColumn<QString>("inParser");
    QTest::newRow("application error") << 0 << "Disk full"
                                       << "Disk full"
                                       << "Disk full"
                                       << "Disk full";
    QTest::newRow("standard exception") << 1 << "boom"
                                        << "boom"
                                        << "boom"
                                        << "boom";
    // Only the write path puts its own words on bad_alloc; the trap, the walk and the parser
    // report what() as given in this row.
    QTest::newRow("out of memory") << 2 << "std::bad_alloc"
                                   << "Out of memory"
                                   << "std::bad_alloc"
                                   << "std::bad_alloc";
    // An int carries no text. The trap and write columns stay empty because both rethrow it, while
    // the walk and the parser fall back to the unknown wording they are given.
    QTest::newRow("no known kind") << 3 << ""
                                   << ""
                                   << "Unknown error"
                                   << "unexpected failure";
}

void TestWindowFaults::exceptionWordings() {
    QFETCH(int, kind);
    QFETCH(QString, inTrap);
    QFETCH(QString, inWrite);
    QFETCH(QString, inWalk);
    QFETCH(QString, inParser);
    // throw 7 gives an exception that is neither an AppError nor a std::exception.
    auto fail = [kind] {
        switch (kind) {
        case 0:
            throw AppError(QStringLiteral("Disk full"));
        case 1:
            throw std::runtime_error("boom");
        case 2:
            throw std::bad_alloc();
        default:
            throw 7;
        }
    };
    // The thrown exception is kept as an exception_ptr so exceptionText can be asked about the
    // same failure twice. The empty pointer after the try is never reached, because fail always
    // throws.
    auto failure = [&] {
        try {
            fail();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    // The unknown wording comes from the options, so for kind 3 the same failure gives "Unknown
    // error" here and "unexpected failure" on the next line. Every other kind gives one text for
    // both.
    QCOMPARE(exceptionText(failure, {.unknown = QStringLiteral("Unknown error")}), inWalk);
    QCOMPARE(exceptionText(failure, {.unknown = QStringLiteral("unexpected failure")}), inParser);
    if (kind == 3) {
        // Nothing of its own: the trap and the writes let it go on.
        QVERIFY_THROWS_EXCEPTION(int, failureOf(fail));
        FakeDialogs dialogs;
        QVERIFY_THROWS_EXCEPTION(int, ErrorTrap(dialogs, QStringLiteral("here ")).step(3, fail));
        return;
    }
    // failureOf returns the text as an optional; for kind 2 it is "Out of memory".
    QCOMPARE(failureOf(fail), std::optional<QString>(inWrite));
    FakeDialogs dialogs;
    // step returns false when its callback threw. Exactly one message is shown, built by
    // messageText from the text, the prefix and the number given to step.
    QVERIFY(!ErrorTrap(dialogs, QStringLiteral("here ")).step(3, fail));
    QCOMPARE(dialogs.messageTexts(), QStringList{ErrorTrap::messageText(inTrap, QStringLiteral("here "), 3)});
}

void TestWindowFaults::cacheMegabytes_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("megabytes"); // -1: the default budget
    // The upper bound comes from physical memory, so the row at the limit and the row one above it
    // test both sides of the boundary.
    const qint64 memory = AppSettings::cacheMegabytesLimit(PhysicalMemoryBytes());
    // A null value means nothing is stored at all, which is not the same as an empty value;
    // cacheMegabytes stores only non-null values.
    QTest::newRow("absent") << QString() << true << qint64(-1);
    QTest::newRow("whole number") << "3" << true << qint64(3);
    QTest::newRow("blanks around it") << " 7 " << true << qint64(7);
    QTest::newRow("zero turns it off") << "0" << true << qint64(0);
    QTest::newRow("the machine's memory") << QString::number(memory) << true << memory;
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("negative") << "-5" << false << qint64(0);
    // Text after the number, a fraction, a plus sign or digits too long for qint64 must all be
    // rejected, not read by their leading part.
    QTest::newRow("a comment after it") << "0 ; off" << false << qint64(0);
    QTest::newRow("a fraction") << "1.5" << false << qint64(0);
    QTest::newRow("a sign") << "+5" << false << qint64(0);
    QTest::newRow("more than the memory") << QString::number(memory + 1) << false << qint64(0);
    QTest::newRow("too long for any number") << "99999999999999999999999" << false << qint64(0);
}

// A value that breaks the rule is told once, with the rule, and the cache is off.
void TestWindowFaults::cacheMegabytes() {
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(qint64, megabytes);
    QTemporaryDir dir;
    FormFixture fx;
    if (!value.isNull())
        fx.storeValue(QStringLiteral("CacheMegabytes"), value);
    Form1& w = fx.start();
    auto* run = w.findChild<SearchRun*>();
    QVERIFY(run);
    w.fileList()->addRow(writeFile(dir.filePath(QStringLiteral("a.xml")), "<r><v>hit</v></r>"));
    w.Text1->setText(QStringLiteral("hit"));
    QSignalSpy finished(run, &SearchRun::finished);
    // Two searches show that a bad value is told once, not at every search. Each press must finish
    // and find the one hit.
    for (int press = 0; press < 2; ++press) {
        w.PushButton7->click();
        QTRY_COMPARE(finished.size(), press + 1);
        QCOMPARE(w.results()->count(), 1);
    }
    // For a bad value, the rule message built from the trimmed value comes first, then one "Done."
    // per search.
    const QStringList expected =
        valid ? QStringList{"Done.", "Done."}
              : QStringList{AppSettings::invalidCacheMegabytesMessage(value.trimmed(), PhysicalMemoryBytes()),
                            "Done.", "Done."};
    QCOMPARE(fx.dialogs.messageTexts(), expected);
    if (!valid) {
        QVERIFY(expected.first().contains(QLatin1Char('"') + value.trimmed() + QLatin1Char('"')));
        QVERIFY(expected.first().contains(QStringLiteral("whole number of megabytes from 0")));
    }
    // Zero means no cache object at all. Otherwise the budget is the megabytes shifted left by 20,
    // so 3 gives 3145728 bytes, and -1 (absent) means the default budget.
    if (megabytes == 0) {
        QVERIFY(!run->nodeCache());
    } else {
        QVERIFY(run->nodeCache());
        QCOMPARE(run->nodeCache()->budget(),
                 megabytes < 0 ? NodeCache::defaultBudget() : static_cast<std::size_t>(megabytes) << 20);
    }

    // Mended, then broken again the same way: told again.
    if (!valid) {
        // A valid value in between resets what was already told, so writing the bad value back
        // must tell it a second time, making its count 2.
        fx.settings().write(QStringLiteral("CacheMegabytes"), QStringLiteral("2"));
        w.PushButton7->click();
        QTRY_COMPARE(finished.size(), 3);
        QVERIFY(run->nodeCache());
        fx.settings().write(QStringLiteral("CacheMegabytes"), value);
        w.PushButton7->click();
        QTRY_COMPARE(finished.size(), 4);
        QCOMPARE(fx.dialogs.messageTexts().count(expected.first()), 2);
    }
}

void TestWindowFaults::spreadsheetProgramEndings_data() {
    QTest::addColumn<QByteArray>("program"); // the stand-in's script
    QTest::addColumn<bool>("windowsKnown");  // whether the desktop's windows can be asked for
    QTest::addColumn<QString>("reason");     // how what is told begins, or empty
    // The interpreter in the first line does not exist, so the process never starts and the
    // system's own error text follows the reason.
    QTest::newRow("does not start") << QByteArray("#!/nonexistent/interpreter\n") << true
                                    << "\"localc\" could not be started: ";
    QTest::newRow("exits with an error")
        << QByteArray("#!/bin/sh\nexit 3\n") << true << "\"localc\" ended with exit code 3.";
    // The script kills itself with SIGSEGV, which counts as a crash, not as an exit code.
    QTest::newRow("crashes") << QByteArray("#!/bin/sh\nkill -SEGV $$\n") << true
                             << "\"localc\" stopped unexpectedly.";
    // The script exits 0 but never leaves a title, so the wait for a window runs out.
    QTest::newRow("never shows a window")
        << QByteArray("#!/bin/sh\nexit 0\n") << true << "No window showed it within 1 second.";
    // The script writes its first argument, the workbook path, into a file beside itself for the
    // titles callback to find.
    QTest::newRow("shows its window")
        << QByteArray("#!/bin/sh\necho \"$1\" > \"$0.shown\"\n") << true << QString();
    // When the titles callback gives no list there is nothing to wait on, so nothing is told.
    QTest::newRow("windows cannot be asked for") << QByteArray("#!/bin/sh\nexit 0\n") << false << QString();
}

// The program that is to show the workbook, through a stand-in on the PATH:
// each way it fails is told with the workbook's path, and the workbook stays.
void TestWindowFaults::spreadsheetProgramEndings() {
#ifdef Q_OS_UNIX
    QFETCH(QByteArray, program);
    QFETCH(bool, windowsKnown);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(temporary));
    const QString standIn = writeFile(bin + QStringLiteral("/localc"), program);
    // Owner execute permission lets the script run as localc.
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No xdg-mime on this PATH: no default application, so the program on the PATH opens it.
    auto path = std::make_unique<EnvironmentValue>("PATH", bin.toUtf8());
    const EnvironmentValue tmp("TMPDIR", temporary.toUtf8());

    // The stand-in that shows its window leaves the title it would show.
    DesktopSpreadsheetApp::WindowTitles titles = [windowsKnown, shown = standIn + QStringLiteral(".shown")] {
        if (!windowsKnown)
            return std::optional<QStringList>();
        QFile f(shown);
        QStringList list{QStringLiteral("Quorna")};
        if (f.open(QIODevice::ReadOnly))
            list.append(QFileInfo(QString::fromUtf8(f.readAll().trimmed())).fileName() +
                        QStringLiteral(" - Calc"));
        return std::optional<QStringList>(list);
    };
    FakeShell shell;
    // FakeShell records what it is asked to open; it must stay empty because the program on PATH
    // shows the workbook.
    DesktopSpreadsheetApp app(shell, titles);
    app.setShowTimeout(500);
    FormFixture fx;
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();
    w.results()->appendRow(QStringLiteral("/a.xml"), QStringLiteral("t"), QStringLiteral("v"));
    auto* commands = w.findChild<ResultsCommands*>();
    QSignalSpy finished(commands, &ResultsCommands::finished);
    w.PushButton13->click();
    QVERIFY(finished.wait(10000));
    const QString workbook = commands->lastWorkbook();
    QVERIFY(workbook.startsWith(temporary));

    if (reason.isEmpty()) {
        // A wait of 1 second lets any late message arrive before checking that none came.
        QTest::qWait(1000);
        QVERIFY(fx.dialogs.messages.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(fx.dialogs.messages.size(), 1, 10000);
        // The system's own words for a failed start vary; what comes before them does not.
        const QString told = fx.dialogs.messages.first().text;
        // The message is built with the marker where the reason goes and then split on it. This
        // gives the fixed text before and after the reason, while the system's words in between
        // may vary.
        const QString mark = QStringLiteral("\x01");
        const QStringList around = ResultsCommands::WorkbookNotShownMessage(workbook, mark).split(mark);
        QVERIFY2(told.startsWith(around.at(0) + reason) && told.endsWith(around.at(1)), qPrintable(told));
        QVERIFY(told.contains(QLatin1Char('"') + workbook + QLatin1Char('"')));
    }
    // PATH is restored here because readXlsx runs unzip, which the narrowed PATH would not find.
    path.reset(); // the reader below runs unzip
    QVERIFY(shell.openedPaths.isEmpty());
    QVERIFY(!w.isBusy());
    // The workbook stays, whole, where the message says.
    const XlsxContent content = readXlsx(workbook);
    QVERIFY2(content.ok, qPrintable(content.error));
    // C2 holds the value column of the one appended row.
    QCOMPARE(content.cells.value(QStringLiteral("C2")), QStringLiteral("v"));
#else
    QSKIP("the stand-in is a shell script");
#endif
}

// Closing the window ends its event loop before an export's end is handled:
// the workbook it had reserved goes with the window.
void TestWindowFaults::unfinishedWorkbookRemovedWhenWindowGoes() {
    QTemporaryDir dir;
    const EnvironmentValue tmp("TMPDIR", dir.path().toUtf8());
    FormFixture fx;
    Form1& w = fx.start();
    // With 200000 rows the export is still running when the window closes.
    for (int i = 0; i < 200000; ++i)
        w.results()->appendRow(QStringLiteral("/data/file%1.xml").arg(i), QStringLiteral("tag"),
                               QStringLiteral("a value of some length, row %1").arg(i));
    w.PushButton13->click();
    QVERIFY(w.isBusy());
    // The reserved workbook already exists in TMPDIR while the export runs. QDir::Hidden makes a
    // name starting with a dot count too.
    QVERIFY(!QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    w.close();
    // After the fixture stops, the folder must be empty and no message may have been shown.
    fx.stop();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(fx.dialogs.messages.isEmpty());
}

// QTEST_MAIN supplies main, which runs each private slot. The moc include is needed because this
// .cpp declares a Q_OBJECT class.
QTEST_MAIN(TestWindowFaults)
#include "tst_windowfaults.moc"
