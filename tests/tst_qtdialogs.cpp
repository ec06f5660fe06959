// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/QtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Opens real Qt dialogs and checks their widgets, their sizes, their modality and how they answer.
class TestQtDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileDialogFilters_data();
    void fileDialogFilters();
    void messageBoxWideEnoughForTitle_data();
    void messageBoxWideEnoughForTitle();
    void failureBoxHoldsNothing_data();
    void failureBoxHoldsNothing();
    void listBoxCanBeCopied();
};

void TestQtDialogs::fileDialogFilters_data() {
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QStringList>("shown");
    const QStringList save{QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")};
    // Index 1 chooses "All Files (*.*)". The expected list includes README, which has no dot.
    QTest::newRow("all files, names without a dot included")
        << save << 1 << QStringList{"README", "a.txt", "b.xml"};
    QTest::newRow("text files") << save << 0 << QStringList{"a.txt"};
    QTest::newRow("xml files") << QStringList{QStringLiteral("XML Files (*.xml)")} << 0
                               << QStringList{"b.xml"};
}

// The dialog shows each filter's caption as given, and "All Files (*.*)"
// matches every name, also one without a dot.
void TestQtDialogs::fileDialogFilters() {
    QFETCH(QStringList, filters);
    QFETCH(int, chosen);
    QFETCH(QStringList, shown);
    // The three files are created empty, just by opening them for writing. The directory is
    // removed when dir goes out of scope.
    QTemporaryDir dir;
    for (const char* name : {"README", "a.txt", "b.xml"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog;
    // The Qt-drawn dialog is required so that its combo box and QFileSystemModel exist as children
    // that findChild can reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QtDialogs::setNameFilters(dialog, filters);
    dialog.setDirectory(dir.path());
    // The filter is chosen through the dialog's own nameFilters(). This selection depends on
    // QtDialogs::setNameFilters having stored them.
    dialog.selectNameFilter(dialog.nameFilters().at(chosen));

    // This looks up the filter combo box by the object name Qt gives it inside its own dialog.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QStringList captions;
    for (int i = 0; i < types->count(); ++i)
        captions.append(types->itemText(i));
    QCOMPARE(captions, filters);
    QCOMPARE(types->currentText(), filters.at(chosen));

    auto* files = dialog.findChild<QFileSystemModel*>();
    QVERIFY(files);
    // The names the dialog offers: listed and not greyed out.
    const auto offered = [&] {
        QStringList names;
        const QModelIndex root = files->index(dir.path());
        for (int row = 0; row < files->rowCount(root); ++row) {
            const QModelIndex item = files->index(row, 0, root);
            // A name that the filter rejects may still be listed but disabled. Only enabled items
            // count as offered.
            if (files->flags(item) & Qt::ItemIsEnabled)
                names.append(item.data().toString());
        }
        names.sort();
        return names;
    };
    // QTRY_COMPARE polls, because QFileSystemModel fills in the directory asynchronously.
    QTRY_COMPARE(offered(), shown);
}

void TestQtDialogs::messageBoxWideEnoughForTitle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("question");
    QTest::newRow("short text") << "Done."
                                << "Quorna" << false;
    QTest::newRow("longer title") << "No files added."
                                  << "Application Error" << false;
    QTest::newRow("question") << "Sure?"
                              << "A title longer than its question" << true;
}

// A box with a short text still shows its whole title in the title bar.
void TestQtDialogs::messageBoxWideEnoughForTitle() {
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(bool, question);
    QtDialogs dialogs;
    int width = 0;
    // The single-shot timer runs once the box's modal loop is running. It records the width and
    // closes the box, so that askYesNo or message can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        width = box->width();
        box->done(QMessageBox::No);
    });
    if (question)
        dialogs.askYesNo(text, title);
    else
        dialogs.message(text, title, Dialogs::Icon::None);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The test first checks that titleRoom leaves more than 60 pixels beyond the bold title's
    // advance. It then checks that the box is at least that wide.
    QVERIFY(QtDialogs::titleRoom(title) > QFontMetrics(bold).horizontalAdvance(title) + 60);
    QVERIFY2(width >= QtDialogs::titleRoom(title), qPrintable(QString::number(width)));
}

void TestQtDialogs::failureBoxHoldsNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << "OK" << int(Dialogs::FailureAnswer::GoOn);
    QTest::newRow("Stop Searching") << "Stop Searching" << int(Dialogs::FailureAnswer::StopSearching);
    QTest::newRow("Tell the Rest at the End")
        << "Tell the Rest at the End" << int(Dialogs::FailureAnswer::TellTheRestAtTheEnd);
}

// The parse-failure box is not modal: the window behind it takes clicks and
// can be closed. Its answer comes when a button is pressed.
void TestQtDialogs::failureBoxHoldsNothing() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    // The window is shown and exposed so that the box parented to it can appear, and so that key
    // clicks reach the window.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtDialogs dialogs;
    // Parenting the dialogs to the window makes the box findable as the window's child.
    dialogs.setParent(&window);
    QList<int> answers;
    dialogs.askAboutFailure(QStringLiteral("Error reading /d/a.xml"), QStringLiteral("Quorna"),
                            [&](Dialogs::FailureAnswer a) { answers.append(int(a)); });
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("ParseFailureBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Error reading /d/a.xml"));
    QCOMPARE(box->windowModality(), Qt::NonModal);
    // While the box is open, no modal widget is active, and no answer has been given yet.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(answers.isEmpty());
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        // Ampersands are removed so that mnemonic markers do not spoil the comparison with the
        // caption.
        if (b->text().remove(QLatin1Char('&')) == button)
            chosen = b;
    }
    QVERIFY(chosen);
    chosen->click();
    // The answer is awaited with QTRY, because it arrives through the event loop after the click.
    QTRY_COMPARE(answers, QList<int>{answer});
    // Answered, the box is hidden, and its keys answer nothing more.
    QTRY_VERIFY(!box->isVisible());
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
    QCOMPARE(answers, QList<int>{answer});

    // The next file's box is the same box with the new text; taken down by the search, no answer.
    dialogs.askAboutFailure(QStringLiteral("Error reading /d/b.xml"), QStringLiteral("Quorna"),
                            [&](Dialogs::FailureAnswer a) { answers.append(int(a)); });
    // Only one box named ParseFailureBox exists after the second request.
    QCOMPARE(window.findChildren<QMessageBox*>(QStringLiteral("ParseFailureBox")).size(), 1);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Error reading /d/b.xml"));
    dialogs.dismissFailureBox();
    QTRY_VERIFY(!box->isVisible());
    // Even closing the dismissed box with done(0) must not produce an answer.
    box->done(0);
    QCOMPARE(answers, QList<int>{answer});
}

// The list box's lines can be selected and copied, whole.
void TestQtDialogs::listBoxCanBeCopied() {
    QWidget window;
    QtDialogs dialogs;
    dialogs.setParent(&window);
    // The timer is tied to window and fires inside the blocking showList call. It inspects the
    // dialog, then accepts it so that showList returns.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("ListBox"));
        QVERIFY(dialog);
        auto* lines = dialog->findChild<QPlainTextEdit*>();
        QVERIFY(lines);
        QCOMPARE(lines->toPlainText(),
                 QStringLiteral("/d/a.xml:2:9: mismatched tag\n/d/b.xml:1:1: no element"));
        // The text must be selectable by keyboard, not only shown.
        QVERIFY(lines->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // Clicking Copy All should put the whole text on the clipboard, which is checked after
            // showList returns.
            if (b->text().remove(QLatin1Char('&')) == QLatin1String("Copy All"))
                b->click();
        }
        dialog->accept();
    });
    dialogs.showList(QStringLiteral("2 more files could not be read:"),
                     QStringLiteral("/d/a.xml:2:9: mismatched tag\n/d/b.xml:1:1: no element"),
                     QStringLiteral("Quorna"));
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("/d/a.xml:2:9: mismatched tag\n/d/b.xml:1:1: no element"));
}

// A full QApplication is needed because these tests create widgets and use the clipboard.
QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
