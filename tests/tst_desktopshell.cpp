// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/DesktopShell.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Puts a stand-in for xdg-open first on the PATH, or none at all, for one test.
class OpenerOnPath {
public:
    explicit OpenerOnPath(const QTemporaryDir& dir) : oldPath_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(dir.path()));
    }
    ~OpenerOnPath() { qputenv("PATH", oldPath_); }

private:
    QByteArray oldPath_;
};

// A stand-in opener that writes each argument on a line of its own into
// args.txt beside itself and ends with the given exit code.
bool writeOpener(const QTemporaryDir& dir, int exitCode, const QString& name = QStringLiteral("xdg-open")) {
    QFile script(dir.filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            QFile::encodeName(dir.filePath(QStringLiteral("args.txt"))) + "\"\n" + "exit " +
                            QByteArray::number(exitCode) + "\n";
    return script.write(text) == text.size() && script.flush() &&
           script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects what openFile reports and says when the opener has ended.
struct Outcome : QObject {
    Q_OBJECT
public:
    QStringList failures;
    void fail(const QString& description) {
        failures.append(description);
        Q_EMIT reported();
    }
Q_SIGNALS:
    void reported();
};
} // namespace

class TestDesktopShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openerExitCodes_data();
    void openerExitCodes();
    void openerMissing();
    void startProgram();
};

void TestDesktopShell::openerExitCodes_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("failure");
    const QString odd = QStringLiteral("/d/a file \"$(touch x)\" ;*.xml");
    QTest::newRow("opened") << 0 << odd << odd << QString();
    QTest::newRow("nothing opens the type")
        << 3 << QStringLiteral("/d/a.xml") << QStringLiteral("/d/a.xml")
        << QStringLiteral("Cannot open \"/d/a.xml\": no program is set up to open this kind of file.");
    QTest::newRow("file gone") << 2 << QStringLiteral("/d/a.xml") << QStringLiteral("/d/a.xml")
                               << QStringLiteral("Cannot open \"/d/a.xml\": the file does not exist.");
    QTest::newRow("program failed")
        << 4 << QStringLiteral("/d/a.xml") << QStringLiteral("/d/a.xml")
        << QStringLiteral(
               "Cannot open \"/d/a.xml\": the program set up for this kind of file could not open it.");
    QTest::newRow("other exit code") << 9 << QStringLiteral("/d/a.xml") << QStringLiteral("/d/a.xml")
                                     << QStringLiteral(
                                            "Cannot open \"/d/a.xml\": xdg-open ended with exit code 9.");
    QTest::newRow("path like an option")
        << 0 << QStringLiteral("-v.xml") << QStringLiteral("./-v.xml") << QString();
    // Its bytes reach the opener as they are, percent-encoded in a file: URL.
    QTest::newRow("name not UTF-8") << 0 << NativePath::fromBytes("/d/caf\xe9 x.xml")
                                    << QStringLiteral("file:///d/caf%E9%20x.xml") << QString();
}

// The opener runs without a shell, with the path as its one argument, and a
// failure it reports only by its exit code reaches the caller.
void TestDesktopShell::openerExitCodes() {
    QFETCH(int, exitCode);
    QFETCH(QString, path);
    QFETCH(QString, passed);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(writeOpener(dir, exitCode));
    const OpenerOnPath onPath(dir);
    Outcome outcome;
    DesktopShell shell;
    shell.openFile(path, [&outcome](const QString& d) { outcome.fail(d); });
    QVERIFY(outcome.failures.isEmpty()); // the launch does not wait
    if (failure.isEmpty()) {
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("args.txt"))));
        QTest::qWait(200); // time for a wrong report to arrive
        QVERIFY(outcome.failures.isEmpty());
    } else {
        QSignalSpy reported(&outcome, &Outcome::reported);
        QVERIFY(reported.wait(10000));
        QCOMPARE(outcome.failures, QStringList{failure});
    }
    QCOMPARE(readAll(dir.filePath(QStringLiteral("args.txt"))), QFile::encodeName(passed) + '\n');
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));
}

void TestDesktopShell::openerMissing() {
    QTemporaryDir dir; // an empty PATH folder: no xdg-open anywhere
    const OpenerOnPath onPath(dir);
    QStringList failures;
    DesktopShell shell;
    shell.openFile(QStringLiteral("/d/a.xml"), [&failures](const QString& d) { failures.append(d); });
    QCOMPARE(failures, QStringList{DesktopShell::openerMissing(QStringLiteral("/d/a.xml"))});
    QVERIFY(failures.first().contains(QStringLiteral("xdg-utils")));
}

// A program is found on the PATH and gets each argument as its own bytes,
// never through a shell; one that cannot be started is told with the reason.
void TestDesktopShell::startProgram() {
    QTemporaryDir dir;
    QVERIFY(writeOpener(dir, 0, QStringLiteral("my-ed")));
    const OpenerOnPath onPath(dir);
    QStringList failures;
    DesktopShell shell;
    const QByteArray odd = "/d/caf\xe9 \"$(touch x)\";*.xml";
    shell.startProgram(QStringLiteral("my-ed"), {QStringLiteral("+3"), NativePath::fromBytes(odd), QString()},
                       [&failures](const QString& reason) { failures.append(reason); });
    QTRY_COMPARE(readAll(dir.filePath(QStringLiteral("args.txt"))), "+3\n" + odd + "\n\n");
    QVERIFY(failures.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));

    shell.startProgram(QStringLiteral("no-such-editor"), {},
                       [&failures](const QString& reason) { failures.append(reason); });
    QCOMPARE(failures, QStringList{QStringLiteral("No such file or directory")});
}

QTEST_MAIN(TestDesktopShell)
#include "tst_desktopshell.moc"
