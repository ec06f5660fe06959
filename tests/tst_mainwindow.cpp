#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "support/FormFixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStart();
};

void TestMainWindow::firstStart() {
    FormFixture fx;
    Form1& w = fx.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorna"));
    QCOMPARE(w.size(), QSize(536, 676));
    QCOMPARE(w.fileList()->count(), 0);
    QVERIFY(w.Option2->isChecked());
    QVERIFY(w.Option3->isChecked());
    QVERIFY(fx.dialogs.messages.isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
