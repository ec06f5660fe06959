#include "support/XlsxReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Outcome {
    QByteArray out;
    QByteArray err;
    int code = -1;
};

QString program() {
    return qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna-search");
}

// Runs quorna-search; with fileSizeLimit, under that limit on the size of every file it writes (in
// 512-byte blocks), as a full disk would stop it; with output, its standard output goes to that file.
Outcome runSearch(const QStringList& args, const QString& workingDir, int fileSizeLimit = 0,
                  const QString& output = QString()) {
    QProcess p;
    p.setWorkingDirectory(workingDir);
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    if (fileSizeLimit > 0) {
        p.start(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("ulimit -f %1 && trap '' XFSZ && exec \"$@\"").arg(fileSizeLimit),
                            QStringLiteral("sh"), program()} +
                    args);
    } else {
        p.start(program(), args);
    }
    if (!p.waitForFinished(20000))
        return {};
    return {p.readAllStandardOutput(), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void runs_data();
    void runs();
    void options_data();
    void options();
    void filesWithRows_data();
    void filesWithRows();
    void manyFilesInOrder();
    void folderArgumentScansTree();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void workbookReplacesTarget();
    void workbookFailures_data();
    void workbookFailures();
    void workbookCutCells();
    void jsonLines();

private:
    QTemporaryDir dir_;
};

void TestCli::initTestCase() {
    auto write = [&](const char* name, const QByteArray& content) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write("a.xml", "<r><t>Caf\xc3\xa9 au lait</t><e></e><u>x&amp;#13;</u></r>");
    write("b.xml", "<r xmlns:p='urn:p'><p:t>CAF\xc3\x89</p:t><!--caf\xc3\xa9--></r>");
    write("bad.xml", "<r>\n<t>caf\xc3\xa9</r>");
    write("list.txt", "\xef\xbb\xbf"
                      "au\r\n\r\n   \r\nlait\nnone\n");
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    write("-dash.xml", "<r><t>dash</t></r>");
    // A name that is not UTF-8, reached through its folder.
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("latin")));
    const QByteArray latin = QFile::encodeName(dir_.path()) + "/latin/n\xe9.xml";
    const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    const char doc[] = "<r><t>caf\xc3\xa9</t></r>";
    QCOMPARE(::write(fd, doc, sizeof doc - 1), static_cast<ssize_t>(sizeof doc - 1));
    QCOMPARE(::close(fd), 0);
}

void TestCli::runs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    const QByteArray heading = "File\tTag\tValue\t\r\n";
    QTest::newRow("one text") << QStringList{"-e", "Caf\u00e9", "a.xml", "b.xml"}
                              << heading + "a.xml\tt\tCaf\xc3\xa9 au lait\t\r\n"
                              << QByteArray() << 0;
    QTest::newRow("ignore case") << QStringList{"-i", "--text", "caf\u00e9", "a.xml", "b.xml"}
                                 << heading +
                                        "a.xml\tt\tCaf\xc3\xa9 au lait\t\r\nb.xml\tp:t\tCAF\xc3\x89\t\r\n"
                                        "b.xml\t#comment\tcaf\xc3\xa9\t\r\n"
                                 << QByteArray() << 0;
    QTest::newRow("texts in order, each its own row")
        << QStringList{"-e", "au", "--text=lait", "-e", "zz", "-j", "1", "a.xml"}
        << heading + "a.xml\tt\tCaf\xc3\xa9 au lait\t\r\na.xml\tt\tCaf\xc3\xa9 au lait\t\r\n"
        << QByteArray() << 0;
    QTest::newRow("list file") << QStringList{"-f", "list.txt", "a.xml"}
                               << heading +
                                      "a.xml\tt\tCaf\xc3\xa9 au lait\t\r\na.xml\tt\tCaf\xc3\xa9 au lait\t\r\n"
                               << QByteArray() << 0;
    QTest::newRow("mark removed, empty field keeps its column")
        << QStringList{"-e", "x", "a.xml"} << heading + "a.xml\tu\tx\t\r\n"
        << QByteArray() << 0;
    QTest::newRow("no rows") << QStringList{"-e", "nothing", "a.xml"} << heading << QByteArray() << 1;
    QTest::newRow("a failed file") << QStringList{"-e", "caf", "-i", "a.xml", "bad.xml", "missing.xml"}
                                   << heading + "a.xml\tt\tCaf\xc3\xa9 au lait\t\r\n"
                                   << QByteArray("bad.xml:2:10: mismatched tag\n"
                                                 "missing.xml:0:0: No such file or directory\n")
                                   << 2;
    QTest::newRow("no search text") << QStringList{"a.xml"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("only an empty text")
        << QStringList{"-e", "", "a.xml"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("no path") << QStringList{"-e", "x"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("unknown option") << QStringList{"-x", "-e", "x", "a.xml"} << QByteArray()
                                    << QByteArray("*") << 2;
    QTest::newRow("bad jobs") << QStringList{"-j", "0", "-e", "x", "a.xml"} << QByteArray() << QByteArray("*")
                              << 2;
    QTest::newRow("missing list file")
        << QStringList{"-f", "nope.txt", "a.xml"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("folder without XML files")
        << QStringList{"-e", "x", "folder"} << heading << QByteArray() << 1;
    const QByteArray positionsHeading = "File\tLine\tColumn\tTag\tValue\t\r\n";
    QTest::newRow("-n: line and column after the file")
        << QStringList{"-n", "-i", "-e", "caf\u00e9", "a.xml", "bad.xml", "b.xml"}
        << positionsHeading + "a.xml\t1\t7\tt\tCaf\xc3\xa9 au lait\t\r\nb.xml\t1\t25\tp:t\tCAF\xc3\x89\t\r\n"
                              "b.xml\t1\t35\t#comment\tcaf\xc3\xa9\t\r\n"
        << QByteArray("bad.xml:2:10: mismatched tag\n") << 2;
    QTest::newRow("-n: no rows") << QStringList{"--line-number", "-e", "nothing", "a.xml"} << positionsHeading
                                 << QByteArray() << 1;
    QTest::newRow("text that looks like an option")
        << QStringList{"-e", "-i", "--", "a.xml"} << heading << QByteArray() << 1;
}

void TestCli::runs() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.code, code);
    QCOMPARE(o.out, out);
    if (err == "*")
        QVERIFY(!o.err.isEmpty());
    else
        QCOMPARE(o.err, err);
}

void TestCli::cleanupTestCase() {
    // QDir cannot name it, so the folder's removal would leave it behind.
    ::unlink((QFile::encodeName(dir_.path()) + "/latin/n\xe9.xml").constData());
}

void TestCli::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out"); // a pattern the whole standard output matches
    QTest::addColumn<QString>("err"); // one that standard error contains
    QTest::addColumn<int>("code");
    const QString heading = QStringLiteral("File\tTag\tValue\t\r\n");
    const QString cafe = QStringLiteral("a.xml\tt\tCaf\u00e9 au lait\t\r\n");
    const QString anyHelp = QStringLiteral("(?s)Usage: .*PATH.*--files-with-matches.*--count.*--version.*");
    QTest::newRow("help") << QStringList{"--help"} << anyHelp << QString() << 0;
    QTest::newRow("help, short, among other options")
        << QStringList{"-e", "x", "-h", "a.xml"} << anyHelp << QString() << 0;
    QTest::newRow("version") << QStringList{"--version"}
                             << QStringLiteral("quorna-search \\d+\\.\\d+\\.\\d+\\n") << QString() << 0;
    QTest::newRow("unknown long option")
        << QStringList{"--nope", "-e", "x", "a.xml"} << QString() << QStringLiteral("nope") << 2;
    QTest::newRow("missing value of -e")
        << QStringList{"a.xml", "-e"} << QString() << QStringLiteral("-e") << 2;
    QTest::newRow("missing value of --jobs")
        << QStringList{"-e", "x", "a.xml", "--jobs"} << QString() << QStringLiteral("jobs") << 2;
    QTest::newRow("missing value of --xlsx")
        << QStringList{"-e", "x", "a.xml", "--xlsx"} << QString() << QStringLiteral("xlsx") << 2;
    QTest::newRow("value on a switch") << QStringList{"--ignore-case=yes", "-e", "x", "a.xml"} << QString()
                                       << QStringLiteral("ignore-case") << 2;
    QTest::newRow("jobs not a number")
        << QStringList{"-j", "two", "-e", "x", "a.xml"} << QString() << QStringLiteral("two") << 2;
    QTest::newRow("-- before a path that starts with -")
        << QStringList{"-e", "dash", "--", "-dash.xml"}
        << heading + QStringLiteral("-dash\\.xml\tt\tdash\t\r\n") << QString() << 0;
    QTest::newRow("that path without --")
        << QStringList{"-e", "dash", "-dash.xml"} << QString() << QStringLiteral("quorna-search: ") << 2;
    QTest::newRow("- alone is a path")
        << QStringList{"-e", "x", "-"} << heading << QStringLiteral("-:0:0: ") << 2;
    QTest::newRow("options after the paths")
        << QStringList{"a.xml", "-e", "Caf\u00e9"} << heading + cafe << QString() << 0;
    QTest::newRow("values attached to short options")
        << QStringList{"-eCaf\u00e9", "-j1", "a.xml"} << heading + cafe << QString() << 0;
    QTest::newRow("combined short options")
        << QStringList{"-ie", "CAF\u00c9 AU", "a.xml"} << heading + cafe << QString() << 0;
    QTest::newRow("-l with --xlsx") << QStringList{"-l", "--xlsx", "r.xlsx", "-e", "x", "a.xml"} << QString()
                                    << QStringLiteral("--xlsx") << 2;
    QTest::newRow("-l with -c") << QStringList{"-lc", "-e", "x", "a.xml"} << QString() << QStringLiteral("-c")
                                << 2;
    QTest::newRow("-n with -l") << QStringList{"-n", "-l", "-e", "x", "a.xml"} << QString()
                                << QStringLiteral("-n") << 2;
    QTest::newRow("-n with -c") << QStringList{"-nc", "-e", "x", "a.xml"} << QString() << QStringLiteral("-n")
                                << 2;
    QTest::newRow("-n with --xlsx") << QStringList{"-n", "--xlsx", "r.xlsx", "-e", "x", "a.xml"} << QString()
                                    << QStringLiteral("-n") << 2;
    QTest::newRow("--json with -l") << QStringList{"--json", "-l", "-e", "x", "a.xml"} << QString()
                                    << QStringLiteral("--json") << 2;
    QTest::newRow("--json with -c") << QStringList{"--json", "-c", "-e", "x", "a.xml"} << QString()
                                    << QStringLiteral("--json") << 2;
    QTest::newRow("--json with --xlsx") << QStringList{"--xlsx", "r.xlsx", "--json", "-e", "x", "a.xml"}
                                        << QString() << QStringLiteral("--json") << 2;
    QTest::newRow("--json with -n: positions are there anyway")
        << QStringList{"--json", "-n", "-e", "lait", "a.xml"}
        << QStringLiteral("\\{\"file\":\"a\\.xml\",\"line\":1,\"column\":7,\"kind\":\"text\",\"tag\":\"t\","
                          "\"value\":\"Caf\u00e9 au lait\"\\}\n")
        << QString() << 0;
}

void TestCli::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, code);
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.code, code);
    const QString output = QString::fromUtf8(o.out);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(output).hasMatch(),
             qPrintable(output));
    if (err.isEmpty())
        QCOMPARE(o.err, QByteArray());
    else
        QVERIFY2(QString::fromUtf8(o.err).contains(err), o.err.constData());
    // Help only on request; an error shows it on standard error.
    QCOMPARE(o.err.contains("Usage:"), code == 2 && !o.err.contains(":0:0:"));
}

void TestCli::filesWithRows_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    const QByteArray failed = "bad.xml:2:10: mismatched tag\nmissing.xml:0:0: No such file or directory\n";
    QTest::newRow("-l: in list order, failed files left out")
        << QStringList{"-l", "-i", "-e", "caf", "b.xml", "bad.xml", "folder", "a.xml", "missing.xml", "b.xml"}
        << QByteArray("b.xml\na.xml\nb.xml\n") << failed << 2;
    QTest::newRow("-l: once for a file of many rows")
        << QStringList{"--files-with-matches", "-e", "au", "-e", "lait", "a.xml", "b.xml"}
        << QByteArray("a.xml\n") << QByteArray() << 0;
    QTest::newRow("-l: a name that is not UTF-8 as its bytes")
        << QStringList{"-l", "-e", "caf", "latin"} << QByteArray("latin/n\xe9.xml\n") << QByteArray() << 0;
    QTest::newRow("-l: no rows") << QStringList{"-l", "-e", "nothing", "a.xml"} << QByteArray()
                                 << QByteArray() << 1;
    QTest::newRow("-c: rows per file, failed files left out")
        << QStringList{"-c", "-i", "-e", "caf", "b.xml", "bad.xml", "a.xml", "missing.xml"}
        << QByteArray("b.xml\t2\na.xml\t1\n") << failed << 2;
    QTest::newRow("-c: each text its own row")
        << QStringList{"--count", "-e", "au", "-e", "lait", "a.xml", "b.xml"} << QByteArray("a.xml\t2\n")
        << QByteArray() << 0;
    QTest::newRow("-c: no rows") << QStringList{"-c", "-e", "nothing", "a.xml"} << QByteArray()
                                 << QByteArray() << 1;
}

void TestCli::filesWithRows() {
    runs();
}

void TestCli::manyFilesInOrder() {
    QStringList args{"-e", "hit", "-j", "3"};
    QByteArray expected = "File\tTag\tValue\t\r\n";
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("m%1.xml").arg(i);
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray doc = "<r>";
        for (int k = 0; k < (i % 7 == 0 ? 2000 : 2); ++k) {
            doc += "<v>hit " + QByteArray::number(k) + "</v>";
            expected += name.toUtf8() + "\tv\thit " + QByteArray::number(k) + "\t\r\n";
        }
        f.write(doc + "</r>");
        args.append(name);
    }
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.code, 0);
    QVERIFY(o.out == expected);
}

void TestCli::folderArgumentScansTree() {
    auto write = [&](const QString& name, const QByteArray& value) {
        const QString path = dir_.filePath(QStringLiteral("tree/") + name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>" + value + "</t></r>");
    };
    write(QStringLiteral("A/B/deep.XML"), "needle deep");
    write(QStringLiteral("A/a.xml"), "needle a");
    write(QStringLiteral("A/~skipped.xml"), "needle skipped");
    write(QStringLiteral("A/notes.txt"), "needle notes");
    write(QStringLiteral("top.xml"), "needle top");
    // The folder's XML files level by level, then the file named after it.
    const Outcome o = runSearch({"-e", "needle", "-j", "2", "tree", "a.xml", "tree/A"}, dir_.path());
    QCOMPARE(o.code, 0);
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, QByteArray("File\tTag\tValue\t\r\n"
                               "tree/top.xml\tt\tneedle top\t\r\n"
                               "tree/A/a.xml\tt\tneedle a\t\r\n"
                               "tree/A/B/deep.XML\tt\tneedle deep\t\r\n"
                               "tree/A/a.xml\tt\tneedle a\t\r\n"
                               "tree/A/B/deep.XML\tt\tneedle deep\t\r\n"));
}

// The system's own reason: a full disk, or a standard output the caller closed
// (which no file opened later may take the place of).
void TestCli::outputThatCannotBeWritten_data() {
    QTest::addColumn<QString>("output"); // "closed": started with standard output closed
    QTest::addColumn<int>("error");
    QTest::newRow("full disk") << QStringLiteral("/dev/full") << ENOSPC;
    QTest::newRow("closed") << QStringLiteral("closed") << EBADF;
}

void TestCli::outputThatCannotBeWritten() {
    QFETCH(QString, output);
    QFETCH(int, error);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    const QStringList args{"-e", "Caf\u00e9", "a.xml"};
    Outcome o;
    if (output == QLatin1String("closed")) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$@\" >&-"), QStringLiteral("sh"),
                            program()} +
                    args);
        QVERIFY(p.waitForFinished(20000));
        o = {p.readAllStandardOutput(), p.readAllStandardError(),
             p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
    } else {
        o = runSearch(args, dir_.path(), 0, output);
    }
    QCOMPARE(o.code, 2);
    QCOMPARE(o.err, "quorna-search: cannot write the output: " + QByteArray(std::strerror(error)) + "\n");
}

void TestCli::workbookReplacesTarget() {
    // The new workbook takes the old file's place and its permissions; nothing is left beside it.
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("r.xlsx"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const Outcome o = runSearch({"-e", "Caf\u00e9", "--xlsx", target, "a.xml"}, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.code, 0);
    const XlsxContent content = readXlsx(target);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(content.cells.value(QStringLiteral("C2")), QStringLiteral("Caf\u00e9 au lait"));
    QCOMPARE(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("r.xlsx")});
}

void TestCli::workbookFailures_data() {
    QTest::addColumn<QString>("target"); // in a fresh folder that holds an old "r.xlsx"
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("folder missing") << "missing/r.xlsx" << 0 << QByteArray(std::strerror(ENOENT));
    QTest::newRow("folder is a file") << "r.xlsx/r.xlsx" << 0 << QByteArray(std::strerror(ENOTDIR));
    QTest::newRow("a pipe") << "pipe" << 0 << QByteArray("it is not a regular file");
    // As on a full disk: the writes stop halfway.
    QTest::newRow("file size limit") << "r.xlsx" << 64 << QByteArray(std::strerror(EFBIG));
}

void TestCli::workbookFailures() {
    QFETCH(QString, target);
    QFETCH(int, fileSizeLimit);
    QFETCH(QByteArray, reason);
    QTemporaryDir out;
    const QString old = out.filePath(QStringLiteral("r.xlsx"));
    {
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QString fifo = out.filePath(QStringLiteral("pipe"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // Enough rows for a sheet well past the limit.
    const QString input = out.filePath(QStringLiteral("many.xml"));
    {
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray doc = "<r>";
        for (int i = 0; i < 3000; ++i)
            doc += "<v>hit " + QByteArray::number(i) + " and some more text</v>";
        QVERIFY(f.write(doc + "</r>") > 0);
    }
    // The bad file shows whether the search ran: a target that cannot be written stops it first.
    const Outcome o = runSearch(
        {"-e", "hit", "--xlsx", out.filePath(target), input, dir_.filePath(QStringLiteral("bad.xml"))},
        dir_.path(), fileSizeLimit);
    QCOMPARE(o.code, 2);
    const QByteArray prefix = "quorna-search: " + QFile::encodeName(out.filePath(target)) + ": ";
    QByteArray message;
    for (const QByteArray& line : o.err.split('\n')) {
        if (line.startsWith(prefix))
            message = line;
    }
    QVERIFY2(message.contains(reason), o.err);
    QVERIFY2(!message.contains("permissions"), o.err);
    QCOMPARE(o.err.contains("bad.xml"), fileSizeLimit > 0);
    QCOMPARE(readAll(old), QByteArray("old"));
    struct stat st {};
    QVERIFY(stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QCOMPARE(
        QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("many.xml"), QStringLiteral("pipe"), QStringLiteral("r.xlsx")}));
}

void TestCli::workbookCutCells() {
    // Told on standard error; the run still counts as one with rows.
    QTemporaryDir out;
    const QString input = out.filePath(QStringLiteral("long.xml"));
    {
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("<r><v>hit " + QByteArray(40000, 'x') + "</v><v>hit</v></r>") > 0);
    }
    const QString target = out.filePath(QStringLiteral("r.xlsx"));
    const Outcome o = runSearch({"-e", "hit", "--xlsx", target, input}, dir_.path());
    QCOMPARE(o.code, 0);
    QCOMPARE(o.err,
             "quorna-search: " + QFile::encodeName(target) +
                 ": 1 cell cut short to the 32,767 characters a cell can hold; the text output keeps it "
                 "whole\n");
    const XlsxContent content = readXlsx(target);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(content.cells.value(QStringLiteral("C2")).size(), 32767);
    QCOMPARE(content.cells.value(QStringLiteral("C3")), QStringLiteral("hit"));
}

// Every line one JSON object, read here as a JSON reader reads it: rows and
// failures in list order, texts with quotes, line breaks and a name that is not UTF-8.
void TestCli::jsonLines() {
    {
        QFile f(dir_.filePath(QStringLiteral("q.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("<r>\n <v>say \"hi\" \\ a&#13;b\tc\nd</v><![CDATA[hi]]><?p hi?></r>") > 0);
    }
    const Outcome o = runSearch(
        {"--json", "-i", "-e", "hi", "-e", "caf", "q.xml", "bad.xml", "a.xml", "missing.xml", "latin"},
        dir_.path());
    QCOMPARE(o.code, 2);
    QCOMPARE(o.err, QByteArray("bad.xml:2:10: mismatched tag\nmissing.xml:0:0: No such file or directory\n"));
    QVERIFY(o.out.endsWith('\n'));
    QStringList objects;
    for (const QByteArray& line : o.out.chopped(1).split('\n')) {
        QVERIFY2(QString::fromUtf8(line).toUtf8() == line, line.constData()); // valid UTF-8
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), line.constData());
        const QJsonObject object = doc.object();
        QStringList fields;
        for (const QString& key : object.keys())
            fields.append(key + QLatin1Char('=') + object.value(key).toVariant().toString());
        objects.append(fields.join(QLatin1Char(',')));
    }
    const QString latinBytes = QString::fromLatin1(QByteArray("latin/n\xe9.xml").toBase64());
    QCOMPARE(objects,
             QStringList({"column=5,file=q.xml,kind=text,line=2,tag=v,value=say \"hi\" \\ a\rb\tc\nd",
                          "column=6,file=q.xml,kind=cdata,line=3,tag=#cdata-section,value=hi",
                          "column=20,file=q.xml,kind=pi,line=3,tag=p,value=hi",
                          "column=10,error=mismatched tag,file=bad.xml,line=2",
                          "column=7,file=a.xml,kind=text,line=1,tag=t,value=Caf\u00e9 au lait",
                          "column=0,error=No such file or directory,file=missing.xml,line=0",
                          "column=7,file=latin/n\ufffd.xml,file_bytes=" + latinBytes +
                              ",kind=text,line=1,tag=t,value=caf\u00e9"}));
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
