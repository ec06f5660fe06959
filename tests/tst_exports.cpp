// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AppError.h"
#include "platform/DesktopSpreadsheetApp.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "platform/XlsxWriter.h"
#include "results/ClipboardText.h"
#include "results/OpenList.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "support/Fakes.h"
#include "support/ResultsTextOf.h"
#include "support/XlsxReader.h"

#include <climits>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// How the text export puts its bytes in place: a new file that replaces the old one only when complete.
void writeReplacing(const QByteArray& bytes, const QString& path) {
    // Nothing reaches the target path until commit, so when an AppError leaves this helper from
    // any of the three steps, the old file must still hold its old bytes, as the tests below check
    // after each failure.
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}
} // namespace

namespace {
// One row for a ResultsModel: the three texts the model keeps per row and its tick; rows built
// from brace lists of three texts stay unticked.
struct Row {
    QString file, tag, value;
    bool ticked = false;
};
using Rows = QList<Row>;

// appendRow takes no tick, so each row's tick is set right after it is added, at index count() -
// 1; for three rows that is 0, 1, then 2.
void fill(ResultsModel& model, const Rows& rows) {
    for (const Row& r : rows) {
        model.appendRow(r.file, r.tag, r.value);
        model.setTicked(model.count() - 1, r.ticked);
    }
}

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file
// never compares equal to an expected empty content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failing QVERIFY returns only from this helper; the calling test goes on, but the failure is
// already recorded against it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// Lets the data-driven tests keep a Rows list in a QTest column, which stores its values as
// QVariant.
Q_DECLARE_METATYPE(Rows)
using Cells = QMap<QString, QString>;

// QTest runs each private slot as one test; a slot ending in _data fills the rows that the slot of
// the same name without the suffix runs once each.
class TestExports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowStoreKeepsEveryValue();
    void snapshotOutlivesAppendsAndClear();
    void runRowsPackedOnWorkers();
    void positionTooltip();
    void clipboardText_data();
    void clipboardText();
    void openList_data();
    void openList();
    void textFileReplacesWhole();
    void textFileUnwritablePath();
    void textFileFailedWriteKeepsOldFile_data();
    void textFileFailedWriteKeepsOldFile();
    void textFileNeverReplacesSpecialFile();
    void textFileReadOnlyTarget();
    void textFileThroughLink_data();
    void textFileThroughLink();
    void abandonedTemporaryRemovedByNextExport_data();
    void abandonedTemporaryRemovedByNextExport();
    void textFileWithTheLongestName();
    void workbook_data();
    void workbook();
    void workbookColumnWidths();
    void widestLine_data();
    void widestLine();
    void workbookWideCharacters();
    void workbookLongText();
    void workbookCutCells();
    void workbookEscapeAtTheLimit();
    void workbookUnwritablePath();
    void workbookGoesOnInNextSheet();
    void commandLineWorkbook();
    void spreadsheetProbe_data();
    void spreadsheetProbe();
};

// Values across chunk ends, one longer than a chunk, one that UTF-8 cannot
// hold (half a surrogate pair), empty ones, and more rows than a record chunk.
void TestExports::rowStoreKeepsEveryValue() {
    ResultsModel model;
    QStringList values;
    const auto add = [&](const QString& value) {
        values.append(value);
        // The file changes every thousand values because values.size() is read after the append:
        // rows 0 to 998 name /f0.xml and row 999 starts /f1.xml.
        model.appendRow(QStringLiteral("/f%1.xml").arg(values.size() / 1000), QStringLiteral("t"), value);
    };
    // Value lengths are measured against the store's chunk size, so that their ends fall at
    // different places inside chunks and across chunk ends.
    const qsizetype chunk = static_cast<qsizetype>(ResultRows::kChunkBytes);
    for (int i = 0; i < 12; ++i)
        add(QString(chunk / 5 + i, QChar(u'a' + i))); // five to a chunk, each end crossed
    add(QString(chunk + 10, QChar(0x20ac)));          // three bytes a character: its own allocation
    add(QString());
    // 0xd800 on its own is an unpaired high surrogate that a UTF-8 round trip cannot give back,
    // yet value() must still return the exact QString that was stored.
    add(QStringLiteral("half a pair ") + QChar(0xd800) + QStringLiteral(" here"));
    // A character outside the BMP, two UTF-16 units, beside characters of two and three UTF-8
    // bytes.
    add(QStringLiteral("\U0001F600 \u00e4\u4e2d"));
    // More rows than one record chunk holds, so the record store has to grow past its first chunk.
    for (int i = 0; i < ResultRows::kRecordsPerChunk + 10; ++i)
        add(QStringLiteral("row %1").arg(i));
    QCOMPARE(model.count(), values.size());
    for (int row = 0; row < values.size(); ++row) {
        // Reports only the row number, where a failing QCOMPARE would print both values, some of
        // them longer than a chunk.
        if (model.value(row) != values.at(row))
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(row)));
        // valueLength is compared with QString::size, so it counts UTF-16 units: the half pair
        // counts one, the emoji two.
        QCOMPARE(model.snapshot().valueLength(row), values.at(row).size());
    }
    // The last row keeps the file that its own append chose, so file names are stored per row
    // beside the values.
    QCOMPARE(model.file(values.size() - 1), QStringLiteral("/f%1.xml").arg(values.size() / 1000));
    // The text file keeps the half pair as the line-by-line encoder writes it.
    const QByteArray text = resultsTextOf(model);
    // The expected bytes come from the same heading and row encoders that the export uses, so this
    // compares whether every row is written, in order, not how a value is encoded.
    QByteArray expected;
    ResultsText::appendHeading(expected);
    for (int row = 0; row < values.size(); ++row)
        ResultsText::appendRow(expected, model.file(row), model.tag(row), values.at(row));
    QVERIFY(text == expected);
}

// A snapshot sees its own rows, ticks and texts, whatever the list does later.
void TestExports::snapshotOutlivesAppendsAndClear() {
    ResultsModel model;
    fill(model, {{"/a.xml", "t", "one", true}, {"/a.xml", "u", "two", false}});
    // Taken before the appends, the tick changes and the clear below; none of them may show
    // through it.
    const ResultRows before = model.snapshot();
    fill(model, {{"/b.xml", "v", QString(300000, QLatin1Char('x')), true}});
    // A full record chunk of further rows, so the store grows after the first snapshot was taken.
    for (int i = 0; i < ResultRows::kRecordsPerChunk; ++i)
        model.appendRow(QStringLiteral("/c.xml"), QStringLiteral("w"), QStringLiteral("more"));
    // The ticks are swapped after the first snapshot: before must still read true then false, and
    // middle false then true.
    model.setTicked(0, false);
    model.setTicked(1, true);
    const ResultRows middle = model.snapshot();
    // Cleared after both snapshots; each still reads its own rows, and the model's new row 0 has
    // nothing to do with them.
    model.clear();
    fill(model, {{"/d.xml", "z", "after"}});

    QCOMPARE(before.count(), 2);
    QCOMPARE(before.file(1), QStringLiteral("/a.xml"));
    QCOMPARE(before.tag(1), QStringLiteral("u"));
    QCOMPARE(before.value(1), QStringLiteral("two"));
    QVERIFY(before.ticked(0));
    QVERIFY(!before.ticked(1));
    // Two rows from the first fill, the long value, then the whole chunk of "more" rows.
    QCOMPARE(middle.count(), 3 + ResultRows::kRecordsPerChunk);
    QCOMPARE(middle.value(2), QString(300000, QLatin1Char('x')));
    QCOMPARE(middle.value(middle.count() - 1), QStringLiteral("more"));
    QVERIFY(!middle.ticked(0));
    QVERIFY(middle.ticked(1));
    // Only row 0 was ticked when before was taken, so the clipboard text has one line, although
    // the model ticked row 1 later.
    QCOMPARE(BuildClipboardText(before), QStringLiteral("/a.xml\tt\tone\r\n"));
    QCOMPARE(model.value(0), QStringLiteral("after"));
}

// A run's rows packed on the workers and spliced in give the same list as
// rows appended one by one: tags met in another order in each file, a long
// value shared by two rows, a file longer than a record chunk, and a hidden
// row heading of earlier rows (rows appended meanwhile come after).
void TestExports::runRowsPackedOnWorkers() {
    std::vector<FileOutcome> outcomes;
    const auto row = [](const QString& tag, const RowValue& value, qint64 line, NodeKind kind) {
        return FoundRow{tag, value, line, line * 3, kind};
    };
    const RowValue longValue(QString(400000, QLatin1Char('L')));
    {
        // Outcomes are numbered 0, 1, 2 in order; the third field is false only for /c.xml, and
        // the rows are filled in afterwards.
        FileOutcome a{0, QStringLiteral("/a.xml"), true, {}, {}, {}};
        // Tag x comes first and last with y twice between them, and RowValue() is an empty value
        // that must come back empty.
        a.rows = {row(QStringLiteral("x"), QStringLiteral("one"), 1, NodeKind::Text),
                  row(QStringLiteral("y"), longValue, 2, NodeKind::Cdata),
                  row(QStringLiteral("y"), longValue, 2, NodeKind::Cdata),
                  row(QStringLiteral("x"), RowValue(), 3, NodeKind::Comment)};
        outcomes.push_back(a);
    }
    {
        FileOutcome b{1, QStringLiteral("/b.xml"), true, {}, {}, {}};
        // Tags cycle z, y and a non-ASCII tag, the reverse of the order in which /a.xml met y and
        // x.
        const QString tags[] = {QStringLiteral("z"), QStringLiteral("y"),
                                QStringLiteral("\u00e9l\u00e9ment")};
        // kRecordsPerChunk + 5 rows in one file, so a single file's rows cross a record chunk;
        // even i gives a processing instruction, odd i a text, and lines run from 1.
        for (int i = 0; i < ResultRows::kRecordsPerChunk + 5; ++i)
            b.rows.push_back(row(tags[i % 3], QStringLiteral("v%1 \u4e2d").arg(i), i + 1,
                                 i % 2 ? NodeKind::Text : NodeKind::ProcessingInstruction));
        outcomes.push_back(b);
    }
    // An outcome marked as failed that still carries a row found before the fault; both lists must
    // keep that row in the same way.
    FileOutcome failed{2, QStringLiteral("/c.xml"), false, {}, {}, {}};
    failed.rows = {row(QStringLiteral("w"), QStringLiteral("before the fault"), 7, NodeKind::Text)};
    outcomes.push_back(failed);

    // The reference list: each file's rows appended directly with appendRows, in outcome order.
    ResultsModel appended;
    for (const FileOutcome& o : outcomes)
        appended.appendRows(o.path, o.rows);

    ResultsModel spliced;
    // A row from before the run; the spliced list has to equal appended, which never had it, so
    // runStarts must remove it.
    spliced.appendRow(QStringLiteral("/old.xml"), QStringLiteral("x"), QStringLiteral("gone at the start"));
    spliced.runStarts();
    // Called on this thread, although a run would call it on workers; the QVERIFY checks that a
    // callable was returned.
    const auto prepare = spliced.preparer();
    QVERIFY(prepare);
    int inserted = 0;
    // Each rowsInserted must begin where the last one ended, and the first at 0: the inserts are
    // contiguous and in order.
    connect(&spliced, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
        QCOMPARE(first, inserted);
        inserted = last + 1;
    });
    // o is a copy, so prepare may empty its rows without touching outcomes; takeFile must accept
    // the prepared copy for each file, failed one included.
    for (FileOutcome o : outcomes) {
        prepare(o);
        // After prepare the plain rows are gone and prepared is set; the packed form is what
        // takeFile receives.
        QVERIFY(o.rows.empty());
        QVERIFY(o.prepared);
        QVERIFY(spliced.takeFile(o));
    }
    // After settle every row has been inserted, so the insert counter must reach appended's count.
    spliced.settle();
    QCOMPARE(inserted, appended.count());
    QCOMPARE(spliced.count(), appended.count());
    // Every field and the node kind must match row by row, and no spliced row may be ticked.
    for (int r = 0; r < appended.count(); ++r) {
        if (spliced.file(r) != appended.file(r) || spliced.tag(r) != appended.tag(r) ||
            spliced.value(r) != appended.value(r) || spliced.line(r) != appended.line(r) ||
            spliced.column(r) != appended.column(r) ||
            spliced.snapshot().kind(r) != appended.snapshot().kind(r) || spliced.ticked(r))
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(r)));
    }
    // The text export of both lists must also be byte for byte the same.
    QVERIFY(resultsTextOf(spliced) == resultsTextOf(appended));
}

void TestExports::positionTooltip() {
    ResultsModel model;
    model.appendRows(QStringLiteral("/a.xml"),
                     FoundRows{FoundRow{QStringLiteral("t"), QStringLiteral("v"), 12, 345},
                               FoundRow{QStringLiteral("t"), QStringLiteral("w"), 0, 0}});
    QCOMPARE(model.line(0), 12);
    QCOMPARE(model.column(0), 345);
    // The place ends the row's tooltip; a row without one has none.
    for (int column = 0; column < 3; ++column) {
        // All three columns end their tooltip with the same HTML position line.
        QVERIFY(model.data(model.index(0, column), Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("<br>Line 12, column 345</p>")));
        QVERIFY(!model.data(model.index(1, column), Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("Line ")));
    }
}

void TestExports::clipboardText_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("expected");

    // Each field is padded with blanks to the widest in its column, with a tab between fields and
    // CRLF after each row: the 8-character "C:\a.xml" gets 5 blanks to reach the 13 of
    // "C:\data\b.xml".
    QTest::newRow("two ticked rows aligned")
        << Rows{{"C:\\a.xml", "id", "7", true}, {"C:\\data\\b.xml", "name", "Smith", true}}
        << QStringLiteral("C:\\a.xml     \tid  \t7\r\n"
                          "C:\\data\\b.xml\tname\tSmith\r\n");
    // Widths count the unticked row too: its 20-character path pads the 8-character one with 12
    // blanks and "identifier" pads "id" to 10, while the value, last in its row, is never padded.
    QTest::newRow("widths count unticked rows")
        << Rows{{"C:\\a.xml", "id", "7", true}, {"C:\\a\\much\\longer.xml", "identifier", "12345678", false}}
        << QStringLiteral("C:\\a.xml") + QString(12, QLatin1Char(' ')) +
               QStringLiteral("\tid        \t7\r\n");
    // Trailing blanks go from the last field only: "c  " becomes "c", while "a " is padded to 4
    // for "abcd" and "b " to 3 for "tag".
    QTest::newRow("blanks end only the last field")
        << Rows{{"a ", "b ", "c  ", true}, {"abcd", "tag", "value", false}}
        << QStringLiteral("a   \tb  \tc\r\n");
    // An empty value still has its tab before the CRLF, and the longer unticked value adds no
    // blanks to it.
    QTest::newRow("empty value keeps both tabs")
        << Rows{{"f", "t", "", true}, {"f", "t", "longer", false}} << QStringLiteral("f\tt\t\r\n");
    // Empty first fields become two blanks, the width of "ab" and "cd"; the empty value of the
    // second row leaves nothing after its tab.
    QTest::newRow("empty fields are filled")
        << Rows{{"", "", "x", true}, {"ab", "cd", "", true}} << QStringLiteral("  \t  \tx\r\nab\tcd\t\r\n");
    // The blank removal stops at the tab, so "c\t  " keeps "c\t" and the row ends in a tab before
    // the CRLF.
    QTest::newRow("tab inside a field stops the removal")
        << Rows{{"a", "b", "c\t  ", true}} << QStringLiteral("a\tb\tc\t\r\n");
    // U+1D11E is two UTF-16 units, so it counts as width 2 and one blank brings it to the 3 of
    // "abc".
    QTest::newRow("width in UTF-16 code units")
        << Rows{{QStringLiteral("\U0001D11E"), "t", "v", true}, {"abc", "t", "v", true}}
        << QStringLiteral("\U0001D11E \tt\tv\r\nabc\tt\tv\r\n");
    // No ticked row, or no row at all, gives an empty string rather than a heading.
    QTest::newRow("no ticked row") << Rows{{"a", "b", "c", false}} << QString();
    QTest::newRow("empty list") << Rows{} << QString();
}

void TestExports::clipboardText() {
    QFETCH(Rows, rows);
    QFETCH(QString, expected);
    ResultsModel model;
    fill(model, rows);
    QCOMPARE(BuildClipboardText(model), expected);
}

void TestExports::openList_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // One entry for each distinct path, in the order of its first row.
    QTest::newRow("five rows of two files")
        << QStringList{"/d/one.xml", "/d/two.xml", "/d/one.xml", "/d/two.xml", "/d/one.xml"}
        << QStringList{"/d/one.xml", "/d/two.xml"};
    // Paths are compared as exact strings: letter case, a doubled slash and "/./" each make a path
    // of its own.
    QTest::newRow("letter case makes two files")
        << QStringList{"/d/File.xml", "/d/file.xml"} << QStringList{"/d/File.xml", "/d/file.xml"};
    QTest::newRow("no tidying of paths") << QStringList{"/d/a.xml", "/d//a.xml", "/d/./a.xml", "/d/a.xml"}
                                         << QStringList{"/d/a.xml", "/d//a.xml", "/d/./a.xml"};
    QTest::newRow("blanks stay in the path")
        << QStringList{"/my files/a b.xml", "/my files/a b.xml"} << QStringList{"/my files/a b.xml"};
    QTest::newRow("empty list") << QStringList{} << QStringList{};
}

void TestExports::openList() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    ResultsModel model;
    for (const QString& f : files)
        model.appendRow(f, QStringLiteral("t"), QStringLiteral("v"));
    QCOMPARE(BuildOpenList(model), expected);
}

void TestExports::textFileReplacesWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // An old file of 5000 bytes, longer than the new text, so any leftover tail would show in the
    // size check.
    writeBytes(path, QByteArray(5000, 'x'));
    ResultsModel model;
    model.appendRow(QStringLiteral("C:\\x.xml"), QStringLiteral("a"), QStringLiteral("b"));
    ExportControl control;
    QVERIFY(WriteResultsTextFile(model.snapshot(), path, control));
    // The heading line and each row end in a tab, then CRLF.
    QCOMPARE(readAll(path), QByteArray("File\tTag\tValue\t\r\nC:\\x.xml\ta\tb\t\r\n"));
    // 17 bytes of heading and 15 of the row make 32, so nothing is left of the 5000 old bytes.
    QCOMPARE(QFile(path).size(), 32);
    // No stray temporary file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.txt")});
}

void TestExports::textFileUnwritablePath() {
    QTemporaryDir dir;
    // A plain file stands where the target's folder should be, so the target's folder cannot
    // exist.
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    writeBytes(notAFolder, "x");
    bool failed = false;
    // Passes only when an AppError with a non-empty description is thrown; any other exception
    // ends the test.
    try {
        writeReplacing("text", notAFolder + QStringLiteral("/out.txt"));
    } catch (const AppError& e) {
        failed = !e.description().isEmpty();
    }
    QVERIFY(failed);
    QCOMPARE(readAll(notAFolder), QByteArray("x"));
}

void TestExports::textFileFailedWriteKeepsOldFile_data() {
    QTest::addColumn<int>("size");
    // 100000 bytes, far past the 4096-byte limit set below.
    QTest::newRow("one large write") << 100000;
    // Small enough to sit in a write buffer until the file is closed.
    QTest::newRow("a buffered write") << 10000;
}

void TestExports::textFileFailedWriteKeepsOldFile() {
#ifdef Q_OS_UNIX
    QFETCH(int, size);
    // A file-size limit makes the write fail halfway, for root as for anyone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    writeBytes(path, "the old results\r\n");
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // Only the soft limit is lowered and the hard limit is kept, so setrlimit may put the old soft
    // limit back afterwards.
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString reason;
    try {
        writeReplacing(QByteArray(size, 'n'), path);
    } catch (const AppError& e) {
        reason = e.description();
    }
    // Limit and handler are restored before any check, because a failing check returns at once and
    // would leave them in place for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The system's own reason, not "Unknown error".
    QVERIFY2(reason.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(reason));
    // The old content is still there and nothing stands beside it, so the half-written new file
    // was removed.
    QCOMPARE(readAll(path), QByteArray("the old results\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("results.txt")});
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestExports::textFileNeverReplacesSpecialFile() {
#ifdef Q_OS_UNIX
    // A pipe stands for a device or a socket as well: none of them is replaced by a plain file.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A named pipe at the target path, with owner read and write only.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString reason;
    try {
        writeReplacing("text", fifo);
    } catch (const AppError& e) {
        reason = e.description();
    }
    // The refusal's exact text, with the path in quotes.
    QCOMPARE(reason, QStringLiteral("Cannot replace \"%1\": it is not a regular file.").arg(fifo));
    struct stat st {};
    QVERIFY(stat(QFile::encodeName(fifo).constData(), &st) == 0);
    // Still a pipe afterwards: it was not replaced by a regular file.
    QVERIFY(S_ISFIFO(st.st_mode));
    // System entries are listed as well, so the pipe is counted and nothing else may stand beside
    // it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("pipe")});
#else
    QSKIP("needs mkfifo");
#endif
}

void TestExports::textFileThroughLink_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("plain names") << QByteArray("data");
    // Raw bytes, used only through NativePath and POSIX calls, so the name keeps exactly these
    // bytes.
    QTest::newRow("folder name not UTF-8") << QByteArray("caf\xe9");
}

// Saving onto a link replaces the file it names and leaves the link a link,
// also where a name on the way is not UTF-8.
void TestExports::textFileThroughLink() {
#ifdef Q_OS_UNIX
    QFETCH(QByteArray, folder);
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    // mkdir on raw bytes, so the folder's name is exactly the bytes of the data row.
    QVERIFY(::mkdir((base + folder).constData(), 0700) == 0);
    const QByteArray target = base + folder + "/out.txt";
    const QByteArray link = base + folder + "/link.txt";
    {
        // Written with POSIX calls on the byte path, so no QString conversion of the path takes
        // part.
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0 && ::write(fd, "old", 3) == 3 && ::close(fd) == 0);
    }
    // A relative link, which resolves against the link's own folder.
    QVERIFY(::symlink("out.txt", link.constData()) == 0);
    // The link's path is the one passed: the writer must follow it and replace out.txt.
    writeReplacing("new", NativePath::fromBytes(link));
    struct stat st {};
    // lstat does not follow links, so this checks that the link itself is still a link after the
    // save.
    QVERIFY(::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode));
    QFile file;
    // Opens the target by raw descriptor so the byte path never goes through QString;
    // AutoCloseHandle makes the QFile close that descriptor.
    QVERIFY(
        file.open(::open(target.constData(), O_RDONLY), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(file.readAll(), QByteArray("new"));
    ::unlink(link.constData());
    ::unlink(target.constData());
    ::rmdir((base + folder).constData());
#else
    QSKIP("links as POSIX makes them");
#endif
}

void TestExports::textFileReadOnlyTarget() {
#ifdef Q_OS_UNIX
    // Root passes permission checks, so the refusal could not be seen.
    if (geteuid() == 0)
        QSKIP("root may write any file");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.txt"));
    writeBytes(path, "kept");
    // Only read bits are left, so the owner may not write the file.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    QString reason;
    try {
        writeReplacing("new", path);
    } catch (const AppError& e) {
        reason = e.description();
    }
    // The description joins the path with the system's text for EACCES.
    QCOMPARE(
        reason,
        QStringLiteral("Cannot replace \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(EACCES))));
    QCOMPARE(readAll(path), QByteArray("kept"));
#else
    QSKIP("POSIX permissions");
#endif
}

// A killed export leaves its new file beside the target; the next export into
// the folder removes it, but nothing that may not be ours or may be in use.
void TestExports::abandonedTemporaryRemovedByNextExport_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, link, folder, or the new file of a live export
    QTest::addColumn<int>("ageMinutes");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("removed");
    // Only a regular file of the full name pattern, some minutes old and unlocked is removed; even
    // a name made for another target goes, as the next row shows.
    QTest::newRow("a killed export's file") << "results.txt.quorna-k3x9a1.tmp"
                                            << "file" << 10 << false << true;
    QTest::newRow("another target's, long ago") << "other.xml.quorna-000000.tmp"
                                                << "file" << 600 << false << true;
    // Age 0: the file was touched just now, so it is kept.
    QTest::newRow("fresh: an export may be starting") << "results.txt.quorna-k3x9a1.tmp"
                                                      << "file" << 0 << false << false;
    QTest::newRow("locked: an export still writing") << "results.txt.quorna-k3x9a1.tmp"
                                                     << "file" << 10 << true << false;
    // A FileReplacement that is still open; the entry aged and checked below is its temporary
    // path, not live.txt.
    QTest::newRow("a live export's own file") << "live.txt"
                                              << "live" << 10 << false << false;
    QTest::newRow("not our name: a backup") << "results.txt.bak"
                                            << "file" << 10 << false << false;
    QTest::newRow("not our name: capitals") << "results.txt.quorna-K3X9A1.tmp"
                                            << "file" << 10 << false << false;
    QTest::newRow("not our name: five") << "results.txt.quorna-k3x9a.tmp"
                                        << "file" << 10 << false << false;
    QTest::newRow("not our name: nothing before") << ".quorna-k3x9a1.tmp"
                                                  << "file" << 10 << false << false;
    QTest::newRow("a link named as ours") << "results.txt.quorna-k3x9a1.tmp"
                                          << "link" << 10 << false << false;
    QTest::newRow("a folder named as ours") << "results.txt.quorna-k3x9a1.tmp"
                                            << "folder" << 10 << false << false;
}

void TestExports::abandonedTemporaryRemovedByNextExport() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, ageMinutes);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    // The link's target lives in a different temporary folder, so the check that it still reads
    // "kept" is not confused with entries beside the export.
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    std::unique_ptr<FileReplacement> live;
    QString path = dir.filePath(name);
    if (kind == QLatin1String("live")) {
        live = std::make_unique<FileReplacement>(path);
        // live stays in scope past the export and never commits, so its temporary is in use for
        // the whole check.
        path = live->temporaryPath();
    } else if (kind == QLatin1String("link")) {
        writeBytes(elsewhere.filePath(QStringLiteral("kept")), "kept");
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("kept")), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        writeBytes(path, "half an export");
    }
    const QByteArray bytes = QFile::encodeName(path);
    // Both access and modification times go ageMinutes back, so 10 gives now minus 600 seconds.
    const timespec then{static_cast<time_t>(::time(nullptr) - ageMinutes * 60), 0};
    const timespec times[2] = {then, then};
    // AT_SYMLINK_NOFOLLOW ages the link itself and not the file it names.
    QVERIFY(::utimensat(AT_FDCWD, bytes.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    int lockFd = -1;
    if (locked) {
        // With LOCK_NB, flock fails at once instead of waiting if another holder has the lock;
        // here it has to succeed.
        lockFd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0);
    }

    ResultsModel model;
    model.appendRow(QStringLiteral("a.xml"), QStringLiteral("a"), QStringLiteral("b"));
    ExportControl control;
    // The export into the same folder is what runs the cleanup of old entries.
    QVERIFY(WriteResultsTextFile(model.snapshot(), dir.filePath(QStringLiteral("results.txt")), control));
    // The lock is released only after the export, so the export found it held.
    if (lockFd >= 0)
        ::close(lockFd);
    struct stat st {};
    // lstat fails exactly when the entry is gone, which must match the removed column.
    QCOMPARE(::lstat(bytes.constData(), &st) != 0, removed);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("results.txt"))));
    if (kind == QLatin1String("link"))
        QCOMPARE(readAll(elsewhere.filePath(QStringLiteral("kept"))), QByteArray("kept"));
    // The export's own new file is gone too; only what was kept stays beside.
    QStringList expected{QStringLiteral("results.txt")};
    // A kept entry is listed under its own file name; for the live row that is the temporary's
    // name.
    if (!removed)
        expected.append(QFileInfo(path).fileName());
    expected.sort();
    // Hidden and system entries are listed too, so no leftover dot file or special entry escapes
    // the comparison.
    QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, expected);
}

// The new file beside the target takes a mark in its name: for a target whose
// name is as long as the system allows, the mark takes the place of its end.
void TestExports::textFileWithTheLongestName() {
    QTemporaryDir dir;
    // n = NAME_MAX - 4 is split into n / 2 copies of é, two UTF-8 bytes each, one x when n is odd,
    // then ".txt", making n + 4 bytes; for a NAME_MAX of 255 that is 125 é, one x and ".txt".
    const QString name = QString(NAME_MAX - 4, QChar(0x00e9)).left((NAME_MAX - 4) / 2) +
                         QString(NAME_MAX - 4 - (NAME_MAX - 4) / 2 * 2, QLatin1Char('x')) +
                         QStringLiteral(".txt");
    QCOMPARE(QFile::encodeName(name).size(), NAME_MAX);
    const QString path = dir.filePath(name);
    ResultsModel model;
    model.appendRow(QStringLiteral("a.xml"), QStringLiteral("a"), QStringLiteral("b"));
    ExportControl control;
    QVERIFY(WriteResultsTextFile(model.snapshot(), path, control));
    QCOMPARE(readAll(path), QByteArray("File\tTag\tValue\t\r\na.xml\ta\tb\t\r\n"));
    // Hidden files are listed too: no temporary is left, and the target kept its full name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestExports::workbook_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<Cells>("expected");

    const Cells headings{{"A1", "File"}, {"B1", "Tag"}, {"C1", "Value"}};
    // Adds the three heading cells to a case's own cells; any cell not in the map must be absent
    // from the sheet.
    auto with = [&](Cells more) {
        for (auto it = headings.begin(); it != headings.end(); ++it)
            more.insert(it.key(), it.value());
        return more;
    };
    // "=" goes from the Value, so "x=1" becomes "x1", and an empty value gives no C3 cell at all.
    QTest::newRow("example rows")
        << Rows{{"C:\\a.xml", "id", "x=1"}, {"C:\\a.xml", "note", ""}}
        << with({{"A2", "C:\\a.xml"}, {"B2", "id"}, {"C2", "x1"}, {"A3", "C:\\a.xml"}, {"B3", "note"}});
    // The path keeps its "=" while every "=" goes from Tag and Value, leading and trailing ones
    // included: "=t=" gives "t".
    QTest::newRow("every = goes from Tag and Value, File keeps it")
        << Rows{{"/d/x=y.xml", "=t=", "a=b=c"}} << with({{"A2", "/d/x=y.xml"}, {"B2", "t"}, {"C2", "abc"}});
    QTest::newRow("empty Tag keeps its column")
        << Rows{{"/d/a.xml", "", "v"}} << with({{"A2", "/d/a.xml"}, {"C2", "v"}});
    // An empty value in the first row gives no C2, yet the heading row still has C1.
    QTest::newRow("empty first Value, heading still complete")
        << Rows{{"/d/a.xml", "t", ""}, {"/d/b.xml", "u", "w"}}
        << with({{"A2", "/d/a.xml"}, {"B2", "t"}, {"A3", "/d/b.xml"}, {"B3", "u"}, {"C3", "w"}});
    // An all-empty row writes no cells but still takes row 2, so the next result lands in row 3.
    QTest::newRow("all fields empty leaves an empty row")
        << Rows{{"", "", ""}, {"/d/a.xml", "t", "v"}} << with({{"A3", "/d/a.xml"}, {"B3", "t"}, {"C3", "v"}});
    // Markup-like text, quotes, a tab and trailing blanks all come back exactly.
    QTest::newRow("texts unchanged otherwise")
        << Rows{{QStringLiteral("/d/ü.xml"), "t", QStringLiteral("+1 <b>&amp; \"q\"\t\u4e2d  ")}}
        << with({{"A2", QStringLiteral("/d/ü.xml")},
                 {"B2", "t"},
                 {"C2", QStringLiteral("+1 <b>&amp; \"q\"\t\u4e2d  ")}});
    // Spreadsheet programs read "_xHHHH_" as the character HHHH; each cell still opens with its own text.
    const QString escapes =
        QStringLiteral("p_x000D_q _x0041_ _x005F_x0041_ A_x0041__x0042_B _x00e9_ _X0041_ _x0041 "
                       "_x_x0041_ a\r\u0001b");
    QTest::newRow("texts that look like escapes")
        << Rows{{"/d/_x0041_.xml", "_x004a_", escapes}}
        << with({{"A2", "/d/_x0041_.xml"}, {"B2", "_x004a_"}, {"C2", escapes}});
    // No rows: only the heading cells.
    QTest::newRow("no rows") << Rows{} << headings;
}

void TestExports::workbook() {
    QFETCH(Rows, rows);
    QFETCH(Cells, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ResultsModel model;
    fill(model, rows);
    // The returned count of cut cells is not needed here; workbookCutCells checks it.
    WriteResultsWorkbook(model, path);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(content.cells, expected);
    // These row counts all fit in a single sheet.
    QCOMPARE(content.sheetCount, 1);
}

void TestExports::workbookColumnWidths() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ResultsModel model;
    model.appendRow(QStringLiteral("/a/twenty-chars-.xml"), QStringLiteral("t"),
                    QStringLiteral("first\nsecond line"));
    model.appendRow(QStringLiteral("/b.xml"), QStringLiteral("x=y=z"), QString(400, QLatin1Char('v')));
    WriteResultsWorkbook(model, path);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    // The longest text (the longest line of it) and a margin; "=" removed first; at most 255.
    // The file holds the width with the cell padding added, a fraction more.
    QCOMPARE(std::floor(content.columnWidths.value(1)), 21.0);
    QCOMPARE(std::floor(content.columnWidths.value(2)), 4.0);
    QCOMPARE(std::floor(content.columnWidths.value(3)), 255.0);
}

void TestExports::widestLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("width");
    // Width counts wide and full-width characters as 2, half-width and other characters as 1, and
    // combining or enclosing marks as 0.
    QTest::newRow("latin") << QStringLiteral("abc") << qsizetype(3);
    QTest::newRow("chinese, wide") << QStringLiteral("\u4e2d\u6587\u5b57") << qsizetype(6);
    QTest::newRow("japanese kana, wide") << QStringLiteral("\u3072\u3089\u304c\u306a") << qsizetype(8);
    QTest::newRow("full-width latin") << QStringLiteral("\uff21\uff22") << qsizetype(4);
    QTest::newRow("half-width katakana") << QStringLiteral("\uff71\uff72") << qsizetype(2);
    // A character outside the BMP is measured as one character: U+20000 counts 2 and x counts 1.
    QTest::newRow("wide outside the BMP") << QStringLiteral("\U00020000x") << qsizetype(3);
    QTest::newRow("narrow outside the BMP") << QStringLiteral("\U0001D11E") << qsizetype(1);
    QTest::newRow("combining accent") << QStringLiteral("e\u0301e\u0300") << qsizetype(2);
    QTest::newRow("enclosing mark") << QStringLiteral("a\u20dd") << qsizetype(1);
    // Lines measure 5, 6 and 1, and the widest line wins; the \r before \n adds nothing.
    QTest::newRow("widest line counts") << QStringLiteral("abcde\n\u4e2d\u6587\u5b57\r\nx") << qsizetype(6);
    QTest::newRow("mixed") << QStringLiteral("ab\u4e2d") << qsizetype(4);
    QTest::newRow("empty") << QString() << qsizetype(0);
}

void TestExports::widestLine() {
    QFETCH(QString, text);
    QFETCH(qsizetype, width);
    QCOMPARE(ResultsWorkbook::widestLine(text), width);
}

void TestExports::workbookWideCharacters() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ResultsModel model;
    // A tag of two wide characters measures 4 and a value of six measures 12; floors of 5 and 13
    // follow the same margin as the narrow text above.
    model.appendRow(QStringLiteral("/a.xml"), QStringLiteral("\u540d\u524d"),
                    QStringLiteral("\u6771\u4eac\u90fd\u6e0b\u8c37\u533a"));
    WriteResultsWorkbook(model, path);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(std::floor(content.columnWidths.value(2)), 5.0);
    QCOMPARE(std::floor(content.columnWidths.value(3)), 13.0);
}

void TestExports::workbookLongText() {
    // A cell holds at most 32767 characters; a longer value is cut, not refused.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ResultsModel model;
    // 40000 characters, beyond the 32767 a cell holds.
    model.appendRow(QStringLiteral("/a.xml"), QStringLiteral("t"), QString(40000, QLatin1Char('v')));
    WriteResultsWorkbook(model, path);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(content.cells.value(QStringLiteral("C2")).size(), 32767);
}

void TestExports::workbookCutCells() {
    // Each cell cut to what a cell holds is counted; the text export keeps every value whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ResultsModel model;
    // exact is exactly kTextLimit long and fits; over is one longer and is cut.
    const QString exact(XlsxWriter::kTextLimit, QLatin1Char('e'));
    const QString over = exact + QLatin1Char('o');
    // A character of two code units that would stand across the limit is left out whole.
    const QString pair = QString(XlsxWriter::kTextLimit - 1, QLatin1Char('p')) + QStringLiteral("\U0001D11E");
    model.appendRow(QStringLiteral("/a.xml"), QStringLiteral("t"), exact);
    model.appendRow(QStringLiteral("/b.xml"), over, over);
    model.appendRow(QStringLiteral("/c.xml"), QStringLiteral("t"), pair);
    // Three cuts, B3 and C3 in over's row and C4 from pair; exact counts none.
    QCOMPARE(WriteResultsWorkbook(model, path), 3);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    QCOMPARE(content.cells.value(QStringLiteral("C2")), exact);
    QCOMPARE(content.cells.value(QStringLiteral("B3")), exact);
    QCOMPARE(content.cells.value(QStringLiteral("C3")), exact);
    // pair keeps kTextLimit - 1 units: its last character is dropped as a whole pair, never split.
    QCOMPARE(content.cells.value(QStringLiteral("C4")), pair.first(XlsxWriter::kTextLimit - 1));
    const QByteArray text = resultsTextOf(model);
    // The text export writes every value whole, over in both its Tag and Value fields.
    QVERIFY(text.contains("\t" + over.toUtf8() + "\t" + over.toUtf8() + "\t\r\n"));
    QVERIFY(text.contains(pair.toUtf8()));
    QCOMPARE(CutCellsMessage(3),
             QStringLiteral("3 cells of the workbook were cut short: their texts are longer "
                            "than the 32,767 characters a cell can hold. \"Save Results As "
                            "Text File\" keeps them whole."));
}

void TestExports::workbookEscapeAtTheLimit() {
    // The escape of a "_x0041_" takes room in the file but not in the cell: a text of exactly the
    // limit is still written, cut before the part that no longer fits, never refused.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    // kTextLimit - 7 v's and the 7-character "_x0041_" make exactly kTextLimit characters.
    const QString text = QString(XlsxWriter::kTextLimit - 7, QLatin1Char('v')) + QStringLiteral("_x0041_");
    // ResultsWorkbook used directly, one row at a time; cutCells is read after close().
    ResultsWorkbook workbook(path);
    workbook.addRow(QStringLiteral("/a.xml"), QStringLiteral("t"), text);
    workbook.addRow(QStringLiteral("/b.xml"), QStringLiteral("t"), QStringLiteral("_x0041_"));
    workbook.close();
    QCOMPARE(workbook.cutCells(), 1);
    const XlsxContent content = readXlsx(path);
    QVERIFY2(content.ok, qPrintable(content.error));
    const QString cell = content.cells.value(QStringLiteral("C2"));
    // The cell is a strict prefix of the text: it was cut, not refused.
    QVERIFY(cell.size() < text.size());
    QVERIFY(text.startsWith(cell));
    // The same escape-like text as a short value comes back whole.
    QCOMPARE(content.cells.value(QStringLiteral("C3")), QStringLiteral("_x0041_"));
}

void TestExports::workbookUnwritablePath() {
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    writeBytes(notAFolder, "x");
    ResultsModel model;
    model.appendRow(QStringLiteral("/a.xml"), QStringLiteral("t"), QStringLiteral("v"));
    // A path under a plain file makes WriteResultsWorkbook throw AppError, and the plain file
    // keeps its byte.
    QVERIFY_THROWS_EXCEPTION(AppError, WriteResultsWorkbook(model, notAFolder + QStringLiteral("/r.xlsx")));
    QCOMPARE(readAll(notAFolder), QByteArray("x"));
}

void TestExports::workbookGoesOnInNextSheet() {
    // A sheet of three rows: the heading and two results.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    // The second argument caps each sheet at 3 rows, heading included, so five results fill sheets
    // of 2, 2 and 1.
    ResultsWorkbook workbook(path, 3);
    for (int i = 1; i <= 5; ++i)
        workbook.addRow(QStringLiteral("/f%1.xml").arg(i), QStringLiteral("t"), QStringLiteral("v%1").arg(i));
    workbook.close();
    const QStringList expectedFiles[] = {{"/f1.xml", "/f2.xml"}, {"/f3.xml", "/f4.xml"}, {"/f5.xml"}};
    for (int sheet = 1; sheet <= 3; ++sheet) {
        // Sheets are read by number, starting at 1.
        const XlsxContent content = readXlsx(path, sheet);
        QVERIFY2(content.ok, qPrintable(content.error));
        QCOMPARE(content.sheetCount, 3);
        // Every sheet repeats the heading row.
        QCOMPARE(content.cells.value("A1"), QStringLiteral("File"));
        QCOMPARE(content.cells.value("C1"), QStringLiteral("Value"));
        QStringList files;
        // Collects A2, A3 and so on up to the first missing cell.
        for (int row = 2; content.cells.contains(QStringLiteral("A%1").arg(row)); ++row)
            files.append(content.cells.value(QStringLiteral("A%1").arg(row)));
        QCOMPARE(files, expectedFiles[sheet - 1]);
        QVERIFY(!content.cells.contains(QStringLiteral("A4")));
    }
}

void TestExports::commandLineWorkbook() {
    // The folder of the built program comes from an environment variable; without an executable
    // there, the test is skipped.
    const QString program = qEnvironmentVariable("QUORNA_BIN_DIR") + QStringLiteral("/quorna-search");
    if (!QFileInfo(program).isExecutable())
        QSKIP("quorna-search is not built");
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("a=1.xml"));
    writeBytes(xml, "<?xml version=\"1.0\"?>\n<r><id>x=1</id><note/><v>a=b=c</v></r>\n");
    const QString workbook = dir.filePath(QStringLiteral("out.xlsx"));
    QProcess search;
    // The expected cells below show the result with these arguments: "=" removed from tags and
    // values while the file path keeps its own, and the workbook written to the path after --xlsx.
    search.start(program,
                 {QStringLiteral("-e"), QStringLiteral("="), QStringLiteral("--xlsx"), workbook, xml});
    QVERIFY(search.waitForFinished(20000));
    QCOMPARE(search.exitCode(), 0);
    // Writing the workbook prints nothing on standard output.
    QVERIFY(search.readAllStandardOutput().isEmpty());

    const XlsxContent content = readXlsx(workbook);
    QVERIFY2(content.ok, qPrintable(content.error));
    // The empty <note/> and the root <r> give no rows, so the results fill rows 2 and 3 only.
    const Cells expected{{"A1", "File"}, {"B1", "Tag"}, {"C1", "Value"}, {"A2", xml},  {"B2", "id"},
                         {"C2", "x1"},   {"A3", xml},   {"B3", "v"},     {"C3", "abc"}};
    QCOMPARE(content.cells, expected);
}

void TestExports::spreadsheetProbe_data() {
    QTest::addColumn<QString>("mimeDefault"); // what xdg-mime answers; empty: no xdg-mime at all
    QTest::addColumn<bool>("desktopFileThere");
    QTest::addColumn<QString>("program"); // a spreadsheet program on the PATH, or empty
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("openedBy"); // "shell", "program" or empty

    // No xdg-mime and no known program: not installed, nothing opened.
    QTest::newRow("nothing") << QString() << false << QString() << false << QString();
    QTest::newRow("default application") << "calc-test.desktop" << true << QString() << true << "shell";
    // xdg-mime names a desktop file that does not exist, which counts as not installed.
    QTest::newRow("stale default") << "calc-test.desktop" << false << QString() << false << QString();
    // The desktop file id's "office-" part stands for a sub-folder of applications, as the body
    // writes it.
    QTest::newRow("desktop file in a sub-folder")
        << "office-calc-test.desktop" << true << QString() << true << "shell";
    // No default for the type, but a known program on the PATH, which is run directly.
    QTest::newRow("program on the PATH") << QString() << false << "gnumeric" << true << "program";
    // When both are present, the default application is used through the shell.
    QTest::newRow("default beats the PATH") << "calc-test.desktop" << true << "localc" << true << "shell";
}

void TestExports::spreadsheetProbe() {
#ifdef Q_OS_UNIX
    QFETCH(QString, mimeDefault);
    QFETCH(bool, desktopFileThere);
    QFETCH(QString, program);
    QFETCH(bool, installed);
    QFETCH(QString, openedBy);

    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin));
    const auto script = [&](const QString& name, const QByteArray& body) {
        QFile f(bin + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    if (!mimeDefault.isEmpty()) {
        // The fake xdg-mime prints the given desktop file only for "query default" with the xlsx
        // MIME type; any other call prints nothing.
        script(QStringLiteral("xdg-mime"), "[ \"$1 $2 $3\" = \"query default " +
                                               DesktopSpreadsheetApp::xlsxMimeType().toUtf8() +
                                               "\" ] && echo " + mimeDefault.toUtf8() + "\n");
        if (desktopFileThere) {
            // mid(7) drops "office-", so office-calc-test.desktop is written as
            // applications/office/calc-test.desktop.
            const QString file = mimeDefault.startsWith(QStringLiteral("office-"))
                                     ? QStringLiteral("applications/office/") + mimeDefault.mid(7)
                                     : QStringLiteral("applications/") + mimeDefault;
            QVERIFY(QDir().mkpath(QFileInfo(data + QLatin1Char('/') + file).absolutePath()));
            QFile f(data + QLatin1Char('/') + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A minimal desktop entry of type Application.
            f.write("[Desktop Entry]\nType=Application\nName=Calc\nExec=true %f\n");
        }
    }
    const QString argsFile = dir.filePath(QStringLiteral("args"));
    if (!program.isEmpty())
        script(program, "for a in \"$@\"; do echo \"[$a]\"; done > '" + argsFile.toUtf8() + "'\n");

    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    // PATH and XDG_DATA_HOME point only into the temporary folder, and XDG_DATA_DIRS at a folder
    // that does not exist, so no desktop file or program outside the test is found.
    qputenv("PATH", bin.toUtf8());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toUtf8());
    // The fake shell's openedPaths, read below, holds the paths it was asked to open.
    FakeShell shell;
    DesktopSpreadsheetApp app(shell);
    const bool found = app.isInstalled();
    // The workbook name holds a blank, so it shows whether the path is passed whole.
    const QString workbook = dir.filePath(QStringLiteral("a b.xlsx"));
    // The workbook is opened only when a program was found.
    if (found)
        app.openWorkbook(workbook, [](const QString&) {});
    // The environment is restored before any check, because a failing QCOMPARE returns at once.
    qputenv("PATH", oldPath);
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);

    QCOMPARE(found, installed);
    if (openedBy == QLatin1String("shell")) {
        QCOMPARE(shell.openedPaths, QStringList{workbook});
    } else if (openedBy == QLatin1String("program")) {
        QVERIFY(shell.openedPaths.isEmpty());
        // The path reaches the program whole, as one argument.
        QTRY_COMPARE(readAll(argsFile), "[" + workbook.toUtf8() + "]\n");
    }
#else
    QSKIP("desktop lookup of this kind is for freedesktop systems");
#endif
}

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"
