// SPDX-License-Identifier: GPL-3.0-or-later
// The side files are found in a build folder (beside the program) and in an
// installed tree (<prefix>/share/quorna for <prefix>/bin).

#include "platform/SideFileFolder.h"
#include "support/TempTree.h"

#include <QTest>

// Checks sideFileFolder against folder layouts built in a temporary tree: each data row names the
// folders to create, the program folder passed in and the folder expected back. The rows cover a
// Samples folder beside the program, an installed share/quorna folder, beside winning when both
// exist, and the program folder itself when neither exists.
class TestSideFileFolder : public QObject {
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
};

void TestSideFileFolder::layouts_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("build folder") << QStringList{"build/bin/Samples"} << "build/bin"
                                  << "build/bin";
    QTest::newRow("installed") << QStringList{"usr/bin", "usr/share/quorna/Samples"} << "usr/bin"
                               << "usr/share/quorna";
    QTest::newRow("beside wins over installed")
        << QStringList{"usr/bin/Samples", "usr/share/quorna/Samples"} << "usr/bin"
        << "usr/bin";
    QTest::newRow("neither: beside, to tell what is missing") << QStringList{"opt/q/bin"} << "opt/q/bin"
                                                              << "opt/q/bin";
}

void TestSideFileFolder::layouts() {
    QFETCH(QStringList, folders);
    QFETCH(QString, program);
    QFETCH(QString, expected);
    TempTree tree;
    for (const QString& f : folders)
        tree.folder(f);
    // Both sides go through tree.path, so the comparison holds whatever absolute root the
    // temporary tree is given.
    QCOMPARE(sideFileFolder(tree.path(program)), tree.path(expected));
}

QTEST_GUILESS_MAIN(TestSideFileFolder)
#include "tst_sidefilefolder.moc"
