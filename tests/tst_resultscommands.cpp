// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "platform/AppError.h"
#include "results/ClipboardText.h"
#include "results/EditorCommand.h"
#include "results/gui/ResultsCommands.h"
#include "results/gui/ResultsItemDelegate.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"
#include "support/FormFixture.h"
#include "support/ResultsTextOf.h"
#include "support/XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <sys/stat.h>
#endif

namespace {
// One result to append, given as file path, tag and value in that order, because the tests
// brace-initialise it positionally.
struct Row {
    QString file, tag, value;
};
using Rows = QList<Row>;

// Every press of the copy button shows this text, even when the list is empty or nothing is
// ticked; the "\r\r" is part of the expected text exactly as typed.
const QString kCopied =
    QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where you "
                   "normally type and press Ctrl+V to paste the clipboard.");
// workbookWithoutSpreadsheetApp expects this probe message first, followed by kCommandMessage,
// both with the app title and no icon.
const QString kProbeMessage = QStringLiteral("Excel is not installed on this computer. You need to have it "
                                             "installed to use this software without error.");
const QString kCommandMessage = QStringLiteral(
    "Excel is not installed on this computer. You need to have it installed to use this feature.");

// Appends the rows in the given order through appendRow, one call per row.
void fill(Form1& w, const Rows& rows) {
    for (const Row& r : rows)
        w.results()->appendRow(r.file, r.tag, r.value);
}

// Tests need this object for its finished signal and its isWorking state. Q_ASSERT checks that the
// child exists only in debug builds.
ResultsCommands& commands(Form1& w) {
    auto* c = w.findChild<ResultsCommands*>();
    Q_ASSERT(c);
    return *c;
}

// sendEvent delivers the move synchronously, so hover handling has already run when this returns,
// without a real pointer or any pressed button.
void moveOver(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// A row at the position of its node.
void addRowAt(Form1& w, const QString& file, qint64 line, qint64 column) {
    // Unlike fill, this goes through appendRows with a FoundRow that carries a line and a column,
    // which the editor command fills into its arguments.
    w.results()->appendRows(file, {FoundRow{QStringLiteral("t"), QStringLiteral("v"), line, column}});
}
QString positionText(qint64 n) {
    // Positions are written as plain decimal digits, the same way the expected editor arguments
    // spell them.
    return QString::number(n);
}

// The "<unreadable>" marker makes a missing or unreadable file fail any comparison with expected
// content, including an expected empty array.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

// Registering Rows lets saveText_data use it as a QTest data column.
Q_DECLARE_METATYPE(Rows)

class TestResultsCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openSelected();
    void openAll_data();
    void openAll();
    void openAllEmptyList();
    void openAllStopsWhenCleared();
    void splitCommandWords_data();
    void splitCommandWords();
    void fillEditorArguments_data();
    void fillEditorArguments();
    void editorCommandOpensAtPosition();
    void editorCommandFailures_data();
    void editorCommandFailures();
    void failedLaunchIsReported_data();
    void failedLaunchIsReported();
    void manyLaunchFailuresOneBox();
    void lateFailureAfterWindowIsGone();
    void clearList();
    void longValueShownBoundedKeptWhole_data();
    void longValueShownBoundedKeptWhole();
    void hoverRules();
    void saveText_data();
    void saveText();
    void saveTextCancelledOrEmpty();
    void saveTextFailure();
    void copy();
    void copyEmptyListOrNoTick();
    void copySaysHowManyWereTicked_data();
    void copySaysHowManyWereTicked();
    void tooltipSaysItWhole();
    void workbook();
    void workbookWithoutSpreadsheetApp();
    void workbookFailure();
    void workbookCutCells();
    void workbookMissingTemporaryFolder();
    void saveTextOntoSpecialFile();
    void exportsTakeTheListAsPressed();
    void closeDuringTextExport();
    void homeAndEndGoToFirstAndLastRow();
};

void TestResultsCommands::openSelected() {
    FormFixture fx;
    Form1& w = fx.start();
    w.PushButton3->click();
    // With an empty list, the press opens nothing and shows no message.
    QVERIFY(fx.shell.openedPaths.isEmpty());
    QVERIFY(fx.dialogs.messages.isEmpty());

    fill(w, {{"/d/one file.xml", "a", "1"}, {"/d/two.xml", "b", "2"}, {"/d/three.xml", "c", "3"}});
    // The first row is selected when rows arrive.
    w.PushButton3->click();
    // A path that contains a blank is handed over as one path.
    QCOMPARE(fx.shell.openedPaths, QStringList{QStringLiteral("/d/one file.xml")});

    // The Rows flag selects the whole third row, even though the index points at column 1.
    w.ListView2->selectionModel()->setCurrentIndex(
        w.results()->index(2, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.setPointerState(PointerState::Busy); // also while busy
    w.PushButton3->click();
    QCOMPARE(fx.shell.openedPaths.last(), QStringLiteral("/d/three.xml"));

    // With nothing selected the press opens nothing, so the count stays at the two opens made so
    // far.
    w.ListView2->selectionModel()->clearSelection();
    w.PushButton3->click();
    QCOMPARE(fx.shell.openedPaths.size(), 2);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestResultsCommands::openAll_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("opened");
    // Five rows spread over two files: each file opens once, in the order in which it first
    // appears.
    QTest::newRow("five rows of two files")
        << QStringList{"/d/one.xml", "/d/two.xml", "/d/one.xml", "/d/two.xml", "/d/one.xml"}
        << QStringList{"/d/one.xml", "/d/two.xml"};
    // Paths that differ only in case count as distinct files, so both are opened.
    QTest::newRow("paths differing in case")
        << QStringList{"/d/Data.xml", "/d/data.xml"} << QStringList{"/d/Data.xml", "/d/data.xml"};
}

void TestResultsCommands::openAll() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, opened);
    FormFixture fx;
    Form1& w = fx.start();
    for (const QString& f : files)
        w.results()->appendRow(f, QStringLiteral("t"), QStringLiteral("v"));
    // The spy is created before the click so the finished signal cannot be emitted unseen.
    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    w.PushButton11->click();
    // The run is asynchronous: right after the click the window is busy, and wait spins the event
    // loop until finished or until 5 s pass.
    QVERIFY(w.isBusy());
    QVERIFY(finished.wait(5000));
    QCOMPARE(fx.shell.openedPaths, opened);
    QCOMPARE(w.pointerState(), PointerState::Default);
    QVERIFY(fx.dialogs.messages.isEmpty());
    // Without "EditorCommand" the desktop opens the files; the key is never written.
    QVERIFY(fx.shell.startedPrograms.isEmpty());
    QVERIFY(!fx.hasStoredValue(QStringLiteral("EditorCommand")));
}

void TestResultsCommands::openAllEmptyList() {
    FormFixture fx;
    Form1& w = fx.start();
    w.PushButton11->click();
    // An empty list gives exactly one plain message with the app title and no icon, and the window
    // never becomes busy.
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{QStringLiteral("Nothing to open.")});
    QCOMPARE(fx.dialogs.messages.first().title, w.appTitle());
    QCOMPARE(fx.dialogs.messages.first().icon, Dialogs::Icon::None);
    QVERIFY(!w.isBusy());
    QVERIFY(fx.shell.openedPaths.isEmpty());
}

void TestResultsCommands::openAllStopsWhenCleared() {
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}, {"/d/b.xml", "t", "v"}, {"/d/c.xml", "t", "v"}});
    // "Clear List" pressed between two launches.
    fx.shell.onOpenPath = [&](const QString&) { w.PushButton2->click(); };
    // The onOpenPath hook clears the list while the first file is being opened, so "/d/b.xml" and
    // "/d/c.xml" are never tried and the count drops to 0.
    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    w.PushButton11->click();
    QVERIFY(finished.wait(5000));
    QCOMPARE(fx.shell.openedPaths, QStringList{QStringLiteral("/d/a.xml")});
    QCOMPARE(w.results()->count(), 0);
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::splitCommandWords_data() {
    // An expected error goes with an empty word list, and a successful split goes with an empty
    // error; the "empty" row has neither words nor error.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words"); // empty with an error
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << "gedit +{line} {file}" << QStringList{"gedit", "+{line}", "{file}"}
                           << QString();
    QTest::newRow("blanks and tabs") << " \tcode  --goto\t{file}:{line}:{column} "
                                     << QStringList{"code", "--goto", "{file}:{line}:{column}"} << QString();
    QTest::newRow("single quotes keep all") << R"('/opt/my editor/ed' '\"$x' -n)"
                                            << QStringList{"/opt/my editor/ed", R"(\"$x)", "-n"} << QString();
    // Inside double quotes a backslash escapes only ", \, $ and `. Before any other character it
    // stays, so \y keeps its backslash.
    QTest::newRow("double quotes") << R"(ed "a \"b\" \\ \$x \y \`")"
                                   << QStringList{"ed", R"(a "b" \ $x \y `)"} << QString();
    QTest::newRow("backslashes outside quotes")
        << R"(my\ ed c\\d \'e)" << QStringList{"my ed", R"(c\d)", "'e"} << QString();
    // A backslash followed by a newline is dropped both outside and inside double quotes, so
    // "a\<newline>b" becomes "ab".
    QTest::newRow("line continued") << "ed \\\n-n \"a\\\nb\"" << QStringList{"ed", "-n", "ab"} << QString();
    QTest::newRow("pieces join") << R"(a'b'"c"d\ e)" << QStringList{"abcd e"} << QString();
    // Quoted empty strings stay as empty words and are not discarded.
    QTest::newRow("empty words kept") << R"(ed '' "")" << QStringList{"ed", "", ""} << QString();
    // Variables, the tilde, globs, pipes, redirections, backticks and # each stay literal words,
    // with no expansion.
    QTest::newRow("nothing else is special")
        << "ed $HOME ~ *.xml | ; > `x` #c"
        << QStringList{"ed", "$HOME", "~", "*.xml", "|", ";", ">", "`x`", "#c"} << QString();
    QTest::newRow("empty") << "  " << QStringList() << QString();
    QTest::newRow("single quote open")
        << "ed 'a b" << QStringList()
        << "The setting \"EditorCommand\" cannot be used: a single quote (') is "
           "not closed.";
    QTest::newRow("double quote open")
        << R"(ed "a \")" << QStringList()
        << "The setting \"EditorCommand\" cannot be used: a double quote (\") is "
           "not closed.";
    // A trailing backslash has nothing to escape, so it is reported as an error of the setting.
    QTest::newRow("ends in a backslash")
        << "ed a\\" << QStringList()
        << "The setting \"EditorCommand\" cannot be used: it ends in a backslash.";
}

// Words as a POSIX shell splits them, with nothing else interpreted.
void TestResultsCommands::splitCommandWords() {
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    // On a successful split the words must match and no error may be expected. When AppError is
    // thrown, only its description is compared with the expected error.
    try {
        QCOMPARE(SplitCommandWords(command), words);
        QVERIFY(error.isEmpty());
    } catch (const AppError& e) {
        QCOMPARE(e.description(), error);
    }
}

void TestResultsCommands::fillEditorArguments_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("arguments");
    const QString odd = R"(/d/a b "c" $(touch x);{line}.xml)";
    QTest::newRow("each field") << QStringList{"code", "--goto", "{file}:{line}:{column}"} << "/d/a.xml"
                                << QStringList{"code", "--goto", "/d/a.xml:12:34"};
    // The name is filled in once and never read again: it stays one argument, its "{line}" untouched.
    QTest::newRow("a name with blanks, quotes and a field")
        << QStringList{"gedit", "+{line}", "{file}"} << odd << QStringList{"gedit", "+12", odd};
    // With no {file} word in the command, the file is appended as the last argument.
    QTest::newRow("no {file}: the file goes last")
        << QStringList{"kate", "-l", "{line}"} << "/d/a.xml" << QStringList{"kate", "-l", "12", "/d/a.xml"};
    // A file name that starts with "-" gets "./" put in front, so "-n.xml" is passed as "./-n.xml"
    // and cannot be read as an option.
    QTest::newRow("a name like an option")
        << QStringList{"ed", "{file}"} << "-n.xml" << QStringList{"ed", "./-n.xml"};
    // Only the exact fields are replaced: "{files}{column}{" becomes "{files}34{", leaving the
    // unknown field and the lone brace as they were.
    QTest::newRow("unknown fields stay") << QStringList{"ed", "{files}{column}{", "{file}"} << "/d/a.xml"
                                         << QStringList{"ed", "{files}34{", "/d/a.xml"};
}

void TestResultsCommands::fillEditorArguments() {
    QFETCH(QStringList, words);
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    QCOMPARE(FillEditorArguments(words, file, 12, 34), arguments);
}

// With "EditorCommand" set, both open commands start it, never a shell: the
// selected row's file at that row's position, and each file of "Open All
// Files" at the position of its first row.
void TestResultsCommands::editorCommandOpensAtPosition() {
    FormFixture fx;
    // The single quotes keep "{file}:{line}:{column}" together as one word, so a file name with
    // blanks still ends up in a single argument.
    fx.storeValue(QStringLiteral("EditorCommand"),
                  QStringLiteral("my-ed --goto '{file}:{line}:{column}' +{line}"));
    Form1& w = fx.start();
    // The name contains blanks, double quotes, $(...) and {line}; it must reach the program
    // verbatim, because no shell ever reads it.
    const QString odd = QStringLiteral(R"name(/d/a b "$(touch x)";{line}.xml)name");
    // The odd file has rows at 3,7 and 9,4, and two.xml has one row at 5,2.
    addRowAt(w, odd, 3, 7);
    addRowAt(w, QStringLiteral("/d/two.xml"), 5, 2);
    addRowAt(w, odd, 9, 4);
    const auto expected = [&](const QString& file, qint64 line, qint64 column) {
        return QStringList{"my-ed", "--goto", file + ':' + positionText(line) + ':' + positionText(column),
                           '+' + positionText(line)};
    };

    w.ListView2->selectionModel()->setCurrentIndex(
        w.results()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.PushButton3->click();
    QCOMPARE(fx.shell.startedPrograms, QList<QStringList>{expected(odd, 9, 4)});

    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    w.PushButton11->click();
    QVERIFY(finished.wait(5000));
    // mid(1) skips the start made by "open selected". "Open all" then starts the odd file once, at
    // its first row (3,7), and two.xml at 5,2.
    QCOMPARE(fx.shell.startedPrograms.mid(1),
             (QList<QStringList>{expected(odd, 3, 7), expected(QStringLiteral("/d/two.xml"), 5, 2)}));
    // With the setting present, the desktop opener is never used.
    QVERIFY(fx.shell.openedPaths.isEmpty());
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::editorCommandFailures_data() {
    // all chooses PushButton11 over PushButton3, starts counts the program starts expected, and
    // message is the required prefix of the single box.
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("message");
    // A command that cannot be split is reported with a location suffix, and each row appends the
    // name of the handler that failed.
    const QString unclosed =
        QStringLiteral("The setting \"EditorCommand\" cannot be used: a single quote (') "
                       "is not closed.\r\nin Tessaly2021/08/31.Form1.");
    // A program that cannot be started is a failure to open, told once a press;
    // "Open All Files" counts the files it did not try with the first.
    const QString missingOne =
        QStringLiteral("Could not open \"/d/a.xml\".\n\nThe system said: \"my-ed\": No such "
                       "file or directory.\n\nThe files were given to the setting "
                       "\"EditorCommand\" (my-ed {file})");
    // Only one start is attempted, yet the message counts and lists both files.
    const QString missingAll =
        QStringLiteral("Could not open 2 files:\n    /d/a.xml\n    /d/b.xml\n\nThe system "
                       "said: \"my-ed\": No such file or directory.\n\nThe files were "
                       "given to the setting \"EditorCommand\" (my-ed {file})");
    QTest::newRow("open selected, quote not closed")
        << false << "my-ed '{file}" << 0 << unclosed + "PushButton3_Click at line 103";
    QTest::newRow("open all, quote not closed")
        << true << "my-ed '{file}" << 0 << unclosed + "PushButton11_Click at line 103";
    QTest::newRow("open selected, program missing") << false << "my-ed {file}" << 1 << missingOne;
    // Every further file would fail the same way: tried once.
    QTest::newRow("open all, program missing") << true << "my-ed {file}" << 1 << missingAll;
}

// A command that cannot be split is told as an error of the command; one that
// cannot be started as a failure to open. Nothing else is opened in its place.
void TestResultsCommands::editorCommandFailures() {
    QFETCH(bool, all);
    QFETCH(QString, command);
    QFETCH(int, starts);
    QFETCH(QString, message);
    FormFixture fx;
    fx.storeValue(QStringLiteral("EditorCommand"), command);
    // Every program start is made to fail with this reason.
    fx.shell.startFailure = QStringLiteral("No such file or directory");
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}, {"/d/b.xml", "t", "v"}});
    if (all) {
        w.PushButton11->click();
        // QTRY_VERIFY keeps processing events until the run is over.
        QTRY_VERIFY(!commands(w).isWorking());
    } else {
        w.PushButton3->click();
    }
    QCOMPARE(fx.shell.startedPrograms.size(), starts);
    QVERIFY(fx.shell.openedPaths.isEmpty());
    QCOMPARE(fx.dialogs.messages.size(), 1);
    // When nothing was started, splitting failed and the box is an application error; otherwise
    // the title is plural for "open all" and singular for "open selected".
    const QString title = starts == 0 ? QStringLiteral("Application Error")
                          : all       ? QStringLiteral("Cannot Open Files")
                                      : QStringLiteral("Cannot Open File");
    QCOMPARE(fx.dialogs.messages[0].title, title);
    QCOMPARE(fx.dialogs.messages[0].icon, Dialogs::Icon::Warning);
    // startsWith is used because the text continues past the prefix; on failure QVERIFY2 prints
    // the whole text.
    QVERIFY2(fx.dialogs.messages[0].text.startsWith(message), qPrintable(fx.dialogs.messages[0].text));
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::failedLaunchIsReported_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("later");
    // later false makes the opener fail at once; later true holds each failure back until
    // fx.shell.finishLaunches runs.
    QTest::newRow("open selected, nothing to start") << false << false;
    QTest::newRow("open selected, opener gives up") << false << true;
    QTest::newRow("open all, nothing to start") << true << false;
    QTest::newRow("open all, opener gives up") << true << true;
}

// A file that no program opens is told, not swallowed, as a failure to open
// and not as a fault of the program: one box a press, once every opener has
// told its end. "Open All Files" goes on with the next file and ends at rest.
void TestResultsCommands::failedLaunchIsReported() {
    QFETCH(bool, all);
    QFETCH(bool, later);
    FormFixture fx;
    Form1& w = fx.start();
    fx.shell.launchFailure = QStringLiteral("no program is set up to open this kind of file.");
    fx.shell.failLater = later;
    fill(w, {{"/d/a.xml", "t", "v"}, {"/d/b.xml", "t", "v"}});
    // Nothing could be started at all: the files after the first are not tried,
    // but counted with it.
    const QStringList opened = all && later ? QStringList{"/d/a.xml", "/d/b.xml"} : QStringList{"/d/a.xml"};
    if (all) {
        QSignalSpy finished(&commands(w), &ResultsCommands::finished);
        w.PushButton11->click();
        QVERIFY(finished.wait(5000));
        QCOMPARE(w.pointerState(), PointerState::Default);
    } else {
        w.PushButton3->click();
    }
    QCOMPARE(fx.shell.openedPaths, opened);
    // A late failure shows no box at the press. After finishLaunches there is exactly one box in
    // every case.
    QCOMPARE(fx.dialogs.messages.size(), later ? 0 : 1);
    fx.shell.finishLaunches();
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const ShownMessage& m = fx.dialogs.messages.first();
    QCOMPARE(m.title, all ? QStringLiteral("Cannot Open Files") : QStringLiteral("Cannot Open File"));
    QCOMPARE(m.icon, Dialogs::Icon::Warning);
    const QString head = all ? QStringLiteral("Could not open 2 files:\n    /d/a.xml\n    /d/b.xml\n\n")
                             : QStringLiteral("Could not open \"/d/a.xml\".\n\n");
    QVERIFY2(
        m.text.startsWith(head + QStringLiteral("The system said: no program is set up to open this kind "
                                                "of file.\n\nWithout the setting \"EditorCommand\"")),
        qPrintable(m.text));
    // The box proposes a setting line, and it is neither styled as an application error nor asks
    // for an email.
    QVERIFY(m.text.contains(QStringLiteral("EditorCommand=gedit +{line} {file}")));
    QVERIFY(!m.text.contains(QStringLiteral("Application Error")));
    QVERIFY(!m.text.contains(QStringLiteral("email")));
    // The reason without the name, where the opener's sentence names the file.
    QCOMPARE(Shell::openFailureReason(QStringLiteral("/d/a.xml"),
                                      QStringLiteral("Cannot open \"/d/a.xml\": the file does not exist.")),
             QStringLiteral("the file does not exist."));
}

// Thirty files that nothing opens: one box, counting them all and naming the
// first five; a file that opened is not among them. A second press has a box
// of its own.
void TestResultsCommands::manyLaunchFailuresOneBox() {
    FormFixture fx;
    Form1& w = fx.start();
    Rows rows;
    QStringList failing;
    // Thirty-one files, /d/f01.xml to /d/f31.xml. All fail except f03, which gives "30 of 31".
    for (int i = 1; i <= 31; ++i) {
        // arg(i, 2, 10, '0') pads to two digits, so the paths sort and read as f01 to f31.
        const QString path = QStringLiteral("/d/f%1.xml").arg(i, 2, 10, QLatin1Char('0'));
        rows.append({path, QStringLiteral("t"), QStringLiteral("v")});
        if (i != 3)
            failing.append(path);
    }
    fill(w, rows);
    fx.shell.launchFailure = QStringLiteral("no program is set up to open this kind of file.");
    fx.shell.failingPaths = failing;
    fx.shell.failLater = true; // each opener gives up after a while, as xdg-open does
    // In each round, finished is awaited first, then finishLaunches releases the held failures,
    // and QTRY_COMPARE waits for that round's box.
    for (int press = 1; press <= 2; ++press) {
        QSignalSpy finished(&commands(w), &ResultsCommands::finished);
        w.PushButton11->click();
        QVERIFY(finished.wait(5000));
        fx.shell.finishLaunches();
        QTRY_COMPARE(fx.dialogs.messages.size(), press);
        // Each press opens all 31 files again, so the totals are 31 and then 62.
        QCOMPARE(fx.shell.openedPaths.size(), 31 * press);
    }
    const ShownMessage& m = fx.dialogs.messages.first();
    QCOMPARE(m.title, QStringLiteral("Cannot Open Files"));
    // The box names the first five failing files (f03 is skipped because it opened) and sums up
    // the rest: 30 − 5 = 25 more.
    QVERIFY2(m.text.startsWith(
                 QStringLiteral("Could not open 30 of 31 files:\n    /d/f01.xml\n    /d/f02.xml\n    "
                                "/d/f04.xml\n    /d/f05.xml\n    /d/f06.xml\n    and 25 more\n\n"
                                "The system said: no program is set up to open this kind of "
                                "file.\n\n")),
             qPrintable(m.text));
    // The second box has the same text, so failures from the first press are not carried into the
    // second.
    QCOMPARE(fx.dialogs.messages.at(1).text, m.text);
}

void TestResultsCommands::lateFailureAfterWindowIsGone() {
    FormFixture fx;
    Form1& w = fx.start();
    fx.shell.launchFailure = QStringLiteral("Cannot open: no program.");
    fx.shell.failLater = true;
    fill(w, {{"/d/a.xml", "t", "v"}});
    w.PushButton3->click();
    // The window is stopped before the held failure arrives, so the failure has nowhere to be
    // reported.
    fx.stop();
    fx.shell.finishLaunches(); // nothing left to report to, and no crash
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestResultsCommands::longValueShownBoundedKeptWhole_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    // The list shows at most bound characters of a value, plus an ellipsis (U+2026) whenever
    // something was cut.
    const qsizetype bound = ResultsModel::ShownCharacters;
    const QString ellipsis(QChar(0x2026));
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines.append(QStringLiteral("line"));
    // A value three times the bound shows its first bound characters followed by the ellipsis.
    QTest::newRow("one long line") << QString(3 * bound, QLatin1Char('x'))
                                   << QString(bound, QLatin1Char('x')) + ellipsis;
    // A value of exactly bound characters is shown whole, without an ellipsis.
    QTest::newRow("just the bound") << QString(bound, QLatin1Char('y')) << QString(bound, QLatin1Char('y'));
    // Each of \r\n, \n and \r becomes a single blank, so the four lines show as one line.
    QTest::newRow("a few lines") << QStringLiteral("one\r\ntwo\nthree\rfour")
                                 << QStringLiteral("one two three four");
    // The line breaks become blanks before the cut, so the shown text is the blank-joined lines
    // cut to the bound.
    QTest::newRow("many lines") << lines.join(QLatin1Char('\n'))
                                << lines.join(QLatin1Char(' ')).left(bound) + ellipsis;
    // The emoji is a surrogate pair occupying positions bound−1 and bound, so a cut at the bound
    // would split it. The whole character is dropped instead, leaving bound−1 z's and the
    // ellipsis.
    QTest::newRow("a character across the cut")
        << QString(bound - 1, QLatin1Char('z')) + QStringLiteral("\U0001F600 tail")
        << QString(bound - 1, QLatin1Char('z')) + ellipsis;
}

// The list shows a bounded start of a value, so that a giant one neither
// takes the view seconds to lay out nor crashes it; the commands that read
// the rows still get the whole value.
void TestResultsCommands::longValueShownBoundedKeptWhole() {
    QFETCH(QString, value);
    QFETCH(QString, shown);
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", value}});
    // The view's data for the value column is the bounded form, while results()->value(0) returns
    // the whole value.
    QCOMPARE(w.ListView2->model()->data(w.results()->index(0, ResultsModel::ValueColumn)).toString(), shown);
    QCOMPARE(w.results()->value(0), value);
    // Painting the row exercises the drawing of the bounded text.
    w.ListView2->grab(); // draws the row

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    // The queued path is the answer the fake save dialog returns.
    fx.dialogs.saveAnswers.enqueue(path);
    w.PushButton4->click();
    // The text is written on a worker, so the check is polled.
    QTRY_VERIFY(readAll(path).contains(value.toUtf8()));
    // Only ticked rows are copied, so row 0 is ticked before the copy.
    w.results()->setTicked(0, true);
    w.PushButton8->click();
    QTRY_VERIFY(fx.clipboard.text().contains(value));

    // Copying the cell from the list itself takes the whole value too.
    w.ListView2->setCurrentIndex(w.results()->index(0, ResultsModel::ValueColumn));
    // The clipboard is emptied first, so text left over from the copy above cannot make this check
    // pass.
    fx.clipboard.setText(QString());
    QTest::keySequence(w.ListView2, QKeySequence::Copy);
    QCOMPARE(fx.clipboard.text(), value);
}

void TestResultsCommands::clearList() {
    FormFixture fx;
    Form1& w = fx.start();
    w.PushButton2->click(); // an empty list: nothing, no message
    fill(w, {{"/d/a.xml", "t", "v"}, {"/d/b.xml", "t", "v"}});
    w.setPointerState(PointerState::Busy); // also while busy
    w.PushButton2->click();
    // Clearing works even while busy and shows no message.
    QCOMPARE(w.results()->count(), 0);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestResultsCommands::hoverRules() {
    FormFixture fx;
    Form1& w = fx.start();
    // On each of these six buttons a Default pointer turns into Hand, while a Busy pointer stays
    // Busy.
    const QList<QPushButton*> buttons{w.PushButton3,  w.PushButton11, w.PushButton4,
                                      w.PushButton13, w.PushButton8,  w.PushButton2};
    for (QPushButton* b : buttons) {
        w.setPointerState(PointerState::Default);
        moveOver(b);
        QVERIFY2(w.pointerState() == PointerState::Hand, qPrintable(b->objectName()));
        w.setPointerState(PointerState::Busy);
        moveOver(b);
        QVERIFY2(w.pointerState() == PointerState::Busy, qPrintable(b->objectName()));
    }
    // Over the list a Busy pointer stays Busy, while a leftover Hand goes back to Default.
    moveOver(w.ListView2->viewport());
    QCOMPARE(w.pointerState(), PointerState::Busy);
    w.setPointerState(PointerState::Hand);
    moveOver(w.ListView2->viewport());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::saveText_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("expected");
    // Each line ends in a tab and CRLF. Trace: the header takes 17 bytes and
    // "C:\x.xml\ta\tb\t\r\n" takes 15, giving 32.
    QTest::newRow("one row, 32 bytes") << Rows{{"C:\\x.xml", "a", "b"}} << QByteArray()
                                       << QByteArray("File\tTag\tValue\t\r\nC:\\x.xml\ta\tb\t\r\n");
    // A longer file already at the path is replaced whole, so none of its 10000 bytes remain after
    // the new text.
    QTest::newRow("over a longer file") << Rows{{"C:\\x.xml", "a", "b"}} << QByteArray(10000, 'o')
                                        << QByteArray("File\tTag\tValue\t\r\nC:\\x.xml\ta\tb\t\r\n");
    // "ä" becomes two bytes and "€" three in UTF-8, and the file starts without a byte-order mark.
    QTest::newRow("UTF-8 without byte-order mark")
        << Rows{{QStringLiteral("/d/ä.xml"), "t", QStringLiteral("\u20ac")}} << QByteArray()
        << QByteArray("File\tTag\tValue\t\r\n/d/\xc3\xa4.xml\tt\t\xe2\x82\xac\t\r\n");
}

void TestResultsCommands::saveText() {
    QFETCH(Rows, rows);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    // Used as typed: no extension added.
    const QString path = dir.filePath(QStringLiteral("saved"));
    // Writing the old content first lets the "over a longer file" row check that it is replaced.
    if (!old.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, rows);
    fx.dialogs.saveAnswers.enqueue(path);
    w.PushButton4->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    // The save dialog is asked exactly once, with its title and two filters.
    QCOMPARE(fx.dialogs.saveCalls.size(), 1);
    QCOMPARE(fx.dialogs.saveCalls.first().title, QStringLiteral("Save List"));
    QCOMPARE(fx.dialogs.saveCalls.first().filters,
             (QStringList{QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")}));
    QCOMPARE(readAll(path), expected);
    // Only "saved" is left in the folder: no side file remains, and the name has no extension
    // added.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved")});
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::saveTextCancelledOrEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    FormFixture fx;
    Form1& w = fx.start();
    // An empty list: no dialog, nothing written.
    fx.dialogs.saveAnswers.enqueue(path);
    w.PushButton4->click();
    QVERIFY(fx.dialogs.saveCalls.isEmpty());
    // The queue is emptied, so the next dialog has no answer and counts as cancelled; "keep" must
    // then stay untouched.
    fx.dialogs.saveAnswers.clear();

    fill(w, {{"/d/a.xml", "t", "v"}});
    w.PushButton4->click(); // the dialog is cancelled
    QCOMPARE(fx.dialogs.saveCalls.size(), 1);
    QCOMPARE(readAll(path), QByteArray("keep"));
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::saveTextFailure() {
    QTemporaryDir dir;
    // A regular file stands where a folder is needed, so nothing under it can be created.
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}});
    fx.dialogs.saveAnswers.enqueue(notAFolder + QStringLiteral("/out.txt"));
    w.PushButton4->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const ShownMessage& m = fx.dialogs.messages.first();
    QCOMPARE(m.title, QStringLiteral("Application Error"));
    QCOMPARE(m.icon, Dialogs::Icon::Warning);
    // The error text ends with a location that names the handler that failed.
    QVERIFY2(m.text.contains(QStringLiteral("\r\nin Tessaly2021/08/31.Form1.PushButton4_Click at line ")),
             qPrintable(m.text));
    // The file in the way is left as it was.
    QCOMPARE(readAll(notAFolder), QByteArray("x"));
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::copy() {
    FormFixture fx;
    Form1& w = fx.start();
    // The value "7  " has trailing blanks, which the copy drops.
    fill(w, {{"C:\\a.xml", "id", "7  "},
             {"C:\\data\\b.xml", "name", "Smith"},
             {"C:\\much\\longer\\c.xml", "x", "y"}});
    w.results()->setTicked(0, true);
    w.results()->setTicked(1, true);
    w.setPointerState(PointerState::Hand);
    w.PushButton8->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    // Trace: the file column is padded to 20 characters, the length of the unticked third row's
    // path, so "C:\a.xml" gets 12 blanks. "id" is padded to the width of "name", and the last
    // column is not padded.
    QCOMPARE(fx.clipboard.text(), QStringLiteral("C:\\a.xml            \tid  \t7\r\n"
                                                 "C:\\data\\b.xml       \tname\tSmith\r\n"));
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{kCopied});
    QCOMPARE(fx.dialogs.messages.first().title, w.appTitle());
    QCOMPARE(w.pointerState(), PointerState::Hand); // the copy leaves the pointer alone
}

void TestResultsCommands::copyEmptyListOrNoTick() {
    FormFixture fx;
    Form1& w = fx.start();
    fx.clipboard.setText(QStringLiteral("before"));
    // Counting starts at 0, so only clipboard writes caused by the press are counted.
    fx.clipboard.setCount = 0;
    w.PushButton8->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    // With an empty list, the clipboard is never written, yet the usual message is shown.
    QCOMPARE(fx.clipboard.setCount, 0);
    QCOMPARE(fx.clipboard.text(), QStringLiteral("before"));
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{kCopied});

    fill(w, {{"/d/a.xml", "t", "v"}});
    w.PushButton8->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    // With a row but no tick, the clipboard is written once, with empty text.
    QCOMPARE(fx.clipboard.setCount, 1);
    QCOMPARE(fx.clipboard.text(), QString());
    QCOMPARE(fx.dialogs.messageTexts(), (QStringList{kCopied, kCopied}));
    // Below the text of old: why the clipboard holds nothing, and how to tick.
    QCOMPARE(fx.dialogs.messages.at(0).details,
             QStringLiteral("The results list is empty, so the clipboard was left as it was."));
    QVERIFY2(fx.dialogs.messages.at(1).details.startsWith(QStringLiteral(
                 "No row is ticked, so the clipboard now holds nothing: only ticked rows are copied.")),
             qPrintable(fx.dialogs.messages.at(1).details));
    // The explanation for the no-tick case mentions Ctrl+A.
    QVERIFY(fx.dialogs.messages.at(1).details.contains(QStringLiteral("Ctrl+A")));
}

void TestResultsCommands::copySaysHowManyWereTicked_data() {
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("details");
    // The details start with how many rows were ticked out of the total.
    QTest::newRow("one of three") << QList<int>{1} << "Only ticked rows are copied: 1 of 3 rows.";
    QTest::newRow("two of three") << QList<int>{0, 2} << "Only ticked rows are copied: 2 of 3 rows.";
    QTest::newRow("all") << QList<int>{0, 1, 2} << "Every row is ticked: all 3 rows were copied.";
}

void TestResultsCommands::copySaysHowManyWereTicked() {
    QFETCH(QList<int>, ticked);
    QFETCH(QString, details);
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}, {"/d/b.xml", "t", "w"}, {"/d/c.xml", "t", "x"}});
    for (const int row : ticked)
        w.results()->setTicked(row, true);
    w.PushButton8->click();
    QTRY_VERIFY(!commands(w).isWorking());
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{kCopied});
    QVERIFY2(fx.dialogs.messages.first().details.startsWith(details),
             qPrintable(fx.dialogs.messages.first().details));
    // Every copied row ends in CRLF, so the number of CRLFs equals the number of ticked rows.
    QCOMPARE(fx.clipboard.text().count(QStringLiteral("\r\n")), ticked.size());
}

// Hovering over any cell of a row tells the whole path, the tag, the value (a
// long one cut, markup shown as it is) and where the node starts.
void TestResultsCommands::tooltipSaysItWhole() {
    FormFixture fx;
    Form1& w = fx.start();
    const QString path = QStringLiteral("/data/projects/2026/customers/north/region-7/exports/feed-0042.xml");
    // The markup must show as text, and the filler pushes the value past 1000 characters so the
    // tooltip has to cut it.
    QString value = QStringLiteral("<b>bold?</b> ");
    while (value.size() < 1000)
        value += QStringLiteral("forge ");
    w.results()->appendRows(path, {FoundRow{QStringLiteral("title"), value, 12, 345}});
    // All three columns give the same tooltip.
    for (int column = 0; column < 3; ++column) {
        const QString tip = w.ListView2->model()->index(0, column).data(Qt::ToolTipRole).toString();
        // The tooltip is read as HTML and turned back into plain text; the tags come back verbatim
        // only if they were escaped.
        QString shown = QTextDocumentFragment::fromHtml(tip).toPlainText();
        // Qt's line and paragraph separators are turned into \n, so the text splits into its
        // lines.
        shown.replace(QChar::LineSeparator, QLatin1Char('\n'))
            .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("File: ") + path);
        QCOMPARE(lines.value(1), QStringLiteral("Tag: title"));
        // The value is cut to ToolTipCharacters and ends with the ellipsis.
        QCOMPARE(lines.value(2),
                 QStringLiteral("Value: ") + value.left(ResultsModel::ToolTipCharacters) + QChar(0x2026));
        QVERIFY(lines.value(3).contains(QStringLiteral("longer")));
        QCOMPARE(lines.value(4), QStringLiteral("Line 12, column 345"));
    }
    // The file column is cut in the middle, so the file's name stays in sight.
    QVERIFY(qobject_cast<ResultsItemDelegate*>(w.ListView2->itemDelegate()));
}

void TestResultsCommands::workbook() {
    FormFixture fx;
    // true makes the fake report a spreadsheet app as present.
    FakeSpreadsheetApp app(true);
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();

    w.PushButton13->click(); // an empty list: no probe, nothing at all
    QCOMPARE(app.probeCount, 0);
    QVERIFY(!w.isBusy());

    // '=' is removed from tags and values: "x=1" becomes "x1", "k=" becomes "k" and "a=b=c"
    // becomes "abc". The path "/d/b=c.xml" keeps its '=', and the empty value leaves no C3 cell.
    fill(w, {{"C:\\a.xml", "id", "x=1"}, {"C:\\a.xml", "note", ""}, {"/d/b=c.xml", "k=", "a=b=c"}});
    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    w.PushButton13->click();
    QVERIFY(w.isBusy());
    QVERIFY(finished.wait(10000));
    QCOMPARE(w.pointerState(), PointerState::Default);
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(app.openedWorkbooks.size(), 1);
    const QString path = app.openedWorkbooks.first();
    // The workbook is written straight into the temporary folder as an .xlsx file.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QVERIFY(path.endsWith(QStringLiteral(".xlsx")));

    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    const QMap<QString, QString> expected{{"A1", "File"},      {"B1", "Tag"},  {"C1", "Value"},
                                          {"A2", "C:\\a.xml"}, {"B2", "id"},   {"C2", "x1"},
                                          {"A3", "C:\\a.xml"}, {"B3", "note"}, {"A4", "/d/b=c.xml"},
                                          {"B4", "k"},         {"C4", "abc"}};
    QCOMPARE(content.cells, expected);

    // Each press writes a new workbook.
    w.PushButton13->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(app.openedWorkbooks.size(), 2);
    // Every press writes a workbook under a new name.
    QVERIFY(app.openedWorkbooks.at(1) != path);
    QFile::remove(path);
    QFile::remove(app.openedWorkbooks.at(1));
}

void TestResultsCommands::workbookWithoutSpreadsheetApp() {
    FormFixture fx;
    FakeSpreadsheetApp app(false);
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}});
    bool busySeen = false;
    // This records whether the window was busy while any message was shown; the probe must fail
    // before the window turns busy.
    fx.dialogs.onMessage = [&](const ShownMessage&) { busySeen = busySeen || w.isBusy(); };
    w.PushButton13->click();
    // Two messages, in order: the probe's and then the command's.
    QCOMPARE(fx.dialogs.messageTexts(), (QStringList{kProbeMessage, kCommandMessage}));
    for (const ShownMessage& m : fx.dialogs.messages) {
        QCOMPARE(m.title, w.appTitle());
        QCOMPARE(m.icon, Dialogs::Icon::None);
    }
    QVERIFY(!busySeen);
    QVERIFY(!w.isBusy());
    QVERIFY(app.openedWorkbooks.isEmpty());
    QVERIFY(!commands(w).isWorking());
}

void TestResultsCommands::workbookFailure() {
    // A temporary folder that cannot be written: reported, nothing opened, the pointer restored.
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FormFixture fx;
    FakeSpreadsheetApp app(true);
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}});
    // TMPDIR is pointed at a regular file, so the workbook cannot be written. The old value is
    // restored afterwards, or unset if there was none.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", notAFolder.toUtf8());
    w.PushButton13->click();
    QTRY_VERIFY(!commands(w).isWorking());
    qputenv("TMPDIR", oldTmp);
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages.first().title, QStringLiteral("Application Error"));
    QVERIFY2(fx.dialogs.messages.first().text.contains(
                 QStringLiteral("in Tessaly2021/08/31.Form1.PushButton13_Click at line ")),
             qPrintable(fx.dialogs.messages.first().text));
    // After the failure no workbook is opened, and the pointer is back to Default.
    QVERIFY(app.openedWorkbooks.isEmpty());
    QCOMPARE(w.pointerState(), PointerState::Default);
}

void TestResultsCommands::workbookCutCells() {
    // Told once, after the workbook is shown: how many cells were cut to what a cell holds.
    FormFixture fx;
    FakeSpreadsheetApp app(true);
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();
    // 40000 characters exceed the 32,767 a cell holds, so the two long values give the count 2.
    const QString longText(40000, QLatin1Char('v'));
    fill(w, {{"/d/a.xml", "t", longText}, {"/d/b.xml", "t", "short"}, {"/d/c.xml", "t", longText}});
    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    int openedWhenTold = -1;
    // This counts the workbooks open at the moment the message shows; 1 means the message came
    // after the workbook was shown.
    fx.dialogs.onMessage = [&](const ShownMessage&) { openedWhenTold = int(app.openedWorkbooks.size()); };
    w.PushButton13->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(
        fx.dialogs.messageTexts(),
        QStringList{QStringLiteral("2 cells of the workbook were cut short: their texts are longer than the "
                                   "32,767 characters a cell can hold. \"Save Results As Text File\" keeps "
                                   "them whole.")});
    QCOMPARE(fx.dialogs.messages.first().title, w.appTitle());
    QCOMPARE(fx.dialogs.messages.first().icon, Dialogs::Icon::None);
    QCOMPARE(openedWhenTold, 1);
    const XlsxContent content = readXlsx(app.openedWorkbooks.first());
    QVERIFY2(content.ok, qPrintable(content.error));
    // C2 keeps the first 32767 characters, and the short value in C3 is untouched.
    QCOMPARE(content.cells.value(QStringLiteral("C2")), longText.first(32767));
    QCOMPARE(content.cells.value(QStringLiteral("C3")), QStringLiteral("short"));
    QFile::remove(app.openedWorkbooks.first());
}

void TestResultsCommands::workbookMissingTemporaryFolder() {
    // TMPDIR naming a folder that is gone: the system's temporary folder stands in.
    QTemporaryDir dir;
    FormFixture fx;
    FakeSpreadsheetApp app(true);
    fx.spreadsheetApp = &app;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}});
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // TMPDIR names a path inside dir that does not exist.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("gone"))));
    QSignalSpy finished(&commands(w), &ResultsCommands::finished);
    w.PushButton13->click();
    // The result is kept and TMPDIR restored before QVERIFY, because a failing QVERIFY returns at
    // once and would leave the environment changed.
    const bool done = finished.wait(10000);
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    QVERIFY(done);
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(app.openedWorkbooks.size(), 1);
    const QString path = app.openedWorkbooks.first();
#ifdef P_tmpdir
    // Where stdio defines P_tmpdir, the workbook must land in that folder.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QString::fromLocal8Bit(P_tmpdir)).absoluteFilePath());
#endif
    QVERIFY(readXlsx(path).ok);
    QFile::remove(path);
}

void TestResultsCommands::saveTextOntoSpecialFile() {
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // The chosen path is a FIFO rather than a regular file; opening a FIFO for writing blocks
    // until some reader opens it.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    FormFixture fx;
    Form1& w = fx.start();
    fill(w, {{"/d/a.xml", "t", "v"}});
    fx.dialogs.saveAnswers.enqueue(fifo);
    w.PushButton4->click();
    QTRY_VERIFY(!commands(w).isWorking()); // written or copied on a worker
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const ShownMessage& m = fx.dialogs.messages.first();
    QCOMPARE(m.title, QStringLiteral("Application Error"));
    // The save refuses because the target is not a regular file, and reports this with the
    // handler's location.
    QVERIFY2(m.text.startsWith(QStringLiteral("Cannot replace \"%1\": it is not a regular file.\r\nin "
                                              "Tessaly2021/08/31.Form1.PushButton4_Click at line ")
                                   .arg(fifo)),
             qPrintable(m.text));
    struct stat st {};
    // The FIFO is still a FIFO afterwards, so it was not replaced.
    QVERIFY(stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QCOMPARE(w.pointerState(), PointerState::Default);
#else
    QSKIP("needs mkfifo");
#endif
}

namespace {
// A list long enough that its exports are still running when the next event comes.
Rows longList(int count) {
    // The file changes every 100 rows and the tag cycles through five values, while each value is
    // unique. For example, i = 250 gives /d/file2.xml, t0 and "value 250 of a long list".
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("/d/file%1.xml").arg(i / 100), QStringLiteral("t%1").arg(i % 5),
                     QStringLiteral("value %1 of a long list").arg(i)});
    return rows;
}
} // namespace

// Exports run on a worker: what they write is the list as it stood at the
// press, whatever the user does to it meanwhile.
void TestResultsCommands::exportsTakeTheListAsPressed() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    FormFixture fx;
    Form1& w = fx.start();
    // 20000 rows, with every third one ticked.
    fill(w, longList(20000));
    for (int row = 0; row < w.results()->count(); row += 3)
        w.results()->setTicked(row, true);
    // The expected outputs are computed from the list before any press.
    const QByteArray text = resultsTextOf(*w.results());
    const QString clipboardText = BuildClipboardText(*w.results());

    fx.dialogs.saveAnswers.enqueue(path);
    // Both exports start back to back; the save takes its path from the queue.
    w.PushButton4->click();
    w.PushButton8->click();
    // Ticks, a clear and new rows while both run.
    for (int row = 0; row < 100; ++row)
        w.results()->setTicked(row, row % 2 == 0);
    w.PushButton2->click();
    fill(w, {{"/d/new.xml", "t", "new"}});
    w.results()->setTicked(0, true);
    QTRY_VERIFY(!commands(w).isWorking());
    QCOMPARE(readAll(path), text);
    QCOMPARE(fx.clipboard.text(), clipboardText);
    // One copy message is shown, for the list as it stood at the press.
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{kCopied});
    QCOMPARE(w.pointerState(), PointerState::Default);
}

// Closing the window while the file is written: no message, and the file is
// either there whole or not there at all, the old one then kept.
void TestResultsCommands::closeDuringTextExport() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    FormFixture fx;
    Form1& w = fx.start();
    // 200000 rows keep the save running while the window closes.
    fill(w, longList(200000));
    const QByteArray text = resultsTextOf(*w.results());
    fx.dialogs.saveAnswers.enqueue(path);
    w.PushButton4->click();
    QVERIFY(w.isBusy());
    w.close();
    QTRY_VERIFY(!commands(w).isWorking());
    const QByteArray written = readAll(path);
    // The file holds either the old content or the complete new text, never part of it; the first
    // 100 bytes are printed on failure.
    QVERIFY2(written == "old" || written == text, written.left(100).constData());
    // Only saved.txt remains, with no side file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved.txt")});
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestResultsCommands::homeAndEndGoToFirstAndLastRow() {
    FormFixture fx;
    Form1& w = fx.start();
    // 50 rows, so End goes to row 49 and Home back to row 0.
    fill(w, longList(50));
    w.ListView2->setFocus();
    QTest::keyClick(w.ListView2, Qt::Key_End);
    QCOMPARE(w.ListView2->currentIndex().row(), 49);
    QTest::keyClick(w.ListView2, Qt::Key_Home);
    QCOMPARE(w.ListView2->currentIndex().row(), 0);
}

QTEST_MAIN(TestResultsCommands)
#include "tst_resultscommands.moc"
