#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Outcome {
    QByteArray out;
    QByteArray err;
    int code = -1;
};

Outcome runSearch(const QStringList& args, const QString& workingDir) {
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna-search"), args);
    if (!p.waitForFinished(20000))
        return {};
    return {p.readAllStandardOutput(), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void runs_data();
    void runs();
    void manyFilesInOrder();
    void folderArgumentScansTree();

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

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
