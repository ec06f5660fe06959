// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AppError.h"
#include "platform/FileSystem.h"
#include "search/FindSets.h"
#include "search/ListFile.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The text in UTF-16, each code unit in the given byte order.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}
} // namespace

// The stored form of the find-set list and the list-file reader.
class TestFindSets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedForm_data();
    void storedForm();
    void readingStoredForm_data();
    void readingStoredForm();

    void readAllLines_data();
    void readAllLines();
    void listFileEntries_data();
    void listFileEntries();
    void refusedAsNoText_data();
    void refusedAsNoText();
    void missingFileIsNotFound();
    void unreadableFileThrows();
    void noEntryLimit();
    void commandLineReadsListFilesAlike();

private:
    QString writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("list.txt"));
    QTemporaryDir dir_;
};

QString TestFindSets::writeFile(const QByteArray& bytes, const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

void TestFindSets::storedForm_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty list") << QStringList() << QString();
    QTest::newRow("one entry") << QStringList{"x"} << "::x";
    QTest::newRow("separator before each entry") << QStringList{"a", "b"} << "::a::b";
    QTest::newRow("duplicates kept") << QStringList{"a", "b", "a"} << "::a::b::a";
    QTest::newRow("blanks kept") << QStringList{"   ", " b "} << "::   :: b ";
    QTest::newRow("colon at the end") << QStringList{"x:", "y"} << "::x:::y";
}

void TestFindSets::storedForm() {
    QFETCH(QStringList, entries);
    QFETCH(QString, stored);
    QCOMPARE(JoinFindSets(entries), stored);
}

void TestFindSets::readingStoredForm_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("two entries") << "::a::b" << QStringList{"a", "b"};
    QTest::newRow("empty pieces dropped") << "a::::b::" << QStringList{"a", "b"};
    QTest::newRow("entry holding the separator splits") << "::one::two" << QStringList{"one", "two"};
    QTest::newRow("trailing colon moves on") << "::x:::y" << QStringList{"x", ":y"};
    QTest::newRow("blanks kept") << "::   :: b " << QStringList{"   ", " b "};
    QTest::newRow("only separators") << "::::" << QStringList();
}

void TestFindSets::readingStoredForm() {
    QFETCH(QString, stored);
    QFETCH(QStringList, entries);
    QCOMPARE(SplitFindSets(stored), entries);
}

void TestFindSets::readAllLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file gives one empty line") << QByteArray() << QStringList{QString()};
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QStringList{"one", "two"};
    QTest::newRow("LF") << QByteArray("one\ntwo\n") << QStringList{"one", "two"};
    QTest::newRow("mixed line ends") << QByteArray("one\r\ntwo\nthree") << QStringList{"one", "two", "three"};
    QTest::newRow("last line without line end") << QByteArray("one\ntwo") << QStringList{"one", "two"};
    QTest::newRow("blank lines are lines") << QByteArray("a\n\n   \nb\n") << QStringList{"a", "", "   ", "b"};
    QTest::newRow("lone CR stays in the line") << QByteArray("a\rb\n") << QStringList{"a\rb"};
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{QString()};
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF"
                                                           "alpha\r\nbeta")
                                             << QStringList{"alpha", "beta"};
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << QStringList{QString()};
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\n\xE9\x8D\x9B\xE5\x86\xB6\n")
                           << QStringList{QStringLiteral("café"), QStringLiteral("鍛冶")};
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9\n\x80 5\n\x93quoted\x94\n\x81\n")
                                  << QStringList{QStringLiteral("café"), QStringLiteral("€ 5"),
                                                 QStringLiteral("“quoted”"), QStringLiteral("\u0081")};
    // One stray byte makes the whole file Windows-1252, valid UTF-8 sequences included.
    QTest::newRow("mostly UTF-8 with one stray byte")
        << QByteArray("caf\xC3\xA9\nna\xEFve\n")
        << QStringList{QStringLiteral("cafÃ©"), QStringLiteral("naïve")};
    QTest::newRow("Windows-1252 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xE9t\xE9") << QStringList{QStringLiteral("été")};
    // What a Windows editor's "Unicode" and "Unicode big endian" write.
    const QString unicodeText = QStringLiteral("café\r\n鍛冶\r\n\r\n 😀 \r\nlast");
    const QStringList unicodeLines{QStringLiteral("café"), QStringLiteral("鍛冶"), QString(),
                                   QStringLiteral(" 😀 "), QStringLiteral("last")};
    QTest::newRow("UTF-16 LE with its mark")
        << QByteArray("\xFF\xFE") + utf16(unicodeText, false) << unicodeLines;
    QTest::newRow("UTF-16 BE with its mark")
        << QByteArray("\xFE\xFF") + utf16(unicodeText, true) << unicodeLines;
    QTest::newRow("UTF-16 LE, LF only")
        << QByteArray("\xFF\xFE") + utf16(QStringLiteral("a\nb\n"), false) << QStringList{"a", "b"};
    QTest::newRow("only a UTF-16 mark") << QByteArray("\xFE\xFF") << QStringList{QString()};
}

void TestFindSets::refusedAsNoText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString noMark =
        QStringLiteral("not a text file (it holds NUL bytes and has no UTF-16 byte-order mark)");
    QTest::newRow("UTF-16 without a mark") << utf16(QStringLiteral("alpha\r\n"), false) << noMark;
    QTest::newRow("UTF-8 with a NUL byte") << QByteArray("alpha\n\0beta\n", 12) << noMark;
    QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << noMark;
    const QString badUtf16 =
        QStringLiteral("not valid UTF-16 text, although it begins with a UTF-16 byte-order mark");
    QTest::newRow("UTF-16 cut in a character") << QByteArray("\xFF\xFE"
                                                             "a\0b",
                                                             5)
                                               << badUtf16;
    QTest::newRow("UTF-16 with a lone surrogate")
        << QByteArray("\xFF\xFE") + utf16(QStringLiteral("a"), false) +
               QByteArray("\x00\xD8"
                          "b\0",
                          4)
        << badUtf16;
    QTest::newRow("UTF-32 read as UTF-16") << QByteArray("\xFF\xFE\0\0"
                                                         "a\0\0\0",
                                                         8)
                                           << QStringLiteral("not a text file (it holds NUL characters)");
}

// Refused with a reason, and nothing of it is loaded.
void TestFindSets::refusedAsNoText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QStringList loaded{QStringLiteral("already there")};
    try {
        LoadListFile(writeFile(bytes), loaded, FileSystem::real());
        QFAIL("loaded");
    } catch (const ListFileNotText& e) {
        QCOMPARE(e.description(), reason);
    }
    QCOMPARE(loaded, QStringList{QStringLiteral("already there")});
}

void TestFindSets::readAllLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(ReadListFileLines(writeFile(bytes), FileSystem::real()), lines);
}

void TestFindSets::listFileEntries_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("blank and blank-only lines skipped, others unchanged")
        << QByteArray("alpha\r\n\r\n   \r\n beta \r\n") << QStringList{"alpha", " beta "};
    QTest::newRow("empty file adds nothing") << QByteArray() << QStringList();
    QTest::newRow("a tab is no blank") << QByteArray("\t\n") << QStringList{"\t"};
    QTest::newRow("duplicates kept") << QByteArray("a\na\n") << QStringList{"a", "a"};
    QTest::newRow("no mark glued to the first text") << QByteArray("\xEF\xBB\xBF"
                                                                   "forge\n")
                                                     << QStringList{"forge"};
    QTest::newRow("separator inside a line") << QByteArray("one::two\n") << QStringList{"one::two"};
}

void TestFindSets::listFileEntries() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    QStringList loaded{QStringLiteral("already there")};
    QCOMPARE(LoadListFile(writeFile(bytes), loaded, FileSystem::real()), ListFileOutcome::Loaded);
    QCOMPARE(loaded, QStringList{QStringLiteral("already there")} + entries);
}

void TestFindSets::missingFileIsNotFound() {
    QStringList loaded;
    QCOMPARE(LoadListFile(dir_.filePath(QStringLiteral("missing.txt")), loaded, FileSystem::real()),
             ListFileOutcome::NotFound);
    QCOMPARE(LoadListFile(dir_.path(), loaded, FileSystem::real()), ListFileOutcome::NotFound);
    QVERIFY(loaded.isEmpty());
    QVERIFY_THROWS_EXCEPTION(
        AppError, ReadListFileLines(dir_.filePath(QStringLiteral("missing.txt")), FileSystem::real()));
}

void TestFindSets::unreadableFileThrows() {
    // A file without rights, or, where rights do not stop this user, the
    // kernel's view of our own memory, which exists and fails to read at offset 0.
    QString path = writeFile("secret\n", QStringLiteral("locked.txt"));
    QFile::setPermissions(path, QFileDevice::Permissions());
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        path = QStringLiteral("/proc/self/mem");
    if (!ListFileExists(path, FileSystem::real()))
        QSKIP("no file here that exists and fails to read");
    QStringList loaded;
    QVERIFY_THROWS_EXCEPTION(AppError, LoadListFile(path, loaded, FileSystem::real()));
    QVERIFY(loaded.isEmpty());
}

void TestFindSets::noEntryLimit() {
    QByteArray bytes;
    const int count = 40000;
    for (int i = 0; i < count; ++i)
        bytes += "entry " + QByteArray::number(i) + "\r\n";
    QStringList loaded;
    LoadListFile(writeFile(bytes, QStringLiteral("long.txt")), loaded, FileSystem::real());
    QCOMPARE(loaded.size(), count);
    QCOMPARE(loaded.constLast(), QStringLiteral("entry 39999"));
}

void TestFindSets::commandLineReadsListFilesAlike() {
    const QString program = qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna-search");
    if (!QFile::exists(program))
        QSKIP("quorna-search is not built");
    const QString xml =
        writeFile("<r><a>un caf\xC3\xA9</a><b>th\xC3\xA9</b><c> x </c></r>", QStringLiteral("s.xml"));
    // Windows-1252 with a blank-only line: both texts found, the blank line no search text.
    const QString list = writeFile("caf\xE9\r\n   \r\nth\xE9", QStringLiteral("l.txt"));
    QProcess run;
    run.start(program, {QStringLiteral("--export-format"), QStringLiteral("-f"), list, xml});
    QVERIFY(run.waitForFinished(10000));
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    const QStringList rows = output.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 3); // the heading and one row per text
    QVERIFY(rows[1].contains(QStringLiteral("un café")));
    QVERIFY(rows[2].contains(QStringLiteral("thé")));

    // UTF-16 with its mark reads as the same texts; NUL bytes without it are refused.
    const QString unicode = writeFile(QByteArray("\xFF\xFE") + utf16(QStringLiteral("café\r\nthé"), false),
                                      QStringLiteral("u.txt"));
    run.start(program, {QStringLiteral("--export-format"), QStringLiteral("-f"), unicode, xml});
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()), output);
    const QString binary = writeFile(utf16(QStringLiteral("café"), false), QStringLiteral("b.txt"));
    run.start(program, {QStringLiteral("-f"), binary, xml});
    QVERIFY(run.waitForFinished(10000));
    QVERIFY(run.exitCode() != 0);
    QVERIFY(run.readAllStandardOutput().isEmpty());
    QVERIFY(QString::fromLocal8Bit(run.readAllStandardError())
                .contains(binary + QStringLiteral(": not a text file (it holds NUL bytes")));

    run.start(program, {QStringLiteral("-f"), dir_.filePath(QStringLiteral("missing.txt")), xml});
    QVERIFY(run.waitForFinished(10000));
    QVERIFY(run.exitCode() != 0);
    QVERIFY(QString::fromLocal8Bit(run.readAllStandardError())
                .contains(QStringLiteral("missing.txt: ") + QString::fromLocal8Bit(std::strerror(ENOENT))));
}

QTEST_GUILESS_MAIN(TestFindSets)
#include "tst_findsets.moc"
