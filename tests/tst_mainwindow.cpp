// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppTitle.h"
#include "app/Form1.h"
#include "app/WindowCommandLine.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileAdding.h"
#include "filelist/gui/FileListView.h"
#include "platform/AppInfo.h"
#include "platform/gui/CaptionProgressBar.h"
#include "platform/SettingsStore.h"
#include "results/ResultsModel.h"
#include "search/gui/SearchRun.h"
#include "support/FakeFileSystem.h"
#include "support/FormFixture.h"
#include "support/Gate.h"
#include "support/TempTree.h"

#include <atomic>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {
// Sends a synthetic move with no button held straight to the widget, without the window system, so
// pointer handling reacts even when the window is not shown. The global position comes from
// mapToGlobal of the same local point. The default point (2, 2) lies just inside the widget's
// top-left corner.
void moveOver(QWidget* w, QPoint at = QPoint(2, 2)) {
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// The disk, except that listing the sub-folders of one folder waits at a gate.
class HeldFileSystem : public OverridingFileSystem {
public:
    // The one folder whose sub-folder listing blocks. Both it and the asked folder pass through
    // tidy before they are compared, so two spellings that tidy makes equal are held alike.
    QString heldFolder;
    // The walk's worker sits in wait here until a test opens the gate. reached() lets the test see
    // that the walk has got this far.
    Gate gate;
    // Only the held folder's listing waits; every other folder goes straight to the base. Once the
    // gate opens, the listing is the base's own, so the walk's result matches an unheld walk.
    Listing subFolders(const QString& folder) override {
        if (tidy(folder) == tidy(heldFolder))
            gate.wait();
        return OverridingFileSystem::subFolders(folder);
    }
};

// A window with a search run whose first file and a folder walk whose chosen
// folder wait at gates, so that a test decides which of them ends first.
struct RunAndWalk {
    TempTree files;
    TempTree folder;
    HeldFileSystem fs;
    // Holds the search worker at its first file until a test opens it.
    Gate runGate;
    FormFixture fx;
    Form1& w;
    SearchRun* run;
    // Opens both gates. It is declared after fx, and members are destroyed in reverse order, so
    // this guard runs before the fixture and its window go. A worker still waiting at a gate is
    // released before the objects it works on are destroyed.
    FileAdding* adding;
    // Opens both gates before the window goes, whatever a test left behind.
    QScopeGuard<std::function<void()>> openGates{[this] {
        runGate.open();
        fs.gate.open();
    }};

    // The comma operator sets fx.fileSystem before fx.start() builds the window, so the window
    // lists folders through the held file system from its first step. This needs fs and fx
    // declared before w, which the member order gives. run and adding are found among the window's
    // children by type.
    RunAndWalk()
        : w((fx.fileSystem = &fs, fx.start())), run(w.findChild<SearchRun*>()),
          adding(w.findChild<FileAdding*>()) {
        // Two files in the file list give the run two positions. With the first held at runGate,
        // the bar shows one of two, which is the 50 that runAndWalkOverlap expects.
        files.file(QStringLiteral("f1.xml"));
        files.file(QStringLiteral("f2.xml"));
        w.fileList()->addRows(files.paths({"f1.xml", "f2.xml"}));
        // One file at the folder's root and one in each of two sub-folders. With the root held,
        // the walk stops before it can find A or B.
        folder.file(QStringLiteral("w.xml"));
        folder.file(QStringLiteral("A/a.xml"));
        folder.file(QStringLiteral("B/b.xml"));
        // By default the walk holds at the root's own listing. closingCancelsRunAndWalk moves the
        // hold to A, so the walk is already inside the tree when it stops.
        fs.heldFolder = folder.root();
        // The hook runs for each file position. Position 0 waits at runGate and passes the run's
        // abandon flag to the wait. When the run is cancelled the worker can then leave the gate,
        // which closingCancelsRunAndWalk checks with left().
        run->setFileHook([this](qsizetype position, const std::atomic<bool>& abandon) {
            if (position == 0)
                runGate.wait(&abandon);
        });
        // A search needs text before it can start. This "a" is also the start of the "axyz" stored
        // by closingStoresEveryChange.
        w.Text1->setText(QStringLiteral("a"));
    }
    // Keeps the last position the run announced and waits up to 20 s until the announcement reads
    // 1 and the worker sits at runGate. The connection is dropped before returning because its
    // lambda holds the local by reference, which would dangle after return.
    bool startRun() {
        int announced = 0;
        QMetaObject::Connection c = QObject::connect(run, &SearchRun::fileAnnounced, run,
                                                     [&](int position) { announced = position; });
        // PushButton7 is "Start Searching"; the run is started through the button, as a user would
        // start it.
        w.PushButton7->click();
        const bool ok = QTest::qWaitFor([&] { return announced == 1 && runGate.reached(); }, 20000);
        QObject::disconnect(c);
        return ok;
    }
    // Queues the root as the answer the fake folder dialog gives when "Add All XML File(s) In
    // Folder" asks. It then waits up to 20 s for the walk to block at the held listing.
    bool startWalk() {
        fx.dialogs.folderAnswers.enqueue(folder.root());
        w.PushButton6->click();
        return QTest::qWaitFor([&] { return fs.gate.reached(); }, 20000);
    }
    // Opens the folder gate and waits until FileAdding reports that it is no longer working, so
    // rows from the walk are in place when this returns true.
    bool walkEnds() {
        fs.gate.open();
        return QTest::qWaitFor([&] { return !adding->isWorking(); }, 20000);
    }
    // The spy is created before the gate opens, so a finished signal sent between the opening and
    // the wait is still counted.
    bool runEnds() {
        QSignalSpy finished(run, &SearchRun::finished);
        runGate.open();
        return finished.wait(20000);
    }
    // The file list's "Clear List" does nothing while the window is busy.
    bool clearListRefused() {
        // Compares rows from before and after a click on the file list's "Clear List". The list
        // must not be empty before the click: an empty list would compare equal even after a click
        // that did clear.
        const QStringList before = w.fileList()->rows();
        w.PushButton9->click();
        return !before.isEmpty() && w.fileList()->rows() == before;
    }
};
} // namespace

// Registers the enum as a metatype so it can serve as a QTest data column and be read back with
// QFETCH in commandLine.
Q_DECLARE_METATYPE(WindowCommandLine::Action)

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStart();
    void controlLayout_data();
    void controlLayout();
    void fonts();
    void storedTextSelectsSearchForThis();
    void longStoredTextKeptWhole_data();
    void longStoredTextKeptWhole();
    void storedEmptyTextKeepsSearchForMultiple();
    void neitherModeStored();
    void storedBooleanForms_data();
    void storedBooleanForms();
    void unreadableBooleanIsReportedAndStartUpGoesOn();
    void findSetsRestore();
    void settingsFailuresToldOnce_data();
    void settingsFailuresToldOnce();
    void settingsFailureInTheBackgroundToldOnce();
    void closingStoresEveryChange();
    void optionClicksStoreBothButtons();
    void typingAndComboFocusSwitchMode();
    void restartShowsStoredOption();
    void helpMessage();
    void helpPage_data();
    void helpPage();
    void secondWindowOpensOffset_data();
    void secondWindowOpensOffset();
    void withoutDisplayOneLineAndExit1();
    void homePageChance_data();
    void homePageChance();
    void skin();
    void groupBoxesWhiteInside();
    void handPointer();
    void brokenHandPointerIsReported();
    void pointerScheme();
    void pointerOverEveryPartOfTheLists_data();
    void pointerOverEveryPartOfTheLists();
    void closingEndsAtOnce();
    void runAndWalkOverlap_data();
    void runAndWalkOverlap();
    void closingCancelsRunAndWalk();
    void errorMessageText();
    void commandLine_data();
    void commandLine();
    void shortenAppTitle_data();
    void shortenAppTitle();
};

// A first start against an empty store. It checks the window's defaults, the list headings and
// column widths in pixels, and the option values start-up writes.
void TestMainWindow::firstStart() {
    FormFixture fx;
    Form1& w = fx.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorna"));
    QCOMPARE(w.appTitle(), QStringLiteral("Quorna"));
    QCOMPARE(w.size(), QSize(536, 676));
    QCOMPARE(w.fileList()->count(), 0);
    QCOMPARE(w.results()->count(), 0);
    QCOMPARE(w.ListView1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral(" XML File(s)"));
    QCOMPARE(w.ListView1->model()->columnCount(), 1);
    QCOMPARE(w.ListView1->columnWidth(0), 467);
    const QStringList headings{QStringLiteral("File"), QStringLiteral("Tag"), QStringLiteral("Value")};
    QCOMPARE(w.ListView2->model()->columnCount(), 3);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(w.ListView2->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
    // The results columns, 167 + 133 + 167, add up to 467, the same width as the file list's
    // single column.
    QCOMPARE(w.ListView2->columnWidth(0), 167);
    QCOMPARE(w.ListView2->columnWidth(1), 133);
    QCOMPARE(w.ListView2->columnWidth(2), 167);
    QVERIFY(w.Text1->text().isEmpty());
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(w.Option2->isChecked() && !w.Option1->isChecked());
    QVERIFY(w.Option3->isChecked() && !w.Option4->isChecked());
    QCOMPARE(w.ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(w.ProgressBar1->value(), 0);
    QCOMPARE(w.ListView1->toolTip(),
             QStringLiteral("Drag and drop files here. Double-click item to remove it. Move "
                            "| line to right and out of window to reveal full names."));
    QVERIFY(fx.dialogs.messages.isEmpty());
    QVERIFY(fx.shell.openedUrls.isEmpty());
    // Selecting the default buttons stores both of each box; the text reads wrote nothing.
    QCOMPARE(fx.storedValue(QStringLiteral("Option1")), QStringLiteral("False"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option2")), QStringLiteral("True"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option3")), QStringLiteral("True"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("False"));
    QVERIFY(!fx.hasStoredValue(QStringLiteral("Text1")));
    QVERIFY(!fx.hasStoredValue(QStringLiteral("FindSets")));
}

// One row per control: its object name, the parent that holds it ("Form1" for the design surface),
// its shown caption, and its geometry in twips relative to that parent.
void TestMainWindow::controlLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    // The control's name serves both as the data row's tag and as the object name that
    // controlLayout looks up.
    auto row = [](const char* name, const char* parent, const char* caption, QRect r) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                            << QString::fromUtf8(caption) << r;
    };
    // At 15 twips per pixel this is 8, 8, 520, 27 pixels.
    row("PushButton5", "Form1", "Help", {120, 120, 7800, 405});
    row("ListView1", "Form1", "", {120, 630, 7800, 1575});
    row("PushButton1", "Form1", "Add XML File(s)", {120, 2280, 3840, 405});
    row("PushButton6", "Form1", "Add All XML File(s) In Folder", {4080, 2280, 3840, 405});
    row("PushButton9", "Form1", "Clear List", {120, 2790, 3840, 405});
    row("PushButton10", "Form1", "Load Sample/Example Files", {4080, 2790, 3840, 405});
    row("Frame1", "Form1", "Search Options", {120, 3270, 7800, 1875});
    // Coordinates inside a frame are relative to the group box. 240, 360, 1695, 255 twips become
    // 16, 24, 113, 17 pixels.
    row("Option3", "Frame1", "Search for this:", {240, 360, 1695, 255});
    row("Text1", "Frame1", "", {2400, 300, 5160, 345});
    row("Option4", "Frame1", "Search for multiple:", {240, 810, 2055, 255});
    row("Combo1", "Frame1", "", {2400, 765, 2760, 345});
    row("PushButton12", "Frame1", "+", {5280, 765, 360, 345});
    row("PushButton14", "Frame1", "-", {5760, 765, 360, 345});
    row("PushButton16", "Frame1", "Load", {6240, 765, 750, 345});
    // Shows the rounding: 7100 / 15 = 473.33 rounds to 473, and 460 / 15 = 30.67 rounds to 31. 765
    // and 345 divide evenly to 51 and 23.
    row("PushButton15", "Frame1", "Clr", {7100, 765, 460, 345});
    row("PushButton7", "Frame1", "Start Searching", {240, 1260, 7320, 405});
    row("Frame2", "Form1", "Case Options", {120, 5235, 7800, 720});
    row("Option2", "Frame2", "Ignore case", {240, 300, 1365, 285});
    // Its height differs from Option2's: 300 twips is 20 pixels, while 285 is 19.
    row("Option1", "Frame2", "Match case", {1800, 300, 1365, 300});
    row("ListView2", "Form1", "", {120, 6075, 7800, 1860});
    row("PushButton3", "Form1", "Open Selected File", {120, 8040, 3840, 405});
    row("PushButton11", "Form1", "Open All Files", {4080, 8040, 3840, 405});
    row("PushButton4", "Form1", "Save Results As Text File", {120, 8550, 3840, 405});
    row("PushButton13", "Form1", "Save Results As Excel File", {4080, 8550, 3840, 405});
    row("PushButton8", "Form1", "Copy Results To Clipboard", {120, 9060, 3840, 405});
    row("PushButton2", "Form1", "Clear List", {4080, 9060, 3840, 405});
    row("ProgressBar1", "Form1", "Progress Bar", {120, 9570, 7800, 405});
}

void TestMainWindow::controlLayout() {
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    FormFixture fx;
    Form1& w = fx.start();
    auto* control = w.findChild<QWidget*>(name);
    QVERIFY(control);
    // The window's own controls stand on its design surface.
    QWidget* parent = control->parentWidget();
    QCOMPARE(parent == w.designSurface() ? QStringLiteral("Form1") : parent->objectName(), parentName);
    // Converts twips to pixels by dividing by 15 and rounding each value on its own (1440 twips
    // per inch at 96 pixels per inch). Position and size can therefore each round differently.
    const QRect expected(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0), qRound(twips.width() / 15.0),
                         qRound(twips.height() / 15.0));
    QCOMPARE(control->geometry(), expected);
    // The caption is read by the control's type: button text for push and radio buttons, the title
    // for group boxes, the caption for the progress bar. Line edits, combos and lists leave it
    // empty, which matches their "" rows.
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        shown = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(control))
        shown = g->title();
    else if (auto* p = qobject_cast<CaptionProgressBar*>(control))
        shown = p->caption();
    QCOMPARE(shown, caption);
}

// Lists, an option button and a frame use 9 pt bold Arial; every push button uses 11.25 pt bold
// Arial.
void TestMainWindow::fonts() {
    FormFixture fx;
    Form1& w = fx.start();
    for (QWidget* c : {static_cast<QWidget*>(w.ListView1), static_cast<QWidget*>(w.ListView2),
                       static_cast<QWidget*>(w.Option1), static_cast<QWidget*>(w.Frame1)}) {
        QCOMPARE(c->font().family(), QStringLiteral("Arial"));
        QVERIFY(c->font().bold());
        QCOMPARE(c->font().pointSizeF(), 9.0);
    }
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        QCOMPARE(b->font().family(), QStringLiteral("Arial"));
        QVERIFY(b->font().bold());
        QCOMPARE(b->font().pointSizeF(), 11.25);
    }
    // Sixteen is the number of PushButton rows in the layout table. The count therefore also pins
    // that no other push button exists under the window for the loop above to miss.
    QCOMPARE(w.findChildren<QPushButton*>().size(), 16);
}

// A non-empty stored text wins over stored options that choose "Search for multiple:". Start-up
// selects "Search for this:" and writes the corrected pair back.
void TestMainWindow::storedTextSelectsSearchForThis() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("Text1"), QStringLiteral("needle"));
    fx.storeValue(QStringLiteral("Option3"), QStringLiteral("False"));
    fx.storeValue(QStringLiteral("Option4"), QStringLiteral("True"));
    Form1& w = fx.start();
    QCOMPARE(w.Text1->text(), QStringLiteral("needle"));
    QVERIFY(w.Option3->isChecked());
    QVERIFY(!w.Option4->isChecked());
    QCOMPARE(fx.storedValue(QStringLiteral("Option3")), QStringLiteral("True"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("False"));
}

// The search text box holds a stored text of any length whole: start-up
// stores it back unchanged, and the next key adds to the whole text.
void TestMainWindow::longStoredTextKeptWhole_data() {
    // QLineEdit's default maxLength is 32767, so the rows check at that limit, one past it and
    // well beyond.
    QTest::addColumn<int>("length");
    QTest::newRow("a line edit's usual limit") << 32767;
    QTest::newRow("just past it") << 32768;
    QTest::newRow("40,000 characters") << 40000;
    QTest::newRow("a million characters") << 1000000;
}

void TestMainWindow::longStoredTextKeptWhole() {
    QFETCH(int, length);
    QString text;
    text.reserve(length);
    // Appends one digit per pass, cycling 0 to 9, so the text ends exactly at the requested
    // length.
    for (int i = 0; text.size() < length; ++i)
        text += QString::number(i % 10);
    FormFixture fx;
    fx.storeValue(QStringLiteral("Text1"), text);
    Form1& w = fx.start();
    // The sizes are compared first for a readable failure. The texts themselves use QVERIFY,
    // because QCOMPARE would print both strings, up to a million characters each.
    QCOMPARE(w.Text1->text().size(), text.size());
    QVERIFY(w.Text1->text() == text);
    QVERIFY(fx.storedValue(QStringLiteral("Text1")) == text);
    // Moves the cursor to the end without selecting, so the key adds to the text instead of
    // replacing a selection.
    w.Text1->end(false);
    QTest::keyClicks(w.Text1, QStringLiteral("x"));
    QVERIFY(fx.storedValue(QStringLiteral("Text1")) == text + QStringLiteral("x"));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

// A stored empty text does not force "Search for this:"; the stored options stand as they are.
void TestMainWindow::storedEmptyTextKeepsSearchForMultiple() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("Text1"), QString());
    fx.storeValue(QStringLiteral("Option3"), QStringLiteral("False"));
    fx.storeValue(QStringLiteral("Option4"), QStringLiteral("True"));
    Form1& w = fx.start();
    QVERIFY(!w.Option3->isChecked());
    QVERIFY(w.Option4->isChecked());
}

// With both modes stored as False, neither button is checked; start-up picks no default over them.
void TestMainWindow::neitherModeStored() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("Option3"), QStringLiteral("False"));
    fx.storeValue(QStringLiteral("Option4"), QStringLiteral("False"));
    Form1& w = fx.start();
    QVERIFY(!w.Option3->isChecked());
    QVERIFY(!w.Option4->isChecked());
}

// Each accepted spelling of a stored boolean. Option2 is stored as the opposite so the case pair
// stays consistent in every row.
void TestMainWindow::storedBooleanForms_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("matchCase");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("0") << "0" << false;
}

void TestMainWindow::storedBooleanForms() {
    QFETCH(QString, stored);
    QFETCH(bool, matchCase);
    FormFixture fx;
    fx.storeValue(QStringLiteral("Option1"), stored);
    fx.storeValue(QStringLiteral("Option2"), matchCase ? QStringLiteral("False") : QStringLiteral("True"));
    Form1& w = fx.start();
    QCOMPARE(w.Option1->isChecked(), matchCase);
    QCOMPARE(w.Option2->isChecked(), !matchCase);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestMainWindow::unreadableBooleanIsReportedAndStartUpGoesOn() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("Option1"), QStringLiteral("maybe"));
    Form1& w = fx.start();
    // Exactly one message: the failed read is reported once, and the reads after it raise nothing
    // more.
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const ShownMessage& m = fx.dialogs.messages.first();
    QCOMPARE(m.title, QStringLiteral("Application Error"));
    QCOMPARE(m.icon, Dialogs::Icon::Warning);
    // The report's text is the description, "\r\n", the location with its line, "\r\r", then the
    // request to email the support address.
    QCOMPARE(m.text,
             QStringLiteral("Type mismatch\r\nin Tessaly2021/08/31.Form1.Form_Load at line 162\r\rPlease "
                            "email screenshot of this message to ") +
                 AppInfo::supportEmail());
    // Match case keeps its state from before the failed read; the later steps still ran.
    QVERIFY(!w.Option1->isChecked());
    QVERIFY(w.Option2->isChecked());
    QVERIFY(w.Option3->isChecked());
}

// Split on "::", "a::::b::" gives "a", "", "b", ""; the empty pieces are dropped, leaving the two
// entries checked below.
void TestMainWindow::findSetsRestore() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("a::::b::"));
    Form1& w = fx.start();
    QCOMPARE(w.Combo1->count(), 2);
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("a"));
    QCOMPARE(w.Combo1->itemText(1), QStringLiteral("b"));
}

namespace {
// The settings file made read-only: reads go to the file, a write of anything
// not stored already is refused, as the file system refuses it.
class ReadOnlyStore : public SettingsStore {
public:
    // Holds the file store by reference, so the file store must live longer than this wrapper.
    explicit ReadOnlyStore(IniSettingsStore& file) : file_(file) {}
    QString read(const QString& key, const QString& defaultText) override {
        return file_.read(key, defaultText);
    }
    // While refuse is clear, writes go through to the file. While it is set, writing the value
    // already stored passes silently and any other value throws. With Text1 stored as "t", writing
    // "t" passes and writing "ta" throws, as the file system would refuse it.
    void write(const QString& key, const QString& value) override {
        // Given as the read's default, so a missing key reads back as this text and compares
        // unequal to any value other than this same text.
        const QString absent = QStringLiteral("\x01absent");
        if (!refuse) {
            file_.write(key, value);
            return;
        }
        if (file_.read(key, absent) != value)
            throw SettingsError(
                QStringLiteral("Cannot write the settings file %1: Permission denied").arg(file_.filePath()));
    }
    // Cleared: the file is writable again.
    std::atomic<bool> refuse{true};

private:
    IniSettingsStore& file_;
};

QStringList errorLines(const FakeDialogs& dialogs) {
    QStringList lines;
    for (const ShownMessage& m : dialogs.messages) {
        const QStringList parts = m.text.split(QStringLiteral("\r\n"));
        const QString where = parts.value(1).section(QStringLiteral("\r"), 0, 0);
        lines << where.section(QLatin1Char('.'), -1) + QStringLiteral(": ") + parts.first();
    }
    return lines;
}
} // namespace

// content either names a non-file to put in the settings file's place ("folder", "fifo",
// "/dev/zero", "huge"), is empty for no file, or is the file's text. writable false routes every
// write through ReadOnlyStore.
void TestMainWindow::settingsFailuresToldOnce_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QStringList>("atStart"); // "<handler> at line <n>: <part of the description>"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("findSets");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QStringList>("afterTypingAndPlus");
    const QByteArray everything = "[Quorna]\nSnapshot=\\x1\nText1=needle\nFindSets=::a::b\nOption1=True\n"
                                  "Option2=False\nOption3=True\nOption4=False\n";
    QTest::newRow("damaged line")
        << QByteArray("[Quorna]\nText1 needle\nFindSets=::a::b\nOption1=True\nOption2=False\n") << true
        << QStringList{"Form_Load at line 108: is damaged at line 2"} << QString() << QStringList{"a", "b"}
        << true << QStringList();
    // Not a settings file: told once; the window starts as on a first start and leaves it alone.
    QTest::newRow("folder in place of the file")
        << QByteArray("folder") << true << QStringList{"Form_Load at line 108: is a folder, not a file"}
        << QString() << QStringList() << false << QStringList();
    QTest::newRow("FIFO in place of the file")
        << QByteArray("fifo") << true
        << QStringList{"Form_Load at line 108: is a FIFO (named pipe), not a file"} << QString()
        << QStringList() << false << QStringList();
    QTest::newRow("link to /dev/zero")
        << QByteArray("/dev/zero") << true << QStringList{"Form_Load at line 108: is a device, not a file"}
        << QString() << QStringList() << false << QStringList();
    QTest::newRow("file over the size bound")
        << QByteArray("huge") << true
        << QStringList{"Form_Load at line 108: is too large: 65 MB, where at most 64 MB"} << QString()
        << QStringList() << false << QStringList();
    // Nothing is stored, so start-up's option writes differ from the file and are refused at
    // Form_Load. Typing raises no new report, since that cause was already told. The "+" command
    // still reports its own refused write.
    QTest::newRow("unwritable, nothing stored")
        << QByteArray() << false << QStringList{"Form_Load at line 108: Permission denied"} << QString()
        << QStringList() << false << QStringList{"PushButton12_Click at line 140: Permission denied"};
    // Every value start-up writes is already in the file, so the read-only store accepts them and
    // nothing is told at start. The first refused write then comes from typing.
    QTest::newRow("read-only, everything stored")
        << everything << false << QStringList() << QStringLiteral("needle") << QStringList{"a", "b"} << true
        << QStringList{"Text1_Change at line 100: Permission denied",
                       "PushButton12_Click at line 140: Permission denied"};
}

// A settings file that is damaged, unreadable or unwritable: every value that can
// be read is restored, each cause is told once at start-up, typing tells a refused
// write once, and a command tells its own failure.
void TestMainWindow::settingsFailuresToldOnce() {
    QFETCH(QByteArray, content);
    QFETCH(bool, writable);
    QFETCH(QStringList, atStart);
    QFETCH(QString, text);
    QFETCH(QStringList, findSets);
    QFETCH(bool, matchCase);
    QFETCH(QStringList, afterTypingAndPlus);
    FormFixture fx;
    // The path in the local 8-bit encoding, for the POSIX calls below.
    const QByteArray path = QFile::encodeName(fx.settingsFile());
    // One MiB over the store's bound. The row expects the report to read 65 MB against at most 64
    // MB.
    const qint64 hugeSize = IniSettingsStore::maximumFileSize + (1 << 20);
    if (content == "folder") {
        QVERIFY(QDir().mkpath(fx.settingsFile()));
    } else if (content == "fifo") {
        // A named pipe in the file's place. Opening one for reading blocks until a writer appears,
        // so this row also needs start-up to return at all.
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    } else if (content == "/dev/zero") {
        // A link to a device that never ends a read. The row expects it named as a device, not
        // read.
        QVERIFY(::symlink("/dev/zero", path.constData()) == 0);
    } else if (content == "huge") {
        QFile file(fx.settingsFile()); // sparse: costs no disk
        // resize extends the empty file to the size without writing data.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(hugeSize));
    } else if (!content.isEmpty()) {
        QFile file(fx.settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    IniSettingsStore file(fx.settingsFile());
    ReadOnlyStore readOnly(file);
    if (!writable)
        fx.storeOverride = &readOnly;
    // The window stores through readOnly until it goes away.
    const auto stopFirst = qScopeGuard([&] { fx.stop(); });
    Form1& w = fx.start();
    // Start-up's writes are stored in the background; their failures come with the store.
    fx.flushSettings();

    // Each line is matched by its location prefix and a part of its description, not whole,
    // because the full description also carries the settings file's path.
    QStringList shown = errorLines(fx.dialogs);
    QCOMPARE(shown.size(), atStart.size());
    for (qsizetype i = 0; i < atStart.size(); ++i) {
        const QString where = atStart[i].section(QStringLiteral(": "), 0, 0);
        QVERIFY2(shown[i].startsWith(where + QStringLiteral(": ")) &&
                     shown[i].contains(atStart[i].section(QStringLiteral(": "), 1)),
                 qPrintable(shown[i]));
    }
    QCOMPARE(w.Text1->text(), text);
    QStringList entries;
    for (int i = 0; i < w.Combo1->count(); ++i)
        entries << w.Combo1->itemText(i);
    QCOMPARE(entries, findSets);
    QCOMPARE(w.Option1->isChecked(), matchCase);
    QCOMPARE(w.Option2->isChecked(), !matchCase);

    // Cleared so only failures from the typing and the "+" click below are counted.
    fx.dialogs.messages.clear();
    QTest::keyClicks(w.Text1, QStringLiteral("xy"));
    // The text the fake input box returns when "+" (PushButton12) asks for a new find set.
    fx.dialogs.inputAnswers.enqueue(QStringLiteral("new"));
    QTest::mouseClick(w.PushButton12, Qt::LeftButton);
    fx.flushSettings();
    shown = errorLines(fx.dialogs);
    QVERIFY2(shown.size() == afterTypingAndPlus.size(), qPrintable(shown.join(QLatin1Char('|'))));
    for (qsizetype i = 0; i < afterTypingAndPlus.size(); ++i) {
        const QString where = afterTypingAndPlus[i].section(QStringLiteral(": "), 0, 0);
        QVERIFY2(shown[i].startsWith(where + QStringLiteral(": ")) &&
                     shown[i].contains(afterTypingAndPlus[i].section(QStringLiteral(": "), 1)),
                 qPrintable(shown[i]));
    }
    QCOMPARE(w.Text1->text(), text + QStringLiteral("xy"));
    const bool odd = content == "folder" || content == "fifo" || content == "/dev/zero" || content == "huge";
    if (writable && !odd)
        QCOMPARE(fx.storedValue(QStringLiteral("Text1")), text + QStringLiteral("xy"));
    // What stood in the file's place is still there, untouched.
    fx.stop();
    // lstat examines the link itself, not /dev/zero. For non-odd rows the || skips the call, and
    // no type check below matches them.
    struct stat info {};
    QVERIFY(!odd || ::lstat(path.constData(), &info) == 0);
    if (content == "folder")
        QVERIFY(S_ISDIR(info.st_mode));
    if (content == "fifo")
        QVERIFY(S_ISFIFO(info.st_mode));
    if (content == "/dev/zero")
        QCOMPARE(QFile::symLinkTarget(fx.settingsFile()), QStringLiteral("/dev/zero"));
    if (content == "huge")
        QVERIFY(S_ISREG(info.st_mode) && info.st_size == hugeSize);
}

// Typing into a store that refuses every change: the write stored in the background
// tells its failure once, with the reaction's location; a write that succeeds later
// lets the next failure be told again.
void TestMainWindow::settingsFailureInTheBackgroundToldOnce() {
    // Stores Text1 as "t" before the first start, so the second start's writes all equal what is
    // stored and the read-only store accepts them.
    FormFixture fx;
    fx.storeValue(QStringLiteral("Text1"), QStringLiteral("t"));
    // A first start stores everything start-up stores; the second one changes nothing.
    fx.start();
    fx.stop();
    IniSettingsStore file(fx.settingsFile());
    ReadOnlyStore store(file);
    fx.storeOverride = &store;
    const auto stopFirst = qScopeGuard([&] { fx.stop(); });
    Form1& w = fx.start();
    fx.flushSettings();
    // The second start wrote only values already in the file, so nothing was refused.
    QVERIFY(fx.dialogs.messages.isEmpty());
    const QString told = QStringLiteral("Text1_Change at line 100: Cannot write the settings file ") +
                         fx.settingsFile() + QStringLiteral(": Permission denied");

    QTest::keyClicks(w.Text1, QStringLiteral("a"));
    // Nothing here waits for the store: the box comes from the event loop.
    QVERIFY(fx.dialogs.messages.isEmpty());
    // QTRY_COMPARE spins the event loop until the single report for the refused "ta" appears, or
    // its timeout passes.
    QTRY_COMPARE(errorLines(fx.dialogs), QStringList{told});
    // "tab" is refused too, but the list still holds one report: a repeated failure is not told
    // again.
    QTest::keyClicks(w.Text1, QStringLiteral("b"));
    fx.flushSettings();
    QCOMPARE(errorLines(fx.dialogs), QStringList{told});

    // With the file writable, "c" stores the whole text "tabc", which also covers the earlier
    // refused "ta" and "tab".
    store.refuse = false;
    QTest::keyClicks(w.Text1, QStringLiteral("c"));
    fx.flushSettings();
    QCOMPARE(file.read(QStringLiteral("Text1"), QString()), QStringLiteral("tabc"));
    // After a success, the refusal of "tabcd" is told again, and the file keeps "tabc".
    store.refuse = true;
    QTest::keyClicks(w.Text1, QStringLiteral("d"));
    fx.flushSettings();
    QCOMPARE(errorLines(fx.dialogs), (QStringList{told, told}));
    QCOMPARE(file.read(QStringLiteral("Text1"), QString()), QStringLiteral("tabc"));
}

// Changes made right before the window closes, while a search is cancelled, are
// in the file when closing is done.
void TestMainWindow::closingStoresEveryChange() {
    // Starts a run and holds it, so the typing, the find set and the close all happen while a
    // search is under way.
    RunAndWalk t;
    Form1& w = t.w;
    w.show();
    QVERIFY(t.startRun());
    QTest::keyClicks(w.Text1, QStringLiteral("xyz"));
    t.fx.dialogs.inputAnswers.enqueue(QStringLiteral("new"));
    QTest::mouseClick(w.PushButton12, Qt::LeftButton);
    w.close();
    // Closing finished once, at once, without waiting for the held run to end by itself.
    QCOMPARE(t.fx.closeCount, 1);
    // Read as another program would, without asking the window to store anything.
    IniSettingsStore file(t.fx.settingsFile());
    // The "a" set by RunAndWalk plus the typed "xyz" gives "axyz". The single find set "new" is
    // stored as "::new", the same "::"-before-each form as "::a::b".
    QCOMPARE(file.read(QStringLiteral("Text1"), QString()), QStringLiteral("axyz"));
    QCOMPARE(file.read(QStringLiteral("FindSets"), QString()), QStringLiteral("::new"));
    QVERIFY(t.fx.dialogs.messages.isEmpty());
}

// One click on either button of a pair stores both of its values.
void TestMainWindow::optionClicksStoreBothButtons() {
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.Option1, Qt::LeftButton);
    QVERIFY(w.Option1->isChecked() && !w.Option2->isChecked());
    QCOMPARE(fx.storedValue(QStringLiteral("Option1")), QStringLiteral("True"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option2")), QStringLiteral("False"));
    QTest::mouseClick(w.Option2, Qt::LeftButton);
    QCOMPARE(fx.storedValue(QStringLiteral("Option1")), QStringLiteral("False"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option2")), QStringLiteral("True"));
    QTest::mouseClick(w.Option4, Qt::LeftButton);
    QCOMPARE(fx.storedValue(QStringLiteral("Option3")), QStringLiteral("False"));
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("True"));
}

// Chooses "Search for multiple:" first, so the typing has a mode to switch away from. Clicking the
// combo switches back to it.
void TestMainWindow::typingAndComboFocusSwitchMode() {
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.selectOption(w.Option4);
    QTest::keyClicks(w.Text1, QStringLiteral("abc"));
    QCOMPARE(fx.storedValue(QStringLiteral("Text1")), QStringLiteral("abc"));
    QVERIFY(w.Option3->isChecked());
    QCOMPARE(fx.storedValue(QStringLiteral("Option3")), QStringLiteral("True"));
    QTest::mouseClick(w.Combo1, Qt::LeftButton);
    // The click opens the combo's popup; it is closed so it does not linger over the window.
    w.Combo1->hidePopup();
    QVERIFY(w.Option4->isChecked());
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("True"));
}

// The second start builds a new window from the same store, so its Match case comes from the value
// stored by the click.
void TestMainWindow::restartShowsStoredOption() {
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.Option1, Qt::LeftButton);
    Form1& again = fx.start();
    QVERIFY(again.Option1->isChecked());
    QVERIFY(!again.Option2->isChecked());
}

// The Help button shows one message titled "Quorna" with no icon and the contact page at its end.
void TestMainWindow::helpMessage() {
    FormFixture fx;
    Form1& w = fx.start();
    QTest::mouseClick(w.PushButton5, Qt::LeftButton);
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages.first().title, QStringLiteral("Quorna"));
    QCOMPARE(fx.dialogs.messages.first().icon, Dialogs::Icon::None);
    QCOMPARE(
        fx.dialogs.messages.first().text,
        QStringLiteral("Make sure the Word file is not password protected before using.\r\rQuestions? Please "
                       "contact Team Pellwick at ") +
            AppInfo::contactPage());
}

void TestMainWindow::helpPage_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Help button") << false;
    QTest::newRow("F1") << true;
}

// The Help message keeps its text and offers Quorna's own page, which tells
// the keyboard, the scopes, find sets, the editor setting, the cache and
// where the settings live.
void TestMainWindow::helpPage() {
    // Both the Help button and F1 sent to the focused widget must show the same message.
    QFETCH(bool, byKey);
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Accepts the offer the message makes, so the help page is shown after it.
    fx.dialogs.offerAnswers.enqueue(true);
    if (byKey)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    else
        QTest::mouseClick(w.PushButton5, Qt::LeftButton);
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QVERIFY(fx.dialogs.messages.first().text.startsWith(
        QStringLiteral("Make sure the Word file is not password protected before using.")));
    // The offer's button label; "&" marks its keyboard accelerator.
    QCOMPARE(fx.dialogs.messages.first().details, QStringLiteral("&Quorna Help"));
    QCOMPARE(fx.dialogs.pages.size(), 1);
    QCOMPARE(fx.dialogs.pages.first().title, QStringLiteral("Quorna Help"));
    const QString page = fx.dialogs.pages.first().text;
    // Each part is looked for in its HTML-escaped form, so a part holding <, > or & would be
    // matched as it appears in HTML text.
    for (const QString& part :
         {QStringLiteral("Shift+Tab"), QStringLiteral("Alt+S"), QStringLiteral("Ctrl+A"),
          QStringLiteral("Space"), QStringLiteral("Whole Words"),
          QStringLiteral("Only Inside Elements Named"), QStringLiteral("Search for multiple:"),
          QStringLiteral("EditorCommand=gedit +{line} {file}"), QStringLiteral("CacheMegabytes"),
          QStringLiteral("Pellwick.conf"), QStringLiteral("[Quorna]")})
        QVERIFY2(page.contains(part.toHtmlEscaped()), qPrintable(part));

    // Answered with OK: the message alone, as before.
    QTest::mouseClick(w.PushButton5, Qt::LeftButton);
    // The offer queue is now empty, so this second message opens no new page.
    QCOMPARE(fx.dialogs.messages.size(), 2);
    QCOMPARE(fx.dialogs.pages.size(), 1);
}

void TestMainWindow::secondWindowOpensOffset_data() {
    QTest::addColumn<int>("others");
    QTest::newRow("first window") << 0;
    QTest::newRow("second window") << 1;
    QTest::newRow("third window") << 2;
}

// A window of the program already shown: the next opens down and to the
// right, by a title bar's height or more, and whole on the screen.
void TestMainWindow::secondWindowOpensOffset() {
    // The first start gives the centred position; otherWindows then tells the next start how many
    // of the program's windows are already shown.
    QFETCH(int, others);
    FormFixture fx;
    const Form1& centred = fx.start();
    const QPoint centre = centred.pos();
    fx.otherWindows = [others] { return others; };
    const Form1& w = fx.start();
    const QPoint offset = w.pos() - centre;
    // The offset is diagonal, equal in x and y. It is at least 24 pixels per window already shown:
    // at least 48 for the third window.
    QCOMPARE(offset.x(), offset.y());
    if (others == 0)
        QCOMPARE(offset, QPoint(0, 0));
    else
        QVERIFY2(offset.x() >= 24 * others, qPrintable(QString::number(offset.x())));
    // The test takes the screen as 1920 by 1080, and the moved window must lie fully inside it.
    QVERIFY(QRect(0, 0, 1920, 1080).contains(QRect(w.pos(), w.size())));
}

// Started without a display, the window says in one line what it needs and
// exits with 1, instead of Qt's abort.
void TestMainWindow::withoutDisplayOneLineAndExit1() {
    // The program's folder comes from QUORNA_BIN_DIR; without a built program there is nothing to
    // run.
    const QString program = qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna");
    if (!QFileInfo(program).isExecutable())
        QSKIP("the window's program is not built");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes every variable Qt could use to find a display or platform, including a runner's own
    // QT_QPA_PLATFORM.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QTemporaryDir home;
    // A fresh configuration folder, so the child never reads or writes the user's settings.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // One newline means a single line of error output.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QStringLiteral("quorna: cannot open the window: it needs a display")),
             qPrintable(err));
    // Qt's own platform-plugin failure text advises reinstalling; its absence shows the program's
    // own line replaced it.
    QVERIFY(!err.contains(QStringLiteral("Reinstalling")));
}

void TestMainWindow::homePageChance_data() {
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("opens");
    QTest::newRow("0.0 gives 1") << 0.0 << false;
    QTest::newRow("0.06 gives 7") << 0.06 << true;
    QTest::newRow("0.0699 gives 7") << 0.0699 << true;
    QTest::newRow("0.07 gives 8") << 0.07 << false;
    QTest::newRow("0.99 gives 100") << 0.99 << false;
}

void TestMainWindow::homePageChance() {
    QFETCH(double, draw);
    QFETCH(bool, opens);
    FormFixture fx;
    // Fixes the fixture's random draw for the start below.
    fx.random.value = draw;
    fx.start();
    QCOMPARE(fx.shell.openedUrls, opens ? QStringList{AppInfo::homePage()} : QStringList());
}

// Without a skin the window and its frames and options paint white with no style sheet. A skin
// file makes its text the window's style sheet, and Frame1 then loses the white.
void TestMainWindow::skin() {
    FormFixture fx;
    {
        Form1& w = fx.start();
        for (QWidget* c :
             {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.Frame1), static_cast<QWidget*>(w.Frame2),
              static_cast<QWidget*>(w.Option1), static_cast<QWidget*>(w.Option4)})
            QCOMPARE(c->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(w.styleSheet().isEmpty());
    }
    // The skin is looked for as x/o.cjs in the program's folder.
    QDir(fx.programFolder()).mkpath(QStringLiteral("x"));
    QFile skin(fx.programFolder() + QStringLiteral("/x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.write("QPushButton { color: navy; }");
    skin.close();
    Form1& skinned = fx.start();
    QCOMPARE(skinned.styleSheet(), QStringLiteral("QPushButton { color: navy; }"));
    QVERIFY(skinned.Frame1->palette().color(QPalette::Window) != QColor(Qt::white));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

// The group boxes show white inside their frame, as designed, and keep the frame.
void TestMainWindow::groupBoxesWhiteInside() {
    // Grabs each group box and walks every pixel not under a child widget. Below the contents'
    // top, a non-white pixel must lie within 3 pixels of an edge.
    FormFixture fx;
    Form1& w = fx.start();
    for (QGroupBox* box : {w.Frame1, w.Frame2}) {
        const QImage image = box->grab().toImage();
        int framePixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QPoint at(x, y);
                // Pixels under buttons, boxes and other children belong to them, not to the
                // frame's inside.
                if (box->childAt(at))
                    continue;
                const QColor c = image.pixelColor(at);
                // The free area below the title: white, or the frame's outline.
                if (y > box->contentsRect().top() && c != QColor(Qt::white)) {
                    const bool edge = x < 3 || y < 3 || x >= image.width() - 3 || y >= image.height() - 3;
                    QVERIFY2(edge, qPrintable(QStringLiteral("%1 at %2,%3 is %4")
                                                  .arg(box->objectName())
                                                  .arg(x)
                                                  .arg(y)
                                                  .arg(c.name())));
                    ++framePixels;
                }
            }
        }
        // More outline pixels than one row's width shows the frame is still drawn around the box.
        QVERIFY(framePixels > image.width()); // the frame is still drawn
    }
}

// Without HAND-M.CUR the state over a button is still Hand, but the shown cursor stays the arrow.
// With the file it becomes a bitmap cursor whose hot spot is (9, 1).
void TestMainWindow::handPointer() {
    FormFixture fx;
    {
        Form1& w = fx.start();
        QVERIFY(!w.handPointerLoaded());
        moveOver(w.PushButton5);
        QCOMPARE(w.pointerState(), PointerState::Hand);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }
    // Puts the hand cursor file beside the program before the second start.
    fx.provideSideFile(QStringLiteral("HAND-M.CUR"));
    Form1& w = fx.start();
    QVERIFY(w.handPointerLoaded());
    moveOver(w.PushButton5);
    QCOMPARE(w.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(w.cursor().hotSpot(), QPoint(9, 1));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestMainWindow::brokenHandPointerIsReported() {
    FormFixture fx;
    QFile broken(fx.programFolder() + QStringLiteral("/HAND-M.CUR"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    Form1& w = fx.start();
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QVERIFY(fx.dialogs.messages.first().text.contains(QStringLiteral("Form_Load at line 106")));
    QVERIFY(!w.handPointerLoaded());
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorna")); // start-up went on
}

// Buttons give Hand; a frame's free area and either list's rows give Default. While Busy, neither
// a button nor the window's edge changes the state, except the Start/Stop button, which still
// gives Hand.
void TestMainWindow::pointerScheme() {
    FormFixture fx;
    Form1& w = fx.start();
    moveOver(w.PushButton4);
    QCOMPARE(w.pointerState(), PointerState::Hand);
    // Five pixels in from the frame's bottom-right corner, away from its options.
    moveOver(w.Frame2, QPoint(w.Frame2->width() - 5, w.Frame2->height() - 5)); // free area
    QCOMPARE(w.pointerState(), PointerState::Default);
    moveOver(w.PushButton4);
    moveOver(w.ListView2->viewport());
    QCOMPARE(w.pointerState(), PointerState::Default);
    moveOver(w.PushButton4);
    moveOver(w.ListView1->viewport());
    QCOMPARE(w.pointerState(), PointerState::Default);

    w.setPointerState(PointerState::Busy);
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    moveOver(w.PushButton5);
    QCOMPARE(w.pointerState(), PointerState::Busy);
    moveOver(&w, QPoint(2, w.height() - 2));
    QCOMPARE(w.pointerState(), PointerState::Busy);
    moveOver(w.PushButton7);
    QCOMPARE(w.pointerState(), PointerState::Hand);
}

// Eight rows: each of the two lists with each of rows, heading row, scroll bar and frame, named
// like "file list, rows".
void TestMainWindow::pointerOverEveryPartOfTheLists_data() {
    QTest::addColumn<bool>("fileList");
    QTest::addColumn<QString>("part");
    for (bool fileList : {true, false}) {
        const char* list = fileList ? "file list" : "results list";
        for (const char* part : {"rows", "heading row", "scroll bar", "frame"})
            QTest::addRow("%s, %s", list, part) << fileList << QString::fromLatin1(part);
    }
}

// A move anywhere over either list, its heading row included, takes back the
// hand of the buttons; while busy it changes nothing.
void TestMainWindow::pointerOverEveryPartOfTheLists() {
    QFETCH(bool, fileList);
    QFETCH(QString, part);
    FormFixture fx;
    Form1& w = fx.start();
    QAbstractItemView* list = fileList ? static_cast<QAbstractItemView*>(w.ListView1)
                                       : static_cast<QAbstractItemView*>(w.ListView2);
    // The file list's heading comes from QTreeView's header, the results list's from the table's
    // horizontal header.
    QHeaderView* heading =
        fileList ? static_cast<QTreeView*>(w.ListView1)->header() : w.ListView2->horizontalHeader();
    // "frame" aims at the list widget itself, whose point (1, 1) lies on its border rather than in
    // the viewport.
    QWidget* target = part == QLatin1String("rows")          ? list->viewport()
                      : part == QLatin1String("heading row") ? heading->viewport()
                      : part == QLatin1String("scroll bar") ? static_cast<QWidget*>(list->verticalScrollBar())
                                                            : static_cast<QWidget*>(list);
    moveOver(w.PushButton5);
    QCOMPARE(w.pointerState(), PointerState::Hand);
    moveOver(target, QPoint(1, 1));
    QCOMPARE(w.pointerState(), PointerState::Default);
    w.setPointerState(PointerState::Busy);
    moveOver(target, QPoint(1, 1));
    QCOMPARE(w.pointerState(), PointerState::Busy);
}

// Closing an idle window finishes once, at once, with no message.
void TestMainWindow::closingEndsAtOnce() {
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    w.close();
    QCOMPARE(fx.closeCount, 1);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

// Five orders of starting and ending. "run stopped" stops the run with its button instead of
// letting it finish.
void TestMainWindow::runAndWalkOverlap_data() {
    QTest::addColumn<QString>("startsFirst");
    QTest::addColumn<QString>("endsFirst"); // "walk", "run", or "run stopped"
    QTest::newRow("run, walk; walk ends first") << "run"
                                                << "walk";
    QTest::newRow("walk, run; walk ends first") << "walk"
                                                << "walk";
    QTest::newRow("run, walk; run ends first") << "run"
                                               << "run";
    QTest::newRow("walk, run; run ends first") << "walk"
                                               << "run";
    QTest::newRow("run, walk; run stopped first") << "run"
                                                  << "run stopped";
}

// The end of one long operation leaves the busy state and the bar of the other alone.
void TestMainWindow::runAndWalkOverlap() {
    QFETCH(QString, startsFirst);
    QFETCH(QString, endsFirst);
    RunAndWalk t;
    Form1& w = t.w;
    // The bar's caption while the run holds the first file, and while the walk holds the folder's
    // root.
    const QString processing = QStringLiteral("Processing: f1.xml");
    const QString scanning = QStringLiteral("Scanning: ") + t.folder.root();
    if (startsFirst == QLatin1String("run")) {
        QVERIFY(t.startRun());
        QVERIFY(t.startWalk());
    } else {
        QVERIFY(t.startWalk());
        // Before the run starts, the walk alone has the bar.
        QCOMPARE(w.ProgressBar1->caption(), scanning);
        QVERIFY(t.startRun());
    }
    // The run has the bar while both are under way.
    QVERIFY(w.isBusy());
    QCOMPARE(w.ProgressBar1->caption(), processing);
    // One of the run's two files announced: 1 / 2 is 50 percent.
    QCOMPARE(w.ProgressBar1->value(), 50);
    QVERIFY(t.clearListRefused());
    // The hand over the Start/Stop button does not end the busy state, and the hourglass comes back.
    moveOver(w.PushButton7);
    QCOMPARE(w.pointerState(), PointerState::Hand);
    QVERIFY(w.isBusy());
    // The frame's free area brings the busy pointer back.
    moveOver(w.Frame2, QPoint(w.Frame2->width() - 5, w.Frame2->height() - 5));
    QCOMPARE(w.pointerState(), PointerState::Busy);

    if (endsFirst == QLatin1String("walk")) {
        QVERIFY(t.walkEnds());
        // The walk adds the folder's three files after the two already listed, in the order w.xml,
        // A/a.xml, B/b.xml.
        QCOMPARE(w.fileList()->rows(),
                 t.files.paths({"f1.xml", "f2.xml"}) + t.folder.paths({"w.xml", "A/a.xml", "B/b.xml"}));
        QVERIFY(w.isBusy());
        QCOMPARE(w.pointerState(), PointerState::Busy);
        QCOMPARE(w.ProgressBar1->caption(), processing);
        QCOMPARE(w.ProgressBar1->value(), 50);
        QVERIFY(t.clearListRefused());
        QVERIFY(t.runEnds());
        // A finished run shows "Done." and nothing else.
        QCOMPARE(t.fx.dialogs.messageTexts(), QStringList{"Done."});
    } else {
        if (endsFirst == QLatin1String("run stopped")) {
            // Clicking the button during a run stops it, and the caption returns to "Start
            // Searching" at once.
            w.PushButton7->click();
            QCOMPARE(w.PushButton7->text(), QStringLiteral("Start Searching"));
        } else {
            QVERIFY(t.runEnds());
            QCOMPARE(t.fx.dialogs.messageTexts(), QStringList{"Done."});
        }
        QVERIFY(w.isBusy());
        QCOMPARE(w.pointerState(), PointerState::Busy);
        QCOMPARE(w.ProgressBar1->caption(), scanning);
        // After the run gives the bar back, it shows the walk's caption and 0.
        QCOMPARE(w.ProgressBar1->value(), 0);
        QVERIFY(t.clearListRefused());
        QVERIFY(t.walkEnds());
        // The stopped run's worker is still held at runGate. Opening it lets the worker end, and a
        // stopped run shows no "Done.".
        if (endsFirst == QLatin1String("run stopped")) {
            QVERIFY(t.runEnds());
            QVERIFY(t.fx.dialogs.messages.isEmpty());
        }
    }
    // With both ended, the window is idle again: default pointer, plain caption, an empty bar and
    // the start caption.
    QVERIFY(!w.isBusy());
    QCOMPARE(w.pointerState(), PointerState::Default);
    QCOMPARE(w.ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(w.ProgressBar1->value(), 0);
    QCOMPARE(w.PushButton7->text(), QStringLiteral("Start Searching"));
}

// Closing stops a run whose file is still being parsed and a walk in the middle
// of its tree; neither goes on behind the closed window.
void TestMainWindow::closingCancelsRunAndWalk() {
    RunAndWalk t;
    Form1& w = t.w;
    // Holds the walk inside A, after the root's listing, so closing interrupts it in the middle of
    // the tree.
    t.fs.heldFolder = t.folder.path(QStringLiteral("A"));
    w.show();
    QVERIFY(t.startRun());
    QVERIFY(t.startWalk());

    w.close();
    QCOMPARE(t.fx.closeCount, 1);
    QVERIFY(!t.run->running());
    QVERIFY(t.runGate.left()); // the worker let go of the file in hand
    QCOMPARE(w.PushButton7->text(), QStringLiteral("Start Searching"));

    // Releases the held listing after the close. The walk must then add neither a.xml nor b.xml.
    QVERIFY(t.walkEnds());
    const QStringList rows = w.fileList()->rows();
    QVERIFY(!rows.contains(t.folder.path(QStringLiteral("A/a.xml"))));
    QVERIFY(!rows.contains(t.folder.path(QStringLiteral("B/b.xml"))));
    QVERIFY(t.fx.dialogs.messages.isEmpty());
    QVERIFY(w.results()->count() == 0);
    QVERIFY(!w.isBusy());
    QCOMPARE(w.ProgressBar1->caption(), QStringLiteral("Progress Bar"));
}

void TestMainWindow::errorMessageText() {
    QCOMPARE(
        ErrorTrap::messageText(QStringLiteral("Disk full"), QStringLiteral("in X.Y "), 120),
        QStringLiteral("Disk full\r\nin X.Y at line 120\r\rPlease email screenshot of this message to ") +
            AppInfo::supportEmail());
}

// The rows fit a title of at most 40 characters. One word stays whole; a name of several words
// drops at least its last word, then drops more while over 40.
void TestMainWindow::shortenAppTitle_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("one word") << "Quorna"
                              << "Quorna";
    QTest::newRow("short, several words") << "Quorna XML Search"
                                          << "Quorna XML";
    // 61 characters: dropping Tool, Search and Markup still leaves 42, and dropping Extensible
    // leaves 31.
    QTest::newRow("long") << "The Quite Remarkably Long Named Extensible Markup Search Tool"
                          << "The Quite Remarkably Long Named";
    // 44 characters; dropping " eee" leaves 10 + 1 + 10 + 1 + 10 + 1 + 7 = 40, which is kept.
    QTest::newRow("exactly 40 after one cut") << "aaaaaaaaaa bbbbbbbbbb cccccccccc ddddddd eee"
                                              << "aaaaaaaaaa bbbbbbbbbb cccccccccc ddddddd";
}

void TestMainWindow::shortenAppTitle() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(ShortenAppTitle(name), title);
    QVERIFY(title.size() <= 40);
}

// Paths resolve against "/cur" as given to paths(). An absolute path is cleaned, "/d//b/./" to
// "/d/b", and after "--" even "--help" is a path. An empty argument stays empty, and "../a.xml" is
// joined as it is.
void TestMainWindow::commandLine_data() {
    using Action = WindowCommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("qtOptionsLeft");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("paths, -- ends the options")
        << QStringList{"quorna", "a.xml", "/d//b/./", "--", "--help"} << false << Action::Run
        << QStringList{"/cur/a.xml", "/d/b", "/cur/--help"};
    QTest::newRow("empty and parent")
        << QStringList{"quorna", "", "../a.xml"} << false << Action::Run << QStringList{"", "/cur/../a.xml"};
    QTest::newRow("help") << QStringList{"quorna", "-h"} << false << Action::Help << QStringList();
    QTest::newRow("version") << QStringList{"quorna", "--version"} << false << Action::Version
                             << QStringList();
    QTest::newRow("unknown option") << QStringList{"quorna", "--bogus"} << false << Action::Error
                                    << QStringList();
    // Before Qt has taken its options: "-stylesheet" is no row of short options holding -h.
    QTest::newRow("Qt's options left")
        << QStringList{"quorna", "-stylesheet", "s.qss"} << true << Action::Run << QStringList{"/cur/s.qss"};
    // Qt's own options stay in the list, yet "--help" among them is still found.
    QTest::newRow("help among Qt's options")
        << QStringList{"quorna", "-platform", "offscreen", "--help"} << true << Action::Help << QStringList();
}

// Paths are compared only for Run; the other actions carry none.
void TestMainWindow::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, qtOptionsLeft);
    QFETCH(WindowCommandLine::Action, action);
    QFETCH(QStringList, paths);
    WindowCommandLine commandLine;
    QCOMPARE(commandLine.parse(arguments, qtOptionsLeft), action);
    if (action == WindowCommandLine::Action::Run)
        QCOMPARE(commandLine.paths(QStringLiteral("/cur")), paths);
}

// Builds a QApplication, which widgets need, and runs every slot above with its data rows.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
