// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FileSearch.h"
#include "search/NodeCache.h"
#include "search/SearchEngine.h"
#include "search/TextMatcher.h"
#include "support/Gate.h"
#include "support/TempTree.h"

#include <atomic>
#include <chrono>
#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

// The cache of extracted nodes, through the engine as the window uses it:
// which searches are served from it and which parse, and that both give the
// same outcomes.
Q_DECLARE_METATYPE(SearchQuery)

class TestNodeCache : public QObject {
    Q_OBJECT
private slots:
    void secondSearch_data();
    void secondSearch();
    void keptUnderTheIdentityOfTheFileRead();
    void keepsWhereValuesLieNotTheirCopies();
    void budgetKeepsWhatFits();
    void sameOutcomesWithAndWithoutTheCache_data();
    void sameOutcomesWithAndWithoutTheCache();
    void screenedByTheBytes_data();
    void screenedByTheBytes();
    void bytesChangedWithoutTheTimes();
    void aHeldRecorderHoldsUpNoSearch();
};

namespace {
constexpr std::int64_t kSecond = 1000000000;

std::int64_t realNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every field of every outcome, so that any difference shows.
QStringList describe(const std::vector<FileOutcome>& outcomes) {
    QStringList out;
    for (const FileOutcome& o : outcomes) {
        QString s = QString::number(o.position) + QLatin1Char(' ') + o.path;
        if (!o.ok)
            s += QStringLiteral(" FAILED %1 @%2:%3")
                     .arg(o.failure.reason)
                     .arg(o.failure.line)
                     .arg(o.failure.column);
        out.append(s);
        for (const FoundRow& r : o.rows)
            out.append(QStringLiteral("  %1=%2 @%3:%4 kind %5")
                           .arg(r.tag, r.value.toString())
                           .arg(r.line)
                           .arg(r.column)
                           .arg(static_cast<int>(r.kind)));
    }
    return out;
}

std::vector<FileOutcome> runSearch(const QStringList& paths, const SearchQuery& query,
                                   const std::shared_ptr<NodeCache>& cache, int threads = 2) {
    std::vector<FileOutcome> outcomes;
    {
        SearchEngine engine(query, paths, threads);
        if (cache)
            engine.setNodeCache(cache);
        engine.start();
        while (std::optional<FileOutcome> o = engine.takeNext())
            outcomes.push_back(std::move(*o));
    }
    // The cache records what the search parsed once it is over.
    if (cache)
        cache->waitUntilRecorded();
    return outcomes;
}

SearchQuery single(const QString& text, bool ignoreCase = false) {
    SearchQuery q;
    q.mode = SearchQuery::Mode::SingleText;
    q.texts = QStringList{text};
    q.ignoreCase = ignoreCase;
    return q;
}

void setModified(const QString& path, std::int64_t ns) {
    const struct timespec times[2] = {{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)},
                                      {static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

std::int64_t modifiedNs(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * kSecond + info.st_mtim.tv_nsec;
}

// A cache whose clock runs a given time after the real one, and which counts parses.
struct CountingCache {
    std::shared_ptr<NodeCache> cache;
    std::shared_ptr<std::atomic<int>> parses = std::make_shared<std::atomic<int>>(0);
    CountingCache(std::size_t budget, std::int64_t clockAheadNs)
        : cache(std::make_shared<NodeCache>(budget)) {
        cache->setClock([clockAheadNs] { return realNowNs() + clockAheadNs; });
        auto count = parses;
        cache->setParseObserver([count](const QString&) { ++*count; });
    }
};
} // namespace

void TestNodeCache::secondSearch_data() {
    QTest::addColumn<QByteArray>("content");
    // "", "same size", "renamed over", "touched", "deleted", "folder"
    QTest::addColumn<QString>("change");
    // How far the cache's clock runs ahead of the file's last change when it is parsed.
    QTest::addColumn<int>("clockAheadMs");
    QTest::addColumn<bool>("parsedAgain");
    QTest::addColumn<QString>("second"); // rows or failure of the second search

    const QByteArray hits = "<r>\n<v>hit one</v>\n<w>hit two</w>\n</r>\n";
    const QByteArray bad = "<r>\n<v>hit</v>\n<v>\n</r>\n";
    QTest::newRow("unchanged file served from the cache")
        << hits << QString() << 5000 << false << "v=hit one|w=hit two";
    QTest::newRow("same size, new content")
        << hits << QStringLiteral("same size") << 5000 << true << "v=hit ONE|w=hit TWO";
    QTest::newRow("renamed over by a file of the same size and times")
        << hits << QStringLiteral("renamed over") << 5000 << true << "v=hit ONE|w=hit TWO";
    QTest::newRow("same size, new content, times put back")
        << hits << QStringLiteral("times put back") << 5000 << true << "v=hit ONE|w=hit TWO";
    QTest::newRow("touched") << hits << QStringLiteral("touched") << 5000 << true << "v=hit one|w=hit two";
    QTest::newRow("changed within the same second as it was parsed")
        << hits << QString() << 300 << true << "v=hit one|w=hit two";
    QTest::newRow("deleted") << hits << QStringLiteral("deleted") << 5000 << true
                             << "FAILED No such file or directory @0:0";
    QTest::newRow("replaced by a folder")
        << hits << QStringLiteral("folder") << 5000 << true << "FAILED is a folder, not a file @0:0";
    QTest::newRow("malformed file's failure served again")
        << bad << QString() << 5000 << false << "FAILED mismatched tag @4:3";
}

void TestNodeCache::secondSearch() {
    QFETCH(QByteArray, content);
    QFETCH(QString, change);
    QFETCH(int, clockAheadMs);
    QFETCH(bool, parsedAgain);
    QFETCH(QString, second);

    TempTree tree;
    tree.rawFile("a.xml", content);
    const QString path = tree.path(QStringLiteral("a.xml"));
    // Modified long ago, so that any later write changes the time; the cache's
    // clock is set from the last change of its status.
    setModified(path, realNowNs() - 100 * kSecond);
    const std::int64_t changed = realNowNs();
    CountingCache counting(64u << 20, 0);
    counting.cache->setClock(
        [changed, clockAheadMs] { return changed + std::int64_t{clockAheadMs} * 1000000; });

    const auto summary = [](const std::vector<FileOutcome>& outcomes) {
        const FileOutcome& o = outcomes.at(0);
        if (!o.ok)
            return QStringLiteral("FAILED %1 @%2:%3")
                .arg(o.failure.reason)
                .arg(o.failure.line)
                .arg(o.failure.column);
        QStringList parts;
        for (const FoundRow& r : o.rows)
            parts.append(r.tag + QLatin1Char('=') + r.value.toString());
        return parts.join(QLatin1Char('|'));
    };
    const SearchQuery query = single(QStringLiteral("hit"));
    const std::vector<FileOutcome> first = runSearch({path}, query, counting.cache);
    QCOMPARE(*counting.parses, 1);
    const std::vector<FileOutcome> uncached = runSearch({path}, query, nullptr);
    QCOMPARE(describe(first), describe(uncached));

    const QByteArray changedContent = QByteArray(content).replace("one", "ONE").replace("two", "TWO");
    const QByteArray native = QFile::encodeName(path);
    if (change == QLatin1String("same size")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(changedContent), changedContent.size());
        f.close();
    } else if (change == QLatin1String("renamed over")) {
        const std::int64_t before = modifiedNs(path);
        tree.rawFile("b.xml", changedContent);
        setModified(tree.path(QStringLiteral("b.xml")), before);
        QVERIFY(::rename(QFile::encodeName(tree.path(QStringLiteral("b.xml"))).constData(),
                         native.constData()) == 0);
    } else if (change == QLatin1String("times put back")) {
        // Only the status-change time tells this write.
        const std::int64_t before = modifiedNs(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(changedContent), changedContent.size());
        f.close();
        setModified(path, before);
    } else if (change == QLatin1String("touched")) {
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), nullptr, 0) == 0);
    } else if (change == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(path));
    } else if (change == QLatin1String("folder")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    }
    const int parsesBefore = *counting.parses;
    const std::vector<FileOutcome> again = runSearch({path}, query, counting.cache);
    QCOMPARE(*counting.parses - parsesBefore, parsedAgain ? 1 : 0);
    QCOMPARE(summary(again), second);
    // Always what a parse gives now.
    QCOMPARE(describe(again), describe(runSearch({path}, query, nullptr)));
    if (!parsedAgain)
        QCOMPARE(describe(again), describe(first));
}

// The file is replaced after the cache looked at its path and before the parse
// opened it: the entry holds what the parse read, under that file's identity,
// so the next search is served from it and gives the new file's rows.
void TestNodeCache::keptUnderTheIdentityOfTheFileRead() {
    TempTree tree;
    tree.rawFile("a.xml", "<r><v>hit old</v></r>");
    tree.rawFile("b.xml", "<r><v>hit new, longer</v></r>");
    const QString path = tree.path(QStringLiteral("a.xml"));
    const QByteArray replacement = QFile::encodeName(tree.path(QStringLiteral("b.xml")));
    CountingCache counting(64u << 20, 5 * kSecond);
    bool replaced = false;
    counting.cache->setParseObserver([&](const QString&) {
        ++*counting.parses;
        if (!replaced)
            replaced = ::rename(replacement.constData(), QFile::encodeName(path).constData()) == 0;
    });
    const SearchQuery query = single(QStringLiteral("hit"));
    const std::vector<FileOutcome> first = runSearch({path}, query, counting.cache, 1);
    QVERIFY(replaced);
    QCOMPARE(first.at(0).rows.size(), std::size_t(1));
    QCOMPARE(first.at(0).rows[0].value.toString(), QStringLiteral("hit new, longer"));
    const std::vector<FileOutcome> second = runSearch({path}, query, counting.cache, 1);
    QCOMPARE(*counting.parses, 1);
    QCOMPARE(describe(second), describe(first));
}

// Values that are the file's own bytes are kept as where they lie: the entry
// takes a fraction of the file, and the rows come from the bytes read again.
void TestNodeCache::keepsWhereValuesLieNotTheirCopies() {
    TempTree tree;
    QByteArray doc = "<r>\n";
    for (int i = 0; i < 2000; ++i)
        doc += "  <item n=\"" + QByteArray::number(i) + "\"><v>value number " + QByteArray::number(i) +
               (i % 100 == 7 ? " hit" : "") + "</v>" + (i % 10 == 0 ? "<w>a&amp;b hit</w>" : "") +
               "</item>\n";
    doc += "</r>\n";
    tree.rawFile("many.xml", doc);
    const QString path = tree.path(QStringLiteral("many.xml"));
    CountingCache counting(64u << 20, 5 * kSecond);
    const SearchQuery query = single(QStringLiteral("hit"));
    const std::vector<FileOutcome> first = runSearch({path}, query, counting.cache);
    QCOMPARE(first.at(0).rows.size(), std::size_t(220));
    QVERIFY(counting.cache->bytesInUse() > 0);
    QVERIFY2(counting.cache->bytesInUse() * 4 < static_cast<std::size_t>(doc.size()),
             qPrintable(QString::number(counting.cache->bytesInUse())));
    QCOMPARE(describe(runSearch({path}, query, counting.cache)), describe(first));
    QCOMPARE(*counting.parses, 1);
}

// A list larger than the budget: what fits is kept, in list order; an entry
// the last search used is never dropped for another, so a second search of
// the same list gains; entries the last search did not use go first.
void TestNodeCache::budgetKeepsWhatFits() {
    TempTree tree;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".xml";
        tree.rawFile(name, "<r><v>hit " + QByteArray::number(i) + "</v><v>more text</v></r>");
        paths.append(tree.path(QString::fromLatin1(name)));
    }
    CountingCache counting(64u << 20, 5 * kSecond);
    NodeCache& cache = *counting.cache;
    const SearchQuery query = single(QStringLiteral("hit"));
    runSearch({paths[0]}, query, counting.cache, 1);
    const std::size_t entry = cache.bytesInUse();
    QVERIFY(entry > 0);
    cache.clear();
    // Four entries fit (with room for a file's size, which is what a
    // recording is expected to take), and no entry is larger than a quarter of the budget.
    cache.setBudget(entry * 4 + entry / 2);
    const auto parsedBy = [&](const QStringList& list) {
        const int before = *counting.parses;
        const std::vector<FileOutcome> outcomes = runSearch(list, query, counting.cache, 1);
        if (describe(outcomes) != describe(runSearch(list, query, nullptr)))
            return -1;
        return *counting.parses - before;
    };
    const std::size_t recordedBefore = cache.filesRecorded();
    QCOMPARE(parsedBy(paths), 6);
    QCOMPARE(cache.entryCount(), std::size_t{4});
    QCOMPARE(cache.filesRecorded() - recordedBefore, std::size_t{4}); // f4 and f5 were not kept
    QCOMPARE(parsedBy(paths), 2);                                     // f0 to f3 from the cache
    QCOMPARE(parsedBy(paths), 2);                                     // and again: no flooding
    QVERIFY(cache.peakBytesInUse() <= cache.budget());

    // f4 and f5 alone: f0 to f3 were not used by this search, the oldest two make room.
    QCOMPARE(parsedBy({paths[4], paths[5]}), 2);
    QCOMPARE(parsedBy({paths[4], paths[5]}), 0);
    QCOMPARE(parsedBy({paths[2], paths[3]}), 0);
    QCOMPARE(parsedBy({paths[0]}), 1);
    QCOMPARE(cache.entryCount(), std::size_t{4});
    QVERIFY(cache.bytesInUse() <= cache.budget());

    // A file larger than a quarter of the budget is never kept.
    tree.rawFile("big.xml", "<r><v>hit</v>" + QByteArray(static_cast<qsizetype>(entry * 2), 'x') + "</r>");
    const QString big = tree.path(QStringLiteral("big.xml"));
    QCOMPARE(parsedBy({big}), 1);
    QCOMPARE(parsedBy({big}), 1);

    cache.setBudget(0);
    QCOMPARE(cache.bytesInUse(), std::size_t{0});
    QCOMPARE(parsedBy({paths[0]}), 1);
    QCOMPARE(parsedBy({paths[0]}), 1);
}

void TestNodeCache::sameOutcomesWithAndWithoutTheCache_data() {
    QTest::addColumn<SearchQuery>("query");
    QTest::newRow("match case") << single(QStringLiteral("hit"));
    QTest::newRow("ignore case") << single(QStringLiteral("HIT"), true);
    QTest::newRow("ignore case, folding") << single(QStringLiteral("STRASSE"), true);
    SearchQuery sets;
    sets.mode = SearchQuery::Mode::FindSets;
    sets.texts = QStringList{QStringLiteral("hit"), QStringLiteral("i"),       QStringLiteral("zz"),
                             QStringLiteral("hit"), QStringLiteral("a\u00e9"), QStringLiteral("\n"),
                             QStringLiteral("xy"),  QStringLiteral("#13"),     QStringLiteral("t\nh")};
    QTest::newRow("find sets") << sets;
    SearchQuery none;
    QTest::newRow("no mode") << none;
    // A run of values joined together is tested before each value; with a
    // scope that test must still let every matching value through.
    const auto scoped = [](QStringList texts, bool ignoreCase, bool words, bool whole, bool regex) {
        SearchQuery q;
        q.mode = SearchQuery::Mode::FindSets;
        q.texts = std::move(texts);
        q.ignoreCase = ignoreCase;
        q.scope.wholeWords = words;
        q.scope.wholeValue = whole;
        q.scope.regex = regex;
        return q;
    };
    QTest::newRow("whole words") << scoped({QStringLiteral("hit"), QStringLiteral("in")}, false, true, false,
                                           false);
    QTest::newRow("whole values") << scoped({QStringLiteral("HIT"), QStringLiteral("mid hit")}, true, false,
                                            true, false);
    QTest::newRow("patterns") << scoped(
        {QStringLiteral("^hit"), QStringLiteral("hit$"), QStringLiteral("^.{3}$"), QStringLiteral("a\u00e9")},
        false, false, false, true);
    QTest::newRow("patterns, whole values, ignoring case")
        << scoped({QStringLiteral("H.T"), QStringLiteral("STRA\u00dfE a\u00c9")}, true, false, true, true);
    // The cache keeps every node with the elements it lies in; each node scope picks from them.
    const auto nodes = [](SearchQuery q, bool attributes, QStringList inside) {
        q.nodes.attributes = attributes;
        q.nodes.insideElements = std::move(inside);
        return q;
    };
    QTest::newRow("attributes") << nodes(single(QStringLiteral("hit")), true, {});
    QTest::newRow("attributes, ignore case, find sets")
        << nodes(scoped({QStringLiteral("HIT"), QStringLiteral("\n"), QStringLiteral("a\u00e9"),
                         QStringLiteral("#13")},
                        true, false, false, false),
                 true, {});
    QTest::newRow("attributes, whole words")
        << nodes(scoped({QStringLiteral("hit")}, false, true, false, false), true, {});
    QTest::newRow("inside one element") << nodes(single(QStringLiteral("hit")), false, {QStringLiteral("t")});
    QTest::newRow("inside, prefixed and nested, with attributes")
        << nodes(single(QStringLiteral("hit")), true, {QStringLiteral("p:a"), QStringLiteral("c")});
    QTest::newRow("inside, patterns, attributes")
        << nodes(scoped({QStringLiteral("^.{3}$"), QStringLiteral("hit$")}, false, false, false, true), true,
                 {QStringLiteral("t"), QStringLiteral("r")});
}

void TestNodeCache::sameOutcomesWithAndWithoutTheCache() {
    QFETCH(SearchQuery, query);
    TempTree tree;
    QList<QByteArray> docs{
        "<a>hit</a>",
        "<r>one<b>hit two</b>three hit<c/><![CDATA[cdata hit]]><!-- comment hit --><?target pi hit?>tail</r>",
        "<r xmlns:p=\"urn:p\"><p:a>hit<p:b>in hit</p:b>after hit</p:a>\r\n<d>Stra\xc3\x9f"
        "e a\xc3\xa9</d></r>",
        "<!DOCTYPE r [<!ENTITY e \"mid hit\">]><r>left&e;right&amp;x&amp;#13;y <e>h&#105;t</e></r>",
        "<r>\n  <v>line\r\none hit</v>\n  <v>t\nhit</v>\n  <w> </w>\n</r>\n",
        "<r>\n<v>hit</v>\n<v>\n</r>\n",
        "<r><a><b><c>hit</c>deep hit</b>mid hit</a>top hit</r>",
        "<r/>",
        // A value that begins with a CR LF begins at the CR, not where its LF lies in the file.
        "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a>\r\nSTRASSE hit</p:a><x/>  "
        "<y>\n\t</y><z>\r\n\r\nhit</z></r>",
        // A text across the file's bytes and a reference, in a value kept as its pieces.
        "<!DOCTYPE r [<!ENTITY t \"t\">]>\n<r>\n<v>" + QByteArray(100, 'x') + " hi&t; across &amp; " +
            QByteArray(100, 'y') + "</v>\n<w>" + QByteArray(60, 'z') + "&#x48;IT</w></r>",
        // Positions counted over the file's bytes: after a byte-order mark, in other encodings.
        "\xEF\xBB\xBF<r>\n  <v>caf\xC3\xA9 hit</v> <w>hit \xE2\x82\xAC</w></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><v>caf\xE9 hit</v><w>hit</w></r>",
        // Attributes: the file's bytes, normalized copies, on later lines, after multi-byte characters.
        "<r id=\"hit\" xmlns:p=\"urn:p\"><p:a p:k=\"in hit\" k='x&#10;hit' l=\"x\r\nhit\">hit<t t=\"hit\">hit"
        "<t>in hit</t>after hit</t></p:a>\n<b\n  c=\"caf\xC3\xA9 hit\" d = 'hit' e=\"x&amp;#13;hit\"/><t "
        "a=\"\xE2\x82\xAC\" b=\"hit\"><c x=\"hit\">hit</c></t></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"caf\xE9 hit\"><t b=\"hit\">\xE9 hit</t></r>",
        "<!DOCTYPE r [<!ATTLIST t d CDATA \"hit\"><!ENTITY e \"<t a='hit'>hit</t>\">]><r><t "
        "e=\"hit\"/>&e;</r>",
    };
    // Repeated markup, whose tags, paths and kinds and the markup between values the cache predicts from
    // the nodes before, and where each prediction fails now and then: the attributes' order, spacing and
    // quotes change, a value is a copy, one is 127 and one 128 bytes long, a holder's kind and path change.
    QByteArray rows = "<r>\n";
    for (int i = 0; i < 8; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray b = i == 2   ? QByteArray(124, 'x') + "hit"
                             : i == 3 ? QByteArray(125, 'y') + "hit"
                                      : "b hit";
        rows += i < 4 || i % 2 == 0 ? "<row a=\"hit" + n + "\" b=\"" + b + "\" c=\"hit\">"
                                    : "<row a=\"hit" + n + "\" c=\"hit\" b='" + b + "'>";
        if (i == 4)
            rows += "<cell k = \"hit\">v hit</cell>";
        else if (i == 5)
            rows += "<cell k=\"a&amp;hit\"><![CDATA[hit]]></cell>";
        else if (i == 6)
            rows += "<g><cell k=\"hit\"><!--hit--></cell></g>";
        else
            rows += "<cell k=\"hit\">v hit " + n + "</cell>";
        rows += "<cell k=\"hit\"/>hit</row>\n";
    }
    rows += "</r>\n";
    docs.append(rows);
    QStringList paths;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const QByteArray name = "d" + QByteArray::number(i) + ".xml";
        tree.rawFile(name, docs[i]);
        paths.append(tree.path(QString::fromLatin1(name)));
    }
    // A value too long to keep: the file is searched without being kept.
    QByteArray huge = "<r><v>";
    huge += QByteArray(static_cast<qsizetype>(FileSearch::streamThreshold) + 100, 'x');
    huge += "hit</v><v>hit</v></r>";
    tree.rawFile("huge.xml", huge);
    paths.append(tree.path(QStringLiteral("huge.xml")));
    paths.append(tree.path(QStringLiteral("missing.xml")));
    paths.append(paths.at(1)); // a file twice in the list

    CountingCache counting(64u << 20, 5 * kSecond);
    const std::vector<FileOutcome> parsed = runSearch(paths, query, nullptr);
    // Rows carry where their node begins, and the cache gives the same.
    for (const FileOutcome& o : parsed)
        for (const FoundRow& r : o.rows)
            QVERIFY(r.line > 0 && r.column > 0);
    const QStringList expected = describe(parsed);
    if (query.mode != SearchQuery::Mode::None)
        QVERIFY(!expected.filter(QStringLiteral("  ")).isEmpty()); // rows, not only files
    QCOMPARE(describe(runSearch(paths, query, counting.cache)), expected);
    const int firstParses = *counting.parses;
    QCOMPARE(describe(runSearch(paths, query, counting.cache)), expected);
    // Only the missing file is parsed again, and the huge one (too large to keep its nodes) unless its
    // bytes show it cannot match.
    const TextMatcher matcher(query.activeTexts(), query.ignoreCase, query.scope);
    TextMatcher::Scratch scratch;
    const bool hugeMayMatch =
        matcher.mayMatchWithin(std::string_view(huge.constData(), huge.size()), scratch);
    QCOMPARE(*counting.parses - firstParses, hugeMayMatch ? 2 : 1);
    // Without the nodes, from the verdicts alone: files that may match are parsed from the bytes read.
    counting.cache->clear();
    QCOMPARE(describe(runSearch(paths, query, counting.cache)), expected);
}

// A file the last search parsed is known by its verdict at once: one whose bytes
// cannot hold the text is not parsed again, and any other gives what a parse
// gives. The texts here are found only where references, line ends, other
// encodings, case folding or attribute spaces make them.
void TestNodeCache::screenedByTheBytes_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<SearchQuery>("query");
    QTest::addColumn<bool>("parsedAgain");
    QTest::addColumn<int>("rows");
    const auto q = [](const QString& text, bool ignoreCase = false, bool attributes = false,
                      bool regex = false, bool words = false) {
        SearchQuery query = single(text, ignoreCase);
        query.nodes.attributes = attributes;
        query.scope.regex = regex;
        query.scope.wholeWords = words;
        return query;
    };
    QTest::newRow("not in a plain file")
        << QByteArray("<r><v>nothing here</v></r>") << q("hit") << false << 0;
    QTest::newRow("in a plain file") << QByteArray("<r><v>a hit</v></r>") << q("hit") << true << 1;
    QTest::newRow("character reference") << QByteArray("<r>caf&#233;</r>") << q("caf\u00e9") << true << 1;
    QTest::newRow("character reference, other text")
        << QByteArray("<r>caf&#233;</r>") << q("zebra") << true << 0;
    QTest::newRow("predefined entity in the text") << QByteArray("<r>a&amp;b</r>") << q("a&b") << true << 1;
    QTest::newRow("predefined entity, text without it")
        << QByteArray("<r>a&amp;b</r>") << q("ab") << false << 0;
    QTest::newRow("less-than") << QByteArray("<r>a&lt;b</r>") << q("a<b") << true << 1;
    QTest::newRow("quote in an attribute")
        << QByteArray("<r><v k=\"a&quot;b\"/></r>") << q("a\"b", false, true) << true << 1;
    QTest::newRow("CR LF in a value") << QByteArray("<r><v>x\r\ny</v></r>") << q("x\ny") << true << 1;
    QTest::newRow("tab in an attribute, spaces searched")
        << QByteArray("<r><v a=\"x\ty\"/></r>") << q("x y", false, true) << true << 1;
    QTest::newRow("tab in an attribute, attributes not searched")
        << QByteArray("<r><v a=\"x\ty\"/></r>") << q("x y") << false << 0;
    QTest::newRow("declared entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"hit\">]><r>&e;</r>") << q("hit")
                                     << true << 1;
    QTest::newRow("another encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>") << q("caf\u00e9")
        << true << 1;
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0r\0>\0h\0i\0t\0<\0/\0r\0>\0", 22) << q("hit") << true
                            << 1;
    QTest::newRow("ignore case, folded")
        << QByteArray("<r>STRASSE</r>") << q("stra\u00dfe", true) << true << 1;
    QTest::newRow("ignore case, Kelvin sign") << QByteArray("<r>\xe2\x84\xaa"
                                                            "elvin</r>")
                                              << q("KELVIN", true) << true << 1;
    QTest::newRow("ignore case, absent") << QByteArray("<r>STRASSE</r>") << q("strand", true) << false << 0;
    QTest::newRow("pattern, literal absent")
        << QByteArray("<r>hat</r>") << q("^hit[0-9]", false, false, true) << false << 0;
    QTest::newRow("pattern, literal present")
        << QByteArray("<r>hit7</r>") << q("^hit[0-9]", false, false, true) << true << 1;
    QTest::newRow("whole word inside a word")
        << QByteArray("<r>concat</r>") << q("cat", false, false, false, true) << true << 0;
}

void TestNodeCache::screenedByTheBytes() {
    QFETCH(QByteArray, doc);
    QFETCH(SearchQuery, query);
    QFETCH(bool, parsedAgain);
    QFETCH(int, rows);
    TempTree tree;
    tree.rawFile("a.xml", doc);
    const QString path = tree.path(QStringLiteral("a.xml"));
    CountingCache counting(64u << 20, 5 * kSecond);
    const std::vector<FileOutcome> parsed = runSearch({path}, query, nullptr);
    QVERIFY(parsed.at(0).ok);
    QCOMPARE(static_cast<int>(parsed.at(0).rows.size()), rows);
    // Another text first, so that only the verdict is left to serve the second search.
    runSearch({path}, single(QStringLiteral("unrelated")), counting.cache);
    counting.cache->clear();
    const int before = *counting.parses;
    QCOMPARE(describe(runSearch({path}, query, counting.cache)), describe(parsed));
    QCOMPARE(*counting.parses - before, parsedAgain ? 1 : 0);
}

// Written through a shared mapping, a file's bytes change while its size and
// times may stay as they were: the hash of the bytes tells.
void TestNodeCache::bytesChangedWithoutTheTimes() {
    TempTree tree;
    tree.rawFile("m.xml", "<r><a>01</a><b>apple</b></r>");
    const QString path = tree.path(QStringLiteral("m.xml"));
    setModified(path, realNowNs() - 100 * kSecond);
    CountingCache counting(64u << 20, 5 * kSecond);
    const SearchQuery query = single(QStringLiteral("apple"));
    runSearch({path}, query, counting.cache);
    QCOMPARE(counting.cache->entryCount(), std::size_t{1});
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    // The same size, the same times: as a mapping leaves them.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write("<r><b>apple</b><a>01</a></r>"), qint64{28});
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // The status-change time cannot be put back; the cache is shown the file as it looked before.
    FileSystem::Stamp stamp = FileSystem::stamp(path).value();
    FileVerdict known = counting.cache->verdicts().snapshot().at(0).verdict;
    QVERIFY(!(known.stamp == stamp));
    known.stamp = stamp;
    counting.cache->verdicts().record(path, known);
    const std::vector<FileOutcome> again = runSearch({path}, query, counting.cache);
    QCOMPARE(describe(again), describe(runSearch({path}, query, nullptr)));
    QCOMPARE(again.at(0).rows.at(0).tag, QStringLiteral("b"));
    QCOMPARE(again.at(0).rows.at(0).value.toString(), QStringLiteral("apple"));
}

// The recording thread stopped by the system where it holds what it made: a
// search goes on and ends, and what it held is taken in afterwards.
void TestNodeCache::aHeldRecorderHoldsUpNoSearch() {
    for (const char* where : {"taken", "holding an entry"}) {
        TempTree tree;
        tree.rawFile("a.xml", "<r><v>hit</v></r>");
        tree.rawFile("b.xml", "<r><v>other</v></r>");
        const QStringList paths = tree.paths({QStringLiteral("a.xml"), QStringLiteral("b.xml")});
        for (const QString& p : paths)
            setModified(p, realNowNs() - 100 * kSecond);
        CountingCache counting(64u << 20, 5 * kSecond);
        auto gate = std::make_shared<Gate>();
        const std::string at = where;
        counting.cache->setRecorderHook([gate, at](const char* point) {
            if (at == point)
                gate->wait();
        });
        const SearchQuery query = single(QStringLiteral("hit"));
        std::vector<FileOutcome> outcomes;
        {
            SearchEngine engine(query, paths, 2);
            engine.setNodeCache(counting.cache);
            engine.start();
            while (std::optional<FileOutcome> o = engine.takeNext())
                outcomes.push_back(std::move(*o));
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 20000);
        // Held: more searches run and end, served by the verdicts or parsed.
        for (int i = 0; i < 3; ++i) {
            SearchEngine engine(query, paths, 2);
            engine.setNodeCache(counting.cache);
            engine.start();
            std::vector<FileOutcome> again;
            while (std::optional<FileOutcome> o = engine.takeNext())
                again.push_back(std::move(*o));
            QCOMPARE(describe(again), describe(outcomes));
        }
        QCOMPARE(counting.cache->verdicts().count(), std::size_t{2});
        gate->open();
        counting.cache->waitUntilRecorded();
    }
}

QTEST_GUILESS_MAIN(TestNodeCache)
#include "tst_nodecache.moc"
