// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StoreFile.h"
#include "search/CacheStore.h"
#include "search/FileVerdicts.h"
#include "search/StoreCodec.h"
#include "support/TempTree.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

// The store that keeps what the cache knows between runs: its bytes, the
// file on disk, and several runs writing it at once.
Q_DECLARE_METATYPE(StoredVerdict)

class TestCacheStore : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void refusesWhatItDidNotWrite_data();
    void refusesWhatItDidNotWrite();
    void keptForTheUserAlone();
    void runsAtOnceKeepEachOthersVerdicts();
    void keepsTheMostRecentlyUsedWithinTheBudget();
    void damagedStoreIsDroppedAndWrittenAnew();
    void memoryKeptWithinTheBudget();
};

namespace {
// Builds a verdict whose every number derives from seed, so each seed gives its own stamp, hash
// and times; seed 2, for instance, gives hashedBytes 200 and usedAt 1700000002. Tests rebuild a
// stamp with verdict({}, seed) to look an entry up, which works because the stamp does not depend
// on the path.
StoredVerdict verdict(const QString& path, std::uint64_t seed) {
    StoredVerdict s;
    s.path = path;
    FileVerdict& v = s.verdict;
    v.stamp = {seed,
               seed * 3,
               static_cast<std::int64_t>(seed * 100),
               static_cast<std::int64_t>(seed) << 40,
               (static_cast<std::int64_t>(seed) << 40) + 7,
               true};
    // Multiplying by seed + 1 keeps the hash nonzero for seed 0.
    v.hash = 0x9E3779B97F4A7C15ull * (seed + 1);
    v.hashedBytes = seed * 100;
    // A higher seed counts as used later; the budget tests expect the highest seeds to survive a
    // trim.
    v.usedAt = 1700000000 + static_cast<std::int64_t>(seed);
    // recordedNs is usedAt in nanoseconds; runsAtOnceKeepEachOthersVerdicts adds 1000 to it to
    // make one verdict the later.
    v.recordedNs = (1700000000 + static_cast<std::int64_t>(seed)) * 1000000000LL;
    return s;
}

// Passing the size keeps every byte of the encoding, NUL bytes included.
QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

void TestCacheStore::roundTrip_data() {
    QTest::addColumn<StoredVerdict>("stored");
    QTest::newRow("well-formed, facts not yet taken") << verdict(QStringLiteral("/data/a.xml"), 1);
    StoredVerdict facts = verdict(QStringLiteral("/data/b.xml"), 2);
    // A nonzero facts value, next to rows that leave it unset, shows that the field is written and
    // read back.
    facts.verdict.facts = 0x1FF;
    QTest::newRow("well-formed, facts taken") << facts;
    StoredVerdict failed = verdict(QStringLiteral("/data/c.xml"), 3);
    failed.verdict.ok = false;
    // A reason with a non-ASCII character checks that the text survives encoding along with the
    // two numbers beside it.
    failed.verdict.failure = {QStringLiteral("mismatched tag \u00e9"), 4, 3};
    failed.verdict.hashedBytes = 12;
    QTest::newRow("not well-formed, with its failure") << failed;
    StoredVerdict emptyReason = failed;
    // An empty reason and zero numbers must come back as such rather than make decode fail.
    emptyReason.verdict.failure = {QString(), 0, 0};
    QTest::newRow("failure without a reason") << emptyReason;
    // A name that is not UTF-8 keeps its bytes.
    QTest::newRow("name not UTF-8") << verdict(QFile::decodeName("/data/caf\xe9.xml"), 4);
    // Seed 0 gives zero for hashedBytes and the stamp's numbers, the smallest values a row can
    // carry.
    StoredVerdict empty = verdict(QStringLiteral("/data/empty.xml"), 0);
    QTest::newRow("empty file") << empty;
    StoredVerdict extremes = verdict(QStringLiteral("/x"), 5);
    // An all-ones unsigned field and negative times reach both ends of the codec's number ranges.
    extremes.verdict.stamp.device = ~std::uint64_t{0};
    extremes.verdict.stamp.modifiedNs = -1;
    extremes.verdict.usedAt = -5;
    QTest::newRow("extreme numbers") << extremes;
}

void TestCacheStore::roundTrip() {
    QFETCH(StoredVerdict, stored);
    // The row is encoded ahead of a second verdict, so decode must find where the first entry
    // ends.
    const std::string bytes = StoreCodec::encode({stored, verdict(QStringLiteral("/other.xml"), 9)});
    const std::optional<std::vector<StoredVerdict>> back = StoreCodec::decode(bytes);
    QVERIFY(back);
    QCOMPARE(back->size(), std::size_t{2});
    QCOMPARE(back->at(0).path, stored.path);
    // Two QStrings can compare equal while their file-name bytes differ, so the encoded names are
    // compared too.
    QCOMPARE(QFile::encodeName(back->at(0).path), QFile::encodeName(stored.path));
    QVERIFY(back->at(0).verdict == stored.verdict);
    // The whole encoding is larger than its two entries summed: encodedSize counts an entry alone,
    // and the store adds bytes of its own around the entries.
    QVERIFY(StoreCodec::encodedSize(stored) + StoreCodec::encodedSize(back->at(1)) < bytes.size());
    // An empty list must decode as an empty list, not as a refusal; value() would throw on an
    // empty optional.
    QVERIFY(StoreCodec::decode(StoreCodec::encode({})).value().empty());
}

void TestCacheStore::refusesWhatItDidNotWrite_data() {
    QTest::addColumn<QByteArray>("bytes");
    StoredVerdict failed = verdict(QStringLiteral("/data/c.xml"), 3);
    failed.verdict.ok = false;
    failed.verdict.failure = {QStringLiteral("junk after document element"), 2, 1};
    // Every row below derives from this one valid encoding of two verdicts, one of them failed.
    const QByteArray good = bytesOf(StoreCodec::encode({verdict(QStringLiteral("/data/a.xml"), 1), failed}));
    // The base must decode, so each refusal below comes from the change its row makes.
    QVERIFY(StoreCodec::decode(std::string(good.constData(), static_cast<std::size_t>(good.size()))));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("foreign") << QByteArray("<?xml version=\"1.0\"?><r/>");
    QTest::newRow("cut short") << good.left(good.size() - 3);
    QTest::newRow("header only") << good.left(32);
    // One byte past a complete store is refused, so decode must account for every byte.
    QTest::newRow("longer") << good + "x";
    // A single bit flipped at the start, at offsets 8 and 40, in the middle or in the last byte
    // must each be refused.
    for (const qsizetype at : {qsizetype{0}, qsizetype{8}, qsizetype{40}, good.size() / 2, good.size() - 1}) {
        QByteArray flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        QTest::addRow("a byte changed at %d", static_cast<int>(at)) << flipped;
    }
    QByteArray version = good;
    // Byte 8 is treated here as the version, and the value 2 there must be refused.
    version[8] = 2;
    QTest::newRow("another version") << version;
}

void TestCacheStore::refusesWhatItDidNotWrite() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!StoreCodec::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

void TestCacheStore::keptForTheUserAlone() {
    // After a save the folder must have mode 0700 and the store file 0600, and a folder widened
    // later is narrowed again.
    TempTree tree;
    const QString folder = tree.path(QStringLiteral("cache/quorna"));
    FileVerdicts verdicts;
    verdicts.record(QStringLiteral("/data/a.xml"), verdict(QStringLiteral("/data/a.xml"), 1).verdict);
    {
        CacheStore store(verdicts, folder);
        // 1u << 20 is 1048576 bytes, far more than one entry takes, so nothing is dropped.
        store.setBudget(1u << 20);
        store.saveNow();
        QCOMPARE(store.writes(), std::size_t{1});
    }
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // Masking with 0777 keeps the permission bits and drops the file-type bits.
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/files.store")).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    // A folder made wider by someone is narrowed again at the next write.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    verdicts.record(QStringLiteral("/data/b.xml"), verdict(QStringLiteral("/data/b.xml"), 2).verdict);
    // A second store over the same folder writes again after the chmod to 0755 above.
    CacheStore again(verdicts, folder);
    again.setBudget(1u << 20);
    again.saveNow();
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
}

// Two runs that knew different files, and the same file at different times:
// both runs' files are kept, and of the same file the later verdict.
void TestCacheStore::runsAtOnceKeepEachOthersVerdicts() {
    TempTree tree;
    const QString folder = tree.path(QStringLiteral("quorna"));
    FileVerdicts first;
    FileVerdicts second;
    // shared is recorded by both runs; newer is the same file with a changed hash and a recordedNs
    // 1000 ns later.
    StoredVerdict shared = verdict(QStringLiteral("/data/shared.xml"), 5);
    first.record(QStringLiteral("/data/one.xml"), verdict(QStringLiteral("/data/one.xml"), 1).verdict);
    first.record(shared.path, shared.verdict);
    StoredVerdict newer = shared;
    newer.verdict.hash ^= 1;
    newer.verdict.recordedNs += 1000;
    second.record(QStringLiteral("/data/two.xml"), verdict(QStringLiteral("/data/two.xml"), 2).verdict);
    second.record(newer.path, newer.verdict);
    {
        CacheStore a(first, folder);
        CacheStore b(second, folder);
        a.setBudget(1u << 20);
        b.setBudget(1u << 20);
        // b writes first and a last, so a's save must merge with what is on disk: keep b's two.xml
        // and, of shared.xml, the verdict with the later recordedNs rather than its own.
        b.saveNow();
        a.saveNow(); // the older verdict of shared.xml, written last, does not win
    }
    FileVerdicts fresh;
    CacheStore reader(fresh, folder);
    reader.loadNow();
    // Loaded verdicts are counted and found only after takeLoaded, so each read here calls it
    // after loadNow.
    fresh.takeLoaded();
    QCOMPARE(fresh.count(), std::size_t{3});
    QVERIFY(fresh.find(QStringLiteral("/data/one.xml"), verdict({}, 1).verdict.stamp));
    QVERIFY(fresh.find(QStringLiteral("/data/two.xml"), verdict({}, 2).verdict.stamp));
    // newer copies shared and changes no stamp field, so one stamp finds whichever verdict was
    // kept; the hash tells which.
    const std::optional<FileVerdict> got = fresh.find(shared.path, shared.verdict.stamp);
    QVERIFY(got);
    QCOMPARE(got->hash, newer.verdict.hash);
}

void TestCacheStore::keepsTheMostRecentlyUsedWithinTheBudget() {
    TempTree tree;
    const QString folder = tree.path(QStringLiteral("quorna"));
    std::vector<StoredVerdict> all;
    for (std::uint64_t i = 0; i < 10; ++i)
        all.push_back(verdict(QStringLiteral("/data/f%1.xml").arg(i), i));
    // One entry's encoded size serves as the unit of the budget below.
    const std::size_t each = StoreCodec::encodedSize(all[0]);
    FileVerdicts verdicts;
    // The ten are passed before the new record so they keep their usedAt, f9 being the latest.
    verdicts.offerLoaded(all); // keeps their times of use
    verdicts.takeLoaded();
    verdicts.record(QStringLiteral("/data/new.xml"), verdict(QStringLiteral("/data/new.xml"), 11).verdict);
    {
        CacheStore store(verdicts, folder);
        // Four and a half entries' worth leaves room for four: new.xml, then f9, f8 and f7 by time
        // of use.
        store.setBudget(each * 4 + each / 2);
        store.saveNow();
    }
    FileVerdicts fresh;
    CacheStore reader(fresh, folder);
    reader.loadNow();
    fresh.takeLoaded();
    QCOMPARE(fresh.count(), std::size_t{4});
    // The one recorded now, then the latest used.
    QVERIFY(fresh.find(QStringLiteral("/data/new.xml"), verdict({}, 11).verdict.stamp));
    for (std::uint64_t i = 7; i < 10; ++i)
        QVERIFY(fresh.find(QStringLiteral("/data/f%1.xml").arg(i), all[i].verdict.stamp));
}

void TestCacheStore::damagedStoreIsDroppedAndWrittenAnew() {
    TempTree tree;
    const QString folder = tree.path(QStringLiteral("quorna"));
    QVERIFY(QDir().mkpath(folder));
    QFile damaged(folder + QStringLiteral("/files.store"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Bytes that do not decode as a store.
    damaged.write("QRNSTORE and then nothing of ours");
    damaged.close();
    FileVerdicts verdicts;
    CacheStore store(verdicts, folder);
    store.setBudget(1u << 20);
    store.loadNow();
    verdicts.takeLoaded();
    // The damaged store loads as nothing instead of failing the store.
    QCOMPARE(verdicts.count(), std::size_t{0});
    verdicts.record(QStringLiteral("/data/a.xml"), verdict(QStringLiteral("/data/a.xml"), 1).verdict);
    // The save after a dropped load must leave a readable store, which the reader below finds with
    // one entry.
    store.saveNow();
    FileVerdicts fresh;
    CacheStore reader(fresh, folder);
    reader.loadNow();
    fresh.takeLoaded();
    QCOMPARE(fresh.count(), std::size_t{1});
    // Not a regular file of ours: read as nothing, never followed.
    QVERIFY(QFile::remove(folder + QStringLiteral("/files.store")));
    // A symbolic link to a file outside the folder takes the store's place; StoreFile::read must
    // refuse it and name a problem.
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), folder + QStringLiteral("/files.store")));
    QString problem;
    QVERIFY(!StoreFile::read(folder, problem));
    QVERIFY(!problem.isEmpty());
}

void TestCacheStore::memoryKeptWithinTheBudget() {
    FileVerdicts verdicts;
    std::vector<StoredVerdict> all;
    for (std::uint64_t i = 0; i < 100; ++i)
        all.push_back(verdict(QStringLiteral("/data/f%1.xml").arg(i), i));
    verdicts.offerLoaded(all);
    verdicts.takeLoaded();
    // The budget is the bytes all 100 verdicts take, so keepWithin(full) drops none.
    const std::size_t full = verdicts.bytes();
    verdicts.keepWithin(full);
    QCOMPARE(verdicts.count(), std::size_t{100});
    // keepWithin drops by time of use: with half the bytes allowed, f99, used last, stays and f0,
    // used first, goes.
    verdicts.keepWithin(full / 2);
    QVERIFY(verdicts.bytes() <= full / 2);
    QVERIFY(verdicts.count() >= 40);
    // The most recently used stay.
    QVERIFY(verdicts.find(QStringLiteral("/data/f99.xml"), all[99].verdict.stamp));
    QVERIFY(!verdicts.find(QStringLiteral("/data/f0.xml"), all[0].verdict.stamp));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCacheStore)
#include "tst_cachestore.moc"
