// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AppError.h"
#include "platform/NativePath.h"
#include "platform/SettingsStore.h"
#include "platform/WriteBehindSettingsStore.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The texts the program stores: find sets, paths, the scrambled sample list
// (every code from 1 to 255), and what users type.
QString scrambledText() {
    QString text;
    for (int code = 1; code <= 255; ++code)
        text += QChar(code);
    return text + QStringLiteral("0a9F");
}

// What a store operation gave: the text read, "ok" for a write, or "!" and the error.
QString attempt(const std::function<QString()>& operation) {
    try {
        return operation();
    } catch (const AppError& e) {
        return QLatin1Char('!') + e.description();
    }
}

// The parent's side of a child that writes to fds[1]: everything it wrote,
// once it has ended; status is how it ended.
QByteArray readChild(int fds[2], pid_t pid, int& status) {
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fds[0]);
    waitpid(pid, &status, 0);
    return out;
}

// Runs body in a child process, as a user without root's rights when the test
// runs as root (the rights of a file stop no one else), under a limit on the
// size of any file written; returns the lines body gave, or what went wrong.
QStringList inChild(const std::function<QStringList()>& body, rlim_t fileSizeLimit) {
    int fds[2];
    if (pipe(fds) != 0)
        return {QStringLiteral("no pipe")};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        bool ready = true;
        if (geteuid() == 0)
            ready = setgid(65534) == 0 && setuid(65534) == 0;
        if (fileSizeLimit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            ready = ready && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        const QByteArray out =
            ready ? body().join(QLatin1Char('\n')).toUtf8() : QByteArrayLiteral("cannot set up the child");
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, out.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    int status = 0;
    const QByteArray out = readChild(fds, pid, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("child died")};
    return QString::fromUtf8(out).split(QLatin1Char('\n'));
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readGivesDefaultAndWritesNothing();
    void writeReachesTheFileAtOnce();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void booleanConversion_data();
    void booleanConversion();
    void booleanConversionError();
    void readsWhatQSettingsWrote_data();
    void readsWhatQSettingsWrote();
    void writesWhatQSettingsReads_data();
    void writesWhatQSettingsReads();
    void writeKeepsEveryOtherLine();
    void failuresStandAlone_data();
    void failuresStandAlone();
    void damageToldOnceUntilMended();
    void onlyRegularFilesRead_data();
    void onlyRegularFilesRead();
    void readOnlyFileSystemToldAsSuch();
    void writeManyAsOneWriteAfterAnother_data();
    void writeManyAsOneWriteAfterAnother();
    void readSeesTheFileChangedInPlace();
    void writeBehindKeepsUntilFlushed();
    void writeBehindStoresOnItsOwn();
    void writeBehindFailureStaysWithItsWrite();
    void twoProgramsWriteAtOnce();
};

void TestSettings::readGivesDefaultAndWritesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore store(path);
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QString());
    QCOMPARE(store.readBool(QStringLiteral("Option2"), 1), true);
    QCOMPARE(store.readBool(QStringLiteral("Option1"), 0), false);
    QVERIFY(!QFile::exists(path));
}

void TestSettings::writeReachesTheFileAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore store(path);
    store.writeBool(QStringLiteral("Option1"), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("[Quorna]"), content.constData());
    QVERIFY2(content.contains("Option1=True"), content.constData());
}

void TestSettings::valuesRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("hello");
    QTest::newRow("blanks around") << QStringLiteral("  a  ");
    QTest::newRow("comma") << QStringLiteral("a, b");
    QTest::newRow("find sets") << QStringLiteral("::one::two:::y");
    QTest::newRow("quotes and semicolon") << QStringLiteral("say \"hi\"; ok = yes");
    QTest::newRow("non-ASCII") << QStringLiteral("café 日本語 ∑");
    QTest::newRow("path") << QStringLiteral("/home/user/My Files/x");
    QTest::newRow("folder name not UTF-8") << NativePath::fromBytes("/home/user/caf\xe9/bad\xff");
}

void TestSettings::valuesRoundTrip() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    {
        IniSettingsStore store(path);
        store.write(QStringLiteral("Text1"), value);
    }
    IniSettingsStore again(path);
    QCOMPARE(again.read(QStringLiteral("Text1"), QStringLiteral("default")), value);
}

void TestSettings::booleanConversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << QStringLiteral("True") << true;
    QTest::newRow("False") << QStringLiteral("False") << false;
    QTest::newRow("lower true") << QStringLiteral("true") << true;
    QTest::newRow("upper FALSE") << QStringLiteral("FALSE") << false;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("-1") << QStringLiteral("-1") << true;
    QTest::newRow("2.5") << QStringLiteral("2.5") << true;
}

void TestSettings::booleanConversion() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(SettingsStore::toBool(text), expected);
}

void TestSettings::booleanConversionError() {
    for (const QString& text : {QStringLiteral("maybe"), QString(), QStringLiteral("yes")}) {
        bool threw = false;
        try {
            SettingsStore::toBool(text);
        } catch (const AppError& e) {
            threw = true;
            QCOMPARE(e.description(), QStringLiteral("Type mismatch"));
        }
        QVERIFY2(threw, qPrintable(text));
    }
}

void TestSettings::readsWhatQSettingsWrote_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("hello");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks around") << QStringLiteral("  a  ");
    QTest::newRow("comma") << QStringLiteral("salt, pepper");
    QTest::newRow("find sets") << QStringLiteral("::one::two:::y");
    QTest::newRow("semicolon and equals") << QStringLiteral("a;b=c ; d");
    QTest::newRow("quotes and backslash") << QStringLiteral("say \"hi\" \\n \\");
    QTest::newRow("non-ASCII") << QStringLiteral("café 日本語 ∑ 😀");
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\x01"
                                                          "1\x1f"
                                                          "f\x7f");
    QTest::newRow("NUL") << (QStringLiteral("a") + QChar(0) + QStringLiteral("1b"));
    QTest::newRow("at sign") << QStringLiteral("@home");
    QTest::newRow("two at signs") << QStringLiteral("@@x");
    QTest::newRow("looks like a type") << QStringLiteral("@Invalid()");
    QTest::newRow("scrambled sample list") << scrambledText();
    QTest::newRow("long") << QString(200000, QLatin1Char('x')) + QStringLiteral(", y");
}

// Files written by earlier versions, which stored through QSettings, still load.
void TestSettings::readsWhatQSettingsWrote() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("Quorna/Text1"), value);
        file.setValue(QStringLiteral("Quorna/Option1"), QStringLiteral("True"));
        file.setValue(QStringLiteral("Other/Text1"), QStringLiteral("not ours"));
        file.sync();
        QCOMPARE(file.status(), QSettings::NoError);
    }
    IniSettingsStore store(path);
    QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("default")), value);
    QCOMPARE(store.read(QStringLiteral("Option1"), QString()), QStringLiteral("True"));
}

void TestSettings::writesWhatQSettingsReads_data() {
    readsWhatQSettingsWrote_data();
}

// Written as QSettings writes it, byte for byte, so that both read every value back.
void TestSettings::writesWhatQSettingsReads() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.conf"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.conf"));
    IniSettingsStore(ours).write(QStringLiteral("Text1"), value);
    {
        QSettings file(theirs, QSettings::IniFormat);
        file.setValue(QStringLiteral("Quorna/Text1"), value);
    }
    QCOMPARE(fileBytes(ours), fileBytes(theirs));
    QSettings file(ours, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Quorna/Text1")).toString(), value);
    QCOMPARE(IniSettingsStore(ours).read(QStringLiteral("Text1"), QStringLiteral("default")), value);
}

void TestSettings::writeKeepsEveryOtherLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    const QByteArray before = "; kept by hand\n"
                              "[Other]\n"
                              "Text1=theirs, \"quoted\" \\\n continued\n"
                              "[Quorna]\n"
                              "Text1 = old ; note\n"
                              "Snapshot=\\x1\n"
                              "\n"
                              "[Last]\n"
                              "x=1";
    writeBytes(path, before);
    IniSettingsStore store(path);
    store.write(QStringLiteral("Text1"), QStringLiteral("new"));
    store.write(QStringLiteral("Option1"), QStringLiteral("True"));
    QCOMPARE(fileBytes(path), QByteArray("; kept by hand\n"
                                         "[Other]\n"
                                         "Text1=theirs, \"quoted\" \\\n continued\n"
                                         "[Quorna]\n"
                                         "Text1=new; note\n"
                                         "Snapshot=\\x1\n"
                                         "Option1=True\n"
                                         "\n"
                                         "[Last]\n"
                                         "x=1"));
    QCOMPARE(store.read(QStringLiteral("Snapshot"), QString()), QStringLiteral("\x01"));

    // Storing what is stored already leaves the file alone.
    const QDateTime modified = QFileInfo(path).lastModified();
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QTest::qWait(20);
    store.write(QStringLiteral("Text1"), QStringLiteral("new"));
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

void TestSettings::failuresStandAlone_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("expected");
    const QString kConf = QStringLiteral("Pellwick.conf");
    const QByteArray sound = "[Quorna]\nText1=hello\nOption2=False\n";
    // Each line of expected is what one step of the scenario gave; "!" and a part of
    // the message for a failure. Steps: read Text1, read Text1 again, read the
    // missing Option1, write Text1 (a failed one leaves the old text), read Text1,
    // then with the fault mended: write, read.
    QTest::newRow("damaged line") << QByteArray("[Quorna]\nText1=hello\nOption1 True\nOption2=False\n")
                                  << QStringLiteral("none")
                                  << QStringList{"hello", "hello", "!is damaged at line 3", "ok", "changed",
                                                 "ok",    "again"};
    QTest::newRow("read-only file") << sound << QStringLiteral("read-only file")
                                    << QStringList{
                                           "hello", "hello", "0",    "!" + kConf + ": Permission denied",
                                           "hello", "ok",    "again"};
    QTest::newRow("read-only folder")
        << sound << QStringLiteral("read-only folder")
        << QStringList{"hello", "hello", "0", "!Permission denied", "hello", "ok", "again"};
    // Told once; then reads give their defaults and writes leave the folder alone.
    QTest::newRow("folder in place of the file")
        << QByteArray() << QStringLiteral("folder")
        << QStringList{"!is a folder, not a file", "default", "0", "ok", "default", "ok", "again"};
    QTest::newRow("full disk") << sound << QStringLiteral("full disk")
                               << QStringList{"hello", "hello", "0",    "!File too large",
                                              "hello", "ok",    "again"};
}

// One failure never makes a later read or write fail, a failed write leaves the
// file as it was, and every operation tells its own failure.
void TestSettings::failuresStandAlone() {
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString folder = dir.filePath(QStringLiteral("Pellwick"));
    const QString path = folder + QStringLiteral("/Pellwick.conf");
    QVERIFY(QDir().mkpath(folder));
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        writeBytes(path, content);
    // The child runs as another user: it owns nothing, so give it the rights a user has on their own files.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    if (fault == QLatin1String("read-only file"))
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x4444)));
    if (fault == QLatin1String("read-only folder"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    const rlim_t limit = fault == QLatin1String("full disk") ? 200 : RLIM_INFINITY;
    const QStringList got = inChild(
        [&] {
            IniSettingsStore store(path);
            const QString key = QStringLiteral("Text1");
            QStringList lines;
            lines << attempt([&] { return store.read(key, QStringLiteral("default")); });
            lines << attempt([&] { return store.read(key, QStringLiteral("default")); });
            lines << attempt([&] { return store.read(QStringLiteral("Option1"), QStringLiteral("0")); });
            lines << attempt([&] {
                store.write(key, QStringLiteral("changed") + QString(1000, QLatin1Char('.')));
                return QStringLiteral("ok");
            });
            lines << attempt([&] { return store.read(key, QStringLiteral("default")).left(7); });
            // Mend the fault.
            if (fault == QLatin1String("read-only file") || fault == QLatin1String("read-only folder") ||
                fault == QLatin1String("folder")) {
                // The child may not change root's files: it asks its parent through the file system.
                lines << QStringLiteral("mend");
                return lines;
            }
            if (fault == QLatin1String("full disk")) {
                rlimit unlimited{};
                getrlimit(RLIMIT_FSIZE, &unlimited);
                unlimited.rlim_cur = unlimited.rlim_max;
                setrlimit(RLIMIT_FSIZE, &unlimited);
            }
            lines << attempt([&] {
                store.write(key, QStringLiteral("again"));
                return QStringLiteral("ok");
            });
            lines << attempt([&] { return store.read(key, QStringLiteral("default")); });
            return lines;
        },
        limit);
    QStringList all = got;
    if (got.value(5) == QLatin1String("mend")) {
        // Mended by the owner; the store object of a new process sees a sound file.
        all.removeLast();
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        if (QFileInfo::exists(path))
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
        all << inChild(
            [&] {
                IniSettingsStore store(path);
                QStringList lines;
                lines << attempt([&] {
                    store.write(QStringLiteral("Text1"), QStringLiteral("again"));
                    return QStringLiteral("ok");
                });
                lines << attempt(
                    [&] { return store.read(QStringLiteral("Text1"), QStringLiteral("default")); });
                return lines;
            },
            RLIM_INFINITY);
    }
    QCOMPARE(all.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString& want = expected[i];
        const bool matches =
            want.startsWith(u'!') ? all[i].startsWith(u'!') && all[i].contains(want.mid(1)) : all[i] == want;
        QVERIFY2(matches,
                 qPrintable(QStringLiteral("step %1: got \"%2\", want \"%3\"").arg(i).arg(all[i], want)));
    }
}

// A damaged line is one failure: the first read that misses a value tells it, later ones
// read their defaults; once the file is sound and damaged again, it is told again.
void TestSettings::damageToldOnceUntilMended() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    writeBytes(path, "[Quorna]\nbroken\nOption2=False\n");
    IniSettingsStore store(path);
    QStringList got;
    for (const char* key : {"Option2", "Text1", "Option1", "FindSets"})
        got << attempt([&] { return store.read(QLatin1String(key), QStringLiteral("default")); });
    QCOMPARE(got, (QStringList{"False", "!The settings file " + path + " is damaged at line 2", "default",
                               "default"}));
    writeBytes(path, "[Quorna]\nOption2=False\n");
    QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("default")), QStringLiteral("default"));
    writeBytes(path, "[Quorna\nOption2=False\n");
    QVERIFY(attempt([&] { return store.read(QStringLiteral("Text1"), QString()); }).startsWith(u'!'));
}

// Only a regular file, or a link to one, of a bounded size is read: nothing in
// its place blocks the program or fills its memory. What it is is told once,
// reads give their defaults and writes never replace it; a usable file in its
// place is read again.
void TestSettings::onlyRegularFilesRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("told"); // empty: read as a settings file
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("is a FIFO (named pipe), not a file");
    QTest::newRow("link to /dev/zero")
        << QStringLiteral("/dev/zero") << QStringLiteral("is a device, not a file");
    QTest::newRow("link to /dev/null")
        << QStringLiteral("/dev/null") << QStringLiteral("is a device, not a file");
    QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("is a socket, not a file");
    QTest::newRow("over the size bound")
        << QStringLiteral("huge") << QStringLiteral("is too large: 65 MB, where at most 64 MB are read");
    // Read whole; a write that would take it over the bound fails and leaves it.
    QTest::newRow("at the size bound") << QStringLiteral("bound") << QString();
    QTest::newRow("link to a settings file") << QStringLiteral("link") << QString();
}

void TestSettings::onlyRegularFilesRead() {
    QFETCH(QString, kind);
    QFETCH(QString, told);
    QTemporaryDir dir;
    // The child runs as another user: give it the rights a user has on their own files.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    const QByteArray native = QFile::encodeName(path);
    const QByteArray sound = "[Quorna]\nText1=hello\n";
    const QString target = dir.filePath(QStringLiteral("real.conf"));
    qint64 size = 0;
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind.startsWith(u'/')) {
        QVERIFY(::symlink(QFile::encodeName(kind).constData(), native.constData()) == 0);
    } else if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(native.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        QVERIFY(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
    } else if (kind == QLatin1String("huge") || kind == QLatin1String("bound")) {
        // Sparse: costs no disk. The bound itself is still read, its first line too.
        size = kind == QLatin1String("huge") ? IniSettingsStore::maximumFileSize + (1 << 20)
                                             : IniSettingsStore::maximumFileSize;
        writeBytes(path, sound + ';'); // the rest is a comment
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(size));
    } else {
        writeBytes(target, sound);
        QVERIFY(QFile::link(target, path));
    }

    for (const QString& made : {path, target})
        ::chmod(QFile::encodeName(made).constData(), 0666); // not the link's target
    // A child that blocks or fills its memory is ended, so the test fails instead of hanging.
    const QStringList got = inChild(
        [&] {
            ::alarm(120); // long enough for a loaded machine; only a hang reaches it
            IniSettingsStore store(path);
            QStringList lines;
            for (int i = 0; i < 2; ++i)
                lines << attempt(
                    [&] { return store.read(QStringLiteral("Text1"), QStringLiteral("default")); });
            lines << attempt([&] {
                store.write(QStringLiteral("Option1"), QStringLiteral("True"));
                return QStringLiteral("ok");
            });
            lines << attempt([&] { return store.read(QStringLiteral("Option1"), QStringLiteral("0")); });
            return lines;
        },
        RLIM_INFINITY);
    if (kind == QLatin1String("bound")) {
        QCOMPARE(got.size(), 4);
        QCOMPARE(got.first(2), (QStringList{"hello", "hello"}));
        QVERIFY2(got[2].endsWith(QLatin1String(": the settings would take more than 64 MB")),
                 qPrintable(got[2]));
        QCOMPARE(got[3], QStringLiteral("0"));
        QCOMPARE(QFileInfo(path).size(), size);
    } else if (told.isEmpty()) {
        QCOMPARE(got, (QStringList{"hello", "hello", "ok", "True"}));
    } else {
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0], QStringLiteral("!The settings file ") + path + QLatin1Char(' ') + told +
                             QStringLiteral(
                                 ". Quorna neither reads nor writes it and starts with its own settings."));
        QCOMPARE(got.mid(1), (QStringList{"default", "ok", "0"}));
    }

    // Still what it was: a link stays a link, and only a usable file was written.
    QFileInfo info(path);
    if (kind == QLatin1String("link") || kind.startsWith(u'/'))
        QVERIFY(info.isSymLink());
    if (kind == QLatin1String("fifo") || kind == QLatin1String("socket"))
        QVERIFY(!info.isFile() && !info.isSymLink() && info.exists());
    if (kind == QLatin1String("huge"))
        QCOMPARE(info.size(), size);

    if (kind == QLatin1String("fifo")) {
        // Once a settings file is in its place, it is read, and a later FIFO is told again.
        QVERIFY(QFile::remove(path));
        writeBytes(path, sound);
        IniSettingsStore store(path);
        QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("hello"));
        QVERIFY(QFile::remove(path));
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        QVERIFY(attempt([&] { return store.read(QStringLiteral("Text1"), QString()); }).contains(told));
        QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("default")), QStringLiteral("default"));
    }
}

// A write to a read-only file system gives that reason, not "Permission
// denied". The file system is mounted in a child of its own, seen by no one else.
void TestSettings::readOnlyFileSystemToldAsSuch() {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        QStringList lines;
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        // A user who is not root is root in a namespace of its own, to own the files it makes there.
        const auto mapIds = [&] {
            const auto put = [](const char* file, const QByteArray& text) {
                QFile f(QString::fromLatin1(file));
                return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
            };
            return uid == 0 || (put("/proc/self/setgroups", "deny") &&
                                put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
                                put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"));
        };
        if (::unshare(flags) != 0 || !mapIds() ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", root.constData(), "tmpfs", 0, "size=1m") != 0) {
            lines << QStringLiteral("skip");
        } else {
            QDir().mkpath(dir.filePath(QStringLiteral("Pellwick")));
            writeBytes(dir.filePath(QStringLiteral("Pellwick/Pellwick.conf")), "[Quorna]\nText1=hello\n");
            if (::mount("tmpfs", root.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                lines << QStringLiteral("skip");
            for (const char* name : {"Pellwick/Pellwick.conf", "Pellwick/Other.conf"}) {
                IniSettingsStore store(dir.filePath(QLatin1String(name)));
                lines << attempt(
                    [&] { return store.read(QStringLiteral("Text1"), QStringLiteral("default")); });
                lines << attempt([&] {
                    store.write(QStringLiteral("Text1"), QStringLiteral("new"));
                    return QStringLiteral("ok");
                });
            }
        }
        const QByteArray out = lines.join(QLatin1Char('\n')).toUtf8();
        (void)!::write(fds[1], out.constData(), static_cast<size_t>(out.size()));
        _exit(0);
    }
    int status = 0;
    const QByteArray out = readChild(fds, pid, status);
    const QStringList got = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (got.contains(QStringLiteral("skip")))
        QSKIP("cannot mount a file system of the test's own here");
    const QString told = QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(EROFS));
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0], QStringLiteral("hello"));
    QVERIFY2(got[1].startsWith(u'!') && got[1].endsWith(told), qPrintable(got[1]));
    QCOMPARE(got[2], QStringLiteral("default"));
    QVERIFY2(got[3].startsWith(u'!') && got[3].endsWith(told), qPrintable(got[3]));
}

void TestSettings::writeManyAsOneWriteAfterAnother_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("other section only") << QByteArray("[Other]\nx=1");
    QTest::newRow("ours, last line without line end") << QByteArray("[Quorna]\nText1=old");
    QTest::newRow("ours, then another") << QByteArray("[Quorna]\nOption1=False\nText1=old\n\n[Last]\ny=2\n");
    QTest::newRow("ours twice") << QByteArray("[Quorna]\nText1=a\n[Other]\nz=3\n[Quorna]\nOption1=1\n");
    QTest::newRow("continued line and comment")
        << QByteArray("; note\n[Quorna]\nFindSets=\"a, \\\nb\"\nText1 = x ; kept\n");
}

// Several keys stored in one replacement give the very bytes that storing them
// one after the other gives.
void TestSettings::writeManyAsOneWriteAfterAnother() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.conf"));
    const QString many = dir.filePath(QStringLiteral("many.conf"));
    if (!content.isEmpty()) {
        writeBytes(one, content);
        writeBytes(many, content);
    }
    const SettingsStore::Entries entries{{"Text1", "new, text"},
                                         {"Snapshot", scrambledText()},
                                         {"Option1", "True"},
                                         {"FindSets", "::p::q"},
                                         {"Text1", "newer"}};
    IniSettingsStore single(one);
    for (const auto& [key, value] : entries)
        single.write(key, value);
    IniSettingsStore(many).writeMany(entries);
    QCOMPARE(fileBytes(many), fileBytes(one));
    IniSettingsStore again(many);
    QCOMPARE(again.read(QStringLiteral("Text1"), QString()), QStringLiteral("newer"));
    QCOMPARE(again.read(QStringLiteral("Snapshot"), QString()), scrambledText());
}

// The parse of the last bytes read is used again only while the file holds
// those bytes: a change that keeps the size, the inode and (within one clock tick)
// the time is seen too.
void TestSettings::readSeesTheFileChangedInPlace() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    writeBytes(path, "[Quorna]\nText1=aaaa\n");
    IniSettingsStore store(path);
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("aaaa"));
    writeBytes(path, "[Quorna]\nText1=bbbb\n");
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("bbbb"));
    store.write(QStringLiteral("Option1"), QStringLiteral("True"));
    writeBytes(path, "[Quorna]\nText1=cccc\nOption1=True\n");
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("cccc"));
}

namespace {
// A delay no test waits for: only flush() stores.
constexpr std::chrono::hours kNever(24);

// "<location><line>: ok" or ": <failure>" for each outcome told, in order; forgets them.
QStringList toldOutcomes(QList<WriteBehindSettingsStore::Outcome>& told) {
    QStringList lines;
    for (const auto& outcome : told) {
        QString line = outcome.origin ? outcome.origin->location + QString::number(outcome.origin->line)
                                      : QStringLiteral("none");
        lines << line + QStringLiteral(": ") + outcome.failure.value_or(QStringLiteral("ok"));
    }
    told.clear();
    return lines;
}
} // namespace

// Writes stay in memory until stored: reads see them at once, the file only
// after flush(), and of many quick writes of a key the last one is stored.
void TestSettings::writeBehindKeepsUntilFlushed() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    writeBytes(path, "[Quorna]\nText1=old\n");
    IniSettingsStore file(path);
    WriteBehindSettingsStore store(file, kNever);
    QList<WriteBehindSettingsStore::Outcome> told;
    store.setOutcomeHandler([&](const WriteBehindSettingsStore::Outcome& o) { told.append(o); });
    {
        const ErrorTrap::StepScope step(QStringLiteral("typing"), 100);
        for (const QString& text : {QStringLiteral("n"), QStringLiteral("ne"), QStringLiteral("new")})
            store.write(QStringLiteral("Text1"), text);
    }
    store.writeBool(QStringLiteral("Option1"), true);
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("new"));
    QCOMPARE(store.readBool(QStringLiteral("Option1"), 0), true);
    QCOMPARE(IniSettingsStore(path).read(QStringLiteral("Text1"), QString()), QStringLiteral("old"));
    QVERIFY(told.isEmpty());

    store.flush();
    QCOMPARE(fileBytes(path), QByteArray("[Quorna]\nText1=new\nOption1=True\n"));
    QCOMPARE(toldOutcomes(told), (QStringList{"typing100: ok", "none: ok"}));
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QStringLiteral("new"));

    // The destructor stores what is left.
    {
        WriteBehindSettingsStore last(file, kNever);
        last.write(QStringLiteral("Text1"), QStringLiteral("last"));
    }
    QCOMPARE(IniSettingsStore(path).read(QStringLiteral("Text1"), QString()), QStringLiteral("last"));
}

// Without flush() a change reaches the file by itself, and its outcome is told
// through the event loop of the thread that made the store.
void TestSettings::writeBehindStoresOnItsOwn() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore file(path);
    WriteBehindSettingsStore store(file);
    QList<WriteBehindSettingsStore::Outcome> told;
    store.setOutcomeHandler([&](const WriteBehindSettingsStore::Outcome& o) { told.append(o); });
    {
        const ErrorTrap::StepScope step(QStringLiteral("here"), 7);
        store.write(QStringLiteral("Text1"), QStringLiteral("abc"));
    }
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(IniSettingsStore(path).read(QStringLiteral("Text1"), QString()), QStringLiteral("abc"));
    QCOMPARE(toldOutcomes(told), QStringList{"here7: ok"});
}

// A store that fails is tried again key by key: a write that fits is stored,
// the one that does not is told to the step that made it and reads as before.
void TestSettings::writeBehindFailureStaysWithItsWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    writeBytes(path, "[Quorna]\nText1=old\nFindSets=::a\n");
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    const QStringList got = inChild(
        [&] {
            IniSettingsStore file(path);
            WriteBehindSettingsStore store(file, kNever);
            QList<WriteBehindSettingsStore::Outcome> told;
            store.setOutcomeHandler([&](const WriteBehindSettingsStore::Outcome& o) { told.append(o); });
            {
                const ErrorTrap::StepScope step(QStringLiteral("typing"), 100);
                store.write(QStringLiteral("Text1"), QStringLiteral("new"));
            }
            {
                const ErrorTrap::StepScope step(QStringLiteral("plus"), 140);
                store.write(QStringLiteral("FindSets"), QString(1000, QLatin1Char('x')));
            }
            store.flush();
            QStringList lines = toldOutcomes(told);
            lines << store.read(QStringLiteral("Text1"), QString())
                  << store.read(QStringLiteral("FindSets"), QString());
            return lines;
        },
        200);
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0], QStringLiteral("typing100: ok"));
    QVERIFY2(got[1].startsWith(QStringLiteral("plus140: Cannot write the settings file")) &&
                 got[1].endsWith(QStringLiteral("File too large")),
             qPrintable(got[1]));
    QCOMPARE(got[2], QStringLiteral("new"));
    QCOMPARE(got[3], QStringLiteral("::a"));
    QCOMPARE(IniSettingsStore(path).read(QStringLiteral("Text1"), QString()), QStringLiteral("new"));
}

// Two programs with one settings file: each store reads the file again under the
// lock file, so neither loses what the other stored; of one key the later store wins.
void TestSettings::twoProgramsWriteAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore fileA(path), fileB(path);
    WriteBehindSettingsStore a(fileA, kNever), b(fileB, kNever);
    a.write(QStringLiteral("Text1"), QStringLiteral("from a"));
    b.write(QStringLiteral("FindSets"), QStringLiteral("::from b"));
    b.write(QStringLiteral("Text1"), QStringLiteral("from b"));
    a.write(QStringLiteral("Option1"), QStringLiteral("True"));
    b.flush();
    a.flush();
    IniSettingsStore file(path);
    QCOMPARE(file.read(QStringLiteral("Text1"), QString()), QStringLiteral("from a"));
    QCOMPARE(file.read(QStringLiteral("FindSets"), QString()), QStringLiteral("::from b"));
    QCOMPARE(file.read(QStringLiteral("Option1"), QString()), QStringLiteral("True"));
    QCOMPARE(b.read(QStringLiteral("Text1"), QString()), QStringLiteral("from a"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
