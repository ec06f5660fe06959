// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/RequiredLiteral.h"

#include <QTest>

// The matcher's tables show that a pattern finds what it should; they cannot
// show that its prefilter still skips values, since a pattern without a
// literal runs on every value and finds the same. This shows which literal
// each kind of pattern gives.
class TestRequiredLiteral : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a pattern, whether case is ignored, and the literal that requiredLiteral must
    // return; an expected empty literal means the pattern yields no string to prefilter by.
    void literal_data();
    void literal();
};

void TestRequiredLiteral::literal_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("literal");
    // The columns of newRow must follow the order of the addColumn calls above: pattern,
    // ignoreCase, literal.
    const auto row = [](const char* name, const QString& pattern, bool ignoreCase, const QString& literal) {
        QTest::newRow(name) << pattern << ignoreCase << literal;
    };
    row("plain", "colour", false, "colour");
    // The dots split the pattern into the runs "ab", "cdef" and "g", and the four-character run is
    // the one kept.
    row("the longest run", "ab.cdef.g", false, "cdef");
    row("an optional character leaves the run", "colou?r", false, "colo");
    row("a repeated one ends it", "ab+cd", false, "ab");
    row("zero or more", "xy*z", false, "x");
    row("counted at least once", "ab{2}cd", false, "ab");
    row("counted from zero", "abc{0,3}d", false, "ab");
    row("braces that are no count", "ab{x}cd", false, "ab");
    row("lazy and possessive", "abc+?de", false, "abc");
    row("a group ends the run", "abc(x|y)defg", false, "defg");
    row("a class ends the run", "abc[)|]defg", false, "defg");
    row("escaped punctuation is plain", "a\\.b\\*c", false, "a.b*c");
    row("escapes of letters are classes", "ab\\dcdef", false, "cdef");
    row("a coded character", "ab\\x41cdef", false, "cdef");
    row("a named reference", "(?<n>a)\\k<n>bcd", false, "bcd");
    row("an alternative at the top", "abc|def", false, "");
    row("quoting", "\\Qa.b\\E", false, "");
    row("inline options", "(?i)abc", false, "");
    row("a verb", "(*UTF)abc", false, "");
    row("an unclosed group", "ab(cd", false, "");
    row("a lookahead reads as a group", "ab(?=c)def", false, "def");
    // With case ignored, the run stops at the first non-ASCII character, so only "Stra" of
    // "Straße" remains.
    row("ignoring case, ASCII is kept", "Straße", true, "Stra");
    row("exact, all characters", "Straße", false, "Straße");
    row("nothing plain", ".*", false, "");
}

void TestRequiredLiteral::literal() {
    QFETCH(QString, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, literal);
    // The bytes are held in a named local because the string_view passed below points into them
    // and must not outlive them.
    const QByteArray utf8 = pattern.toUtf8();
    const std::string got = requiredLiteral(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), ignoreCase);
    // fromStdString reads the result as UTF-8, so the non-ASCII literal of the exact "Straße" row
    // compares equal to the QString.
    QCOMPARE(QString::fromStdString(got), literal);
}

QTEST_GUILESS_MAIN(TestRequiredLiteral)
#include "tst_requiredliteral.moc"
