// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FileSearch.h"
#include "search/TextMatcher.h"

#include <cstdio>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>
#include <utility>

namespace {
// Rows as "Tag=Value" joined by "|", so a table row reads at a glance.
QString rowsText(const FoundRows& rows) {
    QStringList parts;
    for (const FoundRow& row : rows)
        parts.append(row.tag + QLatin1Char('=') + row.value.toString());
    return parts.join(QLatin1Char('|'));
}

// Runs one in-memory search and folds the outcome into one string: the joined rows, or FAILED:
// with the parser's reason, so a table row can expect either. The default NodeScope leaves
// attributes unsearched, which the attribute not searched row relies on.
QString search(const QByteArray& doc, const QStringList& texts, bool ignoreCase = false,
               const NodeScope& nodes = {}, const MatchScope& scope = {}) {
    TextMatcher matcher(texts, ignoreCase, scope);
    FileSearch walk(matcher);
    // The filter is set before searchBytes runs, so the node scope applies to this walk.
    walk.setFilter(NodeFilter(nodes));
    FoundRows rows;
    XmlFailure failure;
    // On failure the rows are dropped and only the reason is reported.
    if (!walk.searchBytes(doc.toStdString(), rows, failure))
        return QStringLiteral("FAILED: ") + failure.reason;
    return rowsText(rows);
}
} // namespace

// Each slot with a _data partner runs once per table row, and QFETCH reads that row's columns by
// their names.
class TestWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void nodeScopes_data();
    void nodeScopes();
    void insideSkipsLongValuesOutside();
    void malformedFileGivesNoRows();
    void rowsShareTheirTexts();
    void hugeTextNode_data();
    void hugeTextNode();
    void carriageReturnMarkAcrossPieces();
    void fileChangedBetweenPasses_data();
    void fileChangedBetweenPasses();
    void rowsWithoutValues();
    void positions_data();
    void positions();
    void positionsInLargeFiles_data();
    void positionsInLargeFiles();
    void positionsOfManyAttributes_data();
    void positionsOfManyAttributes();
};

// Rows with default scopes: text, CDATA, comments and processing instructions are matched, and the
// expected string lists Tag=Value in document order, one entry per matching search text.
void TestWalk::rows_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("rows");
    const QStringList t{QStringLiteral("t")};
    QTest::newRow("root text") << QByteArray("<a>Hello World</a>") << QStringList{"World"} << false
                               << "a=Hello World";
    QTest::newRow("match case") << QByteArray("<r><b>Hello</b></r>") << QStringList{"hello"} << false << "";
    QTest::newRow("ignore case") << QByteArray("<r><b>Hello</b></r>") << QStringList{"hello"} << true
                                 << "b=Hello";
    QTest::newRow("attribute not searched")
        << QByteArray("<r><b x=\"find\">no</b></r>") << QStringList{"find"} << false << "";
    QTest::newRow("element name not searched")
        << QByteArray("<r><find/></r>") << QStringList{"find"} << false << "";
    // t occurs in two and three but not in one, so only those two text runs give rows, in the
    // order they appear.
    QTest::newRow("document order") << QByteArray("<r>one<b>two</b>three</r>") << t << false
                                    << "b=two|r=three";
    // CDATA rows carry the fixed tag #cdata-section, comments #comment, and a processing
    // instruction its target.
    QTest::newRow("cdata") << QByteArray("<r><![CDATA[abc]]></r>") << QStringList{"b"} << false
                           << "#cdata-section=abc";
    QTest::newRow("comment") << QByteArray("<r><!-- abc --></r>") << QStringList{"b"} << false
                             << "#comment= abc ";
    QTest::newRow("processing instruction")
        << QByteArray("<r><?target some data?></r>") << QStringList{"data"} << false << "target=some data";
    // Within abc, ab and b both occur and zz does not, so the same node gives two rows.
    QTest::newRow("find sets, one row per matching entry")
        << QByteArray("<r>abc</r>") << QStringList{"ab", "b", "zz"} << false << "r=abc|r=abc";
    QTest::newRow("same entry twice gives two rows")
        << QByteArray("<r>abc</r>") << QStringList{"c", "c"} << false << "r=abc|r=abc";
    // The &amp; decodes to a literal ampersand, so the value holds the characters &#13;, which the
    // walk removes, leaving xy.
    QTest::newRow("mark removed") << QByteArray("<r>x&amp;#13;y</r>") << QStringList{"xy"} << false << "r=xy";
    QTest::newRow("mark removed before matching")
        << QByteArray("<r>x&amp;#13;y</r>") << QStringList{"#13"} << false << "";
    // The value decodes to a&#1&#13;3;b; removing the one &#13; found from the start leaves
    // a&#13;b, and that newly joined mark stays.
    QTest::newRow("mark removed once, from the start")
        << QByteArray("<r>a&amp;#1&amp;#13;3;b</r>") << QStringList{"a"} << false << "r=a&#13;b";
    QTest::newRow("blanks kept in the text")
        << QByteArray("<r><b>xa y</b><c>a</c><d> a </d></r>") << QStringList{" a "} << false << "d= a ";
    QTest::newRow("childless root") << QByteArray("<r/>") << t << false << "";
    // The entity gives mid and &amp; gives &, and the pieces join into one run, so tmidr, which
    // spans two joins, is found.
    QTest::newRow("text split by an entity reference")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"mid\">]><r>left&e;right&amp;end</r>") << QStringList{"tmidr"}
        << false << "r=leftmidright&end";
    QTest::newRow("character references join the text")
        << QByteArray("<r>a&#98;c&#x64;</r>") << QStringList{"abcd"} << false << "r=abcd";
    // CDATA is its own node and is not joined to the text around it: i is in first and middle, l
    // in middle and last, so middle gives two rows.
    QTest::newRow("cdata between two text runs")
        << QByteArray("<r>first<![CDATA[middle]]>last</r>") << QStringList{"i", "l"} << false
        << "r=first|#cdata-section=middle|#cdata-section=middle|r=last";
    // bc would span the comment and is not found; the comment ends one run and cd starts another.
    QTest::newRow("comment splits text")
        << QByteArray("<r>ab<!--x-->cd</r>") << QStringList{"bc", "cd"} << false << "r=cd";
    QTest::newRow("namespace prefix in the tag")
        << QByteArray("<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a>hit</p:a><b>hit</b></r>")
        << QStringList{"hit"} << false << "p:a=hit|b=hit";
    // Whitespace-only runs give no node, so searching for a line end finds nothing here.
    QTest::newRow("whitespace-only text is no node")
        << QByteArray("<r>\n  <a>x</a>\n  \t<b/>\n</r>") << QStringList{"\n"} << false << "";
    // The text after </a> is one node, so its leading blank and trailing line end stay in the
    // value.
    QTest::newRow("whitespace around words is kept")
        << QByteArray("<r>\n  <a>x</a> y\n</r>") << QStringList{"y"} << false << "r= y\n";
    QTest::newRow("whitespace-only cdata stays a node")
        << QByteArray("<r><![CDATA[ ]]></r>") << QStringList{" "} << false << "#cdata-section= ";
    // Both CR LF and a lone CR read as LF, so e\nt matches across either line end.
    QTest::newRow("CR LF in text becomes LF")
        << QByteArray("<r>one\r\ntwo\rthree</r>") << QStringList{"e\nt"} << false << "r=one\ntwo\nthree";
    QTest::newRow("text starting with references and line ends")
        << QByteArray("<r><a>&#65;b</a><b>\r\nx&#x42;</b><c>&amp;\r\n\r\n</c></r>")
        << QStringList{"Ab", "\nxB", "&\n\n"} << false << "a=Ab|b=\nxB|c=&\n\n";
    // A CR from a character reference is kept, unlike a literal one.
    QTest::newRow("character reference CR is kept")
        << QByteArray("<r>a&#13;b</r>") << QStringList{"a\rb"} << false << "r=a\rb";
    QTest::newRow("prolog and epilog are outside the root")
        << QByteArray("<?pi hit?><!--hit--><r>no</r><!--hit--><?pi hit?>") << QStringList{"hit"} << false
        << "";
    // in and tail are two runs of a split by b; each keeps a as its tag: in gives a=in, ee gives
    // b=deep, ai gives a=tail.
    QTest::newRow("text after a child takes the holder's name")
        << QByteArray("<r><a>in<b>deep</b>tail</a></r>") << QStringList{"in", "ee", "ai"} << false
        << "a=in|b=deep|a=tail";
    // An empty search text gives no rows even though every value contains it.
    QTest::newRow("empty search text matches nothing")
        << QByteArray("<r>abc</r>") << QStringList{""} << false << "";
    QTest::newRow("no texts match nothing") << QByteArray("<r>abc</r>") << QStringList{} << false << "";
    QTest::newRow("CAFE finds cafe") << QByteArray("<r>caf\xc3\xa9</r>") << QStringList{"CAF\u00c9"} << true
                                     << "r=caf\u00e9";
    // Full folding maps ß to ss, so STRASSE matches Straße, which a one-to-one case mapping could
    // not.
    QTest::newRow("full case folding") << QByteArray("<r>Stra\xc3\x9f"
                                                     "e</r>")
                                       << QStringList{"STRASSE"} << true << "r=Stra\u00dfe";
    // alpha beta holds beta, alp, alpha and a (four rows); gamma holds mm and a (two rows); zeta
    // and x1 to x3 match nothing, for six rows in list order.
    QTest::newRow("many entries, list order")
        << QByteArray("<r><a>alpha beta</a><b>gamma</b></r>")
        << QStringList{"beta", "zeta", "alp", "mm", "x1", "x2", "x3", "alpha", "a"} << false
        << "a=alpha beta|a=alpha beta|a=alpha beta|a=alpha beta|b=gamma|b=gamma";
    // The entity's text joins the text around it while its element ends the run: a plus x gives
    // ax, in is b's own node, y plus b gives yb.
    QTest::newRow("entity with markup")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"x<b>in</b>y\">]><r>a&e;b</r>") << QStringList{"a", "b", "i"}
        << false << "r=ax|b=in|r=yb";
}

void TestWalk::rows() {
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, texts);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, rows);
    QCOMPARE(search(doc, texts, ignoreCase), rows);
}

// Attribute values (-a) and nodes inside named elements (--in), alone and
// with the match scopes. Flags: "a" attributes, "w" whole words, "x" whole
// values, "E" patterns, "i" ignore case.
void TestWalk::nodeScopes_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("inside");
    QTest::addColumn<QString>("rows");
    const QStringList a{QStringLiteral("a")};
    const QStringList find{QStringLiteral("find")};
    // An empty inside list sets no element restriction.
    const QStringList anywhere;
    QTest::newRow("attribute value") << QByteArray("<r><b x=\"find\">no</b></r>") << find << "a" << anywhere
                                     << "b/@x=find";
    QTest::newRow("attributes off") << QByteArray("<r><b x=\"find\">no</b></r>") << find << "" << anywhere
                                    << "";
    // Attribute rows come when the start tag is read, in written order (z before y), ahead of that
    // element's text and children.
    QTest::newRow("at the start tag, in written order, before the content")
        << QByteArray("<r><b z=\"a1\" y=\"a2\">a3<c x='a4'/></b></r>") << a << "a" << anywhere
        << "b/@z=a1|b/@y=a2|b=a3|c/@x=a4";
    QTest::newRow("the root's attributes")
        << QByteArray("<r id=\"find\"><b>find</b></r>") << find << "a" << anywhere << "r/@id=find|b=find";
    QTest::newRow("one row per matching text")
        << QByteArray("<r><b x=\"abc\"/></r>") << QStringList{"ab", "bc", "zz"} << "a" << anywhere
        << "b/@x=abc|b/@x=abc";
    // &#10; stays a line end and &#9; a tab, while literal LF, CR LF and tab each become one
    // blank.
    QTest::newRow("normalized: references kept, literal line ends and tabs become blanks")
        << QByteArray("<r><b v=\"a&#10;b\" w=\"a\nb\" x=\"a\r\nb\" y=\"a\tb&#9;c\"/></r>") << a << "a"
        << anywhere << "b/@v=a\nb|b/@w=a b|b/@x=a b|b/@y=a b\tc";
    QTest::newRow("entity and character references replaced")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"mid\">]><r><b v=\"l&e;r &amp; &#x41;&quot;\"/></r>")
        << QStringList{"midr"} << "a" << anywhere << "b/@v=lmidr & A\"";
    // Declared NMTOKENS drop leading and trailing blanks and collapse inner runs to one blank, so
    // the value becomes a b.
    QTest::newRow("tokenized type normalized as the DTD says")
        << QByteArray("<!DOCTYPE r [<!ATTLIST b t NMTOKENS #IMPLIED>]><r><b t=\"  a   b \"/></r>") << a << "a"
        << anywhere << "b/@t=a b";
    // The same &#13; removal that text gets applies to attribute values.
    QTest::newRow("\"&#13;\" removed as from every value")
        << QByteArray("<r><b v=\"x&amp;#13;y\"/></r>") << QStringList{"xy"} << "a" << anywhere << "b/@v=xy";
    QTest::newRow("qualified names as written")
        << QByteArray(
               "<r xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"><x:item x:code=\"a1\" y:code=\"a2\" code=\"a3\" "
               "xml:lang=\"a4\"/></r>")
        << a << "a" << anywhere << "x:item/@x:code=a1|x:item/@y:code=a2|x:item/@code=a3|x:item/@xml:lang=a4";
    // xmlns and xmlns:prefix declarations give no rows, even though their values hold find.
    QTest::newRow("namespace declarations are no attributes")
        << QByteArray("<r xmlns=\"urn:find\" xmlns:p=\"urn:find\"><p:b xmlns:q=\"urn:find\">no</p:b></r>")
        << find << "a" << anywhere << "";
    // The first b has only the DTD's default d, which gives no row; only the written e does.
    QTest::newRow("defaults from the DTD are not searched")
        << QByteArray(
               "<!DOCTYPE r [<!ATTLIST b d CDATA \"find\" e CDATA #IMPLIED>]><r><b/><b e=\"find\"/></r>")
        << find << "a" << anywhere << "b/@e=find";
    // ^$ would match an empty string, but the empty x gives no node at all, so only y's z row
    // comes back.
    QTest::newRow("empty value is no node") << QByteArray("<r><b x=\"\" y=\"z\"/></r>")
                                            << QStringList{"^$", "^z$"} << "aE" << anywhere << "b/@y=z";
    QTest::newRow("element name and attribute name are not searched")
        << QByteArray("<r><find find=\"no\"/></r>") << find << "a" << anywhere << "";
    QTest::newRow("start tag from an entity's markup")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"<b x='find'/>\">]><r>&e;</r>") << find << "a" << anywhere
        << "b/@x=find";
    // concat cat holds cat as a whole word; category does not, and neither does cat_1, since the
    // underscore joins it to the word.
    QTest::newRow("whole words") << QByteArray("<r><b x=\"concat cat\" y=\"category\" z=\"cat_1\"/></r>")
                                 << QStringList{"cat"} << "aw" << anywhere << "b/@x=concat cat";
    // Whole-value matching ignoring case: B-1042 equals b-1042, while B-10421 only contains it, so
    // both id and the text match but ref does not.
    QTest::newRow("whole values") << QByteArray("<r><b id=\"B-1042\" ref=\"B-10421\">B-1042</b></r>")
                                  << QStringList{"b-1042"} << "axi" << anywhere << "b/@id=B-1042|b=B-1042";
    // The anchors bind to the whole value, so xPN-12345 is not found.
    QTest::newRow("patterns") << QByteArray("<r><b id=\"PN-12345\" ref=\"xPN-12345\"/></r>")
                              << QStringList{"^PN-[0-9]{5}$"} << "aE" << anywhere << "b/@id=PN-12345";

    // All four node kinds inside t are found; b's a5 and the a6 and a7 beside t are outside it.
    QTest::newRow("inside: text, comment, CDATA, PI; not beside")
        << QByteArray("<r><t>a1<!--a2--><![CDATA[a3]]><?p a4?></t><b>a5</b>a6<!--a7--></r>") << a << ""
        << QStringList{"t"} << "t=a1|#comment=a2|#cdata-section=a3|p=a4";
    // v is found only under t, however deep; the second v stands beside t.
    QTest::newRow("inside at any depth")
        << QByteArray("<r><t><u><v>a1</v></u></t><v>a2</v></r>") << a << "" << QStringList{"t"} << "v=a1";
    // Nesting is counted: the inner t ends without ending the outer one, so a3 to a5 are still
    // inside; a6 lies between the two t elements and is skipped, a7 is inside again.
    QTest::newRow("nested same name does not end it early")
        << QByteArray("<r><t>a1<t>a2</t>a3<u><t/>a4</u>a5</t>a6<t>a7</t></r>") << a << "" << QStringList{"t"}
        << "t=a1|t=a2|t=a3|u=a4|t=a5|t=a7";
    // t's own attribute counts as inside, and so does u's within it; b before t and u after it do
    // not.
    QTest::newRow("inside: its own attributes and those within, not those beside")
        << QByteArray("<r><b k=\"a0\"/><t k=\"a1\"><u k=\"a2\">a3</u></t><u k=\"a4\"/></r>") << a << "a"
        << QStringList{"t"} << "t/@k=a1|u/@k=a2|u=a3";
    // d:t matches only the prefix d, though e names the same namespace URI.
    QTest::newRow("inside: names compared as written")
        << QByteArray("<r xmlns:d=\"urn:d\" xmlns:e=\"urn:d\"><d:t>a1</d:t><e:t>a2</e:t><t>a3</t></r>") << a
        << "" << QStringList{"d:t"} << "d:t=a1";
    // An unprefixed name matches an element whose default namespace is set.
    QTest::newRow("inside: unprefixed name in a default namespace")
        << QByteArray("<r xmlns=\"urn:d\"><t>a1</t><u>a2</u></r>") << a << "" << QStringList{"t"} << "t=a1";
    QTest::newRow("inside any of several names") << QByteArray("<r><t>a1</t><u>a2</u><v>a3</v></r>") << a
                                                 << "" << QStringList{"t", "v"} << "t=a1|v=a3";
    // Naming the root puts everything in it in scope, including the root's own attributes.
    QTest::newRow("inside the root: everything")
        << QByteArray("<r k=\"a0\">a1<b>a2</b></r>") << a << "a" << QStringList{"r"} << "r/@k=a0|r=a1|b=a2";
    QTest::newRow("inside, with patterns")
        << QByteArray("<r><t>PN-12345</t><u>PN-12345</u><t>PN-1234</t></r>") << QStringList{"^PN-[0-9]{5}$"}
        << "E" << QStringList{"t"} << "t=PN-12345";
    // Within t only k holds cat as a whole word; concat and cats do not, and the u after t is
    // outside.
    QTest::newRow("inside, whole words, attributes")
        << QByteArray("<r><t k=\"cat food\" l=\"cats\">concat</t><u k=\"cat\"/></r>") << QStringList{"cat"}
        << "aw" << QStringList{"t"} << "t/@k=cat food";
}

void TestWalk::nodeScopes() {
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, texts);
    QFETCH(QString, flags);
    QFETCH(QStringList, inside);
    QFETCH(QString, rows);
    // Each flag letter turns on one setting and absent letters leave it off; i goes to the
    // matcher's case argument rather than into either scope.
    NodeScope nodes;
    nodes.attributes = flags.contains(QLatin1Char('a'));
    nodes.insideElements = inside;
    MatchScope scope;
    scope.wholeWords = flags.contains(QLatin1Char('w'));
    scope.wholeValue = flags.contains(QLatin1Char('x'));
    scope.regex = flags.contains(QLatin1Char('E'));
    QCOMPARE(search(doc, texts, flags.contains(QLatin1Char('i')), nodes, scope), rows);
}

// A value too long to hold, outside the named element, is not compared; one inside is, and read again whole.
void TestWalk::insideSkipsLongValuesOutside() {
    // threshold + 100 characters makes each value longer than streamThreshold.
    const QByteArray longText(static_cast<qsizetype>(FileSearch::streamThreshold) + 100, 'x');
    const QByteArray doc = "<r><a>" + longText + "hit</a><t><b>" + longText + "hit</b></t></r>";
    NodeScope nodes;
    nodes.insideElements = QStringList{QStringLiteral("t")};
    TextMatcher matcher({QStringLiteral("hit")}, false);
    FileSearch walk(matcher);
    walk.setFilter(NodeFilter(nodes));
    FoundRows rows;
    XmlFailure failure;
    QVERIFY2(walk.searchBytes(doc.toStdString(), rows, failure), qPrintable(failure.reason));
    // The value in a ends with hit too, but lies outside t, so it gives no row.
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].tag, QStringLiteral("b"));
    // The row holds the whole value, every x plus hit.
    QCOMPARE(rows[0].value.size(), longText.size() + 3);
}

void TestWalk::malformedFileGivesNoRows() {
    TextMatcher matcher({QStringLiteral("hit")}, false);
    FileSearch walk(matcher);
    FoundRows rows;
    XmlFailure failure;
    // The mismatched </r> makes the document fail after two a=hit nodes have been seen.
    QVERIFY(!walk.searchBytes("<r><a>hit</a><a>hit</a><b></r>", rows, failure));
    // Those earlier matches are not returned when the document fails.
    QVERIFY(rows.empty());
    QCOMPARE(failure.reason, QStringLiteral("mismatched tag"));
    // The walk is ready for the next file.
    QVERIFY(walk.searchBytes("<r><a>hit</a></r>", rows, failure));
    QCOMPARE(rowsText(rows), QStringLiteral("a=hit"));
}

void TestWalk::rowsShareTheirTexts() {
    // Two search texts, so each matching t gives two rows.
    TextMatcher matcher({QStringLiteral("a"), QStringLiteral("b")}, false);
    FileSearch walk(matcher);
    FoundRows rows;
    XmlFailure failure;
    QVERIFY(walk.searchBytes("<r><t>ab</t><t>ab</t></r>", rows, failure));
    // Two nodes times two matching texts gives four rows.
    QCOMPARE(rows.size(), std::size_t(4));
    // Rows 0 and 1 come from one node and hold one shared value string.
    QVERIFY(rows[0].value.isSharedWith(rows[1].value));
    // Rows 0 and 3 come from different t nodes but share one tag string.
    QVERIFY(rows[0].tag.isSharedWith(rows[3].tag));
}

void TestWalk::hugeTextNode_data() {
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<bool>("ignoreCase");
    // A piece index, so the needle follows that piece's 10000 x characters.
    QTest::addColumn<int>("where"); // -1 none, else the piece it sits in
    QTest::addColumn<bool>("cdata");
    QTest::newRow("no match") << QByteArray("needle") << false << -1 << false;
    QTest::newRow("match near the end") << QByteArray("needle") << false << 900 << false;
    QTest::newRow("match at the start, ignoring case") << QByteArray("NEEDLE") << true << 0 << false;
    QTest::newRow("cdata, match in the middle") << QByteArray("needle") << false << 500 << true;
}

void TestWalk::hugeTextNode() {
    // Longer than the streaming threshold; a match must still give the whole value.
    QFETCH(QByteArray, needle);
    QFETCH(bool, ignoreCase);
    QFETCH(int, where);
    QFETCH(bool, cdata);
    const QByteArray piece(10000, 'x');
    QByteArray value;
    // 1000 pieces of 10000 characters give ten million characters before any needle.
    for (int i = 0; i < 1000; ++i) {
        value += piece;
        if (i == where)
            value += "ne&amp;#13;edle";
    }
    QByteArray doc = "<r><a>before</a><big>";
    // In CDATA no references decode, so &amp; is rewritten to a plain & first; the section then
    // holds ne&#13;edle literally and the mark removal still yields needle.
    doc += cdata ? "<![CDATA[" + QByteArray(value).replace("&amp;", "&") + "]]>" : value;
    doc += "</big><a>needle after</a></r>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(doc);
    f.close();

    // fromLatin1 suffices since every needle in the table is ASCII; the NEEDLE row needs
    // ignoreCase to match.
    TextMatcher matcher({QString::fromLatin1(needle)}, ignoreCase);
    FileSearch walk(matcher);
    FoundRows rows;
    XmlFailure failure;
    QVERIFY(walk.searchFile(path, rows, failure));
    // needle after always matches, and big adds a row only when a needle was put in.
    const std::size_t expected = where < 0 ? 1 : 2;
    QCOMPARE(rows.size(), expected);
    if (where >= 0) {
        QCOMPARE(rows[0].tag, cdata ? QStringLiteral("#cdata-section") : QStringLiteral("big"));
        // Ten million x characters plus the six of needle; the mark is gone from the count.
        QCOMPARE(rows[0].value.size(), qsizetype(10000 * 1000 + 6));
        // x on both sides shows the mark was removed in place with nothing else cut.
        QVERIFY(rows[0].value.toString().contains(QStringLiteral("xneedlex")));
    }
    QCOMPARE(rows.back().value.toString(), QStringLiteral("needle after"));
}

void TestWalk::carriageReturnMarkAcrossPieces() {
    // A mark split between two pieces of a streamed value is still removed.
    for (int offset = 0; offset < 6; ++offset) {
        QByteArray doc = "<r>";
        // After this, a begins streamThreshold - offset characters into the value, so the mark
        // covers indices T - offset + 1 to T - offset + 5, T being streamThreshold.
        doc += QByteArray(static_cast<int>(FileSearch::streamThreshold) - offset, 'y');
        // &#38; decodes to &, so the value holds a&#13;b; for offsets 1 to 5 index T falls on one
        // of the mark's five characters, and for offset 0 the mark starts just after it.
        doc += "a&#38;#13;b";
        doc += QByteArray(300000, 'y');
        doc += "</r>";
        TextMatcher matcher({QStringLiteral("ab")}, false);
        FileSearch walk(matcher);
        FoundRows rows;
        XmlFailure failure;
        QVERIFY(walk.searchBytes(doc.toStdString(), rows, failure));
        // One row means ab was found, so the mark was removed even when split.
        QCOMPARE(rows.size(), std::size_t(1));
        QVERIFY(!rows[0].value.toString().contains(QStringLiteral("&#13;")));
    }
}

namespace {
bool writeWhole(const QString& path, const QByteArray& bytes,
                QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile f(path);
    // True only when the file opens, every byte is written and the flush succeeds.
    return f.open(mode) && f.write(bytes) == bytes.size() && f.flush();
}
} // namespace

// A long matching value is read a second time; an editor saving the file in
// between must not put the new file's text into the row.
void TestWalk::fileChangedBetweenPasses_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("failure");
    // The reason the walk is expected to give when the file changed between passes.
    const QString changed = QStringLiteral("the file changed while it was read");
    // A new file renamed over the path, as editors save: the open file is read again.
    QTest::newRow("replaced by another file") << QStringLiteral("rename") << QString();
    QTest::newRow("written in place") << QStringLiteral("in place") << changed;
    // Same size, and the modification time set back as `touch -d` does: only
    // the status-change time tells.
    QTest::newRow("same size, time put back") << QStringLiteral("time put back") << changed;
}

void TestWalk::fileChangedBetweenPasses() {
    QFETCH(QString, change);
    QFETCH(QString, failure);
    // A value 1000 past streamThreshold, so a match in it is read a second time.
    const qsizetype length = static_cast<qsizetype>(FileSearch::streamThreshold) + 1000;
    const QByteArray matching = "<r><v>needle" + QByteArray(length, 'a') + "</v></r>";
    // For time put back, noodle replaces needle at the same length, so size is unchanged and only
    // the content differs; the other rows write a shorter file of b characters.
    const QByteArray other = change == QLatin1String("time put back")
                                 ? "<r><v>noodle" + QByteArray(length, 'a') + "</v></r>"
                                 : "<r><v>" + QByteArray(length / 2, 'b') + "</v></r>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QVERIFY(writeWhole(path, matching));
    // An old time, so that a write in the same clock tick still shows.
    const QDateTime oldTime = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Setting the time changes the status-change time too, so the baseline below must be taken
        // after this.
        QVERIFY(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }
    // Reads the status-change time through stat as seconds and nanoseconds; (-1, -1) stands for a
    // failed stat, which never equals a real time.
    const auto changeTime = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0
                   ? std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec)
                   : std::pair(time_t(-1), long(-1));
    };
    const auto changedAt = changeTime();

    TextMatcher matcher({QStringLiteral("needle")}, false);
    FileSearch walk(matcher);
    bool changed = false;
    // The hook runs between the first pass and the second read of the long value.
    walk.setBetweenPasses([&] {
        if (change == QLatin1String("rename")) {
            const QString next = dir.filePath(QStringLiteral("next.xml"));
            changed = writeWhole(next, other) &&
                      ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
            return;
        }
        // The system's clock ticks coarsely: write again until the write shows.
        for (int attempt = 0; attempt < 500 && !changed; ++attempt) {
            QFile f(path);
            // In place truncates the file; time put back writes the same-sized bytes over the old
            // ones without truncating.
            const auto mode = change == QLatin1String("in place") ? QIODevice::WriteOnly | QIODevice::Truncate
                                                                  : QIODevice::ReadWrite;
            changed = f.open(mode) && f.write(other) == other.size() && f.flush() &&
                      (change != QLatin1String("time put back") ||
                       f.setFileTime(oldTime, QFileDevice::FileModificationTime));
            f.close();
            // A write counts only once the status-change time differs from the baseline.
            changed = changed && changeTime() != changedAt;
            if (!changed)
                QThread::msleep(2);
        }
    });
    FoundRows rows;
    XmlFailure reason;
    const bool ok = walk.searchFile(path, rows, reason);
    // The change must have happened, or the checks below would prove nothing.
    QVERIFY(changed);
    if (change == QLatin1String("time put back")) {
        // Size and modification time are as before, so only the status-change time differs.
        QCOMPARE(QFileInfo(path).size(), qint64(matching.size()));
        QCOMPARE(QFileInfo(path).lastModified(), oldTime);
    }
    if (!failure.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(reason.reason, failure);
        QVERIFY(rows.empty());
        return;
    }
    QVERIFY2(ok, qPrintable(reason.reason));
    QCOMPARE(rows.size(), std::size_t(1));
    // needle plus length a characters: the row holds the original file's value.
    QCOMPARE(rows[0].value.size(), length + 6);
    // Neither noodle nor the b characters reached the row.
    QVERIFY(rows[0].value.toString().startsWith(QStringLiteral("needleaaa")));
}

namespace {
// Where the byte at offset begins, counted the plain way: lines end at LF, CR
// LF or a lone CR; a column is a character of UTF-8; a byte-order mark is no
// character.
QString referencePosition(const QByteArray& doc, qsizetype offset) {
    qint64 line = 1;
    qint64 column = 1;
    // A UTF-8 byte-order mark is skipped, three bytes with no column.
    qsizetype i = doc.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (; i < offset; ++i) {
        const char c = doc[i];
        if (c == '\r' || c == '\n') {
            ++line;
            column = 1;
            // CR LF is one line end; the LF is skipped with its CR.
            if (c == '\r' && i + 1 < offset && doc[i + 1] == '\n')
                ++i;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

QString positionsText(const FoundRows& rows) {
    QStringList parts;
    for (const FoundRow& row : rows)
        parts.append(QStringLiteral("%1:%2").arg(row.line).arg(row.column));
    return parts.join(QLatin1Char('|'));
}

QByteArray utf16le(const QString& text) {
    // Starts with the little-endian byte-order mark, then each UTF-16 unit low byte first; a
    // character outside the basic plane goes out as its two surrogate units.
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}
} // namespace

// Where each row's node begins, as line:column, for every kind of node and
// what may stand before it.
void TestWalk::positions_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QString>("positions");
    QTest::newRow("text") << QByteArray("<r>\n  <a>needle</a>\n</r>") << "2:6";
    QTest::newRow("text in the root") << QByteArray("<r>needle</r>") << "1:4";
    QTest::newRow("cdata") << QByteArray("<r>\n <![CDATA[needle]]></r>") << "2:2";
    QTest::newRow("comment") << QByteArray("<r><!--needle--></r>") << "1:4";
    QTest::newRow("processing instruction") << QByteArray("<r>\n<?pi needle?></r>") << "2:1";
    // A text row stands at its first character, the others at their opening <: <r>needle is nine
    // characters, so CDATA is at 10, then 10 + 18 = 28, 28 + 13 = 41 and 41 + 13 = 54.
    QTest::newRow("kinds in a row") << QByteArray(
                                           "<r>needle<![CDATA[needle]]><!--needle--><?pi needle?>needle</r>")
                                    << "1:4|1:10|1:28|1:41|1:54";
    QTest::newRow("multi-byte characters before")
        << QByteArray("<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<!--needle--></r>") << "1:7";
    QTest::newRow("multi-byte characters in the text before the match")
        << QByteArray("<r><a>\xC3\xA9\xC3\xA9</a><b>x needle</b></r>") << "1:16";
    QTest::newRow("CR LF") << QByteArray("<r>\r\n<a>x</a>\r\n<!--needle--></r>") << "3:1";
    QTest::newRow("lone CR") << QByteArray("<r>\r<a>x</a>\r<!--needle--></r>") << "3:1";
    QTest::newRow("CR LF and lone CR inside text before")
        << QByteArray("<r><a>one\r\ntwo\rthree</a>\r\n <b>needle</b></r>") << "4:5";
    // The text starts at its line end, so its row is where that CR stands, not where needle is.
    QTest::newRow("text beginning with a line end") << QByteArray("<r>\n<a>\r\n  needle</a></r>") << "2:4";
    QTest::newRow("text beginning with blank lines") << QByteArray("<r><a>\n\n\nneedle</a></r>") << "1:7";
    QTest::newRow("text beginning with a line end, then a reference")
        << QByteArray("<r><a>\n&amp;needle</a></r>") << "1:7";
    // A value starting with a reference stands at the & of that reference.
    QTest::newRow("value starting with a reference") << QByteArray("<r>\n <a>&amp;needle</a></r>") << "2:5";
    QTest::newRow("value starting with a character reference")
        << QByteArray("<r><a>&#x6E;eedle</a></r>") << "1:7";
    QTest::newRow("reference inside the value") << QByteArray("<r><a>x&lt;needle</a></r>") << "1:7";
    // &amp; is five characters of its own, so the comment after it starts at 4 + 5 = 9.
    QTest::newRow("node after an entity reference") << QByteArray("<r>&amp;<!--needle--></r>") << "1:9";
    QTest::newRow("text after a reference in the node before")
        << QByteArray("<r><a>&amp;&amp;</a>\n<b>needle</b></r>") << "2:4";
    QTest::newRow("text after a child element") << QByteArray("<r><a>x</a>needle</r>") << "1:12";
    QTest::newRow("text after a child element on a new line")
        << QByteArray("<r><a>x</a>\n  needle\n</r>") << "1:12";
    QTest::newRow("byte-order mark is no column") << QByteArray("\xEF\xBB\xBF<r>needle</r>") << "1:4";
    QTest::newRow("text from an entity's markup stands at its reference")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"<b>needle</b>\">]>\n<r>x &e;</r>") << "2:6";
    QTest::newRow("ISO-8859-1") << QByteArray(
                                       "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\xE9\xE9<!--needle-->"
                                       "<a>\xE9 needle</a></r>")
                                << "2:6|2:22";
    QTest::newRow("UTF-16 with byte-order mark")
        << utf16le(QStringLiteral("<r>\n \u00e9\U0001F600<!--needle--><a>\n needle</a></r>")) << "2:4|2:20";
    QTest::newRow("find sets: each row at its node")
        << QByteArray("<r>\n<a>needle</a><b>needle</b></r>") << "2:4|2:4|2:17|2:17";
    // An attribute row stands where the attribute's name begins.
    QTest::newRow("attribute") << QByteArray("<r a=\"needle\"/>") << "1:4";
    // b starts at column 11 after " <b a="x" ", c at 11 + 11 = 22, and the text after the > at 33.
    QTest::newRow("attributes, then the element's text")
        << QByteArray("<r>\n <b a=\"x\" b=\"needle\" c='needle'>needle</b></r>") << "2:11|2:22|2:33";
    QTest::newRow("attribute on a later line of its tag")
        << QByteArray("<r>\n<b\n  a=\"x\"\n    b=\"needle\"/></r>") << "4:5";
    QTest::newRow("attribute after multi-byte characters")
        << QByteArray("<r>\n<\xC3\xA9 \xC3\xA4=\"\xE2\x82\xAC\xF0\x9F\x98\x80\" b=\"needle\"/></r>")
        << "2:11";
    QTest::newRow("attribute after a value with a line end")
        << QByteArray("<r><b a=\"x\ny\" b=\"needle\"/></r>") << "2:4";
    QTest::newRow("attribute after namespace declarations")
        << QByteArray("<r xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:b=\"needle\"/>") << "1:34";
    QTest::newRow("blanks around the equals sign")
        << QByteArray("<r>\r\n<b\r\n a \r\n= \r\n 'needle'/></r>") << "3:2";
    QTest::newRow("attribute after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF<r a=\"needle\"/>") << "1:4";
    QTest::newRow("attribute from an entity's markup stands at its reference")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"<b a='needle'/>\">]>\n<r>x &e;</r>") << "2:6";
    QTest::newRow("attribute in ISO-8859-1")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\xE9<b\n \xE9='x' a='needle'/></r>")
        << "3:8";
    QTest::newRow("attribute in windows-1252")
        << QByteArray("<?xml version='1.0' encoding='windows-1252'?>\n<r \xE9x=\"\x80\" a=\"needle\"/>")
        << "2:11";
    QTest::newRow("attribute in UTF-16 stands at its start tag")
        << utf16le(QStringLiteral("<r>\n <b\n a='needle'/></r>")) << "2:2";
}

void TestWalk::positions() {
    QFETCH(QByteArray, doc);
    QFETCH(QString, positions);
    QStringList texts{QStringLiteral("needle")};
    // Only this row adds a second text, which gives each of its nodes a second row.
    if (QTest::currentDataTag() == QLatin1String("find sets: each row at its node"))
        texts.append(QStringLiteral("eedl"));
    TextMatcher matcher(texts, false);
    FileSearch walk(matcher);
    NodeScope nodes;
    nodes.attributes = true;
    walk.setFilter(NodeFilter(nodes));
    FoundRows rows;
    XmlFailure failure;
    QVERIFY2(walk.searchBytes(doc.toStdString(), rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), positions);
    // A file is read in blocks of its own: the same positions.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QVERIFY(writeWhole(path, doc));
    // rows still holds the first search's rows; the comparison passes only if searchFile leaves
    // just its own.
    QVERIFY2(walk.searchFile(path, rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), positions);
}

// Start tags with many attributes: each row where its attribute's name begins,
// against a plain count of the characters written before it.
void TestWalk::positionsOfManyAttributes_data() {
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("between"); // what goes before each attribute in the tag (%1: its number)
    QTest::addColumn<QString>("nameStart");
    QTest::addColumn<QString>("otherValue"); // the value of an attribute without the search text
    QTest::addColumn<int>("every");          // every n-th attribute holds the search text
    QTest::newRow("one line, every attribute") << 400 << " "
                                               << "a"
                                               << "x" << 1;
    QTest::newRow("one per line (LF)") << 300 << "\n  "
                                       << "a"
                                       << "x" << 1;
    QTest::newRow("one per line (CR LF), some match") << 300 << "\r\n\t"
                                                      << "a"
                                                      << "x" << 3;
    QTest::newRow("lone CR, multi-byte names and values") << 300 << "\r"
                                                          << "\u00e9\u540d"
                                                          << "\U0001F600\u00e4 y" << 2;
    QTest::newRow("line ends inside values, few match") << 300 << " "
                                                        << "b"
                                                        << "one\ntwo\r\nthree" << 7;
    // %1 numbers each declaration so no prefix is declared twice.
    QTest::newRow("namespace declarations among them") << 200 << " xmlns:p\u00e9%1=\"urn:x\" "
                                                       << "c"
                                                       << "x" << 1;
}

void TestWalk::positionsOfManyAttributes() {
    QFETCH(int, attributes);
    QFETCH(QString, between);
    QFETCH(QString, nameStart);
    QFETCH(QString, otherValue);
    QFETCH(int, every);
    // Counted as the program counts: lines end at LF, CR LF or a lone CR; a
    // character outside the basic plane is one column.
    std::int64_t line = 1;
    std::int64_t column = 1;
    QString doc;
    // Appends text to doc while counting its characters, so line and column always give where the
    // next written character stands.
    const auto write = [&](const QString& text) {
        for (qsizetype k = 0; k < text.size(); ++k) {
            const QChar c = text.at(k);
            // LF right after a CR in the same text ends no second line.
            if (c == QLatin1Char('\n') && k > 0 && text.at(k - 1) == QLatin1Char('\r'))
                continue; // counted with its CR
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                ++line;
                column = 1;
            } else if (!c.isLowSurrogate()) {
                ++column;
            }
        }
        doc += text;
    };
    QStringList expected;
    write(QStringLiteral("<r>\n <t"));
    for (int i = 0; i < attributes; ++i) {
        write(between.contains(QLatin1String("%1")) ? between.arg(i) : between);
        // Attribute 0 always matches; with every = 3, attributes 0, 3, 6 and so on hold needle.
        const bool match = i % every == 0;
        if (match)
            expected.append(QStringLiteral("%1:%2").arg(line).arg(column));
        write(QStringLiteral("%1%2=\"%3\"")
                  .arg(nameStart)
                  .arg(i)
                  .arg(match ? QStringLiteral("needle") : otherValue));
    }
    write(QStringLiteral("/>\n</r>"));
    TextMatcher matcher({QStringLiteral("needle")}, false);
    FileSearch walk(matcher);
    NodeScope nodes;
    nodes.attributes = true;
    walk.setFilter(NodeFilter(nodes));
    FoundRows rows;
    XmlFailure failure;
    const QByteArray bytes = doc.toUtf8();
    QVERIFY2(walk.searchBytes(bytes.toStdString(), rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), expected.join(QLatin1Char('|')));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QVERIFY(writeWhole(path, bytes));
    QVERIFY2(walk.searchFile(path, rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), expected.join(QLatin1Char('|')));
}

// Nodes beyond the first read block, a text node across the block boundary and
// a value long enough to be streamed and read again: checked against a plain count.
void TestWalk::positionsInLargeFiles_data() {
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("straddle"); // bytes of the crossing text before the block boundary
    QTest::newRow("LF") << QByteArray("\n") << 3;
    QTest::newRow("CR LF, boundary inside the line end") << QByteArray("\r\n") << 1;
    QTest::newRow("CR LF, boundary inside a character") << QByteArray("\r\n") << 3;
    QTest::newRow("lone CR, text from the block's start") << QByteArray("\r") << 0;
}

void TestWalk::positionsInLargeFiles() {
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, straddle);
    // Positions are tested against the parser's own block size, so the boundaries lie where the
    // parser cuts.
    const qsizetype block = static_cast<qsizetype>(XmlParser::blockSize);
    QByteArray doc = "<r>" + lineEnd;
    QList<qsizetype> starts;
    const auto add = [&](const QByteArray& before, const QByteArray& node, const QByteArray& after) {
        doc += before;
        // Records the node's byte offset, which referencePosition turns into line and column
        // later.
        starts.append(doc.size());
        doc += node + after;
    };
    // Each filler line holds é and €, so byte counts and column counts differ throughout.
    const QByteArray filler =
        "  <f>caf\xC3\xA9 \xE2\x82\xAC filler " + QByteArray(40, 'x') + "</f>" + lineEnd;
    add("  <a>", "needle one", "</a>" + lineEnd);
    // Up to the boundary, then a text node that begins just before it.
    while (doc.size() + filler.size() < block - 200)
        doc += filler;
    doc += QByteArray(block - 200 - doc.size(), ' ');
    doc += "<!--pad-->";
    // After this doc is block - 3 - straddle bytes, so the node after <c> starts straddle bytes
    // before the boundary: with CR LF and 1 the CR ends the block; with CR LF and 3 the CR, LF and
    // é's first byte do; with 0 the text starts the next block.
    doc += QByteArray(block - doc.size() - 3 - straddle, ' ');
    add("<c>", lineEnd + "\xC3\xA9needle crossing", "</c>" + lineEnd);
    // 3000 fillers carry the comment further into the file.
    for (int i = 0; i < 3000; ++i)
        doc += filler;
    add("  ", "<!--needle in a comment-->", lineEnd);
    // A start tag across the next block boundary, its attribute on a line of the next block.
    while (doc.size() + filler.size() < 2 * block - 200)
        doc += filler;
    // <g a="é" is nine bytes from 2 * block - 10, so the first byte of the line end is the block's
    // last; with CR LF the boundary falls between CR and LF, and the attribute k sits in the next
    // block.
    doc += QByteArray(2 * block - 10 - doc.size(), ' ');
    add("<g a=\"\xC3\xA9\"" + lineEnd + "  ", "k=\"needle attribute\"", ">x</g>" + lineEnd);
    add("  <d>", "&amp;needle after a reference", "</d>" + lineEnd);
    add("<e>\xF0\x9F\x98\x80", "<![CDATA[needle]]>", "</e>" + lineEnd);
    // A value beyond the streaming threshold that matches: read again in a second pass.
    add("<big>",
        "\xC3\xA9" + QByteArray(static_cast<qsizetype>(FileSearch::streamThreshold) + 100, 'y') + lineEnd +
            "needle",
        "</big>" + lineEnd);
    add(" ", "<?pi needle?>", lineEnd);
    doc += "</r>" + lineEnd;
    QStringList expected;
    // Expected positions are counted straight from the bytes, independently of the walk.
    for (const qsizetype start : starts)
        expected.append(referencePosition(doc, start));

    TextMatcher matcher({QStringLiteral("needle")}, false);
    FileSearch walk(matcher);
    NodeScope nodes;
    nodes.attributes = true;
    walk.setFilter(NodeFilter(nodes));
    FoundRows rows;
    XmlFailure failure;
    QVERIFY2(walk.searchBytes(doc.toStdString(), rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), expected.join(QLatin1Char('|')));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xml"));
    QVERIFY(writeWhole(path, doc));
    QVERIFY2(walk.searchFile(path, rows, failure), qPrintable(failure.reason));
    QCOMPARE(positionsText(rows), expected.join(QLatin1Char('|')));
    // In UTF-8 bytes: the "é", the run of "y", the line end and "needle".
    QCOMPARE(rows[6].value.size(), qsizetype(FileSearch::streamThreshold) + 2 + 100 + 1 + 6);
}

// A count needs the rows but not their values: the same rows, no value held,
// and a long value is never read a second time.
void TestWalk::rowsWithoutValues() {
    const QByteArray big(static_cast<qsizetype>(FileSearch::streamThreshold) + 1000, 'a');
    // needle one matches both texts and the other four nodes match needle once, for six rows; b
    // and the CDATA each run past streamThreshold.
    const QByteArray doc = "<r>\n<a>needle one</a><b>" + big + "needle</b>\n<![CDATA[" + big +
                           "needle]]><!--needle--><?pi needle?></r>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QVERIFY(writeWhole(path, doc));
    TextMatcher matcher({QStringLiteral("needle"), QStringLiteral("one")}, false);
    FileSearch walk(matcher);
    FoundRows withValues;
    XmlFailure failure;
    QVERIFY(walk.searchFile(path, withValues, failure));
    QCOMPARE(withValues.size(), std::size_t(6));
    int secondPasses = 0;
    // The hook counts how often a second pass starts.
    walk.setBetweenPasses([&] { ++secondPasses; });
    walk.setValuesWanted(false);
    FoundRows rows;
    QVERIFY(walk.searchFile(path, rows, failure));
    // Without values no long value is read again.
    QCOMPARE(secondPasses, 0);
    // The same rows at the same positions as with values.
    QCOMPARE(positionsText(rows), positionsText(withValues));
    QCOMPARE(rows.size(), withValues.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].tag, withValues[i].tag);
        // Each row keeps its tag but carries no value.
        QVERIFY(rows[i].value.isEmpty());
    }
}

QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
