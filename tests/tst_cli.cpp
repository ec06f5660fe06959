// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/XlsxReader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What one run leaves: its standard output, standard error and exit code; code stays -1 when the
// run timed out or did not exit normally.
struct Outcome {
    QByteArray out;
    QByteArray err;
    int code = -1;
};

// The program's folder comes from QUORNA_BIN_DIR in the environment.
QString program() {
    return qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna-search");
}

// The summary's time varies from run to run: 0 in its place.
QByteArray steadyTime(QByteArray out) {
    static const QByteArray key = "\"elapsed_seconds\":";
    // Each occurrence of the key has the digits and dots after it replaced:
    // "elapsed_seconds":0.0123} becomes "elapsed_seconds":0}, and the next search starts one past
    // the key just found.
    for (qsizetype at = out.indexOf(key); at >= 0; at = out.indexOf(key, at + 1)) {
        const qsizetype from = at + key.size();
        qsizetype to = from;
        while (to < out.size() && (std::isdigit(static_cast<unsigned char>(out[to])) || out[to] == '.'))
            ++to;
        out.replace(from, to - from, "0");
    }
    return out;
}

// Runs quorna-search; with fileSizeLimit, under that limit on the size of every file it writes (in
// 512-byte blocks), as a full disk would stop it; with output, its standard output goes to that file.
// Standard input is input, through a pipe, or the file inputFile.
Outcome runSearch(const QStringList& args, const QString& workingDir, int fileSizeLimit = 0,
                  const QString& output = QString(), const QByteArray& input = QByteArray(),
                  const QString& inputFile = QString()) {
    // Every run starts in workingDir, so relative names like a.xml resolve in the fixture folder.
    QProcess p;
    p.setWorkingDirectory(workingDir);
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    if (!inputFile.isEmpty())
        p.setStandardInputFile(inputFile);
    // With a limit, sh sets it, ignores SIGXFSZ so that an oversized write fails with EFBIG
    // instead of killing the program, and execs the program; "sh" fills $0, so program() and args
    // become "$@".
    if (fileSizeLimit > 0) {
        p.start(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("ulimit -f %1 && trap '' XFSZ && exec \"$@\"").arg(fileSizeLimit),
                            QStringLiteral("sh"), program()} +
                    args);
    } else {
        p.start(program(), args);
    }
    // A piped standard input is written and then closed even when input is empty, so the program
    // sees the end of its input instead of waiting.
    if (inputFile.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // A run not finished within 20 seconds yields an empty Outcome whose code is -1.
    if (!p.waitForFinished(20000))
        return {};
    // The exit code counts only for a normal exit, and a crash gives -1; only standard output has
    // its time steadied.
    return {steadyTime(p.readAllStandardOutput()), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

// Runs a shell command line with $0 the program, in workingDir, input on its standard input.
Outcome runShell(const QString& command, const QString& workingDir, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.setWorkingDirectory(workingDir);
    // program() is passed as $0 of the sh command, so command lines name the program "$0".
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), command, program()});
    p.write(input);
    p.closeWriteChannel();
    // On timeout the process is killed and reaped before returning, so it does not outlive the
    // test.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.readAllStandardOutput(), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as "<unreadable>", which no expected content equals.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cacheStoreAcrossRuns();
    void runs_data();
    void runs();
    void options_data();
    void options();
    void usageErrors_data();
    void usageErrors();
    void standardInputAndLists_data();
    void standardInputAndLists();
    void folderChoice_data();
    void folderChoice();
    void folderTellsWhatItLeavesOut_data();
    void folderTellsWhatItLeavesOut();
    void unreadableFolder();
    void escapeKeepsRowsOnOneLine();
    void textStyles_data();
    void textStyles();
    void parallelScriptMatchesOneRun_data();
    void parallelScriptMatchesOneRun();
    void parallelScriptTellsAFailedJob();
    void filesWithRows_data();
    void filesWithRows();
    void manyFilesInOrder();
    void folderArgumentScansTree();
    void excludeDir_data();
    void excludeDir();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void workbookReplacesTarget();
    void workbookFailures_data();
    void workbookFailures();
    void workbookCutCells();
    void jsonLines();
    void submatchesInJson_data();
    void submatchesInJson();
    void colours_data();
    void colours();
    void helpFitsAndAgrees();
    void hostileInputs_data();
    void hostileInputs();
    void closedPipe();

private:
    // One fixture folder for every test: initTestCase fills it, and tests add files such as
    // m*.xml, styles.xml, q.xml, choice/ and leftout/ that later tests may meet or reuse.
    QTemporaryDir dir_;
};

void TestCli::initTestCase() {
    auto write = [&](const char* name, const QByteArray& content) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // a.xml holds the Café au lait text most rows find, an empty e, and a u whose text holds an
    // escaped character reference.
    write("a.xml", "<r><t>Caf\xc3\xa9 au lait</t><e></e><u>x&amp;#13;</u></r>");
    // b.xml has the upper-case CAFÉ in a prefixed element and café in a comment, both found only
    // with -i; rows name them p:t and #comment.
    write("b.xml", "<r xmlns:p='urn:p'><p:t>CAF\xc3\x89</p:t><!--caf\xc3\xa9--></r>");
    write("bad.xml", "<r>\n<t>caf\xc3\xa9</r>");
    // "(a+)+$" backtracks without end on this value: the engine gives up.
    write("backtrack.xml", "<r><v>" + QByteArray(40, 'a') + "b</v><t>au lait</t></r>");
    // list.txt: a byte-order mark, a CRLF line, an empty and a blank line, then lait and none; the
    // rows find only au and lait, so the mark, the CR and the empty lines give no texts.
    write("list.txt", "\xef\xbb\xbf"
                      "au\r\n\r\n   \r\nlait\nnone\n");
    // An empty folder: searching it gives no rows and status 1, not an error.
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    write("-dash.xml", "<r><t>dash</t></r>");
    // attr.xml: attributes with and without a prefix, the near miss B-10421 for whole-word and
    // whole-value rows, and a title nested inside a title.
    write("attr.xml", "<r xmlns:x=\"urn:x\" id=\"B-1042\">\n"
                      " <book x:code=\"B-1042\" ref='B-10421'>\n"
                      "  <title lang=\"en\">Caf\xc3\xa9 B-1042</title>\n"
                      " </book>\n"
                      " <title x:n=\"\xc3\xa9 B-1042\">B-1042 <title>nested B-1042</title> after</title>\n"
                      "</r>");
    // A name that is not UTF-8, reached through its folder.
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("latin")));
    // The non-UTF-8 name is built as bytes and created with open(2), since a QString path would
    // not carry the lone byte; O_EXCL makes a leftover file fail the setup.
    const QByteArray latin = QFile::encodeName(dir_.path()) + "/latin/n\xe9.xml";
    const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    const char doc[] = "<r><t>caf\xc3\xa9</t></r>";
    // sizeof doc counts the terminating NUL, which is left out of the file.
    QCOMPARE(::write(fd, doc, sizeof doc - 1), static_cast<ssize_t>(sizeof doc - 1));
    QCOMPARE(::close(fd), 0);
}

void TestCli::runs_data() {
    // An err of "*" means standard error only has to be non-empty.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    // Matching is case-sensitive by default, so b.xml's CAFÉ gives no row.
    QTest::newRow("one text") << QStringList{"-e", "Caf\u00e9", "a.xml", "b.xml"}
                              << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 0;
    // With -i, b.xml gives one row for the element and one for the comment.
    QTest::newRow("ignore case") << QStringList{"-i", "--text", "caf\u00e9", "a.xml", "b.xml"}
                                 << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\nb.xml\tp:t\tCAF\xc3\x89\n"
                                               "b.xml\t#comment\tcaf\xc3\xa9\n")
                                 << QByteArray() << 0;
    // Each text that matches a node makes its own row, in the order the texts were given: au and
    // lait both match t, zz nothing.
    QTest::newRow("texts in order, each its own row")
        << QStringList{"-e", "au", "--text=lait", "-e", "zz", "-j", "1", "a.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\na.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 0;
    QTest::newRow("list file") << QStringList{"-f", "list.txt", "a.xml"}
                               << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\na.xml\tt\tCaf\xc3\xa9 au lait\n")
                               << QByteArray() << 0;
    QTest::newRow("mark removed, empty field keeps its column")
        << QStringList{"-e", "x", "a.xml"} << QByteArray("a.xml\tu\tx\n") << QByteArray() << 0;
    // No rows and no failure give status 1, as grep's does.
    QTest::newRow("no rows") << QStringList{"-e", "nothing", "a.xml"} << QByteArray() << QByteArray() << 1;
    // A failed file is told on standard error as name:line:column: reason, a missing one at 0:0
    // with the system's message, and any failure makes the status 2 even with rows found.
    QTest::newRow("a failed file") << QStringList{"-e", "caf", "-i", "a.xml", "bad.xml", "missing.xml"}
                                   << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n")
                                   << QByteArray("bad.xml:2:10: mismatched tag\n"
                                                 "missing.xml:0:0: No such file or directory\n")
                                   << 2;
    // The name is put in the message whole, not read as a place for the line number.
    QTest::newRow("a failed file whose name holds %2")
        << QStringList{"-e", "x", "p%2.xml"} << QByteArray()
        << QByteArray("p%2.xml:0:0: No such file or directory\n") << 2;
    // These usage errors need only some message and status 2; usageErrors checks exact lines.
    QTest::newRow("no search text") << QStringList{"a.xml"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("only an empty text")
        << QStringList{"-e", "", "a.xml"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("no path") << QStringList{"-e", "x"} << QByteArray() << QByteArray("*") << 2;
    QTest::newRow("unknown option") << QStringList{"-y", "-e", "x", "a.xml"} << QByteArray()
                                    << QByteArray("*") << 2;
    QTest::newRow("bad jobs") << QStringList{"-j", "0", "-e", "x", "a.xml"} << QByteArray() << QByteArray("*")
                              << 2;
    QTest::newRow("missing list file")
        << QStringList{"-f", "nope.txt", "a.xml"} << QByteArray() << QByteArray("*") << 2;
    // A folder without XML files searches nothing and fails nothing: status 1.
    QTest::newRow("folder without XML files")
        << QStringList{"-e", "x", "folder"} << QByteArray() << QByteArray() << 1;
    // Columns count characters: b.xml's comment row is at 35, where <!-- begins after the
    // 4-character, 5-byte CAFÉ; counted in bytes it would be 36.
    QTest::newRow("-n: line and column after the file")
        << QStringList{"-n", "-i", "-e", "caf\u00e9", "a.xml", "bad.xml", "b.xml"}
        << QByteArray("a.xml:1:7:\tt\tCaf\xc3\xa9 au lait\nb.xml:1:25:\tp:t\tCAF\xc3\x89\n"
                      "b.xml:1:35:\t#comment\tcaf\xc3\xa9\n")
        << QByteArray("bad.xml:2:10: mismatched tag\n") << 2;
    QTest::newRow("-n: no rows") << QStringList{"--line-number", "-e", "nothing", "a.xml"} << QByteArray()
                                 << QByteArray() << 1;
    // Caf alone is not a whole word, since é follows it; the row comes from au.
    QTest::newRow("-w: whole words") << QStringList{"-w", "-e", "Caf", "-e", "au", "a.xml", "b.xml"}
                                     << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 0;
    // -x compares the whole value: café equals b.xml's two values once case is folded, and neither
    // text equals all of a.xml's Café au lait.
    QTest::newRow("-x -i: whole values")
        << QStringList{"--whole-value", "-i", "-e", "caf\u00e9", "-e", "au lait", "a.xml", "b.xml"}
        << QByteArray("b.xml\tp:t\tCAF\xc3\x89\nb.xml\t#comment\tcaf\xc3\xa9\n") << QByteArray() << 0;
    // ^au fails on a value that begins with Café, so only lait$ makes a row.
    QTest::newRow("-E: anchors") << QStringList{"-E", "-e", "lait$", "-e", "^au", "a.xml"}
                                 << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 0;
    // \w matches É and é, so with -i the pattern takes b.xml's two values but not a.xml's longer
    // one.
    QTest::newRow("-E -i: Unicode") << QStringList{"--regex", "-i", "-e", "^caf\\w$", "a.xml", "b.xml"}
                                    << QByteArray("b.xml\tp:t\tCAF\xc3\x89\nb.xml\t#comment\tcaf\xc3\xa9\n")
                                    << QByteArray() << 0;
    // The list texts au and lait become whole-word patterns; none finds nothing.
    QTest::newRow("-Ew: a list file of patterns")
        << QStringList{"-Ew", "-f", "list.txt", "a.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\na.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 0;
    // All patterns compile before any file is opened: the bad one stops the run with nothing said
    // about missing.xml or bad.xml.
    QTest::newRow("a bad pattern, before any file is read")
        << QStringList{"-E", "-e", "lait", "-e", "caf(", "missing.xml", "bad.xml"} << QByteArray()
        << QByteArray("quorna-search: the pattern \"caf(\" does not compile: missing closing parenthesis (at "
                      "the end)\nTry 'quorna-search --help' for more information.\n")
        << 2;
    // The pattern the engine gives up on fails its file at 0:0, while the other pattern still
    // finds a.xml's row.
    QTest::newRow("-E: a match given up fails its file, not silently")
        << QStringList{"-E", "-e", "(a+)+$", "-e", "lait$", "backtrack.xml", "a.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n")
        << QByteArray(
               "backtrack.xml:0:0: a regular expression could not be finished within the engine's limits\n")
        << 2;
    QTest::newRow("-a: attribute rows at their names, before their element's content")
        << QStringList{"-n", "--attributes", "-e", "B-1042", "attr.xml"}
        << QByteArray("attr.xml:1:20:\tr/@id\tB-1042\n"
                      "attr.xml:2:8:\tbook/@x:code\tB-1042\n"
                      "attr.xml:2:24:\tbook/@ref\tB-10421\n"
                      "attr.xml:3:20:\ttitle\tCaf\xc3\xa9 B-1042\n"
                      "attr.xml:5:9:\ttitle/@x:n\t\xc3\xa9 B-1042\n"
                      "attr.xml:5:24:\ttitle\tB-1042 \n"
                      "attr.xml:5:38:\ttitle\tnested B-1042\n")
        << QByteArray() << 0;
    // -x with -i keeps only values equal to b-1042 once folded: B-10421 and the titles' longer
    // values drop out.
    QTest::newRow("-a -x -i: whole attribute values")
        << QStringList{"-a", "-x", "-i", "-e", "b-1042", "attr.xml"}
        << QByteArray("attr.xml\tr/@id\tB-1042\nattr.xml\tbook/@x:code\tB-1042\n") << QByteArray() << 0;
    QTest::newRow("--in: nested elements of the name")
        << QStringList{"--in", "title", "-e", "B-1042", "attr.xml"}
        << QByteArray("attr.xml\ttitle\tCaf\xc3\xa9 B-1042\nattr.xml\ttitle\tB-1042 \n"
                      "attr.xml\ttitle\tnested B-1042\n")
        << QByteArray() << 0;
    // -aE combined, plus a second --in naming no element present; only book's two attributes fit
    // the anchored pattern.
    QTest::newRow("--in, twice, with -a -E")
        << QStringList{"-aE", "--in", "book", "--in=x:none", "-e", "^B-[0-9]+$", "attr.xml"}
        << QByteArray("attr.xml\tbook/@x:code\tB-1042\nattr.xml\tbook/@ref\tB-10421\n") << QByteArray() << 0;
    QTest::newRow("--json: the kind of an attribute row")
        << QStringList{"--json", "--in", "book", "-a", "-w", "-e", "B-1042", "attr.xml"}
        << QByteArray(
               "{\"type\":\"match\",\"file\":\"attr.xml\",\"line\":2,\"column\":8,\"kind\":\"attribute\","
               "\"tag\":\"book/@x:code\",\"value\":\"B-1042\",\"submatches\":[{\"text\":\"B-1042\",\"match\":"
               "\"B-1042\",\"start\":0,\"end\":6,\"byte_start\":0,\"byte_end\":6}]}\n"
               "{\"type\":\"match\",\"file\":\"attr.xml\",\"line\":3,\"column\":20,\"kind\":\"text\",\"tag\":"
               "\"title\",\"value\":\"Caf\xc3\xa9 B-1042\",\"submatches\":[{\"text\":\"B-1042\",\"match\":"
               "\"B-1042\",\"start\":5,\"end\":11,\"byte_start\":6,\"byte_end\":12}]}\n"
               "{\"type\":\"summary\",\"files\":1,\"failures\":0,\"rows\":2,\"nodes\":2,"
               "\"elapsed_seconds\":0}\n")
        << QByteArray() << 0;
    // Once -e gives the text, every operand is a path, so Café is a file that does not exist.
    QTest::newRow("with -e, every operand is a path")
        << QStringList{"-e", "lait", "Caf\u00e9", "a.xml"} << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n")
        << QByteArray("Caf\xc3\xa9:0:0: No such file or directory\n") << 2;
    // -e takes -i as its text and -- ends the options; nothing matches, so the status is 1.
    QTest::newRow("text that looks like an option")
        << QStringList{"-e", "-i", "--", "a.xml"} << QByteArray() << QByteArray() << 1;
}

void TestCli::runs() {
    // filesWithRows runs this body too, so its data rows use the same four columns.
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.code, code);
    QCOMPARE(o.out, out);
    // "*" stands for any message at all.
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
    // out is a pattern the whole standard output must match, err a text standard error must
    // contain.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out"); // a pattern the whole standard output matches
    QTest::addColumn<QString>("err"); // one that standard error contains
    QTest::addColumn<int>("code");
    const QString cafe = QStringLiteral("a.xml\tt\tCaf\u00e9 au lait\n");
    // The help must name these options in this order for a row to pass.
    const QString anyHelp = QStringLiteral("(?s)Usage: .*PATH.*--files-with-matches.*--count.*--version.*");
    QTest::newRow("help") << QStringList{"--help"} << anyHelp << QString() << 0;
    QTest::newRow("help groups the options, with examples")
        << QStringList{"--help"}
        << QStringLiteral(
               "(?s)Usage: .*\nSearch texts:\n.*\nFiles:\n.*--files0-from.*--include.*\nOutput, one "
               "of:\n.*-q, --quiet.*\nOutput details:\n.*--escape.*\nExit status: .*\nExamples:\n.*")
        << QString() << 0;
    // --help wins over every other option and exits 0.
    QTest::newRow("--help among other options")
        << QStringList{"-e", "x", "--help", "a.xml"} << anyHelp << QString() << 0;
    // grep's names and habits.
    QTest::newRow("-h: no path, among other options")
        << QStringList{"-e", "x", "-h", "a.xml"} << QStringLiteral("u\tx\n") << QString() << 0;
    // Under -h, -n's position stands alone before the tag, with no file name.
    QTest::newRow("-h -n") << QStringList{"-hn", "lait", "a.xml"}
                           << QStringLiteral("1:7:\tt\tCaf\u00e9 au lait\n") << QString() << 0;
    QTest::newRow("-h, then -H: the last counts")
        << QStringList{"-h", "-H", "lait", "a.xml"} << cafe << QString() << 0;
    // -c with -h prints bare counts: 1 for a.xml, 2 for b.xml's element and comment.
    QTest::newRow("-h -c: the counts alone")
        << QStringList{"-hc", "-i", "caf", "a.xml", "b.xml"} << QStringLiteral("1\n2\n") << QString() << 0;
    // -h with -l is refused, and err names -h.
    QTest::newRow("-h with -l") << QStringList{"-hl", "caf", "a.xml"} << QString() << QStringLiteral("-h")
                                << 2;
    // Without -e the first operand is the text, as in grep.
    QTest::newRow("the first operand is the text")
        << QStringList{"Caf\u00e9", "a.xml"} << cafe << QString() << 0;
    // -- ends the options, yet the first operand after it is still the text.
    QTest::newRow("the first operand after --")
        << QStringList{"-i", "--", "caf\u00e9 au", "a.xml"} << cafe << QString() << 0;
    // The recursion options are accepted and change nothing for a file.
    QTest::newRow("-r, -R, --recursive: accepted")
        << QStringList{"-rR", "--recursive", "--dereference-recursive", "lait", "a.xml"} << cafe << QString()
        << 0;
    // The dots are escaped because out is a regular expression.
    QTest::newRow("rg's --column as -n")
        << QStringList{"--column", "lait", "a.xml"} << QStringLiteral("a\\.xml:1:7:\tt\tCaf\u00e9 au lait\n")
        << QString() << 0;
    QTest::newRow("rg's --hidden: refused with the reason")
        << QStringList{"--hidden", "x", "a.xml"} << QString()
        << QStringLiteral("option '--hidden' is not supported: a folder gives its files as the window") << 2;
    // The last of -E and -F counts: lait( is a literal text, so there is no compile error, only no
    // rows.
    QTest::newRow("-F after -E: literal")
        << QStringList{"-E", "-F", "-e", "lait(", "a.xml"} << QString() << QString() << 1;
    QTest::newRow("-P as -E") << QStringList{"-P", "-e", "^Caf\\w", "a.xml"} << cafe << QString() << 0;
    // --no-ignore-case undoes -i, so CAF does not match Café.
    QTest::newRow("--no-ignore-case after -i")
        << QStringList{"-i", "--no-ignore-case", "CAF", "a.xml"} << QString() << QString() << 1;
    QTest::newRow("-V") << QStringList{"-V"} << QStringLiteral("quorna-search \\d+\\.\\d+\\.\\d+\\n")
                        << QString() << 0;
    // -Z acts as -0 under -l: a NUL ends each path, and a file given twice is listed twice.
    QTest::newRow("-Z as -0") << QStringList{"-lZ", "lait", "a.xml", "a.xml"}
                              << QStringLiteral("a\\.xml\\x00a\\.xml\\x00") << QString() << 0;
    // With --line-regexp no text equals a whole value, so no file is listed and the status is 1.
    QTest::newRow("long forms: --regexp=, --file=, --line-regexp, --files-with-matches, --null")
        << QStringList{"--regexp=nothing", "--file=list.txt", "--line-regexp", "--files-with-matches",
                       "--null",           "a.xml",           "b.xml"}
        << QString() << QString() << 1;
    // Without it the list's au and lait find a.xml; b.xml holds neither.
    QTest::newRow("long forms: --regexp TEXT, --file FILE, --files-with-matches")
        << QStringList{"--regexp", "nothing", "--file", "list.txt", "--files-with-matches", "a.xml", "b.xml"}
        << QStringLiteral("a\\.xml\n") << QString() << 0;
    // --ignore, --line-n and --with-f are each a prefix of one option only.
    QTest::newRow("abbreviations: unique prefixes")
        << QStringList{"--ignore", "--line-n", "--regexp=caf", "--with-f", "a.xml"}
        << QStringLiteral("a\\.xml:1:7:\tt\tCaf\u00e9 au lait\n") << QString() << 0;
    // --colo begins both --color and --colour, but they name one option, so it is not ambiguous.
    QTest::newRow("abbreviations: two names of one option")
        << QStringList{"--colo=never", "-e", "lait", "a.xml"} << cafe << QString() << 0;
    // A prefix of several options is refused with every candidate listed.
    QTest::newRow("abbreviations: ambiguous")
        << QStringList{"--files", "-e", "x", "a.xml"} << QString()
        << QStringLiteral("option '--files' is ambiguous; possibilities: '--files-from' '--files0-from' "
                          "'--files-with-matches' '--files-without-match'")
        << 2;
    QTest::newRow("grep's -v: refused with the reason")
        << QStringList{"-v", "-e", "x", "a.xml"} << QString()
        << QStringLiteral("option '-v' is not supported: a row is a node") << 2;
    QTest::newRow("grep's --invert-match: refused with the reason")
        << QStringList{"--invert-match", "-e", "x", "a.xml"} << QString()
        << QStringLiteral("option '--invert-match' is not supported") << 2;
    QTest::newRow("grep's -C 2: refused") << QStringList{"-C", "2", "-e", "x", "a.xml"} << QString()
                                          << QStringLiteral("option '-C' is not supported") << 2;
    QTest::newRow("--color=sometimes") << QStringList{"--color=sometimes", "-e", "x", "a.xml"} << QString()
                                       << QStringLiteral("auto, always or never") << 2;
    QTest::newRow("version") << QStringList{"--version"}
                             << QStringLiteral("quorna-search \\d+\\.\\d+\\.\\d+\\n") << QString() << 0;
    QTest::newRow("unknown long option")
        << QStringList{"--nope", "-e", "x", "a.xml"} << QString() << QStringLiteral("nope") << 2;
    // -e as the last argument has no value.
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
        << QStringList{"-e", "dash", "--", "-dash.xml"} << QStringLiteral("-dash\\.xml\tt\tdash\n")
        << QString() << 0;
    // Without --, a path beginning with - is read as an unknown option.
    QTest::newRow("that path without --")
        << QStringList{"-e", "dash", "-dash.xml"} << QString() << QStringLiteral("quorna-search: ") << 2;
    QTest::newRow("options after the paths")
        << QStringList{"a.xml", "-e", "Caf\u00e9"} << cafe << QString() << 0;
    // -eCafé attaches the value to -e, and -j1 to -j.
    QTest::newRow("values attached to short options")
        << QStringList{"-eCaf\u00e9", "-j1", "a.xml"} << cafe << QString() << 0;
    // -ie is -i then -e, whose value is the next argument.
    QTest::newRow("combined short options")
        << QStringList{"-ie", "CAF\u00c9 AU", "a.xml"} << cafe << QString() << 0;
    // -l, -c, --json and --xlsx exclude each other, and -n goes only with text rows; err names the
    // option refused.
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
    // -n is accepted with --json, whose records carry line and column in any case.
    QTest::newRow("--json with -n: positions are there anyway")
        << QStringList{"--json", "-n", "-e", "lait", "a.xml"}
        << QStringLiteral(
               "\\{\"type\":\"match\",\"file\":\"a\\.xml\",\"line\":1,\"column\":7,\"kind\":\"text\","
               "\"tag\":\"t\",\"value\":\"Caf\u00e9 au lait\",\"submatches\":\\[.*\\]\\}\n\\{\"type\":"
               "\"summary\".*\\}\n")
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
    // anchoredPattern makes out match all of the output, not a part of it.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(output).hasMatch(),
             qPrintable(output));
    if (err.isEmpty())
        QCOMPARE(o.err, QByteArray());
    else
        QVERIFY2(QString::fromUtf8(o.err).contains(err), o.err.constData());
    // Help only on request; a usage error is one line and a pointer to --help.
    QVERIFY(!o.err.contains("Usage:"));
    // A usage error is exactly two lines: the reason, then the pointer to --help.
    if (code == 2) {
        QVERIFY2(o.err.endsWith("\nTry 'quorna-search --help' for more information.\n") &&
                     o.err.count('\n') == 2,
                 o.err.constData());
    }
}

void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    // The reason is compared whole, between the "quorna-search: " prefix and the pointer.
    QTest::addColumn<QByteArray>("line"); // the one line before the pointer to --help
    QTest::newRow("a path that begins with -")
        << QStringList{"-e", "dash", "-dash.xml"}
        << QByteArray("unknown option '-dash.xml'; use '--' before a path that begins with '-', or "
                      "'./-dash.xml'");
    QTest::newRow("unknown letter among known ones")
        << QStringList{"-iy", "-e", "x", "a.xml"} << QByteArray("unknown option '-y' in '-iy'");
    QTest::newRow("unknown long option")
        << QStringList{"--nope", "-e", "x", "a.xml"} << QByteArray("unknown option '--nope'");
    QTest::newRow("value missing") << QStringList{"a.xml", "-e"} << QByteArray("option '-e' needs a value");
    QTest::newRow("value on a switch")
        << QStringList{"--count=3", "-e", "x", "a.xml"} << QByteArray("option '--count' takes no value");
    // -m takes 0 and up, so -1 is refused.
    QTest::newRow("-m below 0") << QStringList{"-m", "-1", "-e", "x", "a.xml"}
                                << QByteArray("option -m needs a number of at least 0, not \"-1\"");
    QTest::newRow("-L with -l") << QStringList{"-L", "-l", "-e", "x", "a.xml"}
                                << QByteArray(
                                       "options -l, -L, -c, --json and --xlsx cannot be used together");
    // -0 ends names with NUL, so it needs an output made of names: -l, -L or -c.
    QTest::newRow("-0 without a list of paths")
        << QStringList{"-0", "-e", "x", "a.xml"} << QByteArray("option -0 needs -l, -L or -c");
    QTest::newRow("--escape with --json")
        << QStringList{"--escape", "--json", "-e", "x", "a.xml"}
        << QByteArray("option --escape is for the text rows; it cannot be used with -l, -L, -c, --json or "
                      "--xlsx");
    QTest::newRow("--in without a name")
        << QStringList{"--in=", "-e", "x", "a.xml"} << QByteArray("option --in needs an element name");
    QTest::newRow("--in at the end") << QStringList{"-e", "x", "a.xml", "--in"}
                                     << QByteArray("option '--in' needs a value");
    QTest::newRow("-q with --xlsx") << QStringList{"-q", "--xlsx", "r.xlsx", "-e", "x", "a.xml"}
                                    << QByteArray("options -q and --xlsx cannot be used together");
    // -f - and the path - would both read standard input, so the run is refused before either
    // reads.
    QTest::newRow("standard input twice")
        << QStringList{"-f", "-", "-e", "x", "-", "a.xml", "-"}
        << QByteArray("standard input can be read only once, not by -f - and the path -");
    QTest::newRow("two lists from standard input")
        << QStringList{"--files-from", "-", "-e", "x", "--files0-from", "-"}
        << QByteArray("standard input can be read only once, not by --files-from - and --files0-from -");
    QTest::newRow("no path") << QStringList{"-e", "x"}
                             << QByteArray("no file to search (give a PATH, or - for standard input)");
}

void TestCli::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, line);
    const Outcome o = runSearch(args, dir_.path());
    // Nothing may reach standard output, and standard error must be exactly the prefix, the reason
    // and the pointer.
    QCOMPARE(o.code, 2);
    QCOMPARE(o.out, QByteArray());
    QCOMPARE(o.err, "quorna-search: " + line + "\nTry 'quorna-search --help' for more information.\n");
}

void TestCli::filesWithRows_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    const QByteArray failed = "bad.xml:2:10: mismatched tag\nmissing.xml:0:0: No such file or directory\n";
    // -l lists files in argument order, a repeat again; the folder holds no XML file, and failed
    // files appear only on standard error.
    QTest::newRow("-l: in list order, failed files left out")
        << QStringList{"-l", "-i", "-e", "caf", "b.xml", "bad.xml", "folder", "a.xml", "missing.xml", "b.xml"}
        << QByteArray("b.xml\na.xml\nb.xml\n") << failed << 2;
    // A file is listed once however many rows it has.
    QTest::newRow("-l: once for a file of many rows")
        << QStringList{"--files-with-matches", "-e", "au", "-e", "lait", "a.xml", "b.xml"}
        << QByteArray("a.xml\n") << QByteArray() << 0;
    // The file in latin is listed by its raw bytes.
    QTest::newRow("-l: a name that is not UTF-8 as its bytes")
        << QStringList{"-l", "-e", "caf", "latin"} << QByteArray("latin/n\xe9.xml\n") << QByteArray() << 0;
    QTest::newRow("-l: no rows") << QStringList{"-l", "-e", "nothing", "a.xml"} << QByteArray()
                                 << QByteArray() << 1;
    // -c gives the rows per file after a tab: b.xml 2 for element and comment, a.xml 1.
    QTest::newRow("-c: rows per file, failed files left out")
        << QStringList{"-c", "-i", "-e", "caf", "b.xml", "bad.xml", "a.xml", "missing.xml"}
        << QByteArray("b.xml\t2\na.xml\t1\n") << failed << 2;
    // Two texts matching one node count as two rows.
    QTest::newRow("-c: each text its own row")
        << QStringList{"--count", "-e", "au", "-e", "lait", "a.xml", "b.xml"} << QByteArray("a.xml\t2\n")
        << QByteArray() << 0;
    QTest::newRow("-c: no rows") << QStringList{"-c", "-e", "nothing", "a.xml"} << QByteArray()
                                 << QByteArray() << 1;
    // -L lists files searched without a row; bad.xml and missing.xml failed, so they are not
    // listed.
    QTest::newRow("-L: files searched without a row, failed files left out")
        << QStringList{"-L", "-e", "lait", "a.xml", "b.xml", "bad.xml", "missing.xml", "b.xml"}
        << QByteArray("b.xml\nb.xml\n") << failed << 2;
    // The status tells whether rows were found, as grep's does with -L.
    QTest::newRow("-L: every file has rows")
        << QStringList{"-L", "-i", "-e", "caf", "a.xml", "b.xml"} << QByteArray() << QByteArray() << 0;
    // The length is given because the literal holds NUL bytes: 5 + 1 + 5 + 1 = 12.
    QTest::newRow("-L -0") << QStringList{"-L", "-0", "-e", "lait", "b.xml", "a.xml", "b.xml"}
                           << QByteArray("b.xml\0b.xml\0", 12) << QByteArray() << 0;
    QTest::newRow("-l --null") << QStringList{"-l", "--null", "-i", "-e", "caf", "a.xml", "latin"}
                               << QByteArray("a.xml\0latin/n\xe9.xml\0", 19) << QByteArray() << 0;
    // Under -c -0 a NUL follows the name in place of the tab: the 5 bytes of b.xml, the NUL, then
    // "2\n", 8 in all.
    QTest::newRow("-c -0") << QStringList{"-c0", "-i", "-e", "caf", "b.xml"}
                           << QByteArray("b.xml\0"
                                         "2\n",
                                         8)
                           << QByteArray() << 0;
    // -m 1 stops each file after its first row, so b.xml's comment row is gone.
    QTest::newRow("-m 1: one row per file")
        << QStringList{"-m", "1", "-i", "-e", "caf", "a.xml", "b.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\nb.xml\tp:t\tCAF\xc3\x89\n") << QByteArray() << 0;
    QTest::newRow("-m 0: no rows") << QStringList{"--max-count=0", "-i", "-e", "caf", "a.xml"} << QByteArray()
                                   << QByteArray() << 1;
    // -m 1 also caps the count: 1 where -c alone gives 2.
    QTest::newRow("-c -m 1") << QStringList{"-c", "-m1", "-i", "-e", "caf", "b.xml"}
                             << QByteArray("b.xml\t1\n") << QByteArray() << 0;
    // -q prints nothing; the status tells that a row was found.
    QTest::newRow("-q: a row") << QStringList{"-q", "-e", "lait", "b.xml", "a.xml"} << QByteArray()
                               << QByteArray() << 0;
    QTest::newRow("-q: no row") << QStringList{"--quiet", "-e", "nothing", "a.xml"} << QByteArray()
                                << QByteArray() << 1;
    // With one job the files go in order: bad.xml fails first, a.xml's row ends the search so
    // missing.xml is never told, and the row found makes the status 0.
    QTest::newRow("-q: a row after a failure still succeeds")
        << QStringList{"-q", "-j", "1", "-e", "lait", "bad.xml", "a.xml", "missing.xml"} << QByteArray()
        << QByteArray("bad.xml:2:10: mismatched tag\n") << 0;
    // -s hides the failure message; no rows plus a failure still give 2.
    QTest::newRow("-q -s: silent, the status tells")
        << QStringList{"-qs", "-e", "nothing", "bad.xml", "a.xml"} << QByteArray() << QByteArray() << 2;
    // -s drops messages but not rows, and the failures still make the status 2.
    QTest::newRow("-s: no messages, the status tells")
        << QStringList{"-s", "-e", "lait", "a.xml", "bad.xml", "missing.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n") << QByteArray() << 2;
}

void TestCli::filesWithRows() {
    // Checks the fetched row exactly as runs() does.
    runs();
}

void TestCli::manyFilesInOrder() {
    // Three jobs let files finish out of order; the output must still follow the arguments.
    QStringList args{"-e", "hit", "-j", "3"};
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("m%1.xml").arg(i);
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray doc = "<r>";
        // Every seventh file, 0, 7, up to 196, 29 in all, has 2000 rows and the others 2, so jobs
        // take unequal time.
        for (int k = 0; k < (i % 7 == 0 ? 2000 : 2); ++k) {
            doc += "<v>hit " + QByteArray::number(k) + "</v>";
            // The expected lines are built in argument order as the files are written.
            expected += name.toUtf8() + "\tv\thit " + QByteArray::number(k) + "\n";
        }
        f.write(doc + "</r>");
        args.append(name);
    }
    // The 200 files stay in the fixture folder, where parallelScriptMatchesOneRun reuses them.
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.code, 0);
    QVERIFY(o.out == expected);
}

void TestCli::folderArgumentScansTree() {
    auto write = [&](const QString& name, const QByteArray& value) {
        const QString path = dir_.filePath(QStringLiteral("tree/") + name);
        // Makes any missing parent folders of the file.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>" + value + "</t></r>");
    };
    // deep.XML counts as XML whatever the case of its extension; ~skipped.xml and notes.txt are
    // left out.
    write(QStringLiteral("A/B/deep.XML"), "needle deep");
    write(QStringLiteral("A/a.xml"), "needle a");
    write(QStringLiteral("A/~skipped.xml"), "needle skipped");
    write(QStringLiteral("A/notes.txt"), "needle notes");
    write(QStringLiteral("top.xml"), "needle top");
    // The folder's XML files level by level, then the file named after it.
    const Outcome o = runSearch({"-e", "needle", "-j", "2", "tree", "a.xml", "tree/A"}, dir_.path());
    QCOMPARE(o.code, 0);
    QCOMPARE(o.err, QByteArray());
    // Level by level, top.xml comes before A's files; a.xml holds no needle, so it adds no row,
    // and tree/A given again repeats its two rows.
    QCOMPARE(o.out, QByteArray("tree/top.xml\tt\tneedle top\n"
                               "tree/A/a.xml\tt\tneedle a\n"
                               "tree/A/B/deep.XML\tt\tneedle deep\n"
                               "tree/A/a.xml\tt\tneedle a\n"
                               "tree/A/B/deep.XML\tt\tneedle deep\n"));
}

void TestCli::excludeDir_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // -l lists in the scan's order: the folder's own files first, then each level below.
    QTest::newRow("none") << QStringList{"skip"}
                          << QByteArray(
                                 "skip/top.xml\nskip/keep/a.xml\nskip/old/b.xml\nskip/keep/old/c.xml\n");
    // old is left out at any depth, keep/old too, with all that lies below it.
    QTest::newRow("a name at any depth, with what lies below it")
        << QStringList{"--exclude-dir", "old", "skip"} << QByteArray("skip/top.xml\nskip/keep/a.xml\n");
    // K* matches keep with case not counted, so keep/old/c.xml goes with it.
    QTest::newRow("a glob, case not counted")
        << QStringList{"--exclude-dir=K*", "skip"} << QByteArray("skip/top.xml\nskip/old/b.xml\n");
    // A folder named on the command line is searched even when the glob matches it.
    QTest::newRow("the folder named is searched") << QStringList{"--exclude-dir", "skip", "skip/keep"}
                                                  << QByteArray("skip/keep/a.xml\nskip/keep/old/c.xml\n");
}

// A folder leaves out the subfolders --exclude-dir names, as grep does.
void TestCli::excludeDir() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    // The files are written for each row; writing them again changes nothing.
    for (const char* name : {"top.xml", "keep/a.xml", "old/b.xml", "keep/old/c.xml"}) {
        const QString path = dir_.filePath(QStringLiteral("skip/") + QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>hit</t></r>");
    }
    // -l and the text go first, then the row's options.
    const Outcome o = runSearch(QStringList{"-l", "hit"} + args, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, out);
    QCOMPARE(o.code, 0);
}

// The system's own reason: a full disk, or a standard output the caller closed
// (which no file opened later may take the place of).
void TestCli::outputThatCannotBeWritten_data() {
    QTest::addColumn<QString>("output"); // "closed": started with standard output closed
    QTest::addColumn<int>("error");
    // Writes to /dev/full fail with ENOSPC.
    QTest::newRow("full disk") << QStringLiteral("/dev/full") << ENOSPC;
    // "closed" names no file: standard output is closed from the start, so the write fails with
    // EBADF.
    QTest::newRow("closed") << QStringLiteral("closed") << EBADF;
}

void TestCli::outputThatCannotBeWritten() {
    QFETCH(QString, output);
    QFETCH(int, error);
    // Both rows skip without /dev/full, though only the first uses it.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    const QStringList args{"-e", "Caf\u00e9", "a.xml"};
    Outcome o;
    if (output == QLatin1String("closed")) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        // >&- closes descriptor 1 before exec starts the program; "sh" fills $0.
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
    // One line with the system's reason, and status 2.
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
    // Owner read and write plus group read: permissions the new file must keep.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const Outcome o = runSearch({"-e", "Caf\u00e9", "--xlsx", target, "a.xml"}, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.code, 0);
    const XlsxContent content = readXlsx(target);
    QVERIFY2(content.ok, qPrintable(content.error));
    // The first row's value is expected in C2.
    QCOMPARE(content.cells.value(QStringLiteral("C2")), QStringLiteral("Caf\u00e9 au lait"));
    // The user bits are masked out; the owner and group bits must equal those set above.
    QCOMPARE(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Only r.xlsx remains: no temporary file or backup beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("r.xlsx")});
}

void TestCli::workbookFailures_data() {
    // target is relative to a fresh folder; fileSizeLimit is in 512-byte blocks, 0 for none.
    QTest::addColumn<QString>("target"); // in a fresh folder that holds an old "r.xlsx"
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("folder missing") << QStringLiteral("missing/r.xlsx") << 0
                                    << QByteArray(std::strerror(ENOENT));
    QTest::newRow("folder is a file")
        << QStringLiteral("r.xlsx/r.xlsx") << 0 << QByteArray(std::strerror(ENOTDIR));
    QTest::newRow("a pipe") << QStringLiteral("pipe") << 0 << QByteArray("it is not a regular file");
    // As on a full disk: the writes stop halfway.
    QTest::newRow("file size limit") << QStringLiteral("r.xlsx") << 64 << QByteArray(std::strerror(EFBIG));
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
    // The FIFO is made in every row, so each listing ends with the same three names.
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
    // The last line beginning with the target's name is the message checked.
    for (const QByteArray& line : o.err.split('\n')) {
        if (line.startsWith(prefix))
            message = line;
    }
    QVERIFY2(message.contains(reason), o.err);
    // The reason must not speak of permissions.
    QVERIFY2(!message.contains("permissions"), o.err);
    // bad.xml's message appears only when the search ran: under a size limit the target opens and
    // the writes fail later, otherwise the target fails before the search.
    QCOMPARE(o.err.contains("bad.xml"), fileSizeLimit > 0);
    // The old file keeps its content, the FIFO stays a FIFO, and nothing else is left in the
    // folder.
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
        // The first value is 40004 characters, past the 32767 a cell holds; the second is short.
        QVERIFY(f.write("<r><v>hit " + QByteArray(40000, 'x') + "</v><v>hit</v></r>") > 0);
    }
    const QString target = out.filePath(QStringLiteral("r.xlsx"));
    const Outcome o = runSearch({"-e", "hit", "--xlsx", target, input}, dir_.path());
    QCOMPARE(o.code, 0);
    // One line counts the cut cells, and the status stays 0.
    QCOMPARE(o.err,
             "quorna-search: " + QFile::encodeName(target) +
                 ": 1 cell cut short to the 32,767 characters a cell can hold; the text output keeps it "
                 "whole\n");
    const XlsxContent content = readXlsx(target);
    QVERIFY2(content.ok, qPrintable(content.error));
    // C2 holds the first value cut to exactly 32767 characters, C3 the second whole.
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
    // chopped(1) drops the last line end, so split gives one piece per line.
    for (const QByteArray& line : o.out.chopped(1).split('\n')) {
        // Decoding and encoding again changes any bytes that are not valid UTF-8.
        QVERIFY2(QString::fromUtf8(line).toUtf8() == line, line.constData()); // valid UTF-8
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), line.constData());
        const QJsonObject object = doc.object();
        QStringList fields;
        // QJsonObject's keys come sorted, so each record's fields read in alphabetical order.
        for (const QString& key : object.keys()) {
            if (key == QLatin1String("submatches") || key == QLatin1String("elapsed_seconds"))
                continue; // submatchesInJson() reads them
            fields.append(key + QLatin1Char('=') + object.value(key).toVariant().toString());
        }
        objects.append(fields.join(QLatin1Char(',')));
    }
    // The non-UTF-8 name appears with U+FFFD in file, while file_bytes gives its real bytes in
    // Base64.
    const QString latinBytes = QString::fromLatin1(QByteArray("latin/n\xe9.xml").toBase64());
    QCOMPARE(
        objects,
        QStringList({"column=5,file=q.xml,kind=text,line=2,tag=v,type=match,value=say \"hi\" \\ a\rb\tc\nd",
                     "column=6,file=q.xml,kind=cdata,line=3,tag=#cdata-section,type=match,value=hi",
                     "column=20,file=q.xml,kind=pi,line=3,tag=p,type=match,value=hi",
                     "column=10,error=mismatched tag,file=bad.xml,line=2,type=error",
                     "column=7,file=a.xml,kind=text,line=1,tag=t,type=match,value=Caf\u00e9 au lait",
                     "column=0,error=No such file or directory,file=missing.xml,line=0,type=error",
                     "column=7,file=latin/n\ufffd.xml,file_bytes=" + latinBytes +
                         ",kind=text,line=1,tag=t,type=match,value=caf\u00e9",
                     "failures=2,files=5,nodes=5,rows=5,type=summary"}));
}

// One record per node, whatever number of texts match it; each place of each
// text with its character and byte offsets, by the rules of the search.
void TestCli::submatchesInJson_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("value");
    // Each place is written as text=match@start-end/byte_start-byte_end.
    QTest::addColumn<QStringList>("places"); // text=match@start-end/byte_start-byte_end
    QTest::addColumn<int>("rows");           // as the text output counts them
    // Places follow their order in the value, not the texts' order; é pushes the second forge to
    // 11-16 in characters but 12-17 in bytes, and the two texts make two rows.
    QTest::newRow("two texts, one node, several places")
        << QStringList{"-e", "forge", "-e", "cat"} << QStringLiteral("cat forge\u00e9 forge cat")
        << QStringList{"cat=cat@0-3/0-3", "forge=forge@4-9/4-9", "forge=forge@11-16/12-17",
                       "cat=cat@17-20/18-21"}
        << 2;
    QTest::newRow("a text given twice: placed once, two rows")
        << QStringList{"-e", "cat", "-e", "cat"} << QStringLiteral("cat") << QStringList{"cat=cat@0-3/0-3"}
        << 2;
    // Straße matches STRASSE by case folding, yet the offsets are Straße's in the value:
    // characters 2-8, bytes 3-10, since É and ß take 2 bytes each.
    QTest::newRow("-i: offsets in the value, not in its folding")
        << QStringList{"-i", "-e", "STRASSE", "-e", "\u00e9"} << QStringLiteral("\u00c9 Stra\u00dfe strasse")
        << QStringList{"\u00e9=\u00c9@0-1/0-2", "STRASSE=Stra\u00dfe@2-8/3-10", "STRASSE=strasse@9-16/11-18"}
        << 2;
    // concat and cat_1 hold cat inside a word, while (cat) is a whole word.
    QTest::newRow("-w: only whole words")
        << QStringList{"-w", "-e", "cat"} << QStringLiteral("concat cat cat_1 (cat)")
        << QStringList{"cat=cat@7-10/7-10", "cat=cat@18-21/18-21"} << 1;
    // The emoji is one character but 4 bytes, so bb is 1-3 in characters and 4-6 in bytes; offsets
    // count code points, not UTF-16 units.
    QTest::newRow("-E: what each pattern matched, outside the BMP too")
        << QStringList{"-E", "-e", "b+", "-e", "\\d{2}"} << QStringLiteral("\U0001F600bb 123 b")
        << QStringList{"b+=bb@1-3/4-6", "\\d{2}=12@4-6/7-9", "b+=b@8-9/11-12"} << 2;
    // CAFÉ is 4 characters and 5 bytes.
    QTest::newRow("-x: the whole value")
        << QStringList{"-x", "-i", "-e", "caf\u00e9"} << QStringLiteral("CAF\u00c9")
        << QStringList{"caf\u00e9=CAF\u00c9@0-4/0-5"} << 1;
}

void TestCli::submatchesInJson() {
    QFETCH(QStringList, args);
    QFETCH(QString, value);
    QFETCH(QStringList, places);
    QFETCH(int, rows);
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("s.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The value is written as UTF-8 in the only v element of s.xml.
        f.write("<r><v>" + value.toUtf8() + "</v></r>");
    }
    const Outcome o = runSearch(QStringList{"--json"} + args + QStringList{"s.xml"}, dir.path());
    QCOMPARE(o.code, 0);
    const QList<QByteArray> lines = o.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2); // one record for the node, and the summary
    const QJsonObject record = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(record.value(QStringLiteral("type")).toString(), QStringLiteral("match"));
    QStringList found;
    const QByteArray utf8 = value.toUtf8();
    for (const QJsonValue& place : record.value(QStringLiteral("submatches")).toArray()) {
        const QJsonObject p = place.toObject();
        const int byteStart = p.value(QStringLiteral("byte_start")).toInt();
        const int byteEnd = p.value(QStringLiteral("byte_end")).toInt();
        // Both kinds of offset name the same text of the value.
        QCOMPARE(utf8.mid(byteStart, byteEnd - byteStart),
                 p.value(QStringLiteral("match")).toString().toUtf8());
        const int start = p.value(QStringLiteral("start")).toInt();
        const int end = p.value(QStringLiteral("end")).toInt();
        // toUcs4 gives one element per code point, so start and end index it directly.
        const QList<uint> chars = value.toUcs4();
        QString inChars;
        for (int k = start; k < end; ++k)
            inChars += QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[k]), 1);
        QCOMPARE(inChars, p.value(QStringLiteral("match")).toString());
        found.append(
            QStringLiteral("%1=%2@%3-%4/%5-%6")
                .arg(p.value(QStringLiteral("text")).toString(), p.value(QStringLiteral("match")).toString())
                .arg(start)
                .arg(end)
                .arg(byteStart)
                .arg(byteEnd));
    }
    // found is in record order, which must be the value's order.
    QCOMPARE(found, places);
    const QJsonObject summary = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
    // rows counts as the text output does; nodes counts the one element.
    QCOMPARE(summary.value(QStringLiteral("rows")).toInt(), rows);
    QCOMPARE(summary.value(QStringLiteral("nodes")).toInt(), 1);
    QCOMPARE(summary.value(QStringLiteral("files")).toInt(), 1);
}

// Colours only where asked or on a terminal, and never in the export's bytes or JSON.
void TestCli::colours_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // Each part is wrapped in its own escape sequence and ended by a reset.
    const QByteArray path = "\x1b[35ma.xml\x1b[0m";
    const QByteArray tag = "\x1b[33mt\x1b[0m";
    const QByteArray colon = "\x1b[36m:\x1b[0m";
    // Each of the two texts makes a row, and each row marks both matches.
    QTest::newRow("--color=always: path, tag, each match")
        << QStringList{"--color=always", "-i", "-e", "caf", "-e", "LAIT", "a.xml"}
        << path + "\t" + tag + "\t\x1b[01;31mCaf\x1b[0m\xc3\xa9 au \x1b[01;31mlait\x1b[0m\n" + path + "\t" +
               tag + "\t\x1b[01;31mCaf\x1b[0m\xc3\xa9 au \x1b[01;31mlait\x1b[0m\n";
    // Under -n the separators and the numbers are coloured as well.
    QTest::newRow("--colour=always -n")
        << QStringList{"--colour=always", "-n", "-e", "au", "a.xml"}
        << path + colon + "\x1b[32m1\x1b[0m" + colon + "\x1b[32m7\x1b[0m" + colon + "\t" + tag +
               "\tCaf\xc3\xa9 \x1b[01;31mau\x1b[0m lait\n";
    QTest::newRow("--color=always -l")
        << QStringList{"--color=always", "-l", "-e", "au", "a.xml"} << path + "\n";
    // --color alone means auto, and standard output here is a pipe.
    QTest::newRow("--color: auto, not a terminal")
        << QStringList{"--color", "-e", "au", "a.xml"} << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n");
    QTest::newRow("--color=never") << QStringList{"--color=always", "--color=never", "-e", "au", "a.xml"}
                                   << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\n");
    // The export format keeps its bytes, trailing tab and CRLF, even with --color=always.
    QTest::newRow("never in --export-format")
        << QStringList{"--color=always", "--export-format", "--no-heading", "-e", "au", "a.xml"}
        << QByteArray("a.xml\tt\tCaf\xc3\xa9 au lait\t\r\n");
    QTest::newRow("never in --json") << QStringList{"--color=always", "--json", "-e", "zz", "a.xml"}
                                     << QByteArray(
                                            "{\"type\":\"summary\",\"files\":1,\"failures\":0,\"rows\":0,"
                                            "\"nodes\":0,\"elapsed_seconds\":0}\n");
}

void TestCli::colours() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, out);
}

namespace {
// The option names a completion or a manual names: every -x and --name in it.
QSet<QString> optionsNamedIn(const QString& text, const QRegularExpression& form) {
    QSet<QString> names;
    for (const QRegularExpressionMatch& m : form.globalMatch(text))
        names.insert(m.captured(1));
    return names;
}

QStringList sorted(const QSet<QString>& names) {
    // Sorted lists let QCOMPARE show exactly which names are missing or extra.
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

QString sourceFile(const QString& relative) {
    // The path is built two folders up from QUORNA_TEST_DATA; a file that cannot be read gives an
    // empty string, which the test refuses.
    QFile f(QDir::cleanPath(qEnvironmentVariable("QUORNA_TEST_DATA") + QStringLiteral("/../../") + relative));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// --help fits 80 columns, and the manual and the completions for bash, zsh
// and fish name exactly the options --help names.
void TestCli::helpFitsAndAgrees() {
    const Outcome o = runSearch({"--help"}, dir_.path());
    QCOMPARE(o.code, 0);
    // Width is counted in QString units after decoding, not in bytes.
    for (const QByteArray& line : o.out.split('\n'))
        QVERIFY2(QString::fromUtf8(line).size() <= 80, line.constData());
    // The option lines: two blanks, then names joined by ", ", then a value or the help.
    QSet<QString> help;
    // Two to six blanks, then names joined by ", ", each ending at a blank, a comma, a [ or the
    // line end.
    static const QRegularExpression optionLine(QStringLiteral("^ {2,6}(-[^ ,\\[\\n]*(?:, -[^ ,\\[\\n]*)*)"),
                                               QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& m : optionLine.globalMatch(QString::fromUtf8(o.out))) {
        for (QString name : m.captured(1).split(QStringLiteral(", "))) {
            name = name.section(QLatin1Char('['), 0, 0); // --color[=WHEN]
            // Pieces holding a quote are not option names and are skipped.
            if (name.startsWith(QLatin1Char('-')) && !name.contains(QLatin1Char('\'')))
                help.insert(name);
        }
    }
    help.remove(QStringLiteral("-")); // an example's "-" for standard input
    // A few known names must be among those parsed, so a parse that finds nothing fails here.
    QVERIFY(help.contains(QStringLiteral("--exclude-dir")) && help.contains(QStringLiteral("-Z")) &&
            help.contains(QStringLiteral("--colour")));
    const QString bash = sourceFile(QStringLiteral("resources/completion/quorna-search"));
    const QString zsh = sourceFile(QStringLiteral("resources/completion/zsh/_quorna-search"));
    const QString fish = sourceFile(QStringLiteral("resources/completion/fish/quorna-search.fish"));
    const QString manual = sourceFile(QStringLiteral("man/quorna-search.1"));
    QVERIFY(!bash.isEmpty() && !zsh.isEmpty() && !fish.isEmpty() && !manual.isEmpty());
    // bash: the words offered after a dash.
    const QString offered =
        bash.section(QStringLiteral("compgen -W '"), 2, 2).section(QLatin1Char('\''), 0, 0);
    QSet<QString> bashNames =
        optionsNamedIn(offered, QRegularExpression(QStringLiteral("(?:^|\\s)(--?[A-Za-z0-9][-a-z0-9]*)")));
    QCOMPARE(sorted(bashNames), sorted(help));
    // zsh: each name in an option's line, as '-x' '--name=' '{-x,--name}'.
    QSet<QString> zshNames = optionsNamedIn(
        zsh, QRegularExpression(QStringLiteral("[{,'\"*)](--?[A-Za-z0-9][-a-z0-9]*)(?=[\\[=+,}'])")));
    QCOMPARE(sorted(zshNames), sorted(help));
    // fish: -s X and -l NAME.
    QSet<QString> fishNames;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral(" -([sl]) ([A-Za-z0-9][-a-z0-9]*)")).globalMatch(fish))
        fishNames.insert((m.captured(1) == QLatin1String("s") ? QStringLiteral("-") : QStringLiteral("--")) +
                         m.captured(2));
    QCOMPARE(sorted(fishNames), sorted(help));
    // The manual: each option named in an entry of its own.
    for (const QString& name : help) {
        QString written = name;
        // The manual writes each hyphen as \-.
        written.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        // An entry line in .B, .BI or .BR that holds the name with no name character after it, so
        // -c does not pass on the strength of \-\-count.
        QVERIFY2(QRegularExpression(QStringLiteral("\n\\.(?:B|BI|BR) \"?[^\n]*") +
                                    QRegularExpression::escape(written) + QStringLiteral("(?![-a-z0-9])"))
                     .match(manual)
                     .hasMatch(),
                 qPrintable(name));
    }
}

// Texts that are not UTF-8, lists that are no lists, endless inputs: each
// refused at once with its own reason, or read by the list files' rule.
void TestCli::hostileInputs_data() {
    QTest::addColumn<QString>("command"); // run by sh, $0 the program
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // ending in "*": what standard error begins with
    QTest::addColumn<int>("code");
    const QByteArray cafe = "a.xml\tt\tCaf\xc3\xa9 au lait\n";
    // \351 is a single byte, read as a list file's bytes would be; the trailing blank rules out
    // b.xml's CAFÉ.
    QTest::newRow("-e: Windows-1252 bytes, as in a list file")
        << QStringLiteral("exec \"$0\" -i -e \"$(printf 'caf\\351 ')\" a.xml b.xml") << QByteArray() << cafe
        << QByteArray() << 0;
    // The byte becomes one character, so ^Caf\351 matches Café.
    QTest::newRow("-E: Windows-1252 bytes are a character, not a ?")
        << QStringLiteral("exec \"$0\" -E -e \"$(printf '^Caf\\351')\" a.xml") << QByteArray() << cafe
        << QByteArray() << 0;
    // The message shows the pattern as read, in UTF-8.
    QTest::newRow("-E: a bad pattern shown as given")
        << QStringLiteral("exec \"$0\" -E -e \"$(printf 'caf\\351(')\" a.xml") << QByteArray() << QByteArray()
        << QByteArray("quorna-search: the pattern \"caf\xc3\xa9(\" does not compile*") << 2;
    QTest::newRow("the first operand: Windows-1252 bytes")
        << QStringLiteral("exec \"$0\" \"$(printf 'Caf\\351 au')\" a.xml") << QByteArray() << cafe
        << QByteArray() << 0;
    QTest::newRow("-f /dev/null: empty")
        << QStringLiteral("exec \"$0\" -f /dev/null a.xml") << QByteArray() << QByteArray()
        << QByteArray("quorna-search: /dev/null: the list is empty\n") << 2;
    // /dev/zero never ends; the list is refused on its NUL bytes instead of read to the end.
    QTest::newRow("-f /dev/zero: not a text file, at once")
        << QStringLiteral("exec \"$0\" -f /dev/zero a.xml") << QByteArray() << QByteArray()
        << QByteArray("quorna-search: /dev/zero: not a text file (it holds NUL bytes)\n") << 2;
    QTest::newRow("-f FOLDER") << QStringLiteral("exec \"$0\" -f folder a.xml") << QByteArray()
                               << QByteArray() << QByteArray("quorna-search: folder: it is a folder\n") << 2;
    QTest::newRow("-f missing") << QStringLiteral("exec \"$0\" -f nope.txt a.xml") << QByteArray()
                                << QByteArray()
                                << QByteArray("quorna-search: nope.txt: No such file or directory\n") << 2;
    QTest::newRow("-f: only blank lines")
        << QStringLiteral("exec \"$0\" -f - a.xml") << QByteArray("\n  \r\n") << QByteArray()
        << QByteArray("quorna-search: (standard input): holds no search text, only empty lines\n") << 2;
    // Standard input from /dev/zero is refused the same way.
    QTest::newRow("-f - from /dev/zero: at once")
        << QStringLiteral("exec \"$0\" -f - a.xml < /dev/zero") << QByteArray() << QByteArray()
        << QByteArray("quorna-search: (standard input): not a text file (it holds NUL bytes)\n") << 2;
    // A NUL in a line list is refused with a hint; a.xml, given directly, is still searched.
    QTest::newRow("--files-from /dev/zero: at once")
        << QStringLiteral("exec \"$0\" -l -e lait --files-from /dev/zero a.xml") << QByteArray()
        << QByteArray("a.xml\n")
        << QByteArray("quorna-search: /dev/zero: a NUL byte in line 1: not a list of paths one per line "
                      "(--files0-from reads paths ended by NUL)\n")
        << 2;
    QTest::newRow("--files0-from - from /dev/zero: at once")
        << QStringLiteral("exec \"$0\" -l -e lait --files0-from - a.xml < /dev/zero") << QByteArray()
        << QByteArray("a.xml\n")
        << QByteArray("quorna-search: (standard input): holds no paths, only NUL bytes\n") << 2;
    // 13 bytes: the second entry is empty and told, and both a.xml are searched.
    QTest::newRow("--files0-from: an empty name told")
        << QStringLiteral("exec \"$0\" -l -e lait --files0-from -") << QByteArray("a.xml\0\0a.xml\0", 13)
        << QByteArray("a.xml\na.xml\n")
        << QByteArray("quorna-search: (standard input): entry 2 is an empty name\n") << 2;
    // 9 bytes: entries 1, 3 and 4 are empty, entry 2 is a.xml.
    QTest::newRow("--files0-from: empty names counted")
        << QStringLiteral("exec \"$0\" -l -e lait --files0-from -") << QByteArray("\0a.xml\0\0\0", 9)
        << QByteArray("a.xml\n")
        << QByteArray("quorna-search: (standard input): 3 empty names, the first at entry 1\n") << 2;
    // 5000 bytes exceed the 4095 a path may have; the entry is told and the next one searched.
    QTest::newRow("--files-from: a name longer than a path may be")
        << QStringLiteral("exec \"$0\" -l -e lait --files-from -") << QByteArray(5000, 'x') + "\na.xml\n"
        << QByteArray("a.xml\n")
        << QByteArray(
               "quorna-search: (standard input): entry 1 is longer than the 4095 bytes a path may have\n")
        << 2;
    QTest::newRow("- from /dev/zero: stops at the first error")
        << QStringLiteral("exec \"$0\" -e needle - < /dev/zero") << QByteArray() << QByteArray()
        << QByteArray("(standard input):1:*") << 2;
    // yes writes <r/> without end; a second root element is an error, so the read stops rather
    // than running on.
    QTest::newRow("- from an endless pipe: stops at the first error")
        << QStringLiteral("yes '<r/>' | \"$0\" -e needle -") << QByteArray() << QByteArray()
        << QByteArray("(standard input):*") << 2;
}

void TestCli::hostileInputs() {
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    const Outcome o = runShell(command, dir_.path(), input);
    QCOMPARE(o.out, out);
    // An err ending in * is a prefix standard error must begin with.
    if (err.endsWith('*'))
        QVERIFY2(o.err.startsWith(err.chopped(1)), o.err.constData());
    else
        QCOMPARE(o.err, err);
    QCOMPARE(o.code, code);
}

// Output into a pipe closed downstream: told, status 2, as the manual says (not a death by SIGPIPE).
void TestCli::closedPipe() {
    QTemporaryDir tree;
    {
        QFile f(tree.filePath(QStringLiteral("many.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r>");
        // 100000 rows, far more output than head's single byte takes.
        for (int i = 0; i < 100000; ++i)
            f.write("<v>hit</v>");
        f.write("</r>");
    }
    // The subshell prints the status once the program ends; head exits after one byte and closes
    // the pipe.
    const Outcome o =
        runShell(QStringLiteral("(\"$0\" -e hit many.xml; echo \"status $?\" >&2) | head -c 1 >/dev/null"),
                 tree.path());
    QCOMPARE(o.err,
             "quorna-search: cannot write the output: " + QByteArray(std::strerror(EPIPE)) + "\nstatus 2\n");
    // Nothing is left in the temporary folder by a run that read standard input.
    const QDir temp(QDir::tempPath());
    // Names in the temporary folder before a run that reads standard input, compared after it.
    const QStringList before = temp.entryList({QStringLiteral("quorna-search-*")});
    const Outcome piped = runShell(QStringLiteral("cat many.xml | \"$0\" -c -e hit -"), tree.path());
    // The -c run reads all 100000 rows through a pipe.
    QCOMPARE(piped.out, QByteArray("(standard input)\t100000\n"));
    QCOMPARE(temp.entryList({QStringLiteral("quorna-search-*")}), before);
}

void TestCli::standardInputAndLists_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    // With true, standard input is a file; otherwise it is a pipe.
    QTest::addColumn<bool>("inputFromFile"); // else through a pipe
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // ending in "*": what standard error begins with
    QTest::addColumn<int>("code");
    const QByteArray doc = "<r><v>lait froid</v></r>";
    const QByteArray cafe = "a.xml\tt\tCaf\xc3\xa9 au lait\n";
    const QByteArray stdinRow = "(standard input)\tv\tlait froid\n";
    QTest::newRow("- from a pipe") << QStringList{"-e", "lait", "-"} << doc << false << stdinRow
                                   << QByteArray() << 0;
    QTest::newRow("- from a file") << QStringList{"-e", "lait", "-"} << doc << true << stdinRow
                                   << QByteArray() << 0;
    // - given twice, once after --, is read once; its rows repeat in argument order.
    QTest::newRow("- among files, twice: read once")
        << QStringList{"-e", "lait", "a.xml", "-", "a.xml", "--", "-"} << doc << false
        << cafe + stdinRow + cafe + stdinRow << QByteArray() << 0;
    QTest::newRow("- not well-formed") << QStringList{"-e", "lait", "-"} << QByteArray("<r>") << false
                                       << QByteArray() << QByteArray("(standard input):1:*") << 2;
    QTest::newRow("- named in -l") << QStringList{"-l", "-e", "lait", "-"} << doc << false
                                   << QByteArray("(standard input)\n") << QByteArray() << 0;
    QTest::newRow("- named in --json")
        << QStringList{"--json", "-e", "froid", "-"} << doc << false
        << QByteArray("{\"type\":\"match\",\"file\":\"(standard input)\",\"line\":1,\"column\":7,\"kind\":"
                      "\"text\",\"tag\":\"v\",\"value\":\"lait froid\",\"submatches\":[{\"text\":\"froid\","
                      "\"match\":\"froid\",\"start\":5,\"end\":10,\"byte_start\":5,\"byte_end\":10}]}\n"
                      "{\"type\":\"summary\",\"files\":1,\"failures\":0,\"rows\":1,\"nodes\":1,"
                      "\"elapsed_seconds\":0}\n")
        << QByteArray() << 0;
    // -f - follows list.txt's rules: mark, CR and empty lines dropped, au and lait found.
    QTest::newRow("-f -: texts by the rules of a list file") << QStringList{"-f", "-", "a.xml"}
                                                             << QByteArray("\xef\xbb\xbf"
                                                                           "au\r\n\r\n   \r\nlait\n")
                                                             << false << cafe + cafe << QByteArray() << 0;
    // 8 bytes, a NUL among them.
    QTest::newRow("-f -: bytes that cannot be text are refused")
        << QStringList{"-f", "-", "a.xml"} << QByteArray("au\0lait\n", 8) << false << QByteArray()
        << QByteArray("quorna-search: (standard input): not a text file*") << 2;
    // One path per line, the blank in a name kept, the empty line skipped.
    QTest::newRow("--files-from -: a path a line, blanks kept, empty lines skipped")
        << QStringList{"-l", "-e", "lait", "--files-from", "-"} << QByteArray("with blank.xml\n\na.xml\n")
        << false << QByteArray("with blank.xml\na.xml\n") << QByteArray() << 0;
    // A line end inside a name needs --files0-from; -l0 gives the names back with a NUL after
    // each.
    QTest::newRow("--files0-from -: a line end inside a name")
        << QStringList{"-l0", "-e", "lait", "--files0-from", "-"} << QByteArray("line\nend.xml\0a.xml\0", 19)
        << false << QByteArray("line\nend.xml\0a.xml\0", 19) << QByteArray() << 0;
    // paths.txt's names are searched where --files-from stands: with blank.xml, then a.xml and the
    // latin file, whose café caf matches, then with blank.xml again.
    QTest::newRow("--files-from FILE among the paths, in order")
        << QStringList{"-l",           "-e",        "lait",          "-e", "caf", "with blank.xml",
                       "--files-from", "paths.txt", "with blank.xml"}
        << QByteArray() << false << QByteArray("with blank.xml\na.xml\nlatin/n\xe9.xml\nwith blank.xml\n")
        << QByteArray() << 0;
    // A list that cannot be read is told, the other paths are still searched, and the status is 2.
    QTest::newRow("a list that cannot be read: the rest is searched")
        << QStringList{"-l", "-e", "lait", "--files-from", "nolist.txt", "a.xml"} << QByteArray() << false
        << QByteArray("a.xml\n") << QByteArray("quorna-search: nolist.txt: No such file or directory\n") << 2;
}

void TestCli::standardInputAndLists() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, inputFromFile);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    const QByteArray withLait = "<r><v>lait</v></r>";
    // Files the rows name, written for each row; one has a line end in its name.
    for (const char* name : {"with blank.xml", "line\nend.xml"}) {
        QFile f(dir_.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(withLait);
    }
    {
        // A list file holds names as bytes: one that is not UTF-8 comes through whole.
        QFile f(dir_.filePath(QStringLiteral("paths.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a.xml\nlatin/n\xe9.xml\n");
    }
    QString inputFile;
    QTemporaryDir inputDir;
    // With inputFromFile, input goes to a file given as standard input instead of through a pipe.
    if (inputFromFile) {
        inputFile = inputDir.filePath(QStringLiteral("in.xml"));
        QFile f(inputFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(input);
    }
    const Outcome o = runSearch(args, dir_.path(), 0, QString(), input, inputFile);
    QCOMPARE(o.out, out);
    if (err.endsWith('*'))
        QVERIFY2(o.err.startsWith(err.chopped(1)), o.err.constData());
    else
        QCOMPARE(o.err, err);
    QCOMPARE(o.code, code);
}

void TestCli::folderChoice_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("code");
    // Without globs a folder gives only its *.xml files.
    QTest::newRow("without globs: *.xml") << QStringList{"choice"} << QByteArray("choice/a.xml\n") << 0;
    // *.xsd takes b.XSD whatever its case, while ~h.xsd is left out by its leading tilde.
    QTest::newRow("--include, case not counted")
        << QStringList{"--include", "*.xsd", "choice"} << QByteArray("choice/b.XSD\n") << 0;
    // The order is the folder's, level by level, not the order of the --include options.
    QTest::newRow("several --include: listing order, level by level")
        << QStringList{"--include", "*.config", "--include=*.xsd", "--include", "*.csproj", "choice"}
        << QByteArray("choice/b.XSD\nchoice/e.config\nchoice/sub/g.Csproj\n") << 0;
    // --exclude removes from what --include took: f.txt and c.xslt go, and ~h.xsd stays out.
    QTest::newRow("--exclude after --include")
        << QStringList{"--include", "*", "--exclude", "*.txt", "--exclude", "c*", "choice"}
        << QByteArray("choice/a.xml\nchoice/b.XSD\nchoice/d.svg\nchoice/e.config\nchoice/sub/g.Csproj\n")
        << 0;
    // --exclude alone keeps the default *.xml, and a.* removes the only one: status 1.
    QTest::newRow("--exclude alone keeps *.xml")
        << QStringList{"--exclude", "a.*", "choice"} << QByteArray() << 1;
    // choice/f.txt is named, so it is searched though *.svg does not take it.
    QTest::newRow("globs choose a folder's files, not the files named")
        << QStringList{"--include", "*.svg", "choice", "choice/f.txt"}
        << QByteArray("choice/d.svg\nchoice/f.txt\n") << 0;
}

void TestCli::folderChoice() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(int, code);
    for (const char* name :
         {"a.xml", "b.XSD", "c.xslt", "d.svg", "e.config", "f.txt", "sub/g.Csproj", "~h.xsd"}) {
        const QString path = dir_.filePath(QStringLiteral("choice/") + QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>hit</t></r>");
    }
    // -l and the text first, then the row's options.
    const Outcome o = runSearch(QStringList{"-l", "-e", "hit"} + args, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, out);
    QCOMPARE(o.code, code);
}

void TestCli::folderTellsWhatItLeavesOut_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    // A link to itself fails with the system's ELOOP reason.
    const QByteArray loop = QByteArray("quorna-search: leftout/loop.xml: ") + std::strerror(ELOOP) + "\n";
    QTest::newRow("each entry with its reason")
        << QStringList{"leftout"}
        << QByteArray("quorna-search: leftout/dangling.xml: a dangling link\n"
                      "quorna-search: leftout/device.xml: a device, not a regular file\n"
                      "quorna-search: leftout/fifo.xml: a FIFO, not a regular file\n") +
               loop;
    // -s says nothing, yet the status stays 2.
    QTest::newRow("-s: no messages") << QStringList{"-s", "leftout"} << QByteArray();
    // Only entries the globs take are told: other.txt, while the .xml links are not taken here.
    QTest::newRow("only names the globs take")
        << QStringList{"--include", "*.txt", "--include", "good.xml", "leftout"}
        << QByteArray("quorna-search: leftout/other.txt: a dangling link\n");
}

// The window's scan leaves these out silently; the command line tells each one, and the status is 2.
void TestCli::folderTellsWhatItLeavesOut() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    const QString folder = dir_.filePath(QStringLiteral("leftout"));
    // The folder is made once and kept for the later rows.
    if (!QFileInfo::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/good.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>hit</t></r>");
        f.close();
        const auto link = [&](const char* name, const QByteArray& target) {
            QVERIFY(::symlink(target.constData(), (QFile::encodeName(folder) + '/' + name).constData()) == 0);
        };
        link("dangling.xml", "nowhere.xml");
        // The first row never tells ~dangling.xml: a name with a leading tilde is skipped before
        // it is looked at.
        link("~dangling.xml", "nowhere.xml");
        link("other.txt", "nowhere.txt");
        link("loop.xml", "loop.xml");
        // A link to /dev/null reaches a device.
        link("device.xml", "/dev/null");
        QVERIFY(::mkfifo((QFile::encodeName(folder) + "/fifo.xml").constData(), 0644) == 0);
    }
    const Outcome o = runSearch(QStringList{"-e", "hit"} + args, dir_.path());
    QCOMPARE(o.out, QByteArray("leftout/good.xml\tt\thit\n"));
    QCOMPARE(o.err, err);
    // Every row ends with status 2 despite good.xml's row.
    QCOMPARE(o.code, 2);
}

// As a user without the right to read a folder meets it: named with the system's reason, status 2.
void TestCli::unreadableFolder() {
    QTemporaryDir tree;
    QVERIFY(QDir().mkpath(tree.filePath(QStringLiteral("top/locked"))));
    for (const char* name : {"top/locked/in.xml", "top/open.xml"}) {
        QFile f(tree.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><t>hit</t></r>");
    }
    // The tree is readable and searchable by others, so a user without rights here still reaches
    // top.
    QVERIFY(QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
    // locked is write-only for its owner, so only root could read or enter it.
    QVERIFY(QFile::setPermissions(tree.filePath(QStringLiteral("top/locked")), QFile::WriteOwner));
    QStringList args{"-e", "hit", "top"};
    // Root reads locked anyway, so the program runs through setpriv as uid and gid 65534 with no
    // groups.
    if (::geteuid() == 0) {
        // Root reads everything: run it as nobody.
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("no setpriv to drop root's rights");
        const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
        QProcess probe;
        // setpriv runs test -x as that user to see whether the program is reachable and
        // executable.
        probe.start(QStringLiteral("setpriv"), asNobody + QStringList{"test", "-x", program()});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            QSKIP("the program is out of nobody's reach here");
        args = asNobody + QStringList{program()} + args;
    }
    QProcess p;
    p.setWorkingDirectory(tree.path());
    p.start(::geteuid() == 0 ? QStringLiteral("setpriv") : program(), args);
    // Standard input is closed at once, so the program sees an empty input should it read.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(20000));
    // Rights are restored before the checks, so QTemporaryDir can remove the folder even when a
    // check fails.
    QVERIFY(QFile::setPermissions(tree.filePath(QStringLiteral("top/locked")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(p.readAllStandardError(),
             QByteArray("quorna-search: top/locked: ") + std::strerror(EACCES) + "\n");
    QCOMPARE(p.readAllStandardOutput(), QByteArray("top/open.xml\tt\thit\n"));
    QCOMPARE(p.exitCode(), 2);
}

// With --escape every row is one line, and undoing the escapes gives the fields back.
void TestCli::escapeKeepsRowsOnOneLine() {
    // The name holds a tab and a backslash, which --escape must escape too.
    const QString name = QStringLiteral("tab\there\\.xml");
    {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("<r>\n<v>one\ttwo\\three&#13;four\nfive</v><w>\\</w></r>") > 0);
    }
    const Outcome o =
        runSearch({"--export-format", "--escape", "-n", "-e", "o", "-e", "\\", name}, dir_.path());
    QCOMPARE(o.code, 0);
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, QByteArray("File\tLine\tColumn\tTag\tValue\t\r\n"
                               "tab\\there\\\\.xml\t2\t4\tv\tone\\ttwo\\\\three\\rfour\\nfive\t\r\n"
                               "tab\\there\\\\.xml\t2\t4\tv\tone\\ttwo\\\\three\\rfour\\nfive\t\r\n"
                               "tab\\there\\\\.xml\t3\t12\tw\t\\\\\t\r\n"));
    // Undoes the escapes: \t, \n and \r become their characters, any other escaped character
    // stands for itself, and a lone backslash at the end is kept.
    const auto unescape = [](const QByteArray& field) {
        QByteArray out;
        for (qsizetype i = 0; i < field.size(); ++i) {
            if (field[i] != '\\' || i + 1 == field.size()) {
                out += field[i];
                continue;
            }
            const char c = field[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
        return out;
    };
    const QList<QByteArray> lines = o.out.split('\n');
    QCOMPARE(lines.size(), 5); // four lines and the empty piece after the last line end
    // chopped(1) drops the CR, and the trailing tab makes a sixth, empty field.
    const QList<QByteArray> fields = lines.at(1).chopped(1).split('\t');
    QCOMPARE(fields.size(), 6);
    QCOMPARE(unescape(fields.at(0)), name.toUtf8());
    QCOMPARE(unescape(fields.at(4)), QByteArray("one\ttwo\\three\rfour\nfive"));
}

// The default lines, the heading on request, the export's bytes kept under
// --export-format, and vimgrep's lines, for a plain value and one with breaks.
void TestCli::textStyles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    const QByteArray cafe = "Caf\xc3\xa9 au lait";
    const QByteArray broken = "one\ttwo\\three\rfour\nfive";
    // By default a value is written raw, its tab and line break as they are.
    QTest::newRow("default: no heading, no trailing tab, LF")
        << QStringList{"-e", "lait", "-e", "five", "a.xml", "styles.xml"}
        << "a.xml\tt\t" + cafe + "\nstyles.xml\tv\t" + broken + "\n";
    QTest::newRow("--heading") << QStringList{"--heading", "-e", "au lait", "a.xml"}
                               << "File\tTag\tValue\na.xml\tt\t" + cafe + "\n";
    QTest::newRow("--heading -n") << QStringList{"--heading", "-n", "-e", "au lait", "a.xml"}
                                  << "File:Line:Column:\tTag\tValue\na.xml:1:7:\tt\t" + cafe + "\n";
    QTest::newRow("--heading, then --no-heading")
        << QStringList{"--heading", "--no-heading", "-e", "au lait", "a.xml"} << "a.xml\tt\t" + cafe + "\n";
    QTest::newRow("--escape: one line per row")
        << QStringList{"--escape", "-e", "five", "styles.xml"}
        << QByteArray("styles.xml\tv\tone\\ttwo\\\\three\\rfour\\nfive\n");
    // The export's bytes: a heading, a tab after every field and CRLF line ends.
    QTest::newRow("--export-format: the saved text file's bytes")
        << QStringList{"--export-format", "-e", "lait", "-e", "five", "a.xml", "styles.xml"}
        << "File\tTag\tValue\t\r\na.xml\tt\t" + cafe + "\t\r\nstyles.xml\tv\t" + broken + "\t\r\n";
    QTest::newRow("--export-format, no rows: the heading")
        << QStringList{"--export-format", "-e", "nothing", "a.xml"} << QByteArray("File\tTag\tValue\t\r\n");
    QTest::newRow("--export-format -n")
        << QStringList{"--export-format", "-n", "-e", "au lait", "a.xml"}
        << "File\tLine\tColumn\tTag\tValue\t\r\na.xml\t1\t7\tt\t" + cafe + "\t\r\n";
    QTest::newRow("--export-format --no-heading")
        << QStringList{"--export-format", "--no-heading", "-e", "au lait", "a.xml"}
        << "a.xml\tt\t" + cafe + "\t\r\n";
    // vimgrep writes file:line:column:tag: value, escaping backslash, CR and line break but not
    // the tab.
    QTest::newRow("--vimgrep: line breaks escaped")
        << QStringList{"--vimgrep", "-e", "lait", "-e", "five", "a.xml", "styles.xml"}
        << "a.xml:1:7:t: " + cafe + "\nstyles.xml:2:4:v: one\ttwo\\\\three\\rfour\\nfive\n";
}

void TestCli::textStyles() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    {
        QFile f(dir_.filePath(QStringLiteral("styles.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("<r>\n<v>one\ttwo\\three&#13;four\nfive</v></r>") > 0);
    }
    const Outcome o = runSearch(args, dir_.path());
    QCOMPARE(o.err, QByteArray());
    QCOMPARE(o.out, out);
    // Rows found, unless the output is at most a heading.
    QCOMPARE(o.code, out.count('\n') > (out.startsWith("File") ? 1 : 0) ? 0 : 1);
}

namespace {
// A literal with the NUL bytes inside it.
template <std::size_t N> QByteArray bytes(const char (&text)[N]) {
    // N counts the terminating NUL, so N - 1 bytes keep every NUL inside the literal.
    return QByteArray(text, N - 1);
}

QString parallelScript() {
    // The data folder is named after the source tree's tests/ folder, whether or not it exists.
    return QDir::cleanPath(qEnvironmentVariable("QUORNA_TEST_DATA") +
                           QStringLiteral("/../../scripts/parallel-search.sh"));
}

// Runs the script with quorna-search (or what stands for it) first on the PATH, the list on standard input.
Outcome runParallelScript(const QStringList& args, const QByteArray& list, const QString& workingDir,
                          const QString& binDir) {
    QProcess p;
    p.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // binDir comes first on PATH, so the script runs the quorna-search found there.
    env.insert(QStringLiteral("PATH"), binDir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    // PARALLEL holds GNU parallel's default options; removing it keeps the caller's environment
    // out of the run.
    env.remove(QStringLiteral("PARALLEL"));
    p.setProcessEnvironment(env);
    p.start(parallelScript(), args);
    p.write(list);
    p.closeWriteChannel();
    // 60 seconds rather than 20, since the script starts several jobs.
    if (!p.waitForFinished(60000))
        return {};
    return {steadyTime(p.readAllStandardOutput()), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

// A list of the fixture's files, NUL after each, with a file that fails among them.
QByteArray parallelList() {
    QByteArray list;
    // i * 7 % 200 for i below 23 gives 0, 7, up to 154, all files of 2000 rows.
    for (int i = 0; i < 23; ++i)
        list += "m" + QByteArray::number(i * 7 % 200) + ".xml" + '\0';
    // Ahead of them come bad.xml, a name with a blank and one that is not UTF-8.
    return bytes("a.xml\0b.xml\0bad.xml\0with blank.xml\0latin/n\xe9.xml\0") + list;
}
} // namespace

void TestCli::parallelScriptMatchesOneRun_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("text") << QStringList{"-i", "-e", "caf", "-e", "hit 1"};
    QTest::newRow("-n, texts with blanks") << QStringList{"-n", "-e", "hit 1", "-e", "au lait"};
    QTest::newRow("--json") << QStringList{"--json", "-i", "-e", "caf", "-e", "hit"};
    QTest::newRow("-c") << QStringList{"-c", "-e", "hit"};
    QTest::newRow("-L -0") << QStringList{"-L0", "-e", "hit 3"};
    QTest::newRow("no rows") << QStringList{"-e", "nowhere"};
}

// Shards on two local job slots, joined in list order: the bytes of one run, and its status.
void TestCli::parallelScriptMatchesOneRun() {
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (scripts/debian-packages.txt names it)");
    QFETCH(QStringList, options);
    // The m*.xml files come from manyFilesInOrder, run here when they are missing, so test order
    // does not matter.
    if (!QFileInfo::exists(dir_.filePath(QStringLiteral("m0.xml"))))
        manyFilesInOrder();
    {
        QFile f(dir_.filePath(QStringLiteral("with blank.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // with blank.xml gets a value that both hit 1 and au lait match.
        f.write("<r><v>hit 1 au lait</v></r>");
    }
    const QByteArray list = parallelList();
    QTemporaryDir listDir;
    const QString listFile = listDir.filePath(QStringLiteral("list"));
    {
        QFile f(listFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(list);
    }
    // The single run reads the same list through --files0-from.
    const Outcome one = runSearch(options + QStringList{"--files0-from", listFile}, dir_.path());
    // -S 2/: gives two job slots on this machine, -n 3 three files per job; the search options
    // follow --.
    const Outcome spread = runParallelScript(QStringList{"-S", "2/:", "-n", "3", "--"} + options, list,
                                             dir_.path(), qEnvironmentVariable("QUORNA_BIN_DIR"));
    QCOMPARE(spread.code, one.code);
    // The joined bytes, messages and status must equal the single run's.
    QVERIFY(spread.out == one.out);
    QCOMPARE(spread.err, one.err);
    // Makes sure the list's failure reached the output compared.
    QVERIFY(one.err.contains("bad.xml:2:10: mismatched tag"));
}

// A job that ends as ssh ends when its host goes away: named, its rows missing, the others in order,
// status 2.
void TestCli::parallelScriptTellsAFailedJob() {
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (scripts/debian-packages.txt names it)");
    QTemporaryDir bin;
    const QString stand = bin.filePath(QStringLiteral("quorna-search"));
    {
        // A script named quorna-search, first on PATH: the job whose list holds b.xml exits 255 as
        // ssh does when its host goes, and every other job runs the real program on its list.
        QFile f(stand);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "# The job whose share holds b.xml loses its host; the others search.\n"
                "list=$(mktemp); cat > \"$list\"\n"
                "if grep -q b.xml \"$list\"; then rm -f \"$list\"; echo 'ssh: connection closed' >&2; exit "
                "255; fi\n"
                "\"$REAL\" \"$@\" < \"$list\"; status=$?; rm -f \"$list\"; exit $status\n");
    }
    QVERIFY(QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // REAL is set before runParallelScript takes the system environment, so the script sees it.
    qputenv("REAL", program().toLocal8Bit());
    // -n 1 gives one file per job, so b.xml's is job 2, and jobs 1 and 3 each count a.xml.
    const Outcome o = runParallelScript({"-S", "2/:", "-n", "1", "--", "-c", "-i", "-e", "caf"},
                                        bytes("a.xml\0b.xml\0a.xml\0"), dir_.path(), bin.path());
    qunsetenv("REAL");
    QCOMPARE(o.code, 2);
    QCOMPARE(o.out, QByteArray("a.xml\t1\na.xml\t1\n"));
    QVERIFY2(o.err.contains("ssh: connection closed\n") &&
                 o.err.contains("parallel-search.sh: job 2 on this machine ended with status 255 (signal 0); "
                                "its files were not all searched\n"),
             o.err.constData());
}

// --cache reads and adds to the window's store, with the same output as
// without it; without --cache the store is neither read nor written.
void TestCli::cacheStoreAcrossRuns() {
    QTemporaryDir cacheHome;
    QTemporaryDir work;
    const QByteArray oldHome = qgetenv("XDG_CACHE_HOME");
    // The store goes under a temporary cache home; the guard restores the variable however the
    // test ends.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", oldHome); });
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile f(work.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write("a.xml", "<r><v>forge one</v></r>");
    write("b.xml", "<r><v>nothing</v></r>");
    write("bad.xml", "<r><v>forge</r>");
    const QString store = cacheHome.path() + QStringLiteral("/quorna/files.store");
    const QStringList files{QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("bad.xml")};
    const Outcome plain =
        runSearch(QStringList{QStringLiteral("-e"), QStringLiteral("forge")} + files, work.path());
    // bad.xml fails, so every run here ends with status 2.
    QCOMPARE(plain.code, 2);
    // Without --cache nothing is made, not even the folder.
    QVERIFY(!QFile::exists(store));
    QVERIFY(!QFile::exists(cacheHome.path() + QStringLiteral("/quorna")));
    // Three runs: the first writes the store and the next read and add to it, each with the plain
    // run's output.
    for (int run = 0; run < 3; ++run) {
        const Outcome cached = runSearch(
            QStringList{QStringLiteral("--cache"), QStringLiteral("-e"), QStringLiteral("forge")} + files,
            work.path());
        QCOMPARE(cached.out, plain.out);
        QCOMPARE(cached.err, plain.err);
        QCOMPARE(cached.code, plain.code);
        QVERIFY(QFile::exists(store));
        // Only the owner's read and write bits may be set.
        QCOMPARE(QFile::permissions(store) &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFileDevice::Permissions());
    }
    // A damaged store: one line, and the same rows.
    QFile damaged(store);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // Seven bytes at offset 20 damage the store.
    damaged.seek(20);
    damaged.write("garbage");
    damaged.close();
    const Outcome afterDamage = runSearch(
        QStringList{QStringLiteral("--cache"), QStringLiteral("-e"), QStringLiteral("forge")} + files,
        work.path());
    QCOMPARE(afterDamage.out, plain.out);
    QCOMPARE(afterDamage.code, plain.code);
    // The damage is told once, and the rows and status stay.
    QCOMPARE(afterDamage.err.count("cache store"), 1);
    // --cache-mb 0: no cache, the store untouched.
    const QDateTime before = QFileInfo(store).lastModified();
    const Outcome off = runSearch(QStringList{QStringLiteral("--cache-mb"), QStringLiteral("0"),
                                              QStringLiteral("-e"), QStringLiteral("forge")} +
                                      files,
                                  work.path());
    QCOMPARE(off.out, plain.out);
    QCOMPARE(QFileInfo(store).lastModified(), before);
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
