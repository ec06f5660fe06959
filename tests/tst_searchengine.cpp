// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"
#include "search/SearchEngine.h"
#include "support/FifoHold.h"
#include "support/Gate.h"
#include "support/TempTree.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

// The engine on its own, over real files: what comes out, in which order,
// when workers run ahead of the caller, are stopped, or meet a bad file.
class TestSearchEngine : public QObject {
    Q_OBJECT
private slots:
    void outcomesInListOrder_data();
    void outcomesInListOrder();
    void filesAfterHugeToken_data();
    void filesAfterHugeToken();
    void scopes_data();
    void scopes();
    void openForReadingOnlyRegularFiles_data();
    void openForReadingOnlyRegularFiles();
    void stuckWorkerLeftToEndAlone();
};

namespace {
// A file of the list: "rows:N" holds N matching values, "bad" is not
// well-formed on its fourth line, "missing" does not exist.
QByteArray contentFor(const QString& recipe, qsizetype position) {
    if (recipe == QLatin1String("bad"))
        return "<r>\n<v>hit</v>\n<v>\n</r>\n";
    QByteArray out = "<r>\n";
    const int count = recipe.mid(5).toInt();
    for (int i = 0; i < count; ++i)
        out += "<v>hit " + QByteArray::number(position) + "</v>\n";
    return out + "</r>\n";
}

// One outcome in a form that shows mixed-up files: "3 rows:5", "4 failed@4".
QString summary(const FileOutcome& o, const QStringList& paths) {
    QString s = QString::number(o.position);
    if (o.position < 0 || o.position >= paths.size() || o.path != paths.at(o.position))
        return s + QLatin1String(" wrong path ") + o.path;
    if (!o.ok)
        return s + QLatin1String(" failed@") + QString::number(o.failure.line) +
               (o.rows.empty() && !o.failure.reason.isEmpty() ? QString()
                                                              : QStringLiteral(" (rows or no reason)"));
    const QString own = QLatin1String("hit ") + QString::number(o.position);
    for (const FoundRow& row : o.rows)
        if (row.tag != QLatin1String("v") || row.value.toString() != own)
            return s + QLatin1String(" foreign row ") + row.value.toString();
    return s + QLatin1String(" rows:") + QString::number(static_cast<qsizetype>(o.rows.size()));
}

QStringList spread(int count, const QString& bad = QString(), int badAt = -1) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(
            i == badAt ? bad : QLatin1String("rows:") + QString::number((i * 7) % 5 + (i % 3 == 0 ? 40 : 0)));
    return out;
}
QStringList summaries(const QStringList& recipes, qsizetype upTo = -1) {
    QStringList out;
    for (qsizetype i = 0; i < recipes.size() && (upTo < 0 || i <= upTo); ++i) {
        const QString& recipe = recipes.at(i);
        if (recipe == QLatin1String("bad"))
            out.append(QString::number(i) + QLatin1String(" failed@4"));
        else if (recipe == QLatin1String("missing"))
            out.append(QString::number(i) + QLatin1String(" failed@0"));
        else
            out.append(QString::number(i) + QLatin1Char(' ') + recipe);
    }
    return out;
}
} // namespace

void TestSearchEngine::outcomesInListOrder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("threads");
    // Held until the action is done; parked until the end (or abandoned).
    // Parking one file per free worker means every file between them is
    // finished and waiting in the engine before the action.
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<QList<int>>("parked");
    QTest::addColumn<QString>("action"); // "", "stopAfter", "cancel"
    QTest::addColumn<int>("at");         // stopAfter's position; outcomes taken before cancel
    QTest::addColumn<QStringList>("expected");

    const QStringList twelve = spread(12);
    QTest::newRow("uneven sizes, later files done first")
        << twelve << 4 << QList<int>{0} << QList<int>{9, 10, 11} << QString() << 0 << summaries(twelve);
    const QStringList many = spread(150);
    QTest::newRow("more files than the window ahead")
        << many << 4 << QList<int>{0} << QList<int>{} << QString() << 0 << summaries(many);
    // While the first file is in hand, the other worker gets through every
    // small file after it, however many there are.
    QTest::newRow("small files are not held behind a big one")
        << many << 2 << QList<int>{0} << QList<int>{149} << QString() << 0 << summaries(many);
    QTest::newRow("one thread") << twelve << 1 << QList<int>{} << QList<int>{} << QString() << 0
                                << summaries(twelve);

    QTest::newRow("stopAfter while workers are ahead")
        << twelve << 4 << QList<int>{0} << QList<int>{9, 10, 11} << QStringLiteral("stopAfter") << 4
        << summaries(twelve, 4);
    QTest::newRow("stopAfter the file in hand") << twelve << 4 << QList<int>{0} << QList<int>{9, 10, 11}
                                                << QStringLiteral("stopAfter") << 0 << summaries(twelve, 0);
    QTest::newRow("stopAfter a parked file") << twelve << 4 << QList<int>{0} << QList<int>{9, 10, 11}
                                             << QStringLiteral("stopAfter") << 9 << summaries(twelve, 9);

    const QStringList withBad = spread(12, QStringLiteral("bad"), 5);
    QTest::newRow("malformed file in the middle")
        << withBad << 4 << QList<int>{0} << QList<int>{9, 10, 11} << QString() << 0 << summaries(withBad);
    const QStringList withMissing = spread(12, QStringLiteral("missing"), 6);
    QTest::newRow("file that cannot be opened") << withMissing << 4 << QList<int>{0} << QList<int>{9, 10, 11}
                                                << QString() << 0 << summaries(withMissing);

    QTest::newRow("cancel while a file is in hand") << twelve << 4 << QList<int>{2} << QList<int>{}
                                                    << QStringLiteral("cancel") << 2 << summaries(twelve, 1);
}

void TestSearchEngine::outcomesInListOrder() {
    QFETCH(QStringList, files);
    QFETCH(int, threads);
    QFETCH(QList<int>, held);
    QFETCH(QList<int>, parked);
    QFETCH(QString, action);
    QFETCH(int, at);
    QFETCH(QStringList, expected);

    TempTree tree;
    QStringList paths;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = QStringLiteral("f%1.xml").arg(i);
        if (files.at(i) != QLatin1String("missing"))
            tree.rawFile(name.toLatin1(), contentFor(files.at(i), i));
        paths.append(tree.path(name));
    }

    // Declared before the engine, which may still wait at them.
    Gate head;
    Gate tail;
    std::mutex reachedMutex;
    std::set<qsizetype> reached;

    SearchQuery query;
    query.mode = SearchQuery::Mode::SingleText;
    query.texts = QStringList{QStringLiteral("hit")};
    SearchEngine engine(query, paths, threads);
    // Opened before the engine ends, so that a failed check cannot leave a
    // worker waiting for ever.
    const auto openGates = qScopeGuard([&] {
        head.open();
        tail.open();
    });
    QCOMPARE(engine.threadCount(), threads);
    engine.setFileHook([&](qsizetype position, const std::atomic<bool>& abandon) {
        {
            std::lock_guard lock(reachedMutex);
            reached.insert(position);
        }
        if (held.contains(position))
            head.wait(&abandon);
        else if (parked.contains(position))
            tail.wait(&abandon);
    });
    engine.start();

    const auto allReached = [&] {
        std::lock_guard lock(reachedMutex);
        for (int p : held + parked)
            if (!reached.count(p))
                return false;
        return true;
    };
    QVERIFY(QTest::qWaitFor(allReached, 5000));

    // The next outcome, or nothing once all are taken; a hang fails here.
    QStringList got;
    const auto takeOne = [&]() -> bool {
        std::optional<FileOutcome> outcome;
        const bool settled = QTest::qWaitFor(
            [&] {
                outcome = engine.takeReady();
                return outcome.has_value() || engine.allTaken();
            },
            5000);
        if (!settled)
            got.append(QStringLiteral("(no outcome and not all taken)"));
        else if (outcome)
            got.append(summary(*outcome, paths));
        return settled && outcome.has_value();
    };

    if (action == QLatin1String("cancel")) {
        for (int i = 0; i < at; ++i)
            QVERIFY(takeOne());
        engine.cancel();
        // The held worker is told to drop its file; nothing more is handed over.
        QTRY_VERIFY_WITH_TIMEOUT(head.left(), 5000);
        QVERIFY(!engine.takeNext().has_value());
        QVERIFY(!engine.takeReady().has_value());
        QCOMPARE(got, expected);
        return;
    }

    if (action == QLatin1String("stopAfter"))
        engine.stopAfter(at);
    head.open();
    if (action.isEmpty() || (!parked.isEmpty() && at >= parked.first()))
        tail.open();
    while (takeOne()) {
        if (got.size() > expected.size())
            break;
    }
    QCOMPARE(got, expected);
    QVERIFY(engine.allTaken());
    QVERIFY(!engine.takeNext().has_value());
    // Parked files past the stop are dropped by their workers, not finished.
    if (action == QLatin1String("stopAfter") && !parked.isEmpty() && at < parked.first())
        QTRY_VERIFY_WITH_TIMEOUT(tail.left(), 5000);
}

// A file is searched as if it were the first on its thread: a huge token
// before it (held whole by the parser, which grows its buffers) must not make
// it fail. Each worker first takes one huge file, then small ones.
void TestSearchEngine::filesAfterHugeToken_data() {
    QTest::addColumn<QByteArray>("before"); // the huge token is 'x' repeated between these
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("threads");
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } tokens[] = {
        {"attribute", "<e a=\"", "\"/>"},      {"text", "<e>", "</e>"},
        {"element name", "<e", "/>"},          {"comment", "<!--", "-->"},
        {"CDATA section", "<![CDATA[", "]]>"}, {"processing instruction", "<?p ", "?>"},
    };
    for (int threads : {1, 2})
        for (const auto& token : tokens)
            QTest::addRow("%s, %d thread(s)", token.name, threads)
                << QByteArray(token.before) << QByteArray(token.after) << threads;
}

void TestSearchEngine::filesAfterHugeToken() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, threads);
    // Well above what the parser holds for ordinary files: expat's allocation
    // limit starts counting at 64 MiB, and a token this long takes twice that.
    const qsizetype hugeLength = qsizetype(33) << 20;

    TempTree tree;
    QStringList paths;
    QStringList expected;
    for (int i = 0; i < threads * 4; ++i) {
        const QString name = QStringLiteral("f%1.xml").arg(i);
        const QByteArray hit = "<v>hit " + QByteArray::number(i) + "</v>";
        if (i < threads) {
            tree.rawFile(name.toLatin1(),
                         "<r>" + hit + before + QByteArray(hugeLength, 'x') + after + "</r>");
            expected.append(QString::number(i) + QLatin1String(" rows:1"));
        } else {
            tree.rawFile(name.toLatin1(), "<r>\n" + hit + "\n" + hit + "\n</r>\n");
            expected.append(QString::number(i) + QLatin1String(" rows:2"));
        }
        paths.append(tree.path(name));
    }

    Gate hugeTaken;
    std::atomic<int> hugeReached{0};
    SearchQuery query;
    query.mode = SearchQuery::Mode::SingleText;
    query.texts = QStringList{QStringLiteral("hit")};
    SearchEngine engine(query, paths, threads);
    const auto openGate = qScopeGuard([&] { hugeTaken.open(); });
    QCOMPARE(engine.threadCount(), threads);
    // Files are claimed in list order: while each huge file's worker waits
    // here, the next huge file goes to another worker.
    engine.setFileHook([&](qsizetype position, const std::atomic<bool>& abandon) {
        if (position < threads) {
            ++hugeReached;
            hugeTaken.wait(&abandon);
        }
    });
    engine.start();
    QVERIFY(QTest::qWaitFor([&] { return hugeReached.load() == threads; }, 5000));
    hugeTaken.open();

    QStringList got;
    while (std::optional<FileOutcome> outcome = engine.takeNext())
        got.append(summary(*outcome, paths) +
                   (outcome->ok ? QString() : QLatin1String(" ") + outcome->failure.reason));
    QCOMPARE(got, expected);
}

void TestSearchEngine::scopes_data() {
    QTest::addColumn<QStringList>("texts"); // one text, or find sets
    QTest::addColumn<QString>("flags");     // w: whole words, x: whole values, E: patterns, i: ignore case
    QTest::addColumn<QStringList>("rows");  // tag=value, in document order
    const QString cdata = QStringLiteral("#cdata-section=cat");
    QTest::newRow("whole words") << QStringList{"cat"} << "w"
                                 << QStringList{"w=concat cat", "v=cat", "#comment= cat ", cdata};
    QTest::newRow("whole words, ignoring case")
        << QStringList{"cat"} << "wi"
        << QStringList{"w=concat cat", "v=cat", "v=CAT", "#comment= cat ", cdata};
    QTest::newRow("whole values") << QStringList{"cat"} << "x" << QStringList{"v=cat", cdata};
    QTest::newRow("whole values, ignoring case")
        << QStringList{"cat"} << "xi" << QStringList{"v=cat", "v=CAT", cdata};
    QTest::newRow("whole values, full case folding")
        << QStringList{"STRASSE"} << "xi" << QStringList{"g=Stra\u00dfe"};
    QTest::newRow("pattern") << QStringList{"\\d{3}-\\d{4}$"} << "E" << QStringList{"n=call 555-1234"};
    QTest::newRow("pattern, ignoring case")
        << QStringList{"STRA(SS|\u00df)E"} << "Ei" << QStringList{"g=Stra\u00dfe"};
    QTest::newRow("pattern, whole value")
        << QStringList{"caf.*"} << "Ex" << QStringList{"e=caf\u00e9 au lait"};
    QTest::newRow("pattern, whole words")
        << QStringList{"ca."} << "Ew" << QStringList{"w=concat cat", "v=cat", "#comment= cat ", cdata};
    QTest::newRow("find sets of patterns")
        << QStringList{"^cat$", "[0-9]+", "\u00df", "^cat$"} << "E"
        << QStringList{"w=Cat_1", "v=cat", "v=cat", "n=call 555-1234", "g=Stra\u00dfe", cdata, cdata};
    // The walk compares no empty value, as without a scope.
    QTest::newRow("an empty element is not compared") << QStringList{"^$"} << "E" << QStringList{};
    QTest::newRow("a bad pattern matches nothing") << QStringList{"cat("} << "E" << QStringList{};
}

// The scopes through the engine, with a value streamed because it is long.
void TestSearchEngine::scopes() {
    QFETCH(QStringList, texts);
    QFETCH(QString, flags);
    QFETCH(QStringList, rows);
    TempTree tree;
    tree.rawFile("s.xml", "<r>\n<w>concat cat</w>\n<w>concatenate</w>\n<w>Cat_1</w>\n<v>cat</v>\n<v>CAT</v>\n"
                          "<e>caf\xc3\xa9 au lait</e>\n<n>call 555-1234</n>\n<g>Stra\xc3\x9f"
                          "e</g>\n<!-- cat -->\n<![CDATA[cat]]>\n<a x=\"cat\">no</a>\n<z/>\n</r>\n");
    // Over the streaming threshold: only a pattern for its end finds it.
    tree.rawFile("long.xml", "<r><v>" + QByteArray(5 << 20, 'a') + " cat</v></r>");
    SearchQuery query;
    query.mode = texts.size() == 1 ? SearchQuery::Mode::SingleText : SearchQuery::Mode::FindSets;
    query.texts = texts;
    query.ignoreCase = flags.contains(QLatin1Char('i'));
    query.scope.wholeWords = flags.contains(QLatin1Char('w'));
    query.scope.wholeValue = flags.contains(QLatin1Char('x'));
    query.scope.regex = flags.contains(QLatin1Char('E'));
    const QStringList paths{tree.path(QStringLiteral("s.xml")), tree.path(QStringLiteral("long.xml"))};
    SearchEngine engine(query, paths, 2);
    engine.start();
    QStringList got;
    QStringList gotLong;
    while (std::optional<FileOutcome> outcome = engine.takeNext()) {
        QVERIFY(outcome->ok);
        for (const FoundRow& row : outcome->rows)
            (outcome->position == 0 ? got : gotLong)
                .append(row.tag + QLatin1Char('=') + row.value.toString().right(20));
    }
    QCOMPARE(got, rows);
    const bool longMatches = flags == QLatin1String("w") || flags == QLatin1String("wi") ||
                             (flags == QLatin1String("Ew") && texts.first() == QLatin1String("ca."));
    QCOMPARE(gotLong, longMatches
                          ? QStringList(texts.size(), QStringLiteral("v=") + QString(16, 'a') + " cat")
                          : QStringList());
}

// Every reader of a listed file opens it through one call, which never waits
// in the system: a FIFO nobody writes held it in open() for good (a repeat
// search froze the window so). Listed files are read as regular files only;
// a stream a user names on purpose (a pipe, /dev/null) opens as one.
void TestSearchEngine::openForReadingOnlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("regularOnly");
    QTest::addColumn<QString>("reason"); // empty when it opens
    QTest::newRow("regular file") << "file" << true << QString();
    QTest::newRow("link to a regular file") << "link to file" << true << QString();
    QTest::newRow("FIFO") << "fifo" << true << "a FIFO, not a regular file";
    QTest::newRow("link to a FIFO") << "link to fifo" << true << "a FIFO, not a regular file";
    QTest::newRow("device") << "device" << true << "a device, not a regular file";
    QTest::newRow("socket") << "socket" << true << "a socket, not a regular file";
    QTest::newRow("folder") << "folder" << true << "a folder, not a regular file";
    QTest::newRow("missing") << "missing" << true << "No such file or directory";
    QTest::newRow("any: regular file") << "file" << false << QString();
    QTest::newRow("any: FIFO opens without waiting") << "fifo" << false << QString();
    QTest::newRow("any: link to a FIFO") << "link to fifo" << false << QString();
    QTest::newRow("any: device") << "device" << false << QString();
    QTest::newRow("any: missing") << "missing" << false << "No such file or directory";
}

void TestSearchEngine::openForReadingOnlyRegularFiles() {
    QFETCH(QString, kind);
    QFETCH(bool, regularOnly);
    QFETCH(QString, reason);
    TempTree tree;
    tree.file(QStringLiteral("a.xml"));
    const QString fifo = tree.path(QStringLiteral("fifo.xml"));
    FifoHold hold(fifo); // a reader stuck in its open() is let go by the guard
    QVERIFY(hold.made());
    QString path = tree.path(QStringLiteral("a.xml"));
    if (kind == QLatin1String("link to file") || kind == QLatin1String("link to fifo")) {
        path = tree.path(QStringLiteral("link.xml"));
        QVERIFY(QFile::link(kind.endsWith(QLatin1String("fifo")) ? fifo : tree.path(QStringLiteral("a.xml")),
                            path));
    } else if (kind == QLatin1String("fifo")) {
        path = fifo;
    } else if (kind == QLatin1String("device")) {
        path = tree.path(QStringLiteral("zero.xml"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("socket")) {
        path = tree.path(QStringLiteral("s.xml"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        if (bytes.size() >= qsizetype(sizeof address.sun_path))
            QSKIP("the temporary folder's path is too long for a socket");
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        QVERIFY(bound);
    } else if (kind == QLatin1String("folder")) {
        path = tree.root();
    } else if (kind == QLatin1String("missing")) {
        path = tree.path(QStringLiteral("missing.xml"));
    }
    QFile file;
    QString why;
    const bool opened = FileSystem::openForReading(
        file, path, why, regularOnly ? FileSystem::Accept::RegularFile : FileSystem::Accept::AnyFile);
    QVERIFY2(!hold.guardFired(), "the open waited in the system");
    QCOMPARE(why, reason);
    QCOMPARE(opened, reason.isEmpty());
    if (opened && kind.endsWith(QLatin1String("file")))
        QVERIFY(file.readAll().startsWith("<"));
}

// A worker held in the system, where no cancel reaches it, must not hold the
// thread that drops its engine (the window's thread, at the next "Start
// Searching"): it is left to end alone, keeps what it uses alive until then,
// and hands nothing over. The next engine over the same files runs beside it.
void TestSearchEngine::stuckWorkerLeftToEndAlone() {
    TempTree tree;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.xml").arg(i);
        tree.file(name);
        paths.append(tree.path(name));
    }
    FifoHold hold(tree.path(QStringLiteral("fifo")));
    QVERIFY(hold.made());
    SearchQuery query;
    query.mode = SearchQuery::Mode::SingleText;
    query.texts = QStringList{QStringLiteral("e")};

    auto calls = std::make_shared<std::atomic<int>>(0);
    auto token = std::make_shared<int>(0); // held by the engine's hook only
    const std::weak_ptr<int> heldByTheEngine = token;
    {
        auto engine = std::make_unique<SearchEngine>(query, paths, 2);
        engine->setFileHook([&hold, token = std::move(token)](qsizetype position, const std::atomic<bool>&) {
            if (position == 1)
                hold.holdHere();
        });
        engine->setReadyCallback([calls] { ++*calls; });
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(hold.reached(), 10000);
        QVERIFY(engine->takeNext().has_value());
        engine.reset(); // returns though a worker is held
        QVERIFY2(!hold.guardFired(), "the engine's end waited for the held worker");
    }
    QVERIFY(!hold.left());
    const int callsAtTheEnd = *calls;
    QVERIFY(!heldByTheEngine.expired()); // the held worker keeps it

    // The next search is not held up by the held worker.
    SearchEngine next(query, paths, 2);
    next.start();
    int outcomes = 0;
    while (std::optional<FileOutcome> outcome = next.takeNext()) {
        QVERIFY2(outcome->ok, qPrintable(outcome->failure.reason));
        ++outcomes;
    }
    QCOMPARE(outcomes, paths.size());
    QVERIFY(!hold.guardFired());

    // Let go, the worker ends alone, calls nothing back and frees what it held.
    hold.release();
    QTRY_VERIFY_WITH_TIMEOUT(heldByTheEngine.expired(), 10000);
    QCOMPARE(calls.use_count(), 1);
    QCOMPARE(*calls, callsAtTheEnd);
}

QTEST_GUILESS_MAIN(TestSearchEngine)
#include "tst_searchengine.moc"
