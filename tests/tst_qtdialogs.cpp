#include "platform/gui/QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestQtDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileDialogFilters_data();
    void fileDialogFilters();
    void messageBoxWideEnoughForTitle_data();
    void messageBoxWideEnoughForTitle();
};

void TestQtDialogs::fileDialogFilters_data() {
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QStringList>("shown");
    const QStringList save{QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")};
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
    QTemporaryDir dir;
    for (const char* name : {"README", "a.txt", "b.xml"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QtDialogs::setNameFilters(dialog, filters);
    dialog.setDirectory(dir.path());
    dialog.selectNameFilter(dialog.nameFilters().at(chosen));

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
            if (files->flags(item) & Qt::ItemIsEnabled)
                names.append(item.data().toString());
        }
        names.sort();
        return names;
    };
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
    QVERIFY(QtDialogs::titleRoom(title) > QFontMetrics(bold).horizontalAdvance(title) + 60);
    QVERIFY2(width >= QtDialogs::titleRoom(title), qPrintable(QString::number(width)));
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
