// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/AddFolder.h"
#include "support/FakeFileSystem.h"
#include "support/TempTree.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks the tree from its root with the given pattern and returns the found paths relative to the
// root. The real disk is used unless the test passes a file system of its own.
QStringList scan(const TempTree& tree, const QString& pattern, FileSystem& fs = FileSystem::real()) {
    return tree.relative(AddFolderTree(tree.root(), pattern, fs));
}

} // namespace

class TestAddFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wildcard_data();
    void wildcard();
    void unsafeNames_data();
    void unsafeNames();
    void listFolderFiles();
    void pathTests();
    void patternAndTilde_data();
    void patternAndTilde();
    void hiddenFileRule();
    void linksAndSpecialFiles();
    void skippedToldOnlyWhenAsked();
    void levelOrder();
    void unlistableFolderDropped_data();
    void unlistableFolderDropped();
    void unreadableFolderOnDisk();
    void hiddenSystemFolders();
    void linkCycleEnds();
    void folderNames();
    void deepPathsBeyondOldLimit();
    void pathLimit();
    void cancelStopsScan();
    void cancelInsideAFolder();
    void failuresReportedAndScanGoesOn();
    void trailingSeparatorOnChosenFolder();
};

// Matching ignores case, Cyrillic included. "*.xml" needs the name to end in ".xml" exactly, and a
// bare ".xml" matches with an empty star. "*.*" also matches names with no dot at all. "?" takes
// exactly one character.
void TestAddFolder::wildcard_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("xml") << "a.xml"
                         << "*.xml" << true;
    QTest::newRow("upper case") << "b.XML"
                                << "*.xml" << true;
    QTest::newRow("mixed case") << "c.XmL"
                                << "*.xml" << true;
    QTest::newRow("other extension") << "c.txt"
                                     << "*.xml" << false;
    QTest::newRow("longer extension") << "d.xmlx"
                                      << "*.xml" << false;
    QTest::newRow("extension only") << ".xml"
                                    << "*.xml" << true;
    QTest::newRow("two dots") << "a.b.xml"
                              << "*.xml" << true;
    QTest::newRow("no dot, all files") << "README"
                                       << "*.*" << true;
    QTest::newRow("dot file, all files") << ".hidden"
                                         << "*.*" << true;
    QTest::newRow("any, all files") << "x.tar.gz"
                                    << "*.*" << true;
    QTest::newRow("question mark") << "a1.xml"
                                   << "a?.xml" << true;
    QTest::newRow("question mark needs one") << "a.xml"
                                             << "a?.xml" << false;
    QTest::newRow("non-Latin case") << QStringLiteral("ДАННЫЕ.XML") << QStringLiteral("данные.xml") << true;
    QTest::newRow("CJK") << QStringLiteral("資料.xml") << "*.xml" << true;
}

void TestAddFolder::wildcard() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(MatchesFileNamePattern(name, pattern), matches);
}

// The rows probe the edges of the rule: 31, 127 and 159 are unsafe, while 32 and 160 are not. "?"
// is unsafe, the empty name is not, and letters outside ASCII are not, including a character
// outside the BMP that takes a surrogate pair.
void TestAddFolder::unsafeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("plain") << "Reports 2021" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("tab") << "a\tb" << true;
    QTest::newRow("unit separator 31") << QString(QChar(31)) << true;
    QTest::newRow("blank 32") << " " << false;
    QTest::newRow("delete 127") << QString(QChar(127)) << true;
    QTest::newRow("159") << QString(QChar(159)) << true;
    QTest::newRow("160") << QString(QChar(160)) << false;
    QTest::newRow("question mark") << "why?" << true;
    QTest::newRow("accented") << QStringLiteral("Café") << false;
    QTest::newRow("CJK") << QStringLiteral("報告書") << false;
    QTest::newRow("Cyrillic") << QStringLiteral("Отчёты") << false;
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << false;
}

void TestAddFolder::unsafeNames() {
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    QCOMPARE(HasUnsafeChars(name), unsafe);
}

// Only names are returned, in the order shown, which puts the "~" name last. ListFolderFiles
// itself keeps "~" names. A trailing separator on the folder is accepted, and a missing path or a
// path to a file gives an empty list rather than an error.
void TestAddFolder::listFolderFiles() {
    TempTree t;
    t.file("b.XML");
    t.file("a.xml");
    t.file("c.txt");
    t.file("~a.xml");
    t.folder("d.xml"); // a folder is never a file, whatever its name
    t.file("d.xml/e.xml");
    QCOMPARE(ListFolderFiles(t.root(), "*.xml", FileSystem::real()),
             QStringList({"a.xml", "b.XML", "~a.xml"}));
    QCOMPARE(ListFolderFiles(t.root() + "/", "*.*", FileSystem::real()),
             QStringList({"a.xml", "b.XML", "c.txt", "~a.xml"}));
    QCOMPARE(ListFolderFiles(t.root(), "*.csv", FileSystem::real()), QStringList());
    QCOMPARE(ListFolderFiles(t.path("missing"), "*.*", FileSystem::real()), QStringList());
    QCOMPARE(ListFolderFiles(t.path("a.xml"), "*.*", FileSystem::real()), QStringList());
}

// IsExistingFile is true only for a file. IsFolder accepts a trailing separator and "/". Both give
// false for an empty path.
void TestAddFolder::pathTests() {
    TempTree t;
    t.file("f.xml");
    t.folder("sub");
    QVERIFY(IsExistingFile(t.path("f.xml"), FileSystem::real()));
    QVERIFY(!IsExistingFile(t.path("sub"), FileSystem::real()));
    QVERIFY(!IsExistingFile(t.path("missing.xml"), FileSystem::real()));
    QVERIFY(!IsExistingFile(QString(), FileSystem::real()));
    QVERIFY(IsFolder(t.path("sub"), FileSystem::real()));
    QVERIFY(IsFolder(t.path("sub/"), FileSystem::real()));
    QVERIFY(IsFolder("/", FileSystem::real()));
    QVERIFY(!IsFolder(t.path("f.xml"), FileSystem::real()));
    QVERIFY(!IsFolder(t.path("missing"), FileSystem::real()));
    QVERIFY(!IsFolder(QString(), FileSystem::real()));
}

void TestAddFolder::patternAndTilde_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("button") << "*.xml" << QStringList({"a.xml", "b.XML"});
    QTest::newRow("drop") << "*.*" << QStringList({"a.xml", "b.XML", "c.txt"});
}

// ~a.xml is listed by ListFolderFiles but dropped by the walk, whichever pattern is used.
void TestAddFolder::patternAndTilde() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    TempTree t;
    t.file("a.xml");
    t.file("b.XML");
    t.file("c.txt");
    t.file("~a.xml");
    QCOMPARE(scan(t, pattern), expected);
}

void TestAddFolder::hiddenFileRule() {
    TempTree t;
    t.file(".hidden.xml");   // hidden + archive: left out
    t.file(".readonly.xml"); // hidden + read-only + archive: added
    t.file("readonly.xml");  // read-only + archive: added
    t.file("plain.xml");
    t.folder(".config"); // a hidden folder is still walked
    t.file(".config/inner.xml");
    QVERIFY(QFile::setPermissions(t.path(".readonly.xml"), QFile::ReadOwner | QFile::ReadGroup));
    QVERIFY(QFile::setPermissions(t.path("readonly.xml"), QFile::ReadOwner));
    // These pin the attribute values the real file system reports for these entries, which are the
    // values the walk's rule is checked against below.
    QCOMPARE(FileSystem::real().attributes(t.path(".hidden.xml")), std::optional<int>(34));
    QCOMPARE(FileSystem::real().attributes(t.path(".readonly.xml")), std::optional<int>(35));
    QCOMPARE(FileSystem::real().attributes(t.path(".config")), std::optional<int>(18));
    // The root's files come first, then the file inside the hidden folder.
    QCOMPARE(scan(t, "*.xml"),
             QStringList({".readonly.xml", "plain.xml", "readonly.xml", ".config/inner.xml"}));
}

// A link to a regular file is kept and reported under the link's own path, not its target's.
void TestAddFolder::linksAndSpecialFiles() {
    TempTree t;
    t.file("real.xml");
    t.link("link.xml", t.path("real.xml"));
    t.link("dangling.xml", t.path("nowhere.xml"));
    QVERIFY(::mkfifo(QFile::encodeName(t.path("pipe.xml")).constData(), 0644) == 0);
    QCOMPARE(FileSystem::real().attributes(t.path("link.xml")), std::optional<int>(32 + 1024));
    // A pipe would block the reader for ever; a dangling link leads nowhere.
    QCOMPARE(scan(t, "*.xml"), QStringList({"link.xml", "real.xml"}));
}

// The command line asks to be told what the scan leaves out; the window does not, and finds the same files.
void TestAddFolder::skippedToldOnlyWhenAsked() {
    // Every left-out entry reaches skipped with a folder flag, its path and a reason, except "~"
    // names and names the pattern does not take. Listing B is made to fail, so B appears among
    // them too.
    TempTree t;
    t.file("real.xml");
    t.file("B/b.xml");
    t.file("C/c.xml");
    t.file("~tilde.txt");
    t.link("dangling.xml", t.path("nowhere.xml"));
    t.link("loop.xml", t.path("loop.xml"));
    t.link("device.XML", QStringLiteral("/dev/null"));
    t.link("~dangling.xml", t.path("nowhere.xml")); // "~" names stay out without a word
    t.link("other.txt", t.path("nowhere.txt"));     // not a name the pattern takes
    QVERIFY(::mkfifo(QFile::encodeName(t.path("pipe.xml")).constData(), 0644) == 0);
    QVERIFY(QDir(t.root()).mkdir(QStringLiteral("bad\x01name")));
    OverridingFileSystem fs;
    fs.failingFolders.insert(t.path("B"), FileSystem::ListError::PermissionDenied);

    QStringList told;
    QStringList found;
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&](const QString&, const QStringList& paths) { found.append(paths); };
    callbacks.skipped = [&](const FolderScanSkip& skip) {
        told.append(QStringLiteral("%1 %2: %3")
                        .arg(skip.folder ? QStringLiteral("folder") : QStringLiteral("file"),
                             t.relative({skip.path}).value(0), skip.reason));
    };
    // With callbacks and no cancel flag, the walk returns true once it has finished.
    QVERIFY(AddFolderTree(t.root(), QStringLiteral("*.xml"), callbacks, nullptr, fs));
    QCOMPARE(t.relative(found), QStringList({"real.xml", "C/c.xml"}));
    // In walk order: a folder's sub-folders are looked at before its files are taken.
    QCOMPARE(
        told,
        QStringList({"folder bad\x01name: a name with a control character or \"?\"",
                     "file dangling.xml: a dangling link", "file device.XML: a device, not a regular file",
                     "file loop.xml: " + QString::fromLocal8Bit(std::strerror(ELOOP)),
                     "file pipe.xml: a FIFO, not a regular file", "folder B: the folder cannot be listed"}));
    // The overload without callbacks finds the same files, so asking to be told changes nothing in
    // what is found.
    QCOMPARE(scan(t, "*.xml", fs), QStringList({"real.xml", "C/c.xml"}));
}

// The walk is level by level: every file of one level comes before any file of the next, and
// folders within a level go in name order. The empty folder C adds nothing.
void TestAddFolder::levelOrder() {
    TempTree t;
    t.file("top.xml");
    t.file("B/b.xml");
    t.file("B/B1/b1.xml");
    t.file("A/a.xml");
    t.file("A/A1/A2/a2.xml");
    t.file("A/A1/a1.xml");
    t.file("A/A1/z.xml");
    t.folder("C");
    QCOMPARE(scan(t, "*.xml"), QStringList({"top.xml", "A/a.xml", "B/b.xml", "A/A1/a1.xml", "A/A1/z.xml",
                                            "B/B1/b1.xml", "A/A1/A2/a2.xml"}));

    QStringList folders{t.root() + "/"};
    // With true, AddSubFolders appends every level in the same breadth-first order, each path
    // ending in a separator. With false it appends only the direct children.
    AddSubFolders(folders, true, FileSystem::real());
    QCOMPARE(t.relative(folders), QStringList({"", "A/", "B/", "C/", "A/A1/", "B/B1/", "A/A1/A2/"}));

    QStringList oneLevel{t.root() + "/"};
    AddSubFolders(oneLevel, false, FileSystem::real());
    QCOMPARE(t.relative(oneLevel), QStringList({"", "A/", "B/", "C/"}));
}

void TestAddFolder::unlistableFolderDropped_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("expected");
    // A denied or vanished folder loses its own files and everything below it.
    const QStringList dropped{"top.xml", "A/a.xml", "C/c.xml", "A/A1/a1.xml", "C/C1/c1.xml"};
    // The failure travels as an int and is cast back, so the data table needs no metatype for the
    // enum.
    QTest::newRow("permission denied") << int(FileSystem::ListError::PermissionDenied) << dropped;
    QTest::newRow("vanished") << int(FileSystem::ListError::NotFound) << dropped;
    // Any other failure ends that folder's walk but keeps its own files.
    QTest::newRow("other failure") << int(FileSystem::ListError::Other)
                                   << QStringList({"top.xml", "A/a.xml", "B/b.xml", "C/c.xml", "A/A1/a1.xml",
                                                   "C/C1/c1.xml"});
}

void TestAddFolder::unlistableFolderDropped() {
    QFETCH(int, failure);
    QFETCH(QStringList, expected);
    TempTree t;
    t.file("top.xml");
    t.file("A/a.xml");
    t.file("A/A1/a1.xml");
    t.file("B/b.xml");
    t.file("B/B1/b1.xml");
    t.file("C/c.xml");
    t.file("C/C1/c1.xml");
    OverridingFileSystem fs;
    fs.failingFolders.insert(t.path("B"), FileSystem::ListError(failure));
    QCOMPARE(scan(t, "*.xml", fs), expected);
}

// Read permission is taken from B while write and execute stay, which makes B unlistable. It is
// given back before the comparison, so that TempTree can still remove B's contents even when the
// check fails.
void TestAddFolder::unreadableFolderOnDisk() {
    if (::geteuid() == 0)
        QSKIP("permissions do not deny anything to root; the seam test covers the rule");
    TempTree t;
    t.file("A/a.xml");
    t.file("B/b.xml");
    t.file("B/B1/b1.xml");
    t.file("C/c.xml");
    QVERIFY(QFile::setPermissions(t.path("B"), QFile::WriteOwner | QFile::ExeOwner));
    const QStringList found = scan(t, "*.xml");
    QVERIFY(QFile::setPermissions(t.path("B"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(found, QStringList({"A/a.xml", "C/c.xml"}));
}

// Sys and Junction are given attributes that keep them, and everything below them, out of the
// walk. Plain is still walked.
void TestAddFolder::hiddenSystemFolders() {
    TempTree t;
    t.file("top.xml");
    t.file("Sys/s.xml");
    t.file("Sys/Below/below.xml");
    t.file("Junction/j.xml");
    t.file("Plain/p.xml");
    OverridingFileSystem fs;
    fs.attributeOverrides.insert(t.path("Sys"), 22);
    fs.attributeOverrides.insert(t.path("Junction"), 1046);
    fs.attributeOverrides.insert(t.path("Plain"), 16 + 4); // system alone does not count
    QCOMPARE(scan(t, "*.xml", fs), QStringList({"top.xml", "Plain/p.xml"}));

    // The same attributes on the chosen folder: its files are still listed, nothing below it is walked...
    OverridingFileSystem chosen;
    chosen.attributeOverrides.insert(t.root(), 22);
    // The chosen folder is not among fs.roots here, so only its own files are listed.
    QCOMPARE(scan(t, "*.xml", chosen), QStringList({"top.xml"}));
    // ...unless it is the root, which is always walked.
    chosen.roots.insert(t.root());
    QCOMPARE(scan(t, "*.xml", chosen),
             QStringList({"top.xml", "Junction/j.xml", "Plain/p.xml", "Sys/s.xml", "Sys/Below/below.xml"}));
}

// Each real folder is walked once, however many links lead back to it. The link to a missing
// target adds nothing.
void TestAddFolder::linkCycleEnds() {
    TempTree t;
    t.file("top.xml");
    t.file("A/a.xml");
    t.file("B/b.xml");
    t.link("A/up", t.root());      // back to the top: a cycle
    t.link("A/self", t.path("A")); // a folder that leads to itself
    t.link("B/toA", t.path("A"));  // a second way to A, seen later
    t.link("C", t.path("B"));      // a second way to B, on the same level
    t.link("D", t.path("nowhere"));
    QCOMPARE(scan(t, "*.xml"), QStringList({"top.xml", "A/a.xml", "B/b.xml"}));
}

void TestAddFolder::folderNames() {
    TempTree t;
    t.file("top.xml");
    t.file(QStringLiteral("報告書/cjk.xml"));
    t.file(QStringLiteral("Отчёты/cyr.xml"));
    t.file(QStringLiteral("bad\x01name/control.xml"));
    t.file(QStringLiteral("why?/question.xml"));
    t.file(QStringLiteral("x\u0085y/c1.xml"));
    t.file(QStringLiteral("報告書/名前\x02/deeper.xml"));
    t.file(QStringLiteral("file?.xml")); // only folder names are checked
    QCOMPARE(scan(t, "*.xml"), QStringList({"file?.xml", "top.xml", QStringLiteral("Отчёты/cyr.xml"),
                                            QStringLiteral("報告書/cjk.xml")}));
}

// Twelve folders of 40 letters, each followed by a separator, make 492 characters of relative
// path. The root pushes the total past 500, and the walk still reaches the file.
void TestAddFolder::deepPathsBeyondOldLimit() {
    TempTree t;
    QString relative;
    for (int i = 0; i < 12; ++i)
        relative += QString(40, QChar(u'a' + i)) + QLatin1Char('/');
    t.file(relative + "deep.xml");
    QVERIFY(t.path(relative).size() > 500);
    QCOMPARE(scan(t, "*.xml"), QStringList({relative + "deep.xml"}));
}

void TestAddFolder::pathLimit() {
    TempTree t;
    t.file("A/a.xml");
    t.file("A/Deeper/d.xml");
    OverridingFileSystem fs;
    // An entry as long as the limit is not walked into; its own files are still listed.
    fs.maxPath = FileSystem::encodedLength(t.path("A/"));
    QCOMPARE(scan(t, "*.xml", fs), QStringList({"A/a.xml"}));
}

void TestAddFolder::cancelStopsScan() {
    TempTree t;
    t.file("top.xml");
    t.file("A/a.xml");
    t.file("B/b.xml");
    std::atomic_bool cancel = false;
    QStringList folders;
    FolderScanCallbacks callbacks;
    // folderDone runs once per folder, with the path without a trailing separator. Setting the
    // flag in the first call stops the walk before A, and the walk then returns false.
    callbacks.folderDone = [&](const QString& folder, const QStringList&) {
        folders.append(folder);
        cancel = true;
    };
    QVERIFY(!AddFolderTree(t.root(), "*.xml", callbacks, &cancel, FileSystem::real()));
    QCOMPARE(folders, QStringList({t.root()}));

    cancel = false;
    folders.clear();
    callbacks.folderDone = [&](const QString& folder, const QStringList&) { folders.append(folder); };
    QVERIFY(AddFolderTree(t.root(), "*.xml", callbacks, &cancel, FileSystem::real()));
    // Without a cancel, folderDone sees the root and then A and B in name order.
    QCOMPARE(folders, QStringList({t.root(), t.path("A"), t.path("B")}));
}

// A folder with many files is not finished once the scan is cancelled: closing
// the window must not wait for it.
void TestAddFolder::cancelInsideAFolder() {
    struct CancellingFileSystem : OverridingFileSystem {
        std::atomic_bool cancel = false;
        bool isExistingFile(const QString& path) override {
            cancel = true; // as if the window closed while the folder's files are looked at
            return OverridingFileSystem::isExistingFile(path);
        }
    } fs;
    TempTree t;
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        t.file(QLatin1String(name));
    bool folderHandedOn = false;
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&](const QString&, const QStringList&) { folderHandedOn = true; };
    // The flag is raised during the first file check, so the walk returns false and never hands on
    // that partly checked folder.
    QVERIFY(!AddFolderTree(t.root(), "*.xml", callbacks, &fs.cancel, fs));
    QVERIFY(!folderHandedOn);
}

void TestAddFolder::failuresReportedAndScanGoesOn() {
    TempTree t;
    t.file("A/a.xml");
    t.file("B/b.xml");
    t.file("B/B1/b1.xml");
    t.file("C/bad.xml");
    t.file("C/c.xml");
    t.file("C/C1/c1.xml");
    OverridingFileSystem fs;
    // Listing B throws, so B and B1 are lost and the error is marked as raised during the walk.
    // The failure on C/bad.xml is marked otherwise, and C's other file and C1 are still found.
    fs.throwingPaths.insert(t.path("B"), 0);
    fs.throwingPaths.insert(t.path("C/bad.xml"), 0);
    QList<FolderScanError> errors;
    QStringList paths;
    FolderScanCallbacks callbacks;
    callbacks.folderDone = [&](const QString&, const QStringList& found) { paths.append(found); };
    callbacks.error = [&](const FolderScanError& e) { errors.append(e); };
    QVERIFY(AddFolderTree(t.root(), "*.xml", callbacks, nullptr, fs));
    QCOMPARE(t.relative(paths), QStringList({"A/a.xml", "C/c.xml", "C/C1/c1.xml"}));
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors[0].duringWalk);
    QCOMPARE(errors[0].line, 130);
    QCOMPARE(errors[0].description, QStringLiteral("Device I/O error"));
    QVERIFY(!errors[1].duringWalk);

    // Without an error handler the caller gets the failure.
    OverridingFileSystem failing;
    failing.throwingPaths.insert(t.path("C/bad.xml"), 0);
    // With no error handler the failure leaves AddFolderTree as a std::runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, AddFolderTree(t.root(), "*.xml", failing));
}

void TestAddFolder::trailingSeparatorOnChosenFolder() {
    TempTree t;
    t.file("a.xml");
    t.file("S/s.xml");
    // The doubled separator of the folder list does not reach the file list.
    QCOMPARE(AddFolderTree(t.root() + "/", "*.xml", FileSystem::real()),
             QStringList({t.path("a.xml"), t.path("S/s.xml")}));
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, because these tests make no widgets.
QTEST_GUILESS_MAIN(TestAddFolder)
#include "tst_addfolder.moc"
