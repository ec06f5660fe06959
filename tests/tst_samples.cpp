// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "filelist/SampleFiles.h"
#include "platform/AppError.h"
#include "results/ResultsModel.h"
#include "support/FormFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample "
                   "files are stored (so that you can view them before working with them)?");

// Builds the expected stored Snapshot value: the paths are joined with '|', turned into one
// character per UTF-8 byte and then scrambled with the sample key, so tests can compare against
// the raw setting.
QString scrambledPaths(const QStringList& paths) {
    return ScrambleText(pathToByteText(paths.join(QLatin1Char('|'))), sampleKeyWord());
}

// Makes a string with one character per given code, so expected scrambled text can be written as
// sums such as 65 + 108.
QString codes(std::initializer_list<int> values) {
    QString text;
    for (const int v : values)
        text.append(QChar(v));
    return text;
}

// Writes a small file that contains "forge" and aborts the test run with qFatal if the file cannot
// be opened, so later checks never run against a missing sample.
void touch(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("<r>forge</r>\n");
}

// Clicks PushButton10, the button the class comment calls the one that loads the sample list.
void pressSamples(Form1& w) {
    QTest::mouseClick(w.PushButton10, Qt::LeftButton);
}
} // namespace

// The sample list: its scrambling, its recording at start-up and the button that loads it.
class TestSamples : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scrambleKnownValues_data();
    void scrambleKnownValues();
    void scrambleRoundTripEveryByte();
    void scrambleRoundTripNonAsciiPath();
    void scrambleRefusesCodesOutsideOneByte();
    void scrambledTextSurvivesSettingsFile();

    void firstStartRecordsSamples();
    void firstStartWithoutSampleFolder();
    void recordedListNotRefreshed();
    void pressingTwice();
    void deletedSampleSkipped();
    void missingSnapshot();
    void damagedSnapshotReported();
    void bundledSamples();
    void firstRunSearchesSamples();
};

void TestSamples::scrambleKnownValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scrambled");
    // Key "lanterns": l=108 a=97 n=110 t=116 e=101 r=114 n=110 s=115.
    QTest::newRow("plain sums") << "AB" << codes({65 + 108, 66 + 97});
    // 200 + 108 = 308 is above 255, so 255 is taken off and the result is 53. The scrambled codes
    // stay in 1..255, never 0.
    QTest::newRow("wraps at 256") << codes({200}) << codes({200 + 108 - 255});
    // 255 + 108 = 363, and 363 - 255 = 108, so a code of 255 comes out as the key letter itself.
    QTest::newRow("255 and the key") << codes({255}) << codes({108});
    // 147 + 108 = 255 exactly, which is not above 255, so nothing is taken off.
    QTest::newRow("sum 255 stays") << codes({147}) << codes({255});
    QTest::newRow("key starts again after 8")
        << "aaaaaaaaa"
        << codes({97 + 108, 97 + 97, 97 + 110, 97 + 116, 97 + 101, 97 + 114, 97 + 110, 97 + 115, 97 + 108});
    QTest::newRow("empty") << QString() << QString();
}

void TestSamples::scrambleKnownValues() {
    QFETCH(QString, text);
    QFETCH(QString, scrambled);
    // Each row is checked both ways, so ScrambleText and UnscrambleText must be exact inverses on
    // every case, the empty string included.
    QCOMPARE(ScrambleText(text, sampleKeyWord()), scrambled);
    QCOMPARE(UnscrambleText(scrambled, sampleKeyWord()), text);
}

void TestSamples::scrambleRoundTripEveryByte() {
    // 255 and the key's length share no factor, so every code meets every key letter.
    QString text;
    // 255 * 8 = 2040 characters with codes cycling 1..255. Over that length each (code, key
    // letter) pair turns up exactly once.
    for (int i = 0; i < 255 * 8; ++i)
        text.append(QChar(i % 255 + 1));
    const QString scrambled = ScrambleText(text, sampleKeyWord());
    QCOMPARE(scrambled.size(), text.size());
    // No scrambled code may leave 1..255. UnscrambleText rejects code 0, so a 0 here would break
    // the round trip.
    for (const QChar c : scrambled)
        QVERIFY2(c.unicode() >= 1 && c.unicode() <= 255, qPrintable(QString::number(c.unicode())));
    QCOMPARE(UnscrambleText(scrambled, sampleKeyWord()), text);

    // Longer than a 16-bit counter would allow.
    const QString longText(40000, QLatin1Char('x'));
    QCOMPARE(UnscrambleText(ScrambleText(longText, sampleKeyWord()), sampleKeyWord()), longText);
}

void TestSamples::scrambleRoundTripNonAsciiPath() {
    // The path mixes Latin, Cyrillic and CJK characters with spaces. ScrambleText accepts only
    // one-byte codes, so the path must first pass through pathToByteText.
    const QString path = QStringLiteral("/home/ørjan/Документы/鍛冶場 files/Samples/smithy €.xml");
    const QString byteText = pathToByteText(path);
    // pathToByteText gives one character for each UTF-8 byte. That is why its length equals the
    // UTF-8 size and not the character count.
    QCOMPARE(byteText.size(), path.toUtf8().size());
    const QString scrambled = ScrambleText(byteText, sampleKeyWord());
    QCOMPARE(byteTextToPath(UnscrambleText(scrambled, sampleKeyWord())), path);
}

void TestSamples::scrambleRefusesCodesOutsideOneByte() {
    // U+0100 is just above 255, so scrambling refuses it. Code 0 can never come out of
    // ScrambleText, so unscrambling refuses it as well. Both refusals surface as AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, ScrambleText(QStringLiteral("Ā"), sampleKeyWord()));
    QVERIFY_THROWS_EXCEPTION(AppError, UnscrambleText(QString(1, QChar(0)), sampleKeyWord()));
}

void TestSamples::scrambledTextSurvivesSettingsFile() {
    // Control characters and every high code must come back from the INI file unchanged.
    QString text;
    // All codes 1..255 are used, so the scrambled text is likely to hold control characters and
    // high codes that an INI file must escape and restore.
    for (int i = 1; i <= 255; ++i)
        text.append(QChar(i));
    const QString scrambled = ScrambleText(text, sampleKeyWord());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pellwick.conf"));
    {
        // The inner scope ends this store's life before a second store opens the same file. The
        // read-back therefore goes through the file and not through one object's memory.
        IniSettingsStore store(file);
        store.write(QStringLiteral("Snapshot"), scrambled);
    }
    IniSettingsStore reread(file);
    QCOMPARE(reread.read(QStringLiteral("Snapshot"), QString()), scrambled);
}

// On first start the Samples folder is recorded in sorted order. The dot file is included and
// sorts first. The directory named sub.xml is left out. Nothing is loaded into the list, and no
// message is shown.
void TestSamples::firstStartRecordsSamples() {
    FormFixture fx;
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/b.xml"));
    touch(samples + QStringLiteral("/a.xml"));
    touch(samples + QStringLiteral("/.hidden.xml"));
    QDir().mkpath(samples + QStringLiteral("/sub.xml"));
    Form1& w = fx.start();

    QCOMPARE(fx.storedValue(QStringLiteral("Snapshot")),
             scrambledPaths({samples + "/.hidden.xml", samples + "/a.xml", samples + "/b.xml"}));
    QCOMPARE(w.fileList()->count(), 0);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestSamples::firstStartWithoutSampleFolder() {
    FormFixture fx;
    Form1& w = fx.start();
    // With no Samples folder the Snapshot key is still written, with an empty value.
    QVERIFY(fx.hasStoredValue(QStringLiteral("Snapshot")));
    QCOMPARE(fx.storedValue(QStringLiteral("Snapshot")), QString());

    // Nothing to add; the question is still asked and Yes opens the (missing) folder.
    fx.dialogs.yesNoAnswers.enqueue(true);
    pressSamples(w);
    QCOMPARE(w.fileList()->count(), 0);
    QCOMPARE(fx.dialogs.questions.size(), 1);
    // The opened path ends in a slash, and it is opened even though the folder does not exist.
    QCOMPARE(fx.shell.openedPaths, QStringList{fx.programFolder() + QStringLiteral("/Samples/")});

    // A later start that finds samples records them.
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/late.xml"));
    // An empty recorded list does not stop a later start from recording. Here late.xml is found
    // and stored.
    fx.start();
    QCOMPARE(fx.storedValue(QStringLiteral("Snapshot")), scrambledPaths({samples + "/late.xml"}));
}

void TestSamples::recordedListNotRefreshed() {
    FormFixture fx;
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/a.xml"));
    fx.start();
    touch(samples + QStringLiteral("/added-later.xml"));
    // The second start keeps the list recorded by the first. added-later.xml is on disk but not in
    // Snapshot, so pressing loads only a.xml.
    Form1& w = fx.start();
    pressSamples(w);
    QCOMPARE(w.fileList()->rows(), QStringList{samples + QStringLiteral("/a.xml")});
}

void TestSamples::pressingTwice() {
    FormFixture fx;
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/a.xml"));
    touch(samples + QStringLiteral("/b.xml"));
    Form1& w = fx.start();
    // b.xml is already listed, so the press appends only a.xml. Existing rows keep their place,
    // and no duplicate row is added.
    w.fileList()->addRow(samples + QStringLiteral("/b.xml"));
    QVERIFY(w.Option3->isChecked());

    fx.dialogs.yesNoAnswers.enqueue(false);
    pressSamples(w);
    QCOMPARE(w.fileList()->rows(), (QStringList{samples + "/b.xml", samples + "/a.xml"}));
    QCOMPARE(w.Text1->text(), QStringLiteral("forge"));
    // Pressing also fills Text1 with "forge" and saves it under the Text1 key.
    QCOMPARE(fx.storedValue(QStringLiteral("Text1")), QStringLiteral("forge"));
    QCOMPARE(fx.dialogs.questions.size(), 1);
    QCOMPARE(fx.dialogs.questions[0].text, kQuestion);
    QCOMPARE(fx.dialogs.questions[0].title, w.appTitle());
    // Answering No to the question opens nothing.
    QVERIFY(fx.shell.openedPaths.isEmpty());

    // The user switches to the find-set mode; the second press adds nothing,
    // asks again and, the text already being "forge", leaves the mode alone.
    w.selectOption(w.Option4);
    fx.dialogs.yesNoAnswers.enqueue(true);
    pressSamples(w);
    // Both samples are already listed, so the count stays 2. The question is still asked, and the
    // Yes answer opens the folder.
    QCOMPARE(w.fileList()->count(), 2);
    QCOMPARE(fx.dialogs.questions.size(), 2);
    QVERIFY(w.Option4->isChecked());
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("True"));
    QCOMPARE(fx.shell.openedPaths, QStringList{samples + QStringLiteral("/")});
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestSamples::deletedSampleSkipped() {
    FormFixture fx;
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        touch(samples + QLatin1Char('/') + QLatin1String(name));
    Form1& w = fx.start();
    QFile::remove(samples + QStringLiteral("/b.xml"));
    pressSamples(w);
    QCOMPARE(w.fileList()->rows(), (QStringList{samples + "/a.xml", samples + "/c.xml"}));
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(fx.dialogs.questions.size(), 1);
}

void TestSamples::missingSnapshot() {
    FormFixture fx;
    const QString samples = fx.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/a.xml"));
    Form1& w = fx.start();
    // Pending settings are flushed first, so the external QSettings edit works on the file as the
    // program wrote it and is not overwritten by a later save.
    fx.flushSettings();
    {
        // The value vanishes behind the program's back.
        QSettings file(fx.settingsFile(), QSettings::IniFormat);
        // The program's keys sit under the Quorna group, so the raw file key needs that prefix
        // while fx.storedValue uses the bare name.
        file.remove(QStringLiteral("Quorna/Snapshot"));
        file.sync();
    }
    QVERIFY(!fx.hasStoredValue(QStringLiteral("Snapshot")));
    pressSamples(w);
    // A missing Snapshot is treated as an empty list. Nothing is added, no error is shown, the
    // question is still asked, and Text1 is still filled.
    QCOMPARE(w.fileList()->count(), 0);
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(fx.dialogs.questions.size(), 1);
    QCOMPARE(w.Text1->text(), QStringLiteral("forge"));
}

void TestSamples::damagedSnapshotReported() {
    FormFixture fx;
    // U+0100 cannot be unscrambled, so this stored value makes UnscrambleText throw when the
    // button is pressed.
    fx.storeValue(QStringLiteral("Snapshot"), QStringLiteral("Ā damaged"));
    Form1& w = fx.start();
    // Start-up leaves an existing Snapshot alone, even a damaged one, and does not record it
    // again.
    QCOMPARE(fx.storedValue(QStringLiteral("Snapshot")), QStringLiteral("Ā damaged"));
    pressSamples(w);
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages[0].title, QStringLiteral("Application Error"));
    // The AppError is reported as one message titled "Application Error", and its text names the
    // PushButton10 click handler.
    QVERIFY(fx.dialogs.messages[0].text.contains(
        QStringLiteral("in Tessaly2021/08/31.Form1.PushButton10_Click at line 100")));
    // The question is not asked; the sample search text is still filled in.
    QVERIFY(fx.dialogs.questions.isEmpty());
    QCOMPARE(w.Text1->text(), QStringLiteral("forge"));
}

void TestSamples::bundledSamples() {
    FormFixture fx;
    // provideSideFile puts the bundled Samples folder into the program folder, so the shipped
    // files are counted and used as they are.
    fx.provideSideFile(QStringLiteral("Samples"));
    const QStringList shipped = QDir(fx.programFolder() + QStringLiteral("/Samples"))
                                    .entryList({QStringLiteral("*.xml")}, QDir::Files);
    QVERIFY(shipped.size() >= 4 && shipped.size() <= 6);
    Form1& w = fx.start();
    pressSamples(w);
    // Every shipped .xml file is listed after one press, and each one must contain "forge".
    QCOMPARE(w.fileList()->count(), shipped.size());
    for (const QString& path : w.fileList()->rows()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("forge"), qPrintable(path));
    }
}

void TestSamples::firstRunSearchesSamples() {
    FormFixture fx;
    fx.provideSideFile(QStringLiteral("Samples"));
    Form1& w = fx.start();
    pressSamples(w);
    const QStringList listed = w.fileList()->rows();
    QVERIFY(!listed.isEmpty());

    QTest::mouseClick(w.PushButton7, Qt::LeftButton);
    // PushButton7 runs the search. The wait lasts up to 15000 ms for a "Done." message, and
    // afterwards "Done." must be the only message.
    QTRY_VERIFY_WITH_TIMEOUT(fx.dialogs.messageTexts().contains(QStringLiteral("Done.")), 15000);
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{"Done."});

    // Rows from every sample, from each kind of node that holds text.
    const ResultsModel& results = *w.results();
    QSet<QString> files, tags;
    for (int row = 0; row < results.count(); ++row) {
        QVERIFY(results.value(row).contains(QStringLiteral("forge"), Qt::CaseInsensitive));
        files.insert(results.file(row));
        tags.insert(results.tag(row));
    }
    // The result rows must come from exactly the set of listed files, no more and no fewer.
    QCOMPARE(files, QSet<QString>(listed.cbegin(), listed.cend()));
    for (const char* tag : {"#cdata-section", "#comment", "audit", "inv:note", "h:em"})
        QVERIFY2(tags.contains(QLatin1String(tag)), tag);

    // The find-set mode finds the non-English greetings of the newsletter.
    fx.dialogs.messages.clear();
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::forja::鍛冶場"));
    // A fresh start reads the FindSets value just stored. The samples are pressed in again,
    // because the new form's list starts empty.
    Form1& again = fx.start();
    pressSamples(again);
    again.selectOption(again.Option4);
    QTest::mouseClick(again.PushButton7, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fx.dialogs.messageTexts().contains(QStringLiteral("Done.")), 15000);
    // The find-set search must give exactly these two rows, in this order.
    QCOMPARE(again.results()->count(), 2);
    QCOMPARE(again.results()->value(0), QStringLiteral("¡Saludos desde la forja de Toledo!"));
    QCOMPARE(again.results()->value(1), QStringLiteral("関の鍛冶場からこんにちは！"));
}

// QTEST_MAIN supplies main, which runs every private slot in declaration order and uses each _data
// slot to feed its matching test.
QTEST_MAIN(TestSamples)
#include "tst_samples.moc"
