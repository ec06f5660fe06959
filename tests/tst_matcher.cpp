// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CaseFold.h"
#include "search/TextMatcher.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// Up to maxLength pieces of the alphabet, at least one.
QString randomString(QRandomGenerator& rng, const QStringList& alphabet, int maxLength) {
    QString s;
    // rng.bounded(maxLength) yields 0 to maxLength - 1, so n runs from 1 to maxLength. With
    // maxLength 5, a string has one to five pieces. A piece may be longer than one QChar, as a
    // surrogate pair is, so the QString can hold more than maxLength units.
    const int n = 1 + static_cast<int>(rng.bounded(maxLength));
    for (int i = 0; i < n; ++i)
        s += alphabet.at(static_cast<int>(rng.bounded(static_cast<quint32>(alphabet.size()))));
    return s;
}

// A value as bytes.
std::string_view bytesOf(const QByteArray& utf8) {
    // The view borrows the array's buffer, so the array must outlive it. A temporary such as
    // utf8.left(split) lives to the end of the full expression, which covers the feedStream call
    // it is passed to.
    return std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Scans the whole value in one findTexts call with a fresh Scratch, so nothing from an earlier
// search can leak into the result. The hits are returned as a QList so that QCOMPARE can print
// both sides on failure.
QList<int> find(const TextMatcher& m, const QString& value) {
    TextMatcher::Scratch scratch;
    std::vector<int> hits;
    // The UTF-8 copy is held in a named variable because the string_view passed below points into
    // it for the length of the call.
    const QByteArray utf8 = value.toUtf8();
    m.findTexts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), scratch, hits);
    return QList<int>(hits.begin(), hits.end());
}

// The same value given in pieces behind a long run of filler ("~", in no
// text), so that the end of the first scanned block falls `split` bytes into
// the value. A streamed value is scanned in blocks of 256 KiB.
QList<int> findStreamed(const TextMatcher& m, const QString& value, qsizetype split) {
    const QByteArray utf8 = value.toUtf8();
    // The filler is 256 * 1024 - split bytes long, so filler plus the first piece is exactly one
    // block. With split 3, 262141 bytes of "~" come first, and the block ends after the value's
    // third byte, which may lie inside a multi-byte character.
    const QByteArray filler(256 * 1024 - split, '~');
    TextMatcher::Scratch scratch;
    std::vector<int> hits;
    // beginStream comes first, then any number of feedStream calls, and hits come out only from
    // endStream.
    m.beginStream(scratch);
    // A piece may be empty: at split 0 the first value piece is, and at split equal to the length
    // the second is. Both are still fed.
    for (const QByteArray& piece : {filler, utf8.left(split), utf8.mid(split)})
        m.feedStream(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())), scratch);
    m.endStream(scratch, hits);
    return QList<int>(hits.begin(), hits.end());
}

// Ignoring case by the definition: a text matches where a run of whole
// characters of the value, each folded on its own, gives the folded text.
QList<int> findByCharacters(const QStringList& texts, const QString& value) {
    QStringList characters;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A high surrogate and the unit after it form one character. A high surrogate at the very
        // end stands alone.
        const qsizetype n = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        characters.append(value.mid(i, n));
        // Together with the loop's ++i, this steps past both units of a pair.
        i += n - 1;
    }
    QList<int> hits;
    for (int t = 0; t < texts.size(); ++t) {
        // The text is folded once, as a whole. An empty text has an empty fold, and the loop below
        // never runs for it, so an empty text is never a hit.
        const std::string wanted = CaseFold::folded(texts[t].toUtf8().toStdString());
        bool found = false;
        // Each start character is tried in turn until one gives a match.
        for (qsizetype from = 0; !found && !wanted.empty() && from < characters.size(); ++from) {
            std::string run;
            // Folded characters are added until the run is at least as long as the wanted text.
            // The equality test then rejects any run that overshoots. Value "Maß" with text "s":
            // the runs from M and a fold to "m" and "a", and the run from ß folds to "ss", which
            // is not "s". So no hit. With text "ss", the run from ß equals it.
            for (qsizetype c = from; c < characters.size() && run.size() < wanted.size(); ++c)
                run += CaseFold::folded(characters[c].toUtf8().toStdString());
            found = run == wanted;
        }
        // Hits are appended in text order, so the list is ascending, matching what TextMatcher
        // reports.
        if (found)
            hits.append(t);
    }
    return hits;
}
} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TestMatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data();
    void matches();
    void automatonAgreesWithPlainSearch();
    void ignoringCaseMatchesWholeCharacters();
    void streamingAgreesWithWhole();
    void foldingKeepsOtherBytes();
    void manyTextsAgreeWithSubstrings_data();
    void manyTextsAgreeWithSubstrings();
    void textAtEveryPlaceOfALongValue();
    void abandonedBuildMatchesNothing();
    void scopes_data();
    void scopes();
    void literalPrefilterAgreesWithPatternAlone();
    void wordsIgnoringCaseJudgedAsTheValuesOwnCharacters();
    void scopesStreamAcrossBlocks();
    void wholeValueStreamedHoldsOnlyWhatCanMatch();
    void badPatterns_data();
    void badPatterns();
};

// Each row gives the texts, whether case is ignored, a value, and the ascending indices of the
// texts expected to be found in it.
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
    // '[' and '{', like '@' and '`', differ by the same bit as 'A' and 'a'. Folding must change
    // letters only, so these pairs stay different.
    QTest::newRow("ignore case keeps punctuation apart") << QStringList{"[@"} << true << "{`" << QList<int>{};
    QTest::newRow("CAFÉ finds café") << QStringList{"CAF\u00c9"} << true << "un caf\u00e9" << QList<int>{0};
    QTest::newRow("ß folds to ss") << QStringList{"strasse"} << true << "Stra\u00dfe" << QList<int>{0};
    QTest::newRow("ss finds ß") << QStringList{"STRA\u00dfE"} << true << "strasse" << QList<int>{0};
    // Capital sigma and final sigma both fold to the same small sigma, so "ΟΣ" finds "ος".
    QTest::newRow("final sigma") << QStringList{"\u039f\u03a3"} << true << "\u03bf\u03c2" << QList<int>{0};
    // The Kelvin sign folds to a plain "k", so a one-byte text must find a three-byte character.
    QTest::newRow("Kelvin sign") << QStringList{"k"} << true << "\u212a" << QList<int>{0};
    QTest::newRow("Cyrillic") << QStringList{"\u041c\u041e\u0421\u041a\u0412\u0410"} << true
                              << "\u043c\u043e\u0441\u043a\u0432\u0430" << QList<int>{0};
    // The capital and small letters both take four UTF-8 bytes and two UTF-16 units, which checks
    // folding beyond the basic plane.
    QTest::newRow("Deseret, outside the basic plane")
        << QStringList{"\U00010400"} << true << "x\U00010428" << QList<int>{0};
    QTest::newRow("CJK exact") << QStringList{"\u4e2d\u6587"} << false << "\u8fd9\u662f\u4e2d\u6587"
                               << QList<int>{0};
    QTest::newRow("no match across characters") << QStringList{"\xa9"} << false << "\u00e9" << QList<int>{};
    // The empty text at index 1 is never reported. Both copies of "b" are reported, and "zz" is
    // absent.
    QTest::newRow("list order, repeats")
        << QStringList{"b", "", "a", "b", "zz"} << false << "abc" << QList<int>{0, 2, 3};
    // An empty value holds no text, not even the empty one.
    QTest::newRow("empty value") << QStringList{"a"} << false << "" << QList<int>{};
    // "xa ay a" has " a" at its end but nothing after it, and "a " only after x, so the blanks at
    // both ends of the text are never met together.
    QTest::newRow("blank text matches only blanks")
        << QStringList{" a "} << false << "xa ay a" << QList<int>{};
    // "ushers" holds "he", "she", "hers" and "r". "his" is absent, and "HERS" is absent while case
    // matters.
    QTest::newRow("many texts") << QStringList{"he", "she", "his", "hers", "HERS", "r", "x"} << false
                                << "ushers" << QList<int>{0, 1, 3, 5};
    // Ignoring case, "HERS" at index 4 is found as well.
    QTest::newRow("many texts, ignoring case") << QStringList{"he", "she", "his", "hers", "HERS", "r", "x"}
                                               << true << "USHERS" << QList<int>{0, 1, 3, 4, 5};

    // Ignoring case, a match begins and ends on whole characters of the value,
    // also where one character folds to several ("ß" to "ss").
    QTest::newRow("s is not in Maß") << QStringList{"s"} << true << "Ma\u00df" << QList<int>{};
    QTest::newRow("ss is in Maß") << QStringList{"ss"} << true << "Ma\u00df" << QList<int>{0};
    QTest::newRow("SS is in Maß") << QStringList{"SS"} << true << "Ma\u00df" << QList<int>{0};
    // "a" is a whole character and ß a whole one folding to "ss", so "aSS" fits exactly.
    QTest::newRow("aSS is in Maß") << QStringList{"aSS"} << true << "Ma\u00df" << QList<int>{0};
    QTest::newRow("ß is in MASSE") << QStringList{"\u00df"} << true << "MASSE" << QList<int>{0};
    QTest::newRow("STRASSE is in Straße") << QStringList{"STRASSE"} << true << "Stra\u00dfe" << QList<int>{0};
    QTest::newRow("capital sharp s") << QStringList{"ss"} << true << "STRA\u1e9eE" << QList<int>{0};
    QTest::newRow("s is not in capital sharp s") << QStringList{"s"} << true << "\u1e9e" << QList<int>{};
    // The fold of "Straße" is "strasse", and its "se" starts in the middle of ß's "ss", so it is
    // not a match.
    QTest::newRow("SE is not in Straße") << QStringList{"SE"} << true << "Stra\u00dfe" << QList<int>{};
    // "Straßße" is found by the last ß, taken whole, followed by e.
    QTest::newRow("SSE is in Straßße") << QStringList{"SSE"} << true << "Stra\u00df\u00dfe" << QList<int>{0};
    // Three s would need one and a half ß. Four s take both whole, as the next row shows.
    QTest::newRow("sss is not in ßß") << QStringList{"sss"} << true << "\u00df\u00df" << QList<int>{};
    QTest::newRow("ssss is in ßß") << QStringList{"ssss"} << true << "\u00df\u00df" << QList<int>{0};
    // The plain s after ß is a whole character of its own.
    QTest::newRow("s after ß") << QStringList{"s"} << true << "\u00dfs" << QList<int>{0};
    QTest::newRow("s in a later word") << QStringList{"s"} << true << "Ma\u00df kiss" << QList<int>{0};
    QTest::newRow("f is not in ﬀ") << QStringList{"f"} << true << "\ufb00" << QList<int>{};
    QTest::newRow("FF is in ﬀ") << QStringList{"FF"} << true << "\ufb00" << QList<int>{0};
    QTest::newRow("ﬀ is in off") << QStringList{"\ufb00"} << true << "OFF" << QList<int>{0};
    // ΐ folds to iota, diaeresis and acute together, so iota alone, or iota with the diaeresis,
    // covers only part of that one character.
    QTest::newRow("ι is not in ΐ") << QStringList{"\u03b9"} << true << "\u0390" << QList<int>{};
    QTest::newRow("ι with diaeresis is not in ΐ")
        << QStringList{"\u03b9\u0308"} << true << "\u0390" << QList<int>{};
    QTest::newRow("ΐ spelt out is in ΐ")
        << QStringList{"\u0399\u0308\u0301"} << true << "\u0390" << QList<int>{0};
    // İ folds to i followed by a combining dot, so "i" and the dot are each only part of it.
    QTest::newRow("i is not in İz") << QStringList{"i"} << true << "\u0130z" << QList<int>{};
    QTest::newRow("the dot is not in İz") << QStringList{"\u0307"} << true << "\u0130z" << QList<int>{};
    QTest::newRow("z is in İz") << QStringList{"Z"} << true << "\u0130z" << QList<int>{0};
    QTest::newRow("i with a dot is in İz") << QStringList{"i\u0307z"} << true << "\u0130z" << QList<int>{0};
    // ﬁ folds to "fi". "ile" would need its last half, while "le" starts after it on whole
    // characters.
    QTest::newRow("i is not in ﬁle") << QStringList{"i"} << true << "\ufb01le" << QList<int>{};
    QTest::newRow("ile is not in ﬁle") << QStringList{"ile"} << true << "\ufb01le" << QList<int>{};
    QTest::newRow("FILE is in ﬁle") << QStringList{"FILE"} << true << "\ufb01le" << QList<int>{0};
    QTest::newRow("le is in ﬁle") << QStringList{"le"} << true << "\ufb01le" << QList<int>{0};
    // Combining marks are characters of their own, as before.
    QTest::newRow("e before a combining accent")
        << QStringList{"E"} << true << "caf\u0065\u0301" << QList<int>{0};
    // The accent is a separate character of the value here, so it can be found on its own.
    QTest::newRow("a combining accent alone") << QStringList{"\u0301"} << true << "e\u0301" << QList<int>{0};
    QTest::newRow("i before a combining dot") << QStringList{"I"} << true << "i\u0307z" << QList<int>{0};
    QTest::newRow("matching case, s is not in Maß")
        << QStringList{"s"} << false << "Ma\u00df" << QList<int>{};
    // Several texts: searched one by one, and through the automaton.
    QTest::newRow("three texts in Maß ﬁ")
        << QStringList{"s", "SS", "i"} << true << "Ma\u00df \ufb01" << QList<int>{1};
    // Found: "ss" (ß whole), "ff" (ﬀ), "fi" (ﬁ), "ΐ", and "aß" from "Maß". "s", "f", "i" and "ι"
    // are only parts of characters and are not found.
    QTest::newRow("find sets in Maß ﬀ ﬁ ΐ")
        << QStringList{"s", "ss", "f", "ff", "fi", "i", "\u03b9", "\u0390", "a\u00df"} << true
        << "Ma\u00df \ufb00 \ufb01 \u0390" << QList<int>{1, 3, 4, 7, 8};
    // The single s is found only at the end of "as". The s inside ß and the i inside İ do not
    // count.
    QTest::newRow("find sets, a later whole match")
        << QStringList{"s", "x", "y", "i"} << true << "Ma\u00df \u0130 as" << QList<int>{0};
    // "ßß" folds to "ssss". "ssss" and "ss" are whole ß runs, while "sss" and "s" are not.
    QTest::newRow("find sets, overlapping texts")
        << QStringList{"sss", "ssss", "ss", "s"} << true << "\u00df\u00df" << QList<int>{1, 2};

    // More than three texts go through the automaton: its links between texts.
    QTest::newRow("shared prefixes") << QStringList{"car", "cart", "carton", "ca", "x"} << false << "cartoon"
                                     << QList<int>{0, 1, 3};
    // "station" holds "ation", "tion" and "on". "nation" is absent because the letter before
    // "ation" is t.
    QTest::newRow("shared suffixes") << QStringList{"tion", "ation", "nation", "on", "q"} << false
                                     << "a station" << QList<int>{0, 1, 3};
    QTest::newRow("texts that end other texts")
        << QStringList{"hers", "ers", "rs", "s", "q"} << false << "hers" << QList<int>{0, 1, 2, 3};
    // "abcd" fails at e. "bc" and "c" ended before that and still count.
    QTest::newRow("found only by following a failure")
        << QStringList{"abcd", "bc", "c", "zz"} << false << "abce" << QList<int>{1, 2};
    // "abcabd" fails at the second c. "cab" and "bca" are found inside the run it had begun.
    QTest::newRow("a longer text fails, a shorter one ends there")
        << QStringList{"abcabd", "cab", "bca", "zz"} << false << "abcabcabx" << QList<int>{1, 2};
    // Each copy of "ab" is reported. The two empty texts at indices 3 and 6 are not.
    QTest::newRow("repeats and empty texts")
        << QStringList{"ab", "x", "ab", "", "ab", "y", ""} << false << "zab" << QList<int>{0, 2, 4};
    QTest::newRow("repeats that fold alike")
        << QStringList{"Ab", "x", "aB", "", "AB", "y"} << true << "zab" << QList<int>{0, 2, 4};
    // In "db", only "b" (2) and "d" (4) are found. The empty texts at both ends of the list are
    // not.
    QTest::newRow("empty texts and four others")
        << QStringList{"", "a", "b", "c", "d", ""} << false << "db" << QList<int>{2, 4};
    QTest::newRow("a text longer than the value")
        << QStringList{"abcdef", "bcdefg", "cdefgh", "defghi"} << false << "cdefg" << QList<int>{};
    QTest::newRow("no byte of the value in any text")
        << QStringList{"ab", "bc", "cd", "de"} << false << "xyz!" << QList<int>{};
    // In "Maß", "ss" and "ass" end on whole characters. "s" and "as" would end inside ß.
    QTest::newRow("whole characters down the output links")
        << QStringList{"ss", "s", "ass", "as", "x"} << true << "Ma\u00df" << QList<int>{0, 2};
    // "s" and "as" are found in the later word "as", even though they do not fit at ß.
    QTest::newRow("whole characters, a later place")
        << QStringList{"as", "s", "x", "y"} << true << "Ma\u00df as" << QList<int>{0, 1};
}

void TestMatcher::matches() {
    QFETCH(QStringList, texts);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, value);
    QFETCH(QList<int>, hits);
    // Each row is built once and then searched whole and streamed, so one matcher must give the
    // same answer both ways.
    const TextMatcher m(texts, ignoreCase);
    QCOMPARE(find(m, value), hits);
    // The length is counted in UTF-8 bytes, so the splits below also fall between the bytes of one
    // character.
    const qsizetype length = value.toUtf8().size();
    for (qsizetype split = 0; split <= length; ++split)
        QCOMPARE(findStreamed(m, value, split), hits);
}

// Compares the matcher with QString::contains. Each character of this alphabet folds to a single
// character, so Qt's character-by-character comparison gives the expected answer even when case is
// ignored.
void TestMatcher::automatonAgreesWithPlainSearch() {
    // Random texts over a small alphabet, so that overlaps and shared prefixes abound.
    QRandomGenerator rng(1234);
    const QStringList alphabet{"a", "b", "c", "A", "B", "\u00e9", "\u00c9", "\u4e2d"};
    auto randomText = [&](int maxLength) { return randomString(rng, alphabet, maxLength); };
    for (int round = 0; round < 200; ++round) {
        QStringList texts;
        const int count = 1 + static_cast<int>(rng.bounded(40));
        for (int i = 0; i < count; ++i)
            texts.append(randomText(5));
        // Odd rounds ignore case and even ones match it, so the same random texts are tried both
        // ways.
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

void TestMatcher::ignoringCaseMatchesWholeCharacters() {
    // Characters that fold to several, their parts, and combining marks.
    QRandomGenerator rng(4321);
    // Besides characters that fold to several, the alphabet holds a character outside the basic
    // plane, which takes a surrogate pair in the value.
    const QStringList alphabet{"s",      "S",      "\u00df", "\u1e9e", "f",         "F",      "\ufb00",
                               "\ufb01", "\ufb03", "i",      "I",      "\u0130",    "\u0307", "\u03b9",
                               "\u0390", "\u0308", "\u0301", "a",      "\U0001e922"};
    auto randomText = [&](int maxLength) { return randomString(rng, alphabet, maxLength); };
    for (int round = 0; round < 300; ++round) {
        QStringList texts;
        const int count = 1 + static_cast<int>(rng.bounded(8));
        for (int i = 0; i < count; ++i)
            texts.append(randomText(4));
        // Case is always ignored here, because findByCharacters defines only the folding search.
        const TextMatcher m(texts, true);
        for (int v = 0; v < 10; ++v) {
            const QString value = randomText(30);
            // The expected hits come from folding each whole character on its own, independently
            // of the matcher.
            QCOMPARE(find(m, value), findByCharacters(texts, value));
        }
    }
}

void TestMatcher::streamingAgreesWithWhole() {
    QRandomGenerator rng(99);
    QString value;
    for (int i = 0; i < 200000; ++i)
        value += QChar(u"abcdxyzK\u00df\u00e9\u212a "[rng.bounded(12)]);
    // "dle" matches even while case matters, so the QVERIFY below holds in both modes. "NEEDLE"
    // adds a hit when case is ignored.
    value += QStringLiteral("needle");
    const QByteArray utf8 = value.toUtf8();
    for (bool ignoreCase : {false, true}) {
        const QStringList texts{"NEEDLE", "dle",     "ss", "kk", "zzzz", "\u00e9\u00e9\u00e9",
                                "nope",   "abcdabcd"};
        const TextMatcher m(texts, ignoreCase);
        // The Scratch filled by findTexts is then used for the stream. The comparison expects
        // beginStream to start afresh rather than keep what findTexts found.
        TextMatcher::Scratch scratch;
        std::vector<int> whole, streamed;
        m.findTexts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), scratch,
                    whole);
        m.beginStream(scratch);
        qsizetype at = 0;
        while (at < utf8.size()) {
            // Pieces are 1 to 70000 bytes, and the last is clipped to what is left. The cuts fall
            // at any byte, including inside characters.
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
    // Only A to Z change. '@', '[', '`' and '{' sit next to the letters in ASCII but must stay as
    // they are.
    QCOMPARE(CaseFold::folded("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"),
             std::string("abcdefghijklmnopqrstuvwxyz@[`{"));
    // The literal is split because a hex escape would otherwise take the following "A" as another
    // digit. Bytes that are not valid UTF-8, including a lead byte at the very end, must come
    // through unchanged while the A is still folded.
    QCOMPARE(CaseFold::folded("\xff\xfe"
                              "A\xc3"),
             std::string("\xff\xfe"
                         "a\xc3"));
    // One three-byte character folds to three one-byte letters.
    QCOMPARE(CaseFold::folded("\xef\xac\x83"), std::string("ffi")); // the ligature ﬃ
}

void TestMatcher::manyTextsAgreeWithSubstrings_data() {
    QTest::addColumn<bool>("ignoreCase");
    QTest::newRow("match case") << false;
    QTest::newRow("ignore case") << true;
}

void TestMatcher::manyTextsAgreeWithSubstrings() {
    // 100,000 texts over a small alphabet: most states of the automaton lie
    // far from the root, and a value holds hundreds of texts, some repeated
    // in the list. Checked against every run of characters of the value.
    // (The alphabet folds character by character, as Qt folds it.)
    QFETCH(bool, ignoreCase);
    // Each mode draws from its own seed, so the two runs test different text lists.
    QRandomGenerator rng(ignoreCase ? 77 : 78);
    const QStringList alphabet{"a", "b", "c", "A", "B", "\u00e9", "\u00c9", "\u4e2d"};
    constexpr int maxLength = 7;
    QStringList texts;
    // Every thousandth text, at indices 999, 1999 and so on, copies a random earlier one. That
    // puts repeats in the list.
    for (int i = 0; i < 100000; ++i)
        texts.append(i % 1000 == 999 ? texts.at(static_cast<int>(rng.bounded(i)))
                                     : randomString(rng, alphabet, maxLength));
    // One empty text is placed in the list. The expected list below leaves it out.
    texts[500] = QString();
    const TextMatcher m(texts, ignoreCase);
    // When case is ignored, texts and runs are compared by Qt's folded form. This alphabet folds
    // the same way character by character, so that is enough.
    const auto key = [&](const QString& s) { return ignoreCase ? s.toCaseFolded() : s; };
    QStringList textKeys;
    for (const QString& text : texts)
        textKeys.append(key(text));
    TextMatcher::Scratch scratch; // shared by every value: what one finds must not stay found
    for (int v = 0; v < 25; ++v) {
        const QString value = randomString(rng, alphabet, 60);
        QSet<QString> runs;
        // Every text has at most maxLength characters, one QChar each here, so a text occurs in
        // the value exactly when it equals one of these runs.
        for (qsizetype from = 0; from < value.size(); ++from)
            for (qsizetype n = 1; n <= maxLength && from + n <= value.size(); ++n)
                runs.insert(key(value.mid(from, n)));
        QList<int> expected;
        // Indices are added in order and repeated texts each add their own index, matching how the
        // matcher reports.
        for (int i = 0; i < texts.size(); ++i)
            if (!texts.at(i).isEmpty() && runs.contains(textKeys.at(i)))
                expected.append(i);
        const QByteArray utf8 = value.toUtf8();
        std::vector<int> hits;
        m.findTexts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), scratch, hits);
        QCOMPARE(QList<int>(hits.begin(), hits.end()), expected);
        // Only the first four values are also streamed, each cut at one random byte from 0 to the
        // full length.
        if (v < 4) {
            const qsizetype split =
                static_cast<qsizetype>(rng.bounded(static_cast<quint32>(utf8.size() + 1)));
            QCOMPARE(findStreamed(m, value, split), expected);
        }
    }
}

void TestMatcher::textAtEveryPlaceOfALongValue() {
    // A long value is scanned in several pieces side by side: a text must be
    // found wherever it lies, across the seams too.
    for (bool ignoreCase : {false, true}) {
        const TextMatcher m({"never", "abcdefgh", "zz", "Stra\u00dfe", "nope"}, ignoreCase);
        // The eight-character text is put at each position from 0 to 992 of a 1000-character
        // value, so it crosses every possible seam between scanned pieces.
        for (int at = 0; at + 8 <= 1000; ++at) {
            QString value(1000, QLatin1Char('x'));
            value.replace(at, 8, QStringLiteral("abcdefgh"));
            QCOMPARE(find(m, value), QList<int>{1});
            // The same place is overwritten with "STRASSEx", which removes "abcdefgh". Only the
            // folding search then finds Straße, at index 3.
            value.replace(at, 8, QStringLiteral("STRASSEx"));
            QCOMPARE(find(m, value), ignoreCase ? QList<int>{3} : QList<int>{});
        }
    }
}

void TestMatcher::abandonedBuildMatchesNothing() {
    QStringList texts;
    for (int i = 0; i < 5000; ++i)
        texts.append(QStringLiteral("text %1").arg(i));
    // The flag is already set before construction, so the build is abandoned from the start.
    const std::atomic<bool> abandon{true};
    const TextMatcher m(texts, false, &abandon);
    QVERIFY(m.abandoned());
    QVERIFY(m.matchesNothing());
    // Even a value that holds text 1 gives no hit once the build was abandoned.
    QCOMPARE(find(m, QStringLiteral("text 1")), QList<int>{});
}

namespace {
// Only w, x and E are read here. An i in the flags is passed to TextMatcher as its ignoreCase
// argument instead.
MatchScope scopeOf(const QString& flags) {
    MatchScope scope;
    scope.wholeWords = flags.contains(QLatin1Char('w'));
    scope.wholeValue = flags.contains(QLatin1Char('x'));
    scope.regex = flags.contains(QLatin1Char('E'));
    return scope;
}

// The value given in two pieces, without filler, so that anchors and whole
// values see the same value.
QList<int> findInPieces(const TextMatcher& m, const QByteArray& utf8, qsizetype split) {
    TextMatcher::Scratch scratch;
    std::vector<int> hits;
    m.beginStream(scratch);
    m.feedStream(bytesOf(utf8.left(split)), scratch);
    m.feedStream(bytesOf(utf8.mid(split)), scratch);
    m.endStream(scratch, hits);
    return QList<int>(hits.begin(), hits.end());
}

// Streamed in pieces of random sizes, several blocks long.
QList<int> findStreamedRandomly(const TextMatcher& m, const QByteArray& utf8, QRandomGenerator& rng) {
    TextMatcher::Scratch scratch;
    std::vector<int> hits;
    m.beginStream(scratch);
    qsizetype at = 0;
    while (at < utf8.size()) {
        const qsizetype n = std::min<qsizetype>(1 + rng.bounded(90000), utf8.size() - at);
        m.feedStream(bytesOf(utf8.mid(at, n)), scratch);
        at += n;
    }
    m.endStream(scratch, hits);
    return QList<int>(hits.begin(), hits.end());
}
} // namespace

void TestMatcher::scopes_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("flags"); // w: whole words, x: whole values, E: patterns, i: ignore case
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("hits");
    // yes means the single text at index 0 is found, and no means nothing is.
    const QList<int> yes{0};
    const QList<int> no;
    // Whole words.
    QTest::newRow("w: a later place counts") << QStringList{"cat"} << "w"
                                             << "concat cat" << yes;
    // "cat" lies only inside "concatenate", with letters on both sides.
    QTest::newRow("w: inside a word") << QStringList{"cat"} << "w"
                                      << "concatenate" << no;
    QTest::newRow("w: the value's ends") << QStringList{"cat"} << "w"
                                         << "cat" << yes;
    QTest::newRow("w: punctuation around") << QStringList{"cat"} << "w"
                                           << "(cat)." << yes;
    QTest::newRow("w: hyphen") << QStringList{"cat"} << "w"
                               << "cat-dog" << yes;
    // The rows expect an underscore to count as part of a word, while a hyphen does not.
    QTest::newRow("w: underscore") << QStringList{"cat"} << "w"
                                   << "cat_1" << no;
    QTest::newRow("w: digit after") << QStringList{"cat"} << "w"
                                    << "cat1" << no;
    QTest::newRow("w: digit before") << QStringList{"cat"} << "w"
                                     << "1cat" << no;
    // "42" stands alone after the blank. In "420", a digit follows it, so that place does not
    // count.
    QTest::newRow("w: digits are words") << QStringList{"42"} << "w"
                                         << "x 42, 420" << yes;
    // A digit from another script after the text also joins it into one word.
    QTest::newRow("w: Arabic-Indic digit") << QStringList{"cat"} << "w"
                                           << "cat\u0663" << no;
    QTest::newRow("w: letter beyond ASCII after") << QStringList{"cat"} << "w"
                                                  << "cat\u00e9gorie" << no;
    QTest::newRow("w: letter beyond ASCII in the text") << QStringList{"caf\u00e9"} << "w"
                                                        << "un caf\u00e9." << yes;
    QTest::newRow("w: ... and after it") << QStringList{"caf\u00e9"} << "w"
                                         << "caf\u00e9s" << no;
    QTest::newRow("w: Greek") << QStringList{"\u03bb\u03cc\u03b3"} << "w"
                              << "\u03bb\u03cc\u03b3\u03bf\u03c2" << no;
    QTest::newRow("w: Greek word") << QStringList{"\u03bb\u03cc\u03b3\u03bf\u03c2"} << "w"
                                   << "\u03bf \u03bb\u03cc\u03b3\u03bf\u03c2," << yes;
    // A combining mark after the e belongs to the same word.
    QTest::newRow("w: combining mark after") << QStringList{"e"} << "w"
                                             << "e\u0301" << no;
    QTest::newRow("w: connector punctuation") << QStringList{"cat"} << "w"
                                              << "cat\u203fdog" << no;
    // With no blank or punctuation in between, the Chinese characters around the text make it part
    // of a longer word.
    QTest::newRow("w: CJK runs are one word") << QStringList{"\u4e2d\u6587"} << "w"
                                              << "\u8fd9\u4e2d\u6587" << no;
    QTest::newRow("w: CJK between blanks") << QStringList{"\u4e2d\u6587"} << "w"
                                           << "\u4e2d\u6587 ok" << yes;
    // The rows judge the characters just outside the match. In "a-x", the a before "-x" is a word
    // character, even though the text itself begins with punctuation.
    QTest::newRow("w: text beginning with punctuation") << QStringList{"-x"} << "w"
                                                        << "a-x" << no;
    QTest::newRow("w: ... standing alone") << QStringList{"-x"} << "w"
                                           << "a -x" << yes;
    // In "b  a  c", the characters outside " a " are blanks, so it counts. In "b a c", the text
    // reaches b and c directly, so it does not.
    QTest::newRow("w: blank text") << QStringList{" a "} << "w"
                                   << "b  a  c" << yes;
    QTest::newRow("w: blank text, a word before") << QStringList{" a "} << "w"
                                                  << "b a c" << no;
    QTest::newRow("wi: case") << QStringList{"CAT"} << "wi"
                              << "Concat Cat" << yes;
    QTest::newRow("wi: sharp s folds to ss") << QStringList{"strasse"} << "wi"
                                             << "Stra\u00dfe!" << yes;
    QTest::newRow("wi: ... but the word goes on") << QStringList{"STRASSE"} << "wi"
                                                  << "Stra\u00dfen" << no;
    // Ignoring case, the text must cover ß whole. "s" covers only half of it, so it does not count
    // as a word.
    QTest::newRow("wi: part of a character") << QStringList{"s"} << "wi"
                                             << "a \u00df b" << no;
    QTest::newRow("wi: all of a character") << QStringList{"ss"} << "wi"
                                            << "a \u00df b" << yes;
    QTest::newRow("wi: a ligature is one character") << QStringList{"fi"} << "wi"
                                                     << "\ufb01 x" << yes;
    // The x after the ligature joins it into one word, although the text "fi" covers the ligature
    // exactly.
    QTest::newRow("wi: ... judged on the value's own characters") << QStringList{"fi"} << "wi"
                                                                  << "\ufb01x" << no;
    QTest::newRow("wi: Kelvin sign") << QStringList{"k"} << "wi"
                                     << "1 \u212a" << yes;
    // The Kelvin sign is a letter, and the digit before it joins it into one word.
    QTest::newRow("wi: Kelvin sign, digit before") << QStringList{"K"} << "wi"
                                                   << "1\u212a" << no;
    // In "concat dog", "dog" and "concat" are words. "cat" and "at" lie inside concat.
    QTest::newRow("w: find sets") << QStringList{"cat", "dog", "concat", "at", "x"} << "w"
                                  << "concat dog" << QList<int>{1, 2};
    QTest::newRow("w: find sets, repeats") << QStringList{"cat", "x", "cat"} << "w"
                                           << "a cat" << QList<int>{0, 2};
    // Ignoring case, "concat" and "Concat" are both found in CONCAT. "AT" is still inside the
    // word.
    QTest::newRow("wi: many find sets") << QStringList{"cat", "dog", "concat", "AT", "x", "Concat"} << "wi"
                                        << "CONCAT dog" << QList<int>{1, 2, 5};
    // Whole values.
    QTest::newRow("x: equal") << QStringList{"cat"} << "x"
                              << "cat" << yes;
    QTest::newRow("x: case matters") << QStringList{"cat"} << "x"
                                     << "Cat" << no;
    QTest::newRow("x: a blank more") << QStringList{"cat"} << "x"
                                     << "cat " << no;
    QTest::newRow("x: a part") << QStringList{"cat"} << "x"
                               << "concat" << no;
    QTest::newRow("xi: case ignored") << QStringList{"cat"} << "xi"
                                      << "CAT" << yes;
    QTest::newRow("xi: full case folding") << QStringList{"STRASSE"} << "xi"
                                           << "Stra\u00dfe" << yes;
    // While case matters, ß is compared as it stands, so it never equals "ss".
    QTest::newRow("x: no folding when case matters") << QStringList{"Stra\u00dfe"} << "x"
                                                     << "Strasse" << no;
    QTest::newRow("xi: Kelvin sign") << QStringList{"k"} << "xi"
                                     << "\u212a" << yes;
    QTest::newRow("x: line end inside") << QStringList{"a\nb"} << "x"
                                        << "a\nb" << yes;
    QTest::newRow("x: find sets, repeats") << QStringList{"a", "b", "a"} << "x"
                                           << "a" << QList<int>{0, 2};
    // Only "Été" folds to the same string as the whole value "éTÉ".
    QTest::newRow("xi: find sets") << QStringList{"A", "b", "\u00c9t\u00e9", "c"} << "xi"
                                   << "\u00e9T\u00c9" << QList<int>{2};
    QTest::newRow("x: empty value") << QStringList{"a"} << "x"
                                    << "" << no;
    // The value "a b" equals the text and also stands as words, so it is found with both flags
    // set.
    QTest::newRow("xw: whole value wins") << QStringList{"a b"} << "xw"
                                          << "a b" << yes;
    // Patterns.
    QTest::newRow("E: optional letter") << QStringList{"colou?r"} << "E"
                                        << "the color red" << yes;
    QTest::newRow("E: ... present") << QStringList{"colou?r"} << "E"
                                    << "colour" << yes;
    QTest::newRow("E: ... twice") << QStringList{"colou?r"} << "E"
                                  << "colouur" << no;
    QTest::newRow("E: ^ anchors at the start") << QStringList{"^abc"} << "E"
                                               << "abc def" << yes;
    QTest::newRow("E: ... not later") << QStringList{"^abc"} << "E"
                                      << "x abc" << no;
    // ^ matches only at the start of the value, not after a line end inside it.
    QTest::newRow("E: ... not after a line end") << QStringList{"^abc"} << "E"
                                                 << "x\nabc" << no;
    QTest::newRow("E: $ anchors at the end") << QStringList{"def$"} << "E"
                                             << "abc def" << yes;
    // $ matches only at the very end of the value, so a final line end after "def" stops it.
    QTest::newRow("E: ... not before a last line end") << QStringList{"def$"} << "E"
                                                       << "def\n"
                                                       << no;
    QTest::newRow("E: an empty value") << QStringList{"^$"} << "E"
                                       << "" << yes;
    QTest::newRow("E: classes") << QStringList{"[0-9]{3}-[0-9]{4}"} << "E"
                                << "call 555-1234" << yes;
    // \d matches digits of other scripts here, not only 0 to 9.
    QTest::newRow("E: \\d takes every decimal digit") << QStringList{"^\\d+$"} << "E"
                                                      << "\u0663\u0664" << yes;
    QTest::newRow("E: \\w takes letters beyond ASCII") << QStringList{"^\\w+$"} << "E"
                                                       << "\u00e9t\u00e9" << yes;
    QTest::newRow("E: Unicode script") << QStringList{"\\p{Greek}+"} << "E"
                                       << "x \u03bb\u03cc\u03b3\u03bf\u03c2" << yes;
    QTest::newRow("E: upper-case letter") << QStringList{"^\\p{Lu}"} << "E"
                                          << "\u03a9mega" << yes;
    QTest::newRow("E: ... lower-case") << QStringList{"^\\p{Lu}"} << "E"
                                       << "\u03c9mega" << no;
    // "café" is five bytes but four characters, and the dot takes é whole.
    QTest::newRow("E: dot is a character") << QStringList{"^.{4}$"} << "E"
                                           << "caf\u00e9" << yes;
    // The emoji is four UTF-8 bytes and one character.
    QTest::newRow("E: outside the basic plane") << QStringList{"^.$"} << "E"
                                                << "\U0001f600" << yes;
    QTest::newRow("E: escaped dot") << QStringList{"x\\.y"} << "E"
                                    << "xzy" << no;
    QTest::newRow("E: case matters") << QStringList{"Color"} << "E"
                                     << "color" << no;
    QTest::newRow("E: inline option") << QStringList{"(?i)color"} << "E"
                                      << "COLOR" << yes;
    QTest::newRow("E: alternatives") << QStringList{"abc|xyz"} << "E"
                                     << "-xyz-" << yes;
    QTest::newRow("E: quoted") << QStringList{"\\Qa.b\\E"} << "E"
                               << "axb a.b" << yes;
    QTest::newRow("E: quoted, no match") << QStringList{"\\Qa.b\\E"} << "E"
                                         << "axb" << no;
    QTest::newRow("E: coded character") << QStringList{"a\\x{62}c"} << "E"
                                        << "abc" << yes;
    QTest::newRow("E: optional group") << QStringList{"a(bc)?d"} << "E"
                                       << "ad" << yes;
    // The expected hit needs the leading U+FEFF to stay a character of the pattern, since the
    // value holds it after x.
    QTest::newRow("E: a literal that begins with U+FEFF") << QStringList{"\ufeffa?"} << "E"
                                                          << "x\ufeff" << yes;
    QTest::newRow("E: lookbehind") << QStringList{"(?<=\\$)\\d+"} << "E"
                                   << "cost $12" << yes;
    QTest::newRow("Ei: caseless") << QStringList{"COLOU?R"} << "Ei"
                                  << "Colour" << yes;
    QTest::newRow("Ei: Greek") << QStringList{"\u03a3\u039f\u03a6\u0399\u0391"} << "Ei"
                               << "\u03c3\u03bf\u03c6\u03b9\u03b1" << yes;
    QTest::newRow("Ei: Kelvin sign") << QStringList{"^k$"} << "Ei"
                                     << "\u212a" << yes;
    QTest::newRow("Ei: capital sharp s") << QStringList{"stra\u00dfe"} << "Ei"
                                         << "STRA\u1e9eE" << yes;
    // The engine's caseless rules take one character for one: unlike the plain search.
    QTest::newRow("Ei: sharp s is not ss") << QStringList{"STRASSE"} << "Ei"
                                           << "stra\u00dfe" << no;
    QTest::newRow("Ei: a ligature is not its letters") << QStringList{"fi"} << "Ei"
                                                       << "\ufb01" << no;
    // "cat" is only inside "concat", and "dog" is followed by s, so neither is a whole word.
    QTest::newRow("Ew: alternatives as words") << QStringList{"cat|dog"} << "Ew"
                                               << "concat dogs" << no;
    QTest::newRow("Ew: ... one is") << QStringList{"cat|dog"} << "Ew"
                                    << "concat hot dog!" << yes;
    // The row expects the whole "cats" to count, since the shorter match "cat" would end inside
    // the word.
    QTest::newRow("Ew: a longer match is a word") << QStringList{"cats?"} << "Ew"
                                                  << "cats" << yes;
    QTest::newRow("Ew: underscore") << QStringList{"ca+t"} << "Ew"
                                    << "caat_" << no;
    // "cét" runs on into é, but "cut" stands alone and counts.
    QTest::newRow("Ew: letter beyond ASCII") << QStringList{"c.t"} << "Ew"
                                             << "c\u00e9t\u00e9 cut" << yes;
    QTest::newRow("Ew: extended mode comment") << QStringList{"(?x) cat  # a cat"} << "Ew"
                                               << "a cat" << yes;
    QTest::newRow("Ewi: caseless words") << QStringList{"CAT"} << "Ewi"
                                         << "concat Cat" << yes;
    QTest::newRow("Ex: whole value") << QStringList{"a.c"} << "Ex"
                                     << "abc" << yes;
    QTest::newRow("Ex: ... not a part") << QStringList{"a.c"} << "Ex"
                                        << "abcd" << no;
    // With a whole value, "a|b" must match all of the value as one alternative, so "ab" fails.
    QTest::newRow("Ex: alternatives span the value") << QStringList{"a|b"} << "Ex"
                                                     << "ab" << no;
    QTest::newRow("Ex: ... one of them") << QStringList{"a|b"} << "Ex"
                                         << "b" << yes;
    QTest::newRow("Exi: caseless") << QStringList{"A.C"} << "Exi"
                                   << "abc" << yes;
    // In "a1b": "^a" (twice), "b$", "\d" and "a" are found. "x+" is not.
    QTest::newRow("E: find sets of patterns") << QStringList{"^a", "b$", "x+", "\\d", "a", "^a"} << "E"
                                              << "a1b" << QList<int>{0, 1, 3, 4, 5};
    // The pattern that does not compile only loses its own hit. "r" is still found.
    QTest::newRow("E: a bad pattern matches nothing") << QStringList{"colou(r", "r"} << "E"
                                                      << "colour" << QList<int>{1};
    // Ignoring case, "^A" matches the a at the start, and "ÉTÉ" matches "été".
    QTest::newRow("Ei: find sets") << QStringList{"^A", "\u00c9T\u00c9", "zz"} << "Ei"
                                   << "a \u00e9t\u00e9" << QList<int>{0, 1};
}

void TestMatcher::scopes() {
    QFETCH(QStringList, texts);
    QFETCH(QString, flags);
    QFETCH(QString, value);
    QFETCH(QList<int>, hits);
    // Any two-character backslash-n in the row data is turned into a real line end, in the texts
    // and in the value alike.
    texts.replaceInStrings(QStringLiteral("\\n"), QStringLiteral("\n"));
    value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const TextMatcher m(texts, flags.contains(QLatin1Char('i')), scopeOf(flags));
    QCOMPARE(find(m, value), hits);
    const QByteArray utf8 = value.toUtf8();
    // Splits run from 0 to the full byte length, so one of the two pieces may be empty. Cuts also
    // fall inside multi-byte characters.
    for (qsizetype split = 0; split <= utf8.size(); ++split)
        QCOMPARE(findInPieces(m, utf8, split), hits);
    // A block of values joined together holds every value that matches.
    TextMatcher::Scratch scratch;
    // The joined block puts an x before the first copy and a line end before the second.
    // mayMatchWithin is only required to answer yes for a block holding a matching value. It is
    // not checked for rows without hits.
    const QByteArray joined = "x" + utf8 + "\n" + utf8;
    if (!hits.isEmpty())
        QVERIFY(m.mayMatchWithin(bytesOf(joined), scratch));
}

void TestMatcher::literalPrefilterAgreesWithPatternAlone() {
    // A pattern inside a group gives no literal, so it runs on every value:
    // the prefilter must never drop a value it matches.
    QRandomGenerator rng(2027);
    const QStringList atoms{"a",  "b",    "c",      "ab",  "\\.",    "[ab]",   ".", "(a|b)", "x?",   "a*",
                            "b+", "c{2}", "c{0,1}", "\\d", "\u00e9", "\u00c9", "k", "s",     "\\bs", "i"};
    // The alphabet holds characters whose caseless matching goes beyond ASCII: the Kelvin sign,
    // the long s, ß, dotted and dotless i.
    const QStringList alphabet{"a",      "b",      "c", ".", "x",      "1", "\u00e9", "\u00c9", "K",
                               "\u212a", "\u017f", "s", "S", "\u00df", "I", "\u0130", "\u0131", " "};
    for (int round = 0; round < 400; ++round) {
        QStringList patterns;
        for (int p = 0; p < 6; ++p) {
            QString pattern;
            const int n = 1 + static_cast<int>(rng.bounded(4));
            for (int i = 0; i < n; ++i)
                pattern += atoms.at(static_cast<int>(rng.bounded(static_cast<quint32>(atoms.size()))));
            patterns.append(pattern);
        }
        QStringList grouped;
        // The two matchers differ only by this group around each pattern, so any difference in
        // hits comes from the literal prefilter of the ungrouped ones.
        for (const QString& p : patterns)
            grouped.append(QStringLiteral("(?:%1)").arg(p));
        // The same patterns are tried with and without ignoring case and whole words.
        for (const QString flags : {"E", "Ei", "Ew", "Ewi"}) {
            const bool ignoreCase = flags.contains(QLatin1Char('i'));
            const TextMatcher filtered(patterns, ignoreCase, scopeOf(flags));
            const TextMatcher alone(grouped, ignoreCase, scopeOf(flags));
            for (int v = 0; v < 8; ++v) {
                const QString value = randomString(rng, alphabet, 12);
                QCOMPARE(find(filtered, value), find(alone, value));
            }
        }
    }
}

void TestMatcher::wordsIgnoringCaseJudgedAsTheValuesOwnCharacters() {
    // Ignoring case, the characters around a place are looked at folded;
    // for every character that must say the same as the character itself,
    // which is what matching case looks at.
    const TextMatcher exact({"q"}, false, scopeOf(QStringLiteral("w")));
    const TextMatcher folding({"q"}, true, scopeOf(QStringLiteral("w")));
    int words = 0;
    // Surrogate code points are skipped, since they are no characters on their own. The text's own
    // letter is skipped in either case.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 'q' || c == 'Q')
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        // Each character is tried both after the q and before it, so both ends of the word test
        // are covered.
        for (const QString& value : {QStringLiteral("q") + character, character + QStringLiteral("q")}) {
            const QList<int> hits = find(exact, value);
            if (find(folding, value) != hits)
                QFAIL(qPrintable(QStringLiteral("U+%1 is judged otherwise ignoring case")
                                     .arg(c, 4, 16, QLatin1Char('0'))));
            // A value adds one when matching case gives no hit, that is, when the character joins
            // the q into one word.
            words += hits.isEmpty();
        }
    }
    // The floor shows that the loop met a great many word characters, rather than treating almost
    // every character as a boundary.
    QVERIFY(words > 200000); // letters, marks and digits of every script
}

void TestMatcher::scopesStreamAcrossBlocks() {
    // Values of several blocks, with what is sought at random places; the
    // pieces, of random sizes, cut them anywhere.
    QRandomGenerator rng(77);
    const QStringList words{"cat",           "concat",        "cat_",        "Cat", "dog",
                            "\u00e9t\u00e9", "\u00c9T\u00c9", "stra\u00dfe", "x1",  "1"};
    // The empty separator joins words directly. "_" and "é" join them into longer words, and "\n"
    // matters for the patterns with anchors.
    const QStringList separators{" ", ",", "_", "", "\n", "\u00e9", "-"};
    const struct {
        QStringList texts;
        const char* flags;
    } cases[] = {
        {{"cat", "dog", "\u00e9t\u00e9", "STRASSE", "x"}, "w"},
        {{"cat", "dog", "\u00e9t\u00e9", "STRASSE", "x"}, "wi"},
        {{"cat", "^cat", "dog$", "c.t_", "(?<=_)dog", "(?<=concat,)dog", "(?<=cat_)\\u00e9t\\u00e9", "\\Bcat",
          "\\bx\\d", "\u00e9.\u00e9", "cat[^a-z]+dog", "zzz"},
         "E"},
        {{"CAT", "^cat", "DOG$", "\u00c9T\u00c9", "STRA\u00dfE", "zzz"}, "Ei"},
        {{"cat", "c.t", "dog|x1", "zzz"}, "Ew"},
    };
    for (const auto& c : cases) {
        const QString flags = QString::fromLatin1(c.flags);
        const TextMatcher m(c.texts, flags.contains(QLatin1Char('i')), scopeOf(flags));
        for (int round = 0; round < 6; ++round) {
            QString value;
            // Values grow to at least 600000 characters, which is more than two blocks of 256 KiB.
            while (value.size() < 600000) {
                value += words.at(static_cast<int>(rng.bounded(static_cast<quint32>(words.size()))));
                value +=
                    separators.at(static_cast<int>(rng.bounded(static_cast<quint32>(separators.size()))));
            }
            const QByteArray utf8 = value.toUtf8();
            // Each random cutting must give exactly what one whole search of the value gives.
            QCOMPARE(findStreamedRandomly(m, utf8, rng), find(m, value));
        }
        // Only one run fits, far from a seam or cut by the first block's end
        // (the first piece is one block; its last character waits for the next).
        for (const QString& run : {QStringLiteral(" concat,dog cat_\u00e9t\u00e9 cat dog "),
                                   QStringLiteral(" cats_dogs \u00e9t\u00e9s "), QStringLiteral(" concat ")})
            // Up to where the kept end of the first block begins.
            for (qsizetype offset = 0; offset <= 48; ++offset) {
                QString value(600000, QLatin1Char('a'));
                // Offsets 0 to 47 start the run at character 262143 - offset, so the first block's
                // last byte falls inside the run. At offset 0 the run begins on that very byte.
                // Offset 48 places the run at a random point below 500000 instead.
                const qsizetype at = offset == 48 ? rng.bounded(500000) : 256 * 1024 - 1 - offset;
                value.replace(at, run.size(), run);
                // Odd offsets add " dog" at the value's end, so patterns anchored with $ have
                // something to find there.
                if (offset % 2)
                    value.append(QStringLiteral(" dog"));
                const QByteArray utf8 = value.toUtf8();
                // Before the run, every character is the one-byte 'a', so up to at, the byte count
                // and the character count agree. The first piece then ends where the block ends.
                const qsizetype block =
                    256 * 1024 + utf8.left(at + 1).size() - (at + 1); // bytes, not characters
                TextMatcher::Scratch scratch;
                std::vector<int> hits;
                m.beginStream(scratch);
                m.feedStream(bytesOf(utf8.left(block)), scratch);
                m.feedStream(bytesOf(utf8.mid(block)), scratch);
                m.endStream(scratch, hits);
                // The two-piece stream must agree with the whole search of the same value.
                QCOMPARE(QList<int>(hits.begin(), hits.end()), find(m, value));
            }
    }
}

void TestMatcher::wholeValueStreamedHoldsOnlyWhatCanMatch() {
    // The long text ends in ß, is longer than a block, and must be compared as a whole value
    // across pieces.
    const QString big = QString(300000, QLatin1Char('z')) + QStringLiteral("\u00df");
    for (bool ignoreCase : {false, true}) {
        const TextMatcher m({"z", big, "small"}, ignoreCase, scopeOf(QStringLiteral("x")));
        QRandomGenerator rng(5);
        // Only the value that equals the long text is found. "z" and "small" are not whole values
        // of it.
        QCOMPARE(findStreamedRandomly(m, big.toUtf8(), rng), QList<int>{1});
        // One more z at the end makes it a different value, so nothing is found.
        QCOMPARE(findStreamedRandomly(m, (big + QLatin1Char('z')).toUtf8(), rng), QList<int>{});
        // "ZZZ…SS" folds to the same string as the long text, so it counts only when case is
        // ignored.
        const QString folded = QString(300000, QLatin1Char('Z')) + QStringLiteral("SS");
        QCOMPARE(findStreamedRandomly(m, folded.toUtf8(), rng), ignoreCase ? QList<int>{1} : QList<int>{});
    }
}

void TestMatcher::badPatterns_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("flags");
    // The message gives the pattern, the error and where it was found, counted in characters or
    // "at the end".
    QTest::addColumn<QString>("message"); // empty when every pattern compiles
    QTest::newRow("all good") << QStringList{"a+", "^b$", "\\p{L}"} << "E" << QString();
    // Without E, the text is plain text and is not compiled, so an open parenthesis is no error.
    QTest::newRow("not patterns") << QStringList{"colou(r"} << "w" << QString();
    QTest::newRow("open group")
        << QStringList{"ok", "colou(r", "[x"} << "E"
        << "the pattern \"colou(r\" does not compile: missing closing parenthesis (at the end)";
    QTest::newRow("stray parenthesis")
        << QStringList{"a)b"} << "E"
        << "the pattern \"a)b\" does not compile: unmatched closing parenthesis "
           "(at character 2)";
    // With whole words, the error reported still names the pattern as written and a position in
    // it.
    QTest::newRow("its own error, not the word test's") << QStringList{"a)(b"} << "Ew"
                                                        << "the pattern \"a)(b\" does not compile: unmatched "
                                                           "closing parenthesis (at character 2)";
    // "éé{2,1}" is seven characters, and the position counts each é as one character, not two
    // bytes.
    QTest::newRow("position in characters")
        << QStringList{"\u00e9\u00e9{2,1}"} << "Ei"
        << "the pattern \"\u00e9\u00e9{2,1}\" does not compile: numbers out of "
           "order in {} quantifier (at character 7)";
    // One byte of a character: a match could end inside it, and a whole word there.
    QTest::newRow("one byte, \\C")
        << QStringList{"caf\\C"} << "Ew"
        << "the pattern \"caf\\C\" does not compile: using \\C is disabled by the application (at the end)";
    QTest::newRow("\\C inside a pattern") << QStringList{"a", "x\\C+y"} << "E"
                                          << "the pattern \"x\\C+y\" does not compile: using \\C is disabled "
                                             "by the application (at character 4)";
    // In C++ this is a, two backslashes, then C. The escaped backslash leaves C as a plain letter,
    // so the pattern compiles.
    QTest::newRow("an escaped backslash before C") << QStringList{"a\\\\C"} << "E" << QString();
    QTest::newRow("unknown property") << QStringList{"\\p{Nope}"} << "Ex"
                                      << "the pattern \"\\p{Nope}\" does not compile: unknown property after "
                                         "\\P or \\p (at the end)";
}

void TestMatcher::badPatterns() {
    QFETCH(QStringList, texts);
    QFETCH(QString, flags);
    QFETCH(QString, message);
    // A pattern error is looked up without building a matcher. An empty result gives an empty
    // message, which the rows use for "compiles".
    const auto error = TextMatcher::patternError(texts, flags.contains(QLatin1Char('i')), scopeOf(flags));
    QCOMPARE(error ? error->message() : QString(), message);
}

// QTEST_MAIN supplies main, which runs every test slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMatcher)
#include "tst_matcher.moc"
