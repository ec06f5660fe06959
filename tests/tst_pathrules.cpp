// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathRules.h"

#include <QTest>

// Checks NormalizePathSlashes with row-driven inputs under two rules: an explicit backslash rule,
// and the default call.
class TestPathRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsRule_data();
    void windowsRule();
    void nativeRule_data();
    void nativeRule();
};

// The rule with the backslash and a network prefix of two, as on Windows.
void TestPathRules::windowsRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("clean") << R"(C:\data\a.xml)"
                           << R"(C:\data\a.xml)";
    QTest::newRow("doubled pairs") << R"(C:\\data\\a.xml)"
                                   << R"(C:\data\a.xml)";
    QTest::newRow("share") << R"(\\server\share\\a.xml)"
                           << R"(\\server\share\a.xml)";
    // A leading run comes out as exactly the prefix of two. Three become two here, and one becomes
    // two in the row below.
    QTest::newRow("three leading") << R"(\\\server\a.xml)"
                                   << R"(\\server\a.xml)";
    QTest::newRow("one leading") << R"(\a.xml)"
                                 << R"(\\a.xml)";
    // The rows show each doubled pair becoming one separator. Three in a row therefore keep two,
    // and four keep two.
    QTest::newRow("three after colon") << R"(C:\\\a.xml)"
                                       << R"(C:\\a.xml)";
    QTest::newRow("four in a row") << R"(a\\\\b)"
                                   << R"(a\\b)";
    // Five separators are wholly a leading run, so they come out as the prefix of two.
    QTest::newRow("only separators") << R"(\\\\\)"
                                     << R"(\\)";
}

void TestPathRules::windowsRule() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The separator and the prefix length are passed explicitly, so this rule runs on every
    // platform.
    QCOMPARE(NormalizePathSlashes(path, QLatin1Char('\\'), 2), expected);
}

// Here: "/" and a leading run that becomes one.
void TestPathRules::nativeRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("clean") << "/home/u/a.xml"
                           << "/home/u/a.xml";
    QTest::newRow("root joined") << "//a.xml"
                                 << "/a.xml";
    QTest::newRow("folder with trailing separator") << "/data//a.xml"
                                                    << "/data/a.xml";
    // Here too a pair becomes one, and a third separator stays.
    QTest::newRow("three in a row") << "/data///a.xml"
                                    << "/data//a.xml";
    QTest::newRow("leading run") << "////x"
                                 << "/x";
    QTest::newRow("relative") << "a//b"
                              << "a/b";
    // Under the default rule the backslashes are kept unchanged.
    QTest::newRow("backslash is a name character") << "/a\\\\b"
                                                   << "/a\\\\b";
}

void TestPathRules::nativeRule() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    // The default call applies the native rule, so the POSIX expectations do not hold on Windows.
    QSKIP("POSIX rule");
#endif
    QCOMPARE(NormalizePathSlashes(path), expected);
}

QTEST_GUILESS_MAIN(TestPathRules)
#include "tst_pathrules.moc"
