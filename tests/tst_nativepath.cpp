// SPDX-License-Identifier: GPL-3.0-or-later
// File names that are not UTF-8: kept as their bytes from the disk to every
// file operation and every export, shown with U+FFFD.

#include "app/Form1.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileAdding.h"
#include "filelist/gui/FileListView.h"
#include "platform/FileSystem.h"
#include "platform/gui/CaptionProgressBar.h"
#include "platform/gui/SystemClipboard.h"
#include "platform/NativePath.h"
#include "results/ClipboardText.h"
#include "results/gui/ResultsCommands.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/gui/SearchRun.h"
#include "search/ListFile.h"
#include "support/FormFixture.h"
#include "support/ResultsTextOf.h"
#include "support/TempTree.h"
#include "support/XlsxReader.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The text a name's bytes are carried in, spelled out byte by byte for names
// whose bytes from 0x80 up are none of them UTF-8: each such byte b is U+DC00 + b.
QString carried(const QByteArray& bytes) {
    // Works only for names whose bytes from 0x80 up are each a lone byte that begins no UTF-8
    // sequence; for example "caf\xe9" becomes 'c','a','f',U+DCE9. A valid multi-byte sequence
    // would be split into separate surrogates here.
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b < 0x80 ? QChar(b) : QChar(char16_t(0xDC00 | b)));
    }
    return out;
}

// The same name as a lossy decoder shows it: U+FFFD for each such byte.
QString shown(const QByteArray& bytes) {
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b < 0x80 ? QChar(b) : QChar::ReplacementCharacter);
    }
    return out;
}

QString under(const TempTree& t, const QByteArray& relative) {
    // The root is joined as text, and only the relative part is spelled through carried(). The
    // result is what the application's own scans and lists should hold for that file.
    return t.root() + QLatin1Char('/') + carried(relative);
}

// code stays -1 when the working folder can't be entered, the spawn fails, waitpid fails or the
// child doesn't exit normally. A test comparing code to 0 or 2 therefore fails in those cases.
struct Run {
    QByteArray out;
    QByteArray err;
    int code = -1;
};

// Runs quorna-search with exactly these argument bytes (QProcess would re-encode them).
Run runSearch(const QList<QByteArray>& args, const QString& workingDir) {
    // The binary's folder comes from QUORNA_BIN_DIR. An unset variable yields "/quorna-search",
    // and the spawn then fails with code -1.
    const QByteArray program = QFile::encodeName(qEnvironmentVariable("QUORNA_BIN_DIR") + "/quorna-search");
    const QByteArray outFile = QFile::encodeName(workingDir + "/.stdout");
    const QByteArray errFile = QFile::encodeName(workingDir + "/.stderr");
    // posix_spawn takes non-const char pointers. program and the caller's args outlive the call,
    // so these pointers stay valid until the spawn returns.
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files in the working folder, opened with truncation so
    // that every run starts empty. They are read back only after the child has exited.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The spawn has no working-folder argument, so this process changes its own current folder for
    // the child to inherit. It changes it back right after the spawn, whether or not the spawn
    // succeeded.
    const QByteArray cwd = QDir::currentPath().toLocal8Bit();
    Run run;
    if (!QDir::setCurrent(workingDir))
        return run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    QDir::setCurrent(QString::fromLocal8Bit(cwd));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Short-circuit order matters: waitpid is called only when the spawn succeeded, and the exit
    // code is read only after a normal exit.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return run;
    run.code = WEXITSTATUS(status);
    QFile out(QString::fromLocal8Bit(outFile)), err(QString::fromLocal8Bit(errFile));
    if (out.open(QIODevice::ReadOnly))
        run.out = out.readAll();
    if (err.open(QIODevice::ReadOnly))
        run.err = err.readAll();
    return run;
}

// A tree with names that are not UTF-8 at every level, beside ordinary ones.
void makeTree(TempTree& t) {
    // Each file's "hello N" number matches its position in kTreeFiles.
    // commandLineFindsAndPrintsBytes builds its expected output by counting along that list.
    t.rawFile("caf\xe9.xml", "<r><t>hello 1</t></r>");
    t.rawFile("ok.xml", "<r><t>hello 2</t></r>");
    // The literal is split because a \x escape takes every following hex digit, and 'd' is one.
    // The same split appears wherever a raw byte is followed by a-f or a digit.
    t.rawFile("bad\xff"
              "dir/x\xe8.xml",
              "<r><t>hello 3</t></r>");
    t.rawFile("bad\xff"
              "dir/deeper\x80/y.xml",
              "<r><t>hello 4</t></r>");
}

// Listed in the order the tests expect a folder walk to return. folderScanFindsNames and
// commandLineFindsAndPrintsBytes compare against this order exactly.
const QList<QByteArray> kTreeFiles = {"caf\xe9.xml", "ok.xml",
                                      "bad\xff"
                                      "dir/x\xe8.xml",
                                      "bad\xff"
                                      "dir/deeper\x80/y.xml"};

} // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data fills the rows that
// its namesake fetches with QFETCH, running once per row.
class TestNativePath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void anyBytesRoundTrip();
    void fileUrlKeepsBytes();
    void uriList_data();
    void uriList();

    void folderScanFindsNames();
    void listFileByItsBytes();
    void recoverShownPath_data();
    void recoverShownPath();
    void commandLineFindsAndPrintsBytes();
    void exportsAndDisplay();
    void clipboardGetsBytes();
    void windowAddsSearchesAndOpens();
    void windowTextExportNamesTheFile();
    void dropOfUriList();
};

// carries is true exactly when the bytes are not valid UTF-8. display gives one U+FFFD per
// offending byte: "a\xe6\x97" shows two, not one for the cut sequence.
void TestNativePath::roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("carries");
    QTest::newRow("ascii") << QByteArray("plain.xml") << QStringLiteral("plain.xml") << false;
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe6\x97\xa5.xml")
                           << QStringLiteral("caf\u00e9 \u65e5.xml") << false;
    QTest::newRow("outside the BMP") << QByteArray("\xf0\x9f\x98\x80.xml") << QStringLiteral("\U0001F600.xml")
                                     << false;
    QTest::newRow("replacement character itself")
        << QByteArray("a\xef\xbf\xbd.xml") << QStringLiteral("a\uFFFD.xml") << false;
    // Split so that 'a' isn't read as part of the \xbf escape. The row requires a leading
    // byte-order mark to survive as U+FEFF, not be dropped.
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf"
                                                        "a.xml")
                                          << QStringLiteral("\uFEFFa.xml") << false;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9.xml") << QStringLiteral("caf\uFFFD.xml") << true;
    QTest::newRow("0xff") << QByteArray("bad\xff"
                                        "dir")
                          << QStringLiteral("bad\uFFFDdir") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << QStringLiteral("\uFFFD") << true;
    QTest::newRow("cut sequence") << QByteArray("a\xe6\x97") << QStringLiteral("a\uFFFD\uFFFD") << true;
    QTest::newRow("cut sequence, then ASCII")
        << QByteArray("\xe6\x97z") << QStringLiteral("\uFFFD\uFFFDz") << true;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD") << true;
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xb3\xa9") << QStringLiteral("\uFFFD\uFFFD\uFFFD") << true;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                    << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD") << true;
    // Valid and invalid parts mix in one name: é and the emoji decode normally, while the lone
    // \xe9 and \xff each show as U+FFFD.
    QTest::newRow("mixed") << QByteArray("\xc3\xa9\xe9\xf0\x9f\x98\x80\xff")
                           << QStringLiteral("\u00e9\uFFFD\U0001F600\uFFFD") << true;
}

void TestNativePath::roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, display);
    QFETCH(bool, carries);
    // The conversions must be exact inverses for every row. appendBytes must give the same bytes
    // after an existing prefix, and names that carry nothing must be plain decoded text.
    const QString text = NativePath::fromBytes(bytes);
    QCOMPARE(NativePath::toBytes(text), bytes);
    QByteArray appended("x");
    NativePath::appendBytes(appended, text);
    QCOMPARE(appended, "x" + bytes);
    QCOMPARE(NativePath::carriesBytes(text), carries);
    QCOMPARE(NativePath::displayText(text), display);
    if (!carries)
        QCOMPARE(text, display);
}

void TestNativePath::anyBytesRoundTrip() {
    // Short names drawn mostly from the bytes that make or break UTF-8 sequences.
    QRandomGenerator random(20261213);
    // Besides 'a' and '/', the alphabet holds bytes at the edges of the UTF-8 lead and
    // continuation ranges. Random short names from it hit cut, overlong and surrogate-encoding
    // sequences often.
    const QByteArray alphabet("a/\x80\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\xbb");
    // The fixed seed makes all 20000 names the same on every run, so a failure can be reproduced.
    // bounded(1, 9) gives lengths 1 to 8, since the upper bound is excluded.
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(1, 9);
        for (int i = 0; i < length; ++i)
            bytes.append(alphabet.at(random.bounded(static_cast<int>(alphabet.size()))));
        const QString text = NativePath::fromBytes(bytes);
        QCOMPARE(NativePath::toBytes(text), bytes);
        // Valid UTF-8 reads as UTF-8; anything else carries at least one byte.
        const bool valid = QUtf8StringView(bytes).isValidUtf8();
        QCOMPARE(NativePath::carriesBytes(text), !valid);
        // Names starting with the three byte-order-mark bytes skip the comparison with
        // QString::fromUtf8. The roundTrip rows already require fromBytes to keep U+FEFF.
        if (valid && !bytes.startsWith("\xef\xbb\xbf"))
            QCOMPARE(text, QString::fromUtf8(bytes));
    }
}

void TestNativePath::fileUrlKeepsBytes() {
    // A carried byte goes into the URL as itself (%E9), while a real é goes as its UTF-8 bytes
    // (%C3%A9). The space becomes %20 in both forms.
    QCOMPARE(NativePath::fileUrl(carried("/d/caf\xe9 x.xml")).toEncoded(),
             QByteArray("file:///d/caf%E9%20x.xml"));
    QCOMPARE(NativePath::fileUrl(QStringLiteral("/d/caf\u00e9.xml")).toEncoded(),
             QByteArray("file:///d/caf%C3%A9.xml"));
    // Read back from the URL, the path is the same.
    const QByteArray list = NativePath::fileUrl(carried("/d/bad\xff/%41.xml")).toEncoded();
    QCOMPARE(NativePath::pathsFromUriList(list), QStringList{carried("/d/bad\xff/%41.xml")});
}

void TestNativePath::uriList_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("bytes that are not UTF-8") << QByteArray("file:///d/caf%E9.xml\r\nfile:///d/bad%FFdir\r\n")
                                              << QStringList{carried("/d/caf\xe9.xml"), carried("/d/bad\xff"
                                                                                                "dir")};
    // Lines starting with '#' are skipped, and a last line without a line end is still read. The
    // percent-encoded UTF-8 decodes to ordinary text with spaces.
    QTest::newRow("UTF-8, blanks, comments, last line without end")
        << QByteArray("# from a file manager\r\nfile:///d/caf%C3%A9%20au%20lait.xml\r\nfile:///d/z.xml")
        << QStringList{QStringLiteral("/d/caf\u00e9 au lait.xml"), QStringLiteral("/d/z.xml")};
    // Lines may end in LF alone, and a "localhost" host counts as local. The http line yields no
    // path at all.
    QTest::newRow("localhost and other schemes")
        << QByteArray("file://localhost/d/a%E9.xml\nhttp://example.org/a.xml\n")
        << QStringList{carried("/d/a\xe9.xml")};
}

void TestNativePath::uriList() {
    QFETCH(QByteArray, list);
    QFETCH(QStringList, paths);
    QCOMPARE(NativePath::pathsFromUriList(list), paths);
}

void TestNativePath::folderScanFindsNames() {
    TempTree t;
    makeTree(t);
    QStringList expected;
    for (const QByteArray& f : kTreeFiles)
        expected.append(under(t, f));
    // Needs the walk to return the files in exactly kTreeFiles order. Every path holds carried
    // bytes, which the existence checks below must accept.
    QCOMPARE(AddFolderTree(t.root(), QStringLiteral("*.xml"), FileSystem::real()), expected);
    for (const QString& path : expected)
        QVERIFY(IsExistingFile(path, FileSystem::real()));
    QVERIFY(IsFolder(under(t, "bad\xff"
                              "dir"),
                     FileSystem::real()));
    // A name's length is counted in its own bytes.
    QCOMPARE(FileSystem::encodedLength(carried("caf\xe9")), 4);
}

void TestNativePath::listFileByItsBytes() {
    TempTree t;
    t.rawFile("list\xe9.txt", "one\r\ntwo\r\n");
    QStringList entries;
    // Opening the list file takes its carried name. The CRLF line ends are stripped, and no empty
    // entry follows the last line.
    QCOMPARE(LoadListFile(under(t, "list\xe9.txt"), entries, FileSystem::real()), ListFileOutcome::Loaded);
    QCOMPARE(entries, QStringList({"one", "two"}));
}

void TestNativePath::recoverShownPath_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    // Relative to the tree's root; "@" stands for the root.
    QTest::newRow("file") << shown("@/caf\xe9.xml") << carried("@/caf\xe9.xml");
    QTest::newRow("folder and file") << shown("@/bad\xff"
                                              "dir/x\xe8.xml")
                                     << carried("@/bad\xff"
                                                "dir/x\xe8.xml");
    // A path to a folder keeps its trailing separator after recovery. Both levels here need
    // recovering.
    QTest::newRow("folder only, trailing separator") << shown("@/bad\xff"
                                                              "dir/deeper\x80/")
                                                     << carried("@/bad\xff"
                                                                "dir/deeper\x80/");
    // A name whose real bytes encode U+FFFD exists on disk (added in recoverShownPath), so it
    // stays as it is.
    QTest::newRow("existing name with a real U+FFFD")
        << QStringLiteral("@/lit\uFFFD.xml") << QStringLiteral("@/lit\uFFFD.xml");
    QTest::newRow("two names that show alike: kept as shown")
        << shown("@/amb\xe1.xml") << shown("@/amb\xe1.xml");
    QTest::newRow("no such name: kept as shown") << shown("@/none\xe1.xml") << shown("@/none\xe1.xml");
    QTest::newRow("ordinary path") << QStringLiteral("@/ok.xml") << QStringLiteral("@/ok.xml");
}

void TestNativePath::recoverShownPath() {
    QFETCH(QString, given);
    QFETCH(QString, expected);
    TempTree t;
    makeTree(t);
    // These three files exist only for the U+FFFD and ambiguity rows. The root is known only after
    // the tree is made, so '@' is swapped in here.
    t.rawFile("lit\xef\xbf\xbd.xml");
    t.rawFile("amb\xe1.xml");
    t.rawFile("amb\xe2.xml");
    given.replace(QLatin1Char('@'), t.root());
    expected.replace(QLatin1Char('@'), t.root());
    QCOMPARE(FileSystem::real().recoverPath(given), expected);
}

void TestNativePath::commandLineFindsAndPrintsBytes() {
    TempTree t;
    makeTree(t);

    // A file named on the command line and a folder: every name found, printed as its bytes.
    Run run = runSearch({"-e", "hello", "caf\xe9.xml", "."}, t.root());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.code, 0);
    QByteArray expected = "caf\xe9.xml\tt\thello 1\n";
    int n = 1;
    for (const QByteArray& f : kTreeFiles)
        expected += "./" + f + "\tt\thello " + QByteArray::number(n++) + "\n";
    QCOMPARE(run.out, expected);

    // A failed file is named by its bytes too.
    t.rawFile("broken\xe9.xml", "<r>");
    run = runSearch({"-e", "hello", "broken\xe9.xml"}, t.root());
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.startsWith("broken\xe9.xml:"), run.err.constData());

    // A folder given by a name that is not UTF-8.
    run = runSearch({"-e", "hello",
                     "bad\xff"
                     "dir"},
                    t.root());
    // The folder given as raw bytes prefixes each found name with those same bytes.
    QCOMPARE(run.out, QByteArray("bad\xff"
                                 "dir/x\xe8.xml\tt\thello 3\n"
                                 "bad\xff"
                                 "dir/deeper\x80/y.xml\tt\thello 4\n"));
}

void TestNativePath::exportsAndDisplay() {
    // The tree only gives the workbook a folder to be written in. The results use a made-up path
    // that doesn't exist.
    TempTree t;
    const QString file = carried("/d/caf\xe9.xml");
    ResultsModel results;
    results.appendRow(file, QStringLiteral("t"), QStringLiteral("v\u00e9"));

    // The text export writes the name's bytes, the rest as UTF-8.
    QCOMPARE(resultsTextOf(results), QByteArray("File\tTag\tValue\t\r\n/d/caf\xe9.xml\tt\tv\xc3\xa9\t\r\n"));

    // On screen: U+FFFD.
    const QString display = QStringLiteral("/d/caf\uFFFD.xml");
    QCOMPARE(results.data(results.index(0, ResultsModel::FileColumn)).toString(), display);
    FileListModel list;
    list.addRow(file);
    QCOMPARE(list.data(list.index(0)).toString(), display);
    // With one row added, rowText(1) returns it. The stored row still holds the carried name, even
    // though data() shows U+FFFD.
    QCOMPARE(list.rowText(1), file); // the row itself keeps the bytes
    CaptionProgressBar bar;
    bar.setCaption(QStringLiteral("Processing: ") + carried("caf\xe9.xml"));
    QCOMPARE(bar.text(), QStringLiteral("Processing: caf\uFFFD.xml"));

    // The workbook holds valid text: U+FFFD.
    const QString workbook = t.path(QStringLiteral("r.xlsx"));
    WriteResultsWorkbook(results, workbook);
    const XlsxContent content = readXlsx(workbook);
    QVERIFY2(content.ok, qPrintable(content.error));
    // Cell A2 is the first data row's file column. It holds the display form, not the raw bytes.
    QCOMPARE(content.cells.value(QStringLiteral("A2")), display);
}

void TestNativePath::clipboardGetsBytes() {
    ResultsModel results;
    results.appendRow(carried("/d/caf\xe9.xml"), QStringLiteral("t"), QStringLiteral("v"));
    results.appendRow(QStringLiteral("/d/longer name.xml"), QStringLiteral("t"), QStringLiteral("w"));
    // Both rows are ticked and both appear in the clipboard text.
    results.setTicked(0, true);
    results.setTicked(1, true);
    const QString text = BuildClipboardText(results);
    SystemClipboard clipboard;
    clipboard.setText(text);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    // The file column is padded with spaces to the longer name's width. "/d/caf\xe9.xml" is 11
    // bytes and "/d/longer name.xml" is 18, so 7 spaces follow the first. text/plain carries the
    // raw \xe9 byte.
    QCOMPARE(data->data(QStringLiteral("text/plain")),
             QByteArray("/d/caf\xe9.xml       \tt\tv\r\n/d/longer name.xml\tt\tw\r\n"));
    // Ordinary text goes as before.
    clipboard.setText(QStringLiteral("caf\u00e9"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9"));
}

void TestNativePath::windowAddsSearchesAndOpens() {
    TempTree t;
    makeTree(t);
    FormFixture fx;
    Form1& w = fx.start();
    auto* adding = w.findChild<FileAdding*>();
    // The dialogs give what Qt's dialogs give: U+FFFD for each byte that is not UTF-8.
    fx.dialogs.folderAnswers.enqueue(t.root() + shown("/bad\xff"
                                                      "dir"));
    w.PushButton6->click();
    // Adding a folder runs in the background, and the file dialog is answered only after the walk
    // ends. The walked files therefore come before caf\xe9.xml in the rows.
    QVERIFY(QTest::qWaitFor([&] { return !adding->isWorking(); }, 15000));
    fx.dialogs.openAnswers.enqueue({t.root() + shown("/caf\xe9.xml")});
    w.PushButton1->click();
    const QStringList rows{under(t, "bad\xff"
                                    "dir/x\xe8.xml"),
                           under(t, "bad\xff"
                                    "dir/deeper\x80/y.xml"),
                           under(t, "caf\xe9.xml")};
    QCOMPARE(w.fileList()->rows(), rows);

    w.Text1->setText(QStringLiteral("hello"));
    w.selectOption(w.Option3);
    QSignalSpy done(w.findChild<SearchRun*>(), &SearchRun::finished);
    w.PushButton7->click();
    QVERIFY(done.wait(20000));
    // A run that found matches shows a single "Done." message and no error. There are 3 results,
    // in the same order as the file rows.
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(w.results()->count(), 3);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(w.results()->file(r), rows.at(r));

    // Row 2 is caf\xe9.xml. PushButton3 must hand the shell its carried path, not the display
    // text.
    w.ListView2->setCurrentIndex(w.results()->index(2, 0));
    w.PushButton3->click();
    QCOMPARE(fx.shell.openedPaths, QStringList{rows.at(2)});
}

// Rows found by a search in the window and saved with "Save Results As Text
// File": each line names the file by its own bytes, so the name is one that
// exists.
void TestNativePath::windowTextExportNamesTheFile() {
    TempTree t;
    makeTree(t);
    FormFixture fx;
    Form1& w = fx.start();
    const QStringList rows{under(t, "caf\xe9.xml"), under(t, "bad\xff"
                                                             "dir/x\xe8.xml")};
    // The rows are added directly as carried paths, so no dialog or recovery is involved.
    w.fileList()->addRows(rows);
    w.Text1->setText(QStringLiteral("hello"));
    w.selectOption(w.Option3);
    QSignalSpy done(w.findChild<SearchRun*>(), &SearchRun::finished);
    w.PushButton7->click();
    QVERIFY(done.wait(20000));
    QCOMPARE(w.results()->count(), 2);
    const QString saved = t.path(QStringLiteral("saved.txt"));
    fx.dialogs.saveAnswers.enqueue(saved);
    w.PushButton4->click();
    QTRY_VERIFY(!w.findChild<ResultsCommands*>()->isWorking());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Split on '\n', the file gives a heading, two rows and one empty piece after the final line
    // end, which makes 4.
    QCOMPARE(lines.size(), 4); // heading, two rows, nothing after the last line end
    for (int i = 0; i < 2; ++i) {
        // The name is everything before the first tab. It must be the row's exact bytes and name a
        // file that exists on disk.
        const QByteArray name = lines.at(i + 1).left(lines.at(i + 1).indexOf('\t'));
        QCOMPARE(name, NativePath::toBytes(rows.at(i)));
        QVERIFY2(::access(name.constData(), F_OK) == 0, name.constData());
        QVERIFY(!name.contains("\xef\xbf\xbd"));
    }
}

void TestNativePath::dropOfUriList() {
    TempTree t;
    makeTree(t);
    QByteArray list;
    for (const QByteArray& relative : {QByteArray("caf\xe9.xml"), QByteArray("bad\xff"
                                                                             "dir")})
        list += "file://" + (QFile::encodeName(t.root()) + '/' + relative).toPercentEncoding("/") + "\r\n";
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), list);
    QCOMPARE(FileListView::droppedLocalFiles(&data), QStringList({under(t, "caf\xe9.xml"), under(t, "bad\xff"
                                                                                                    "dir")}));

    // Dropped onto the list: the file is added, the folder walked.
    FormFixture fx;
    Form1& w = fx.start();
    QWidget* viewport = w.ListView1->viewport();
    // The drag-enter event must be accepted first, or the view wouldn't accept the drop that
    // follows.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // The dropped folder is walked in the background. Its files follow the dropped file in the
    // order they appear in kTreeFiles.
    QVERIFY(QTest::qWaitFor([&] { return !w.findChild<FileAdding*>()->isWorking(); }, 15000));
    QCOMPARE(w.fileList()->rows(), QStringList({under(t, "caf\xe9.xml"),
                                                under(t, "bad\xff"
                                                         "dir/x\xe8.xml"),
                                                under(t, "bad\xff"
                                                         "dir/deeper\x80/y.xml")}));
}

// QTEST_MAIN builds the application object before running the slots. The widget tests and the
// clipboard test need it.
QTEST_MAIN(TestNativePath)
#include "tst_nativepath.moc"
