#include "search/CaseFold.h"
#include "search/TextMatcher.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
QList<int> find(const TextMatcher& m, const QString& value) {
    TextMatcher::Scratch scratch;
    std::vector<int> hits;
    const QByteArray utf8 = value.toUtf8();
    m.findTexts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), scratch, hits);
    return QList<int>(hits.begin(), hits.end());
}
} // namespace

class TestMatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data();
    void matches();
    void automatonAgreesWithPlainSearch();
    void streamingAgreesWithWhole();
    void foldingKeepsOtherBytes();
};

void TestMatcher::matches_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("hits");
    QTest::newRow("exact") << QStringList{"World"} << false << "Hello World" << QList<int>{0};
    QTest::newRow("exact is case-sensitive")
        << QStringList{"world"} << false << "Hello World" << QList<int>{};
    QTest::newRow("ignore case, ASCII") << QStringList{"WORLD"} << true << "Hello World" << QList<int>{0};
    QTest::newRow("ignore case, long ASCII run") << QStringList{"the quick brown fox"} << true
                                                 << "XXXXXXXX THE QUICK BROWN FOX JUMPS" << QList<int>{0};
    QTest::newRow("ignore case keeps punctuation apart") << QStringList{"[@"} << true << "{`" << QList<int>{};
    QTest::newRow("CAFÉ finds café") << QStringList{"CAF\u00c9"} << true << "un caf\u00e9" << QList<int>{0};
    QTest::newRow("ß folds to ss") << QStringList{"strasse"} << true << "Stra\u00dfe" << QList<int>{0};
    QTest::newRow("ss finds ß") << QStringList{"STRA\u00dfE"} << true << "strasse" << QList<int>{0};
    QTest::newRow("final sigma") << QStringList{"\u039f\u03a3"} << true << "\u03bf\u03c2" << QList<int>{0};
    QTest::newRow("Kelvin sign") << QStringList{"k"} << true << "\u212a" << QList<int>{0};
    QTest::newRow("Cyrillic") << QStringList{"\u041c\u041e\u0421\u041a\u0412\u0410"} << true
                              << "\u043c\u043e\u0441\u043a\u0432\u0430" << QList<int>{0};
    QTest::newRow("Deseret, outside the basic plane")
        << QStringList{"\U00010400"} << true << "x\U00010428" << QList<int>{0};
    QTest::newRow("CJK exact") << QStringList{"\u4e2d\u6587"} << false << "\u8fd9\u662f\u4e2d\u6587"
                               << QList<int>{0};
    QTest::newRow("no match across characters") << QStringList{"\xa9"} << false << "\u00e9" << QList<int>{};
    QTest::newRow("list order, repeats")
        << QStringList{"b", "", "a", "b", "zz"} << false << "abc" << QList<int>{0, 2, 3};
    QTest::newRow("empty value") << QStringList{"a"} << false << "" << QList<int>{};
    QTest::newRow("blank text matches only blanks")
        << QStringList{" a "} << false << "xa ay a" << QList<int>{};
    QTest::newRow("many texts") << QStringList{"he", "she", "his", "hers", "HERS", "r", "x"} << false
                                << "ushers" << QList<int>{0, 1, 3, 5};
    QTest::newRow("many texts, ignoring case") << QStringList{"he", "she", "his", "hers", "HERS", "r", "x"}
                                               << true << "USHERS" << QList<int>{0, 1, 3, 4, 5};
}

void TestMatcher::matches() {
    QFETCH(QStringList, texts);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, value);
    QFETCH(QList<int>, hits);
    const TextMatcher m(texts, ignoreCase);
    QCOMPARE(find(m, value), hits);
}

void TestMatcher::automatonAgreesWithPlainSearch() {
    // Random texts over a small alphabet, so that overlaps and shared prefixes abound.
    QRandomGenerator rng(1234);
    const QString alphabet = QStringLiteral("abcAB\u00e9\u00c9\u4e2d");
    auto randomText = [&](int maxLength) {
        QString s;
        const int n = 1 + static_cast<int>(rng.bounded(maxLength));
        for (int i = 0; i < n; ++i)
            s += alphabet.at(static_cast<int>(rng.bounded(static_cast<quint32>(alphabet.size()))));
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        QStringList texts;
        const int count = 1 + static_cast<int>(rng.bounded(40));
        for (int i = 0; i < count; ++i)
            texts.append(randomText(5));
        const bool ignoreCase = round % 2 == 1;
        const TextMatcher m(texts, ignoreCase);
        for (int v = 0; v < 10; ++v) {
            const QString value = randomText(40);
            QList<int> expected;
            for (int i = 0; i < texts.size(); ++i)
                if (value.contains(texts[i], ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive))
                    expected.append(i);
            QCOMPARE(find(m, value), expected);
        }
    }
}

void TestMatcher::streamingAgreesWithWhole() {
    QRandomGenerator rng(99);
    QString value;
    for (int i = 0; i < 200000; ++i)
        value += QChar(u"abcdxyzK\u00df\u00e9\u212a "[rng.bounded(12)]);
    value += QStringLiteral("needle");
    const QByteArray utf8 = value.toUtf8();
    for (bool ignoreCase : {false, true}) {
        const QStringList texts{"NEEDLE", "dle",     "ss", "kk", "zzzz", "\u00e9\u00e9\u00e9",
                                "nope",   "abcdabcd"};
        const TextMatcher m(texts, ignoreCase);
        TextMatcher::Scratch scratch;
        std::vector<int> whole, streamed;
        m.findTexts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), scratch,
                    whole);
        m.beginStream(scratch);
        qsizetype at = 0;
        while (at < utf8.size()) {
            const qsizetype n = std::min<qsizetype>(1 + rng.bounded(70000), utf8.size() - at);
            m.feedStream(std::string_view(utf8.constData() + at, static_cast<std::size_t>(n)), scratch);
            at += n;
        }
        m.endStream(scratch, streamed);
        QCOMPARE(streamed, whole);
        QVERIFY(!whole.empty());
    }
}

void TestMatcher::foldingKeepsOtherBytes() {
    QCOMPARE(CaseFold::folded("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"),
             std::string("abcdefghijklmnopqrstuvwxyz@[`{"));
    QCOMPARE(CaseFold::folded("\xff\xfe"
                              "A\xc3"),
             std::string("\xff\xfe"
                         "a\xc3"));
    QCOMPARE(CaseFold::folded("\xef\xac\x83"), std::string("ffi")); // the ligature ﬃ
}

QTEST_MAIN(TestMatcher)
#include "tst_matcher.moc"
