// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/gui/CaptionProgressBar.h"
#include "results/ResultsModel.h"
#include "search/gui/SearchRun.h"
#include "search/NodeCache.h"
#include "search/RunSink.h"
#include "support/FifoHold.h"
#include "support/FormFixture.h"
#include "support/Gate.h"

#include <atomic>
#include <chrono>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Run {
    Gate gate; // outlives the window, whose engine may wait at it
    FormFixture fx;
    QTemporaryDir dir;
    Form1* w = nullptr;
    SearchRun* run = nullptr;

    Run() {
        w = &fx.start();
        run = w->findChild<SearchRun*>();
        if (!run)
            qFatal("the window has no search run");
    }
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write test file");
        f.write(content);
        return path;
    }
    void searchFor(const QString& text) {
        w->Text1->setText(text);
        w->selectOption(w->Option3);
    }
    // The file at this position (from 0) waits on its worker until the gate opens.
    void holdFile(qsizetype held) {
        run->setFileHook([this, held](qsizetype position, const std::atomic<bool>& abandon) {
            if (position == held)
                gate.wait(&abandon);
        });
    }
    // Presses Start and waits for the end of the run.
    bool pressAndWait() {
        QSignalSpy done(run, &SearchRun::finished);
        w->PushButton7->click();
        return done.wait(20000);
    }
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < w->results()->count(); ++r)
            out.append(QFileInfo(w->results()->file(r)).fileName() + QLatin1Char('|') + w->results()->tag(r) +
                       QLatin1Char('|') + w->results()->value(r));
        return out;
    }
};
} // namespace

class TestSearchRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedPresses_data();
    void refusedPresses();
    void progressForFourFiles();
    void stopWhileSecondOfFiveAnnounced();
    void fullSinkEndsRunAfterItsFile();
    void stoppedRunEndsAfterItsFileInHand_data();
    void stoppedRunEndsAfterItsFileInHand();
    void malformedSecondOfThree();
    void rowOrderWithSeveralThreads();
    void failureBoxPausesAppends();
    void modesAndSecondRun();
    void noFileCountLimit();
    void failureBoxStopsTheSearch();
    void fiftyMalformedToldTogetherAtTheEnd();
    void windowWorksWhileFailureBoxIsUp_data();
    void windowWorksWhileFailureBoxIsUp();
    void doneSaysRowsFilesAndFailures();
    void runSummary_data();
    void runSummary();
    void nodeCacheOutlivesRunsAndTheList();
    void heldCacheThreadsHoldUpNoSearch();
    void workerHeldInTheSystemDoesNotHoldTheNextStart();
};

void TestSearchRun::refusedPresses_data() {
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank text") << false << "   " << true << "You forgot to input search text";
    QTest::newRow("text checked before files") << false << "" << false << "You forgot to input search text";
    QTest::newRow("no files") << false << " a " << false << "No files added.";
    QTest::newRow("find sets, no files") << true << "" << false << "No files added.";
}

void TestSearchRun::refusedPresses() {
    QFETCH(bool, multiple);
    QFETCH(QString, text);
    QFETCH(bool, withFiles);
    QFETCH(QString, message);
    Run r;
    r.w->Text1->setText(text);
    r.w->selectOption(multiple ? r.w->Option4 : r.w->Option3);
    if (withFiles)
        r.w->fileList()->addRow(r.file(QStringLiteral("a.xml"), "<r>x</r>"));
    r.w->results()->appendRow(QStringLiteral("old"), QStringLiteral("t"), QStringLiteral("v"));
    r.w->PushButton7->click();
    QCOMPARE(r.fx.dialogs.messageTexts(), QStringList{message});
    QCOMPARE(r.w->results()->count(), 1);
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QVERIFY(!r.run->running());
    QCOMPARE(r.w->pointerState(), PointerState::Default);
}

void TestSearchRun::progressForFourFiles() {
    Run r;
    for (int i = 1; i <= 4; ++i)
        r.w->fileList()->addRow(r.file(QStringLiteral("f%1.xml").arg(i), "<r><a>hit</a></r>"));
    r.searchFor(QStringLiteral("hit"));
    QList<int> values;
    QStringList captions;
    QList<bool> busy;
    connect(r.run, &SearchRun::fileAnnounced, this, [&] {
        values.append(r.w->ProgressBar1->value());
        captions.append(r.w->ProgressBar1->caption());
        QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Stop Searching"));
    });
    QVERIFY(r.pressAndWait());
    QCOMPARE(values, (QList<int>{25, 50, 75, 100}));
    QCOMPARE(captions, (QStringList{"Processing: f1.xml", "Processing: f2.xml", "Processing: f3.xml",
                                    "Processing: f4.xml"}));
    QCOMPARE(r.w->ProgressBar1->value(), 0);
    QCOMPARE(r.w->ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(r.fx.dialogs.messageTexts(), QStringList{"Done."});
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QCOMPARE(r.w->pointerState(), PointerState::Default);
    QCOMPARE(r.rows(), (QStringList{"f1.xml|a|hit", "f2.xml|a|hit", "f3.xml|a|hit", "f4.xml|a|hit"}));
}

void TestSearchRun::stopWhileSecondOfFiveAnnounced() {
    Run r;
    for (int i = 1; i <= 5; ++i)
        r.w->fileList()->addRow(r.file(QStringLiteral("f%1.xml").arg(i), "<r><a>hit</a><b>hit too</b></r>"));
    r.searchFor(QStringLiteral("hit"));
    connect(r.run, &SearchRun::fileAnnounced, this, [&](int position) {
        if (position == 2) {
            r.w->PushButton7->click(); // the stop press
            QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
            QCOMPARE(r.w->ProgressBar1->caption(), QStringLiteral("Progress Bar"));
            QVERIFY(r.run->searchStopped());
        }
    });
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.rows(), (QStringList{"f1.xml|a|hit", "f1.xml|b|hit too", "f2.xml|a|hit", "f2.xml|b|hit too"}));
    QVERIFY(r.fx.dialogs.messages.isEmpty());
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QCOMPARE(r.w->ProgressBar1->value(), 0);
    QCOMPARE(r.w->pointerState(), PointerState::Default);
    // Nothing of the later files turns up afterwards.
    QTest::qWait(100);
    QCOMPARE(r.w->results()->count(), 4);
}

// A sink that has all it needs after a file ends the run there, as the
// command line's output does: no later file is handed over, and the run ends
// as a finished one.
void TestSearchRun::fullSinkEndsRunAfterItsFile() {
    struct TwoFiles : RunSink {
        QList<qsizetype> taken;
        bool takeFile(const FileOutcome& outcome) override {
            taken.append(outcome.position);
            return taken.size() < 2;
        }
    } sink;
    Run r;
    for (int i = 1; i <= 5; ++i)
        r.w->fileList()->addRow(r.file(QStringLiteral("f%1.xml").arg(i), "<r>hit</r>"));
    r.searchFor(QStringLiteral("hit"));
    QPushButton startStop(QStringLiteral("Start Searching"));
    FileListModel* list = r.w->fileList();
    SearchRun run(r.w->context(),
                  {.startStop = &startStop,
                   .singleText = r.w->Option3,
                   .searchText = r.w->Text1,
                   .multipleTexts = r.w->Option4,
                   .findSets = r.w->Combo1,
                   .ignoreCase = r.w->Option2,
                   .fileCount = [list] { return list->count(); },
                   .filePaths = [list] { return list->rows(); },
                   .results = &sink,
                   .matchScope = {},
                   .nodeScope = {},
                   .rowCount = {}},
                  nullptr);
    QSignalSpy done(&run, &SearchRun::finished);
    startStop.click();
    QVERIFY(done.wait(20000));
    QCOMPARE(sink.taken, (QList<qsizetype>{0, 1}));
    QVERIFY(!run.searchStopped());
    QVERIFY(!run.running());
    QCOMPARE(r.fx.dialogs.messageTexts(), QStringList{"Done."});
    QCOMPARE(startStop.text(), QStringLiteral("Start Searching"));
    QCOMPARE(r.w->pointerState(), PointerState::Default);
    // Nothing of the later files turns up afterwards.
    QTest::qWait(100);
    QCOMPARE(sink.taken.size(), 2);
}

void TestSearchRun::stoppedRunEndsAfterItsFileInHand_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("stopAt"); // the file in hand at the stop press, from 1
    QTest::addColumn<QString>("message");
    QTest::newRow("blank text, middle file") << "blank text" << 2 << "You forgot to input search text";
    QTest::newRow("blank text, last file") << "blank text" << 3 << "You forgot to input search text";
    QTest::newRow("list cleared, middle file") << "clear list" << 2 << "No files added.";
    QTest::newRow("list cleared, last file") << "clear list" << 3 << "No files added.";
    QTest::newRow("find sets, list cleared, middle file")
        << "find sets, clear list" << 2 << "No files added.";
    QTest::newRow("find sets, list cleared, last file") << "find sets, clear list" << 3 << "No files added.";
    QTest::newRow("no refused press, last file") << QString() << 3 << QString();
}

// A stop press, then a refused press while the file in hand is still being
// searched: the run still ends after that file, without "Done.".
void TestSearchRun::stoppedRunEndsAfterItsFileInHand() {
    QFETCH(QString, refusal);
    QFETCH(int, stopAt);
    QFETCH(QString, message);
    Run r;
    QStringList all;
    for (int i = 1; i <= 3; ++i) {
        r.w->fileList()->addRow(r.file(QStringLiteral("f%1.xml").arg(i), "<r>hit</r>"));
        all.append(QStringLiteral("f%1.xml|r|hit").arg(i));
    }
    r.searchFor(QStringLiteral("hit"));
    r.holdFile(stopAt - 1);
    int announced = 0;
    connect(r.run, &SearchRun::fileAnnounced, this, [&](int position) { announced = position; });
    QSignalSpy finished(r.run, &SearchRun::finished);
    r.w->PushButton7->click();
    QTRY_COMPARE_WITH_TIMEOUT(announced, stopAt, 20000);
    // The window announces a file when it moves on to it; its worker may come to the gate a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(r.gate.reached(), 20000);

    r.w->PushButton7->click(); // the stop press
    QVERIFY(r.run->searchStopped());
    QVERIFY(r.run->running()); // the file in hand is still searched
    QVERIFY(!r.w->isBusy());
    QCOMPARE(r.w->ProgressBar1->caption(), QStringLiteral("Progress Bar"));

    if (refusal.contains(QLatin1String("find sets")))
        r.w->selectOption(r.w->Option4);
    if (refusal.contains(QLatin1String("clear list")))
        r.w->PushButton9->click(); // the window is at rest: the list is emptied
    if (refusal == QLatin1String("blank text"))
        r.w->Text1->setText(QStringLiteral("  "));
    if (!refusal.isEmpty()) {
        r.w->PushButton7->click();
        QCOMPARE(r.fx.dialogs.messageTexts(), QStringList{message});
        QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    }

    r.gate.open();
    QVERIFY(finished.wait(20000));
    QCOMPARE(r.rows(), all.mid(0, stopAt));
    QCOMPARE(r.fx.dialogs.messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(!r.run->running());
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QCOMPARE(r.w->ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(r.w->ProgressBar1->value(), 0);
    QCOMPARE(r.w->pointerState(), PointerState::Default);
    QVERIFY(!r.w->isBusy());
    QCOMPARE(finished.count(), 1);
}

void TestSearchRun::malformedSecondOfThree() {
    Run r;
    const QString bad = r.file(QStringLiteral("f2.xml"), "<r>\n<a>hit</b></r>");
    r.w->fileList()->addRows({r.file(QStringLiteral("f1.xml"), "<r>hit 1</r>"), bad,
                              r.file(QStringLiteral("f3.xml"), "<r>hit 3</r>")});
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    QCOMPARE(
        r.fx.dialogs.messageTexts(),
        (QStringList{"Error reading " + bad + "\r\nerror:mismatched tag\r\nLine:2\r\nposition:9", "Done."}));
    QCOMPARE(r.fx.dialogs.messages.first().icon, Dialogs::Icon::None);
    QCOMPARE(r.rows(), (QStringList{"f1.xml|r|hit 1", "f3.xml|r|hit 3"}));
}

void TestSearchRun::rowOrderWithSeveralThreads() {
    Run r;
    // Early files are the big ones, so later files are finished first.
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        QByteArray doc = "<r>";
        const int hits = i < 4 ? 3000 : 1 + i % 3;
        for (int k = 0; k < hits; ++k)
            doc += "<v>hit " + QByteArray::number(i) + "." + QByteArray::number(k) + "</v><n>no</n>";
        doc += "</r>";
        const QString name = QStringLiteral("f%1.xml").arg(i);
        r.w->fileList()->addRow(r.file(name, doc));
        for (int k = 0; k < hits; ++k)
            expected.append(QStringLiteral("%1|v|hit %2.%3").arg(name).arg(i).arg(k));
    }
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.rows(), expected);
}

void TestSearchRun::failureBoxPausesAppends() {
    Run r;
    QByteArray many = "<r>";
    for (int k = 0; k < 50000; ++k)
        many += "<v>hit</v>";
    many += "</r>";
    r.w->fileList()->addRows({r.file(QStringLiteral("f1.xml"), "<r>hit</r>"),
                              r.file(QStringLiteral("f2.xml"), "<r>"),
                              r.file(QStringLiteral("f3.xml"), many)});
    r.searchFor(QStringLiteral("hit"));
    int countWhileOpen = -1;
    r.fx.dialogs.onMessage = [&](const ShownMessage& m) {
        if (!m.text.startsWith(QStringLiteral("Error reading ")))
            return;
        countWhileOpen = r.w->results()->count();
        // The box's own event loop runs; nothing may be appended meanwhile.
        QTest::qWait(300);
        QCOMPARE(r.w->results()->count(), countWhileOpen);
        QCOMPARE(r.w->ProgressBar1->value(), 67);
    };
    QVERIFY(r.pressAndWait());
    QCOMPARE(countWhileOpen, 1);
    QCOMPARE(r.w->results()->count(), 50001);
    QCOMPARE(r.fx.dialogs.messageTexts().last(), QStringLiteral("Done."));
}

void TestSearchRun::modesAndSecondRun() {
    Run r;
    const QString bad = r.file(QStringLiteral("bad.xml"), "not xml");
    r.w->fileList()->addRows({r.file(QStringLiteral("a.xml"), "<r><a>Alpha beta</a><b>gamma</b></r>"), bad});

    // Find sets: every matching entry gives its own row, in list order; the edit text takes no part.
    r.w->Combo1->addItems({QStringLiteral("ALPHA"), QStringLiteral("a"), QStringLiteral("zz")});
    r.w->Combo1->setEditText(QStringLiteral("gamma"));
    r.w->selectOption(r.w->Option4);
    r.w->selectOption(r.w->Option2); // ignore case
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.rows(), (QStringList{"a.xml|a|Alpha beta", "a.xml|a|Alpha beta", "a.xml|b|gamma"}));
    QCOMPARE(r.fx.dialogs.messages.size(), 2);

    // A second run empties the list first; match case now.
    r.fx.dialogs.messages.clear();
    r.w->selectOption(r.w->Option1);
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.rows(), (QStringList{"a.xml|a|Alpha beta", "a.xml|b|gamma"}));

    // An empty find-set list still runs over every file and reports failures.
    r.fx.dialogs.messages.clear();
    r.w->Combo1->clear();
    QVERIFY(r.pressAndWait());
    QVERIFY(r.rows().isEmpty());
    QCOMPARE(r.fx.dialogs.messages.size(), 2);
    QVERIFY(r.fx.dialogs.messageTexts().first().startsWith(QStringLiteral("Error reading ") + bad));
    QCOMPARE(r.fx.dialogs.messageTexts().last(), QStringLiteral("Done."));

    // Neither mode selected: nothing matches, the text is not checked.
    r.fx.dialogs.messages.clear();
    r.w->setOptionValue(r.w->Option3, false);
    r.w->setOptionValue(r.w->Option4, false);
    r.w->Text1->blockSignals(true);
    r.w->Text1->setText(QStringLiteral("Alpha"));
    r.w->Text1->blockSignals(false);
    QVERIFY(!r.w->Option3->isChecked());
    QVERIFY(r.pressAndWait());
    QVERIFY(r.rows().isEmpty());
    QCOMPARE(r.fx.dialogs.messageTexts().last(), QStringLiteral("Done."));
}

void TestSearchRun::noFileCountLimit() {
    Run r;
    const QString path = r.file(QStringLiteral("one.xml"), "<r>hit</r>");
    QStringList paths;
    for (int i = 0; i < 33000; ++i)
        paths.append(path);
    r.w->fileList()->addRows(paths);
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.w->results()->count(), 33000);
    QCOMPARE(r.fx.dialogs.messageTexts(), QStringList{"Done."});
}

// "Stop Searching" in the parse-failure box ends the run as the button does:
// the files after it are not searched and "Done." is not shown.
void TestSearchRun::failureBoxStopsTheSearch() {
    Run r;
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files.append(r.file(QStringLiteral("f%1.xml").arg(i), i == 2 || i == 4 ? "<r>" : "<r>hit</r>"));
    r.w->fileList()->addRows(files);
    r.searchFor(QStringLiteral("hit"));
    r.fx.dialogs.failureAnswers.enqueue(Dialogs::FailureAnswer::StopSearching);
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.fx.dialogs.failureBoxes, 1);
    QCOMPARE(r.fx.dialogs.messageTexts().size(), 1);
    QVERIFY(r.fx.dialogs.messageTexts().first().startsWith(QStringLiteral("Error reading ") + files.at(1)));
    QCOMPARE(r.rows(), QStringList{QStringLiteral("f1.xml|r|hit")});
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QVERIFY(!r.w->isBusy());
    QVERIFY(r.fx.dialogs.lists.isEmpty());
}

// Fifty malformed files: the first box keeps its message of old and, answered
// "Tell the Rest at the End", is the only one; the other 49 come in one list
// at the end, a line each that names the file and the place, before "Done.".
void TestSearchRun::fiftyMalformedToldTogetherAtTheEnd() {
    Run r;
    QStringList files{r.file(QStringLiteral("good.xml"), "<r>hit</r>")};
    for (int i = 1; i <= 50; ++i)
        files.append(
            r.file(QStringLiteral("bad%1.xml").arg(i, 2, 10, QLatin1Char('0')), "<r>\n<a>hit</b></r>"));
    r.w->fileList()->addRows(files);
    r.searchFor(QStringLiteral("hit"));
    r.fx.dialogs.failureAnswers.enqueue(Dialogs::FailureAnswer::TellTheRestAtTheEnd);
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.fx.dialogs.failureBoxes, 1);
    QCOMPARE(r.fx.dialogs.messageTexts(),
             (QStringList{"Error reading " + files.at(1) + "\r\nerror:mismatched tag\r\nLine:2\r\nposition:9",
                          "Done."}));
    QCOMPARE(r.fx.dialogs.lists.size(), 1);
    const ShownMessage& list = r.fx.dialogs.lists.first();
    QCOMPARE(list.text, QStringLiteral("49 more files could not be read:"));
    QCOMPARE(list.title, QStringLiteral("Quorna"));
    const QStringList lines = list.details.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.first(), files.at(2) + QStringLiteral(":2:9: mismatched tag"));
    QCOMPARE(lines.last(), files.at(50) + QStringLiteral(":2:9: mismatched tag"));
    QCOMPARE(r.fx.dialogs.messages.last().details,
             QStringLiteral("1 row found in 1 of 51 files.\n50 files could not be read."));
    QCOMPARE(r.rows(), QStringList{QStringLiteral("good.xml|r|hit")});

    // The next run asks again.
    r.fx.dialogs.messages.clear();
    r.fx.dialogs.lists.clear();
    r.fx.dialogs.failureBoxes = 0;
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.fx.dialogs.failureBoxes, 50);
    QVERIFY(r.fx.dialogs.lists.isEmpty());
}

void TestSearchRun::windowWorksWhileFailureBoxIsUp_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop Searching pressed") << "stop";
    QTest::newRow("window closed") << "close";
}

// While a parse-failure box is up the window is not held: "Stop Searching"
// ends the run at once and closing the window ends it without a message;
// either takes the box down unanswered.
void TestSearchRun::windowWorksWhileFailureBoxIsUp() {
    QFETCH(QString, how);
    Run r;
    QStringList files;
    for (int i = 1; i <= 50; ++i)
        files.append(r.file(QStringLiteral("bad%1.xml").arg(i), "<r>"));
    files.append(r.file(QStringLiteral("good.xml"), "<r>hit</r>"));
    r.w->fileList()->addRows(files);
    r.searchFor(QStringLiteral("hit"));
    r.fx.dialogs.holdFailureBoxes = true;
    QSignalSpy finished(r.run, &SearchRun::finished);
    r.w->PushButton7->click();
    QTRY_COMPARE(r.fx.dialogs.failureBoxes, 1);
    QVERIFY(r.run->waitingForAnswer());
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Stop Searching"));
    if (how == QLatin1String("stop")) {
        r.w->PushButton7->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
        QVERIFY(!r.w->isBusy());
        QCOMPARE(r.w->ProgressBar1->caption(), QStringLiteral("Progress Bar"));
    } else {
        r.w->close();
        QCOMPARE(r.fx.closeCount, 1);
        QCOMPARE(finished.count(), 1);
    }
    QVERIFY(!r.run->running());
    // The box goes with the run, unanswered.
    QCOMPARE(r.fx.dialogs.dismissedFailureBoxes, 1);
    QVERIFY(!r.fx.dialogs.answerFailureBox(Dialogs::FailureAnswer::GoOn));
    QTest::qWait(100);
    QCOMPARE(r.fx.dialogs.failureBoxes, 1);
    QCOMPARE(r.fx.dialogs.messageTexts().size(), 1);
    QVERIFY(r.rows().isEmpty());
}

// "Done." stays the first thing the box says; below it, the rows and files.
void TestSearchRun::doneSaysRowsFilesAndFailures() {
    Run r;
    r.w->fileList()->addRows({r.file(QStringLiteral("a.xml"), "<r><a>hit</a><b>hit</b></r>"),
                              r.file(QStringLiteral("b.xml"), "<r>none</r>"),
                              r.file(QStringLiteral("c.xml"), "<r>hit</r>"),
                              r.file(QStringLiteral("d.xml"), "<r")});
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.fx.dialogs.messages.last().text, QStringLiteral("Done."));
    QCOMPARE(r.fx.dialogs.messages.last().details,
             QStringLiteral("3 rows found in 2 of 4 files.\n1 file could not be read."));
}

void TestSearchRun::runSummary_data() {
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qsizetype>("withRows");
    QTest::addColumn<qsizetype>("searched");
    QTest::addColumn<qsizetype>("failed");
    QTest::addColumn<QString>("summary");
    QTest::newRow("nothing found") << qsizetype(0) << qsizetype(0) << qsizetype(5) << qsizetype(0)
                                   << "No rows found in 5 files.";
    QTest::newRow("one of one") << qsizetype(1) << qsizetype(1) << qsizetype(1) << qsizetype(0)
                                << "1 row found in 1 of 1 file.";
    QTest::newRow("many, one failed") << qsizetype(510001) << qsizetype(20) << qsizetype(21) << qsizetype(1)
                                      << "510001 rows found in 20 of 21 files.\n1 file could not be read.";
    QTest::newRow("none, all failed") << qsizetype(0) << qsizetype(0) << qsizetype(2) << qsizetype(2)
                                      << "No rows found in 2 files.\n2 files could not be read.";
}

void TestSearchRun::runSummary() {
    QFETCH(qsizetype, rows);
    QFETCH(qsizetype, withRows);
    QFETCH(qsizetype, searched);
    QFETCH(qsizetype, failed);
    QFETCH(QString, summary);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(SearchRun::RunSummary(rows, withRows, searched, failed), summary);
}

// The window's runs share one cache of extracted nodes: "Clear List" keeps it,
// and the setting "CacheMegabytes" sizes it (0 turns it off) from the next start.
void TestSearchRun::nodeCacheOutlivesRunsAndTheList() {
    Run r;
    const QString a = r.file(QStringLiteral("a.xml"), "<r><v>hit</v></r>");
    r.w->fileList()->addRows({a});
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    const std::shared_ptr<NodeCache> cache = r.run->nodeCache();
    QVERIFY(cache);
    QCOMPARE(cache->budget(), NodeCache::defaultBudget());
    cache->waitUntilRecorded(); // nothing to record: the file was written just now
    // The file was just written: a clock well after that lets the cache trust it.
    cache->setClock([] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               std::int64_t{10} * 1000000000;
    });
    auto parses = std::make_shared<std::atomic<int>>(0);
    cache->setParseObserver([parses](const QString&) { ++*parses; });
    QVERIFY(r.pressAndWait());
    QCOMPARE(*parses, 1);
    cache->waitUntilRecorded(); // recorded after the search

    r.w->PushButton9->click(); // "Clear List" of the file list
    QCOMPARE(r.w->fileList()->count(), 0);
    r.w->fileList()->addRows({a});
    QVERIFY(r.pressAndWait());
    QCOMPARE(*parses, 1);
    QCOMPARE(r.rows(), QStringList{QStringLiteral("a.xml|v|hit")});
    QVERIFY(!r.fx.hasStoredValue(QStringLiteral("CacheMegabytes")));

    r.fx.settings().write(QStringLiteral("CacheMegabytes"), QStringLiteral("3"));
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.run->nodeCache(), cache);
    QCOMPARE(cache->budget(), std::size_t{3} << 20);
    QCOMPARE(*parses, 1);

    r.fx.settings().write(QStringLiteral("CacheMegabytes"), QStringLiteral("0"));
    QVERIFY(r.pressAndWait());
    QVERIFY(!r.run->nodeCache());
    QCOMPARE(r.rows(), QStringList{QStringLiteral("a.xml|v|hit")});
}

// The cache's recording thread, stopped where it holds what it made: the
// window searches again and again, the rows as before.
void TestSearchRun::heldCacheThreadsHoldUpNoSearch() {
    Run r;
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files.append(
            r.file(QStringLiteral("f%1.xml").arg(i), "<r><v>hit " + QByteArray::number(i) + "</v></r>"));
    r.w->fileList()->addRows(files);
    r.searchFor(QStringLiteral("hit"));
    QVERIFY(r.pressAndWait());
    const QStringList rows = r.rows();
    QCOMPARE(rows.size(), 4);
    const std::shared_ptr<NodeCache> cache = r.run->nodeCache();
    QVERIFY(cache);
    cache->waitUntilRecorded(); // the clock and the hook are set while nothing records
    // Files written just now are not recorded; a clock well ahead lets the cache trust them.
    cache->setClock([] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               std::int64_t{10} * 1000000000;
    });
    auto gate = std::make_shared<Gate>();
    cache->setRecorderHook([gate](const char* where) {
        if (std::string_view(where) == "holding an entry")
            gate->wait();
    });
    QVERIFY(r.pressAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 20000);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(r.pressAndWait());
        QCOMPARE(r.rows(), rows);
    }
    gate->open();
    cache->waitUntilRecorded();
    QVERIFY(r.pressAndWait());
    QCOMPARE(r.rows(), rows);
}

// A worker held where no stop reaches it (in the open() of a FIFO swapped in
// for a listed file) is left behind: "Stop Searching", then "Start Searching"
// starts the next run at once, and the held worker ends alone when let go.
void TestSearchRun::workerHeldInTheSystemDoesNotHoldTheNextStart() {
    Run r;
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths.append(r.file(QStringLiteral("f%1.xml").arg(i), "<r><v>hit</v></r>"));
    r.w->fileList()->addRows(paths);
    r.searchFor(QStringLiteral("hit"));
    FifoHold hold(r.dir.filePath(QStringLiteral("fifo")));
    QVERIFY(hold.made());
    auto first = std::make_shared<std::atomic<bool>>(true);
    r.run->setFileHook([&hold, first](qsizetype position, const std::atomic<bool>&) {
        if (position == 1 && first->exchange(false))
            hold.holdHere();
    });
    r.w->PushButton7->click();
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(), 10000);
    r.w->PushButton7->click(); // "Stop Searching"
    QCOMPARE(r.w->PushButton7->text(), QStringLiteral("Start Searching"));
    QVERIFY(r.pressAndWait());
    QVERIFY2(!hold.guardFired(), "the window waited for the held worker");
    QVERIFY(!hold.left());
    QCOMPARE(r.rows(), (QStringList{"f0.xml|v|hit", "f1.xml|v|hit", "f2.xml|v|hit"}));
    QCOMPARE(r.fx.dialogs.messageTexts().last(), QStringLiteral("Done."));
    r.run->setFileHook({});
    hold.release();
    // Held now by the test alone: the held worker's engine is gone.
    QTRY_VERIFY_WITH_TIMEOUT(first.use_count() == 1, 10000);
}

QTEST_MAIN(TestSearchRun)
#include "tst_searchrun.moc"
