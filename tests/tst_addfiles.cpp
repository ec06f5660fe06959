// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "app/WindowCommandLine.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileAdding.h"
#include "filelist/gui/FileListView.h"
#include "platform/FileSystem.h"
#include "platform/gui/CaptionProgressBar.h"
#include "platform/NativePath.h"
#include "support/FakeFileSystem.h"
#include "support/FormFixture.h"
#include "support/TempTree.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The window's file-adding helper, looked up among its children. Callers dereference the result
// without checking it, so the window must own one.
FileAdding* adding(Form1& w) {
    return w.findChild<FileAdding*>();
}

// Polls for up to 15 seconds until the adding helper has no work left. It returns false on
// timeout, which each caller turns into a failed check.
bool waitIdle(Form1& w) {
    return QTest::qWaitFor([&] { return !adding(w)->isWorking(); }, 15000);
}

// Each path becomes a file URL, which is what a file manager offers in a drag. The returned object
// belongs to the caller, and dragAndDrop deletes it.
QMimeData* fileDrag(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

// The three events of a drag over the list and a drop on it; true when each was accepted.
struct DragResult {
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
};

// The events go to the viewport because a scroll area's viewport is what receives drag events.
// Each event is sent synchronously, so isAccepted reads back the handler's decision right away.
// The data is deleted at the end and must not be touched after the call.
DragResult dragAndDrop(Form1& w, QMimeData* data) {
    QWidget* viewport = w.ListView1->viewport();
    const QPoint at(10, 10);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DragResult result;
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    result.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    result.moveAccepted = move.isAccepted();
    QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    result.dropAccepted = drop.isAccepted();
    delete data;
    return result;
}

// Under folder this makes two XML files that differ in extension case, a text file, a "~" file and
// a subfolder with one XML and one text file. That lets each test see which entries its pattern
// and the "~" rule keep.
void makeMixedFolder(TempTree& t, const QString& folder) {
    for (const char* name : {"a.xml", "b.XML", "c.txt", "~a.xml", "sub/d.xml", "sub/e.txt"})
        t.file(folder + QLatin1String(name));
}

} // namespace

class TestAddFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folderButtonAddsXmlFiles();
    void folderButtonCancelKeepsLastFolder();
    void chooserOpensOnLastFolderAfterRestart();
    void folderButtonQueuesBehindRunningWalk();
    void walkFailureReported();
    void closingDuringWalk();
    void fileDialog_data();
    void fileDialog();
    void fileDialogCancel();
    void dropFilesAndFolder();
    void dropTwoFoldersInOrder();
    void dropWhileBusy();
    void dragWithoutLocalFilesRefused_data();
    void dragWithoutLocalFilesRefused();
    void commandLinePaths();
};

void TestAddFiles::folderButtonAddsXmlFiles() {
    TempTree t;
    makeMixedFolder(t, QString());
    FormFixture fx;
    Form1& w = fx.start();
    w.fileList()->addRow(QStringLiteral("/earlier/row.xml"));
    fx.dialogs.folderAnswers.enqueue(t.root());

    w.PushButton6->click();
    QCOMPARE(fx.dialogs.folderCalls.size(), 1);
    // The fake records the folder chooser's start folder in filters. Nothing was stored before
    // this test, so that start folder is empty.
    QCOMPARE(fx.dialogs.folderCalls[0].title, QStringLiteral("Please select folder:"));
    QCOMPARE(fx.dialogs.folderCalls[0].filters, QStringList({QString()}));
    // The chosen folder is stored as soon as the chooser answers, before the walk has finished.
    QCOMPARE(fx.storedValue(QStringLiteral("LastFolder")), t.root());
    // Busy while the walk runs: the removal commands stay idle.
    QVERIFY(w.isBusy());
    QVERIFY(w.ProgressBar1->caption().startsWith(QStringLiteral("Scanning: ")));
    // The earlier row is still there in the final comparison, so this press removed nothing while
    // the walk ran.
    w.PushButton9->click();

    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(),
             QStringList({"/earlier/row.xml"}) + t.paths({"a.xml", "b.XML", "sub/d.xml"}));
    QCOMPARE(w.pointerState(), PointerState::Default);
    // Once the walk ends, the caption returns to its idle text.
    QCOMPARE(w.ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestAddFiles::folderButtonCancelKeepsLastFolder() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("LastFolder"), QStringLiteral("/some/where"));
    Form1& w = fx.start();
    // With no answer queued, the stored LastFolder is still offered as the start folder. The
    // cancel then leaves the setting, the list and the caption as they were.
    w.PushButton6->click(); // no answer queued: the chooser is cancelled
    QCOMPARE(fx.dialogs.folderCalls.size(), 1);
    QCOMPARE(fx.dialogs.folderCalls[0].filters, QStringList({QStringLiteral("/some/where")}));
    QCOMPARE(fx.storedValue(QStringLiteral("LastFolder")), QStringLiteral("/some/where"));
    QVERIFY(!w.isBusy());
    QVERIFY(!adding(w)->isWorking());
    QCOMPARE(w.fileList()->count(), 0);
    QCOMPARE(w.ProgressBar1->caption(), QStringLiteral("Progress Bar"));
}

// A second start() builds a new window over the same settings file. LastFolder survives the
// restart, but the list does not.
void TestAddFiles::chooserOpensOnLastFolderAfterRestart() {
    TempTree t;
    t.file("x.xml");
    FormFixture fx;
    fx.dialogs.folderAnswers.enqueue(t.root());
    fx.start().PushButton6->click();
    QVERIFY(waitIdle(fx.form()));

    Form1& again = fx.start();
    QCOMPARE(again.fileList()->count(), 0);
    again.PushButton6->click();
    QCOMPARE(fx.dialogs.folderCalls.size(), 2);
    QCOMPARE(fx.dialogs.folderCalls[1].filters, QStringList({t.root()}));
}

// Both walks and the file choice run in the order they were asked for. two/3.xml appears twice,
// once from the walk of "two" and once from the file dialog, because repeated rows are not merged.
// LastFolder ends as the last chosen folder.
void TestAddFiles::folderButtonQueuesBehindRunningWalk() {
    TempTree t;
    t.file("one/1.xml");
    t.file("one/deeper/2.xml");
    t.file("two/3.xml");
    FormFixture fx;
    Form1& w = fx.start();
    fx.dialogs.folderAnswers.enqueue(t.path("one"));
    fx.dialogs.folderAnswers.enqueue(t.path("two"));
    w.PushButton6->click();
    w.PushButton6->click(); // a second press while the first walk runs
    fx.dialogs.openAnswers.enqueue({t.path("two/3.xml")});
    w.PushButton1->click(); // and a file chosen meanwhile waits its turn too
    QVERIFY(w.isBusy());
    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(), t.paths({"one/1.xml", "one/deeper/2.xml", "two/3.xml", "two/3.xml"}));
    QCOMPARE(fx.storedValue(QStringLiteral("LastFolder")), t.path("two"));
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestAddFiles::walkFailureReported() {
    TempTree t;
    t.file("A/a.xml");
    t.file("B/b.xml");
    t.file("C/c.xml");
    OverridingFileSystem fs;
    // Listing B and checking C/c.xml each throw, so only A/a.xml is added. Each failure becomes
    // its own warning message, and the walk still finishes.
    fs.throwingPaths.insert(t.path("B"), 0);
    fs.throwingPaths.insert(t.path("C/c.xml"), 0);
    FormFixture fx;
    fx.fileSystem = &fs;
    Form1& w = fx.start();
    fx.dialogs.folderAnswers.enqueue(t.root());
    w.PushButton6->click();
    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(), t.paths({"A/a.xml"}));
    QCOMPARE(fx.dialogs.messages.size(), 2);
    QCOMPARE(fx.dialogs.messages[0].title, QStringLiteral("Application Error"));
    QCOMPARE(fx.dialogs.messages[0].icon, Dialogs::Icon::Warning);
    // The first message starts with the error description, followed by the routine of the walk
    // where the error arose.
    QVERIFY(fx.dialogs.messages[0].text.startsWith(
        QStringLiteral("Device I/O error\r\nin Morwick2021/08/31.AddFolder.GetSubDirectories2016 at line ")));
    // The second failure is reported under the button's click handler rather than under the walk.
    QVERIFY(fx.dialogs.messages[1].text.contains(
        QStringLiteral("in Tessaly2021/08/31.Form1.PushButton6_Click ")));
    QCOMPARE(w.pointerState(), PointerState::Default);
}

// Two hundred folders, each two levels deep, make a walk that is still running when stop() is
// called, as the next check confirms. The test passes if destroying the window returns.
void TestAddFiles::closingDuringWalk() {
    TempTree t;
    for (int i = 0; i < 200; ++i)
        t.file(QStringLiteral("f%1/g/x.xml").arg(i));
    FormFixture fx;
    Form1& w = fx.start();
    fx.dialogs.folderAnswers.enqueue(t.root());
    w.PushButton6->click();
    QVERIFY(adding(w)->isWorking());
    fx.stop(); // the window goes while its walk runs: no crash, no hang
}

// A single chosen path is added exactly as given, doubled separator included. When several are
// chosen, each one has its doubled separators reduced.
void TestAddFiles::fileDialog_data() {
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one file") << QStringList({"/data/one.xml"}) << QStringList({"/data/one.xml"});
    QTest::newRow("one file taken as it stands")
        << QStringList({"/data//one.xml"}) << QStringList({"/data//one.xml"});
    QTest::newRow("three in dialog order") << QStringList({"/d/c.xml", "/d/a.xml", "/d/b.xml"})
                                           << QStringList({"/d/c.xml", "/d/a.xml", "/d/b.xml"});
    QTest::newRow("several tidied") << QStringList({"//a.xml", "/d//b.xml"})
                                    << QStringList({"/a.xml", "/d/b.xml"});
}

// The dialog's title and XML filter are checked. Choosing the same files again appends a second
// copy, so no row is dropped as a duplicate.
void TestAddFiles::fileDialog() {
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, expected);
    FormFixture fx;
    Form1& w = fx.start();
    fx.dialogs.openAnswers.enqueue(chosen);
    w.PushButton1->click();
    QCOMPARE(fx.dialogs.openCalls.size(), 1);
    QCOMPARE(fx.dialogs.openCalls[0].title,
             QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(fx.dialogs.openCalls[0].filters, QStringList({QStringLiteral("XML Files (*.xml)")}));
    QCOMPARE(w.fileList()->rows(), expected);
    // The same choice again gives equal rows.
    fx.dialogs.openAnswers.enqueue(chosen);
    w.PushButton1->click();
    QCOMPARE(w.fileList()->rows(), expected + expected);
}

// With no answer queued, the fake open dialog reports a cancel. The list keeps its row and no
// message is shown.
void TestAddFiles::fileDialogCancel() {
    FormFixture fx;
    Form1& w = fx.start();
    w.fileList()->addRow(QStringLiteral("/kept.xml"));
    w.PushButton1->click();
    QCOMPARE(fx.dialogs.openCalls.size(), 1);
    QCOMPARE(w.fileList()->rows(), QStringList({"/kept.xml"}));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

// Dropped files are not checked: a text file and the missing gone.xml are both added. A dropped
// folder is walked with "*.*", so c.txt and sub/e.txt come in but ~a.xml does not.
void TestAddFiles::dropFilesAndFolder() {
    TempTree t;
    makeMixedFolder(t, QStringLiteral("tree/"));
    t.file("loose.txt");
    FormFixture fx;
    Form1& w = fx.start();

    // Files are added as they stand, whatever their extension, at once.
    DragResult r = dragAndDrop(w, fileDrag({t.path("loose.txt"), t.path("tree/a.xml"), t.path("gone.xml")}));
    QVERIFY(r.enterAccepted && r.moveAccepted && r.dropAccepted);
    QCOMPARE(w.fileList()->rows(), t.paths({"loose.txt", "tree/a.xml", "gone.xml"}));

    // A folder brings every file of its tree but the "~" ones; the window does not turn busy.
    w.fileList()->clear();
    r = dragAndDrop(w, fileDrag({t.path("tree")}));
    QVERIFY(r.dropAccepted);
    QVERIFY(!w.isBusy());
    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(),
             t.paths({"tree/a.xml", "tree/b.XML", "tree/c.txt", "tree/sub/d.xml", "tree/sub/e.txt"}));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestAddFiles::dropTwoFoldersInOrder() {
    TempTree t;
    t.file("Z/z1.xml");
    t.file("Z/deep/z2.xml");
    t.file("A/a1.xml");
    t.file("middle.xml");
    FormFixture fx;
    Form1& w = fx.start();
    // Dropped order, not name order; the file between the folders stays between their files.
    dragAndDrop(w, fileDrag({t.path("Z"), t.path("middle.xml"), t.path("A")}));
    QVERIFY(waitIdle(w));
    // Z's own file comes before the file in its subfolder, and A's walk starts only after
    // middle.xml has been added.
    QCOMPARE(w.fileList()->rows(), t.paths({"Z/z1.xml", "Z/deep/z2.xml", "middle.xml", "A/a1.xml"}));

    // The same folder twice in one drop is walked twice.
    w.fileList()->clear();
    dragAndDrop(w, fileDrag({t.path("A"), t.path("A")}));
    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(), t.paths({"A/a1.xml", "A/a1.xml"}));
}

// A drop is accepted even while the window shows it is busy. The folder's walk and the dropped
// file are both added, in drop order.
void TestAddFiles::dropWhileBusy() {
    TempTree t;
    t.file("F/f.xml");
    FormFixture fx;
    Form1& w = fx.start();
    w.setPointerState(PointerState::Busy);
    const DragResult r = dragAndDrop(w, fileDrag({t.path("F"), t.path("F/f.xml")}));
    QVERIFY(r.enterAccepted && r.dropAccepted);
    QVERIFY(waitIdle(w));
    QCOMPARE(w.fileList()->rows(), t.paths({"F/f.xml", "F/f.xml"}));
    QCOMPARE(w.pointerState(), PointerState::Busy); // a drop leaves the pointer alone
}

// 0 carries text only, 1 carries a URL that is not a local file, and 2 carries empty data.
void TestAddFiles::dragWithoutLocalFilesRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("plain text") << 0;
    QTest::newRow("web address") << 1;
    QTest::newRow("no data") << 2;
}

void TestAddFiles::dragWithoutLocalFilesRefused() {
    QFETCH(int, kind);
    FormFixture fx;
    Form1& w = fx.start();
    auto* data = new QMimeData;
    if (kind == 0)
        data->setText(QStringLiteral("/tmp/looks/like/a/path.xml"));
    else if (kind == 1)
        data->setUrls({QUrl(QStringLiteral("https://example.com/file.xml"))});
    // None of the three kinds holds a local file URL, so enter, move and drop are all refused and
    // the list stays empty.
    const DragResult r = dragAndDrop(w, data);
    QVERIFY(!r.enterAccepted);
    QVERIFY(!r.moveAccepted);
    QVERIFY(!r.dropAccepted);
    QCOMPARE(w.fileList()->count(), 0);
}

// "quorna FILE|FOLDER...": the files, and the folders' XML files as the button
// finds them, in the order given; a relative path is taken from the current
// folder, a name that is not UTF-8 keeps its bytes, and a path that is not
// there is told while the others are still added.
void TestAddFiles::commandLinePaths() {
    TempTree t;
    makeMixedFolder(t, QStringLiteral("one/"));
    t.file("x.xml");
    t.file("two/e.xml");
    // The folder name and the file name each hold a byte that is not valid UTF-8 by itself.
    t.rawFile("d\xe9/caf\xe9.xml");
    const QByteArray root = QFile::encodeName(t.root());
    const QString previousFolder = QDir::currentPath();
    // chdir is given the raw bytes, so the relative argument "caf\xe9.xml" resolves inside that
    // folder. The scope guard puts the test process's folder back even when a check fails early.
    QVERIFY(::chdir(root + "/d\xe9") == 0);
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
    QStringList arguments;
    // "one/" ends in a separator and "//two" begins with a doubled one. Every argument, the
    // program name included, is made from bytes through NativePath::fromBytes.
    for (const QByteArray& bytes : {QByteArray("quorna"), root + "/one/", root + "/x.xml",
                                    QByteArray("caf\xe9.xml"), root + "/missing.xml", root + "//two"})
        arguments.append(NativePath::fromBytes(bytes));
    WindowCommandLine commandLine;
    QCOMPARE(commandLine.parse(arguments), WindowCommandLine::Action::Run);

    FormFixture fx;
    Form1& w = fx.start();
    // Relative paths are resolved against the current folder that chdir set above.
    w.addCommandLinePaths(commandLine.paths(FileSystem::currentFolder()));
    QVERIFY(w.isBusy()); // a folder's walk holds the window as the button's does
    QVERIFY(waitIdle(w));
    // missing.xml is reported and left out, the raw-byte file keeps its bytes, and "//two" reaches
    // two/e.xml under a single separator.
    QCOMPARE(w.fileList()->rows(), t.paths({"one/a.xml", "one/b.XML", "one/sub/d.xml", "x.xml"}) +
                                       QStringList{NativePath::fromBytes(root + "/d\xe9/caf\xe9.xml")} +
                                       t.paths({"two/e.xml"}));
    QCOMPARE(fx.dialogs.messageTexts(),
             QStringList{
                 QStringLiteral("Cannot add \"%1\": No such file or directory.").arg(t.path("missing.xml"))});
    // The message is titled with the window's own title.
    QCOMPARE(fx.dialogs.messages.first().title, w.appTitle());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

// QTEST_MAIN creates a QApplication, which the widgets of the window require.
QTEST_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
