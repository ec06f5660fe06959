#include "platform/AppError.h"
#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readGivesDefaultAndWritesNothing();
    void writeReachesTheFileAtOnce();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void booleanConversion_data();
    void booleanConversion();
    void booleanConversionError();
};

void TestSettings::readGivesDefaultAndWritesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore store(path);
    QCOMPARE(store.read(QStringLiteral("Text1"), QString()), QString());
    QCOMPARE(store.readBool(QStringLiteral("Option2"), 1), true);
    QCOMPARE(store.readBool(QStringLiteral("Option1"), 0), false);
    QVERIFY(!QFile::exists(path));
}

void TestSettings::writeReachesTheFileAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    IniSettingsStore store(path);
    store.writeBool(QStringLiteral("Option1"), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("[Quorna]"), content.constData());
    QVERIFY2(content.contains("Option1=True"), content.constData());
}

void TestSettings::valuesRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("hello");
    QTest::newRow("blanks around") << QStringLiteral("  a  ");
    QTest::newRow("comma") << QStringLiteral("a, b");
    QTest::newRow("find sets") << QStringLiteral("::one::two:::y");
    QTest::newRow("quotes and semicolon") << QStringLiteral("say \"hi\"; ok = yes");
    QTest::newRow("non-ASCII") << QStringLiteral("café 日本語 ∑");
    QTest::newRow("path") << QStringLiteral("/home/user/My Files/x");
}

void TestSettings::valuesRoundTrip() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pellwick.conf"));
    {
        IniSettingsStore store(path);
        store.write(QStringLiteral("Text1"), value);
    }
    IniSettingsStore again(path);
    QCOMPARE(again.read(QStringLiteral("Text1"), QStringLiteral("default")), value);
}

void TestSettings::booleanConversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << QStringLiteral("True") << true;
    QTest::newRow("False") << QStringLiteral("False") << false;
    QTest::newRow("lower true") << QStringLiteral("true") << true;
    QTest::newRow("upper FALSE") << QStringLiteral("FALSE") << false;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("-1") << QStringLiteral("-1") << true;
    QTest::newRow("2.5") << QStringLiteral("2.5") << true;
}

void TestSettings::booleanConversion() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(SettingsStore::toBool(text), expected);
}

void TestSettings::booleanConversionError() {
    for (const QString& text : {QStringLiteral("maybe"), QString(), QStringLiteral("yes")}) {
        bool threw = false;
        try {
            SettingsStore::toBool(text);
        } catch (const AppError& e) {
            threw = true;
            QCOMPARE(e.description(), QStringLiteral("Type mismatch"));
        }
        QVERIFY2(threw, qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
