#include "platform/gui/QtDialogs.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>

class TestQtDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileDialogFilters_data();
    void fileDialogFilters();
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

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
