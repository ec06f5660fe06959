// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XmlParser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <sys/stat.h>

namespace {
// Records what the parser reports, as text.
class Recorder : public XmlEvents {
public:
    // Grows across every callback and is never cleared by the class, so a Recorder reused over
    // several parses keeps the text of all of them.
    std::string log;
    // Passed to each qualified() call and reused from one name to the next; its contents are
    // appended to log before the next call.
    std::string scratch;
    void startElement(const XmlName& name) override {
        log.append("<").append(name.qualified(scratch)).append(">");
    }
    void endElement(const XmlName& name) override {
        log.append("</").append(name.qualified(scratch)).append(">");
    }
    // The flag is ignored, and text handed over in several pieces is simply concatenated, so split
    // runs still compare equal to the whole.
    void characters(std::string_view text, bool) override { log += text; }
    void startCdata() override { log += "[["; }
    void endCdata() override { log += "]]"; }
    void comment(std::string_view text) override { log.append("{").append(text).append("}"); }
    void processingInstruction(std::string_view target, std::string_view data) override {
        log.append("?").append(target).append("=").append(data).append("?");
    }
};

// QFile closes when f goes out of scope at return, so the bytes are on disk before the caller
// hands the path to the parser; qFatal aborts the whole test run.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    f.write(bytes);
    return path;
}
} // namespace

// QTest runs each private slot as one test; a slot ending in _data fills the rows of the slot with
// the same name, which then runs once per row.
class TestXmlParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failures_data();
    void failures();
    void fileSystemFailures();
    void namesAsWritten();
    void billionLaughsRejectedQuickly();
    void longEntityChain();
    void externalEntityNeverRead();
    void deepNesting();
    void encodings_data();
    void encodings();
    void unknownEncodingNamed();
    void byteOrderMarkAndDeclaration_data();
    void byteOrderMarkAndDeclaration();
    void expansionBounded_data();
    void expansionBounded();
    void largeFileInBlocks();
};

void TestXmlParser::failures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // Positions are 1-based. For a mismatched tag they land on the name after "</": in "  <a></b>"
    // the b is the 8th character. Truncated input points just past the last character, and the
    // other rows point at the offending byte or the opening '<' or '&'.
    QTest::newRow("truncated") << QByteArray("<r>\n<a>text") << "no element found" << 2 << 8;
    QTest::newRow("mismatched") << QByteArray("<r>\n  <a></b></r>") << "mismatched tag" << 2 << 8;
    QTest::newRow("bad byte") << QByteArray("<r>ab\xff</r>") << "not well-formed (invalid token)" << 1 << 6;
    QTest::newRow("unbound prefix") << QByteArray("<r><x:a/></r>") << "unbound prefix" << 1 << 4;
    QTest::newRow("empty") << QByteArray() << "no element found" << 1 << 1;
    QTest::newRow("two roots") << QByteArray("<a/><b/>") << "junk after document element" << 1 << 5;
    QTest::newRow("undefined entity") << QByteArray("<r>&nope;</r>") << "undefined entity" << 1 << 4;
    // Columns count characters, as a row's position does.
    QTest::newRow("mismatched after multi-byte characters")
        << QByteArray("<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<a></b></r>") << "mismatched tag" << 1 << 12;
    // The mark's three bytes add nothing: "<r><a></" fills columns 1 to 8, so b is column 9.
    QTest::newRow("byte-order mark is no column")
        << QByteArray("\xEF\xBB\xBF<r><a></b></r>") << "mismatched tag" << 1 << 9;
    QTest::newRow("CR LF and lone CR end lines")
        << QByteArray("<r>\r\n<a>\r</b></r>") << "mismatched tag" << 3 << 3;
}

void TestXmlParser::failures() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(int, line);
    QFETCH(int, column);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.xml"), bytes);
    XmlParser parser;
    Recorder events;
    // The bytes go through a real file so that parseFile's own reading and position counting are
    // exercised.
    QVERIFY(!parser.parseFile(path, events));
    QCOMPARE(parser.failure().reason, reason);
    QCOMPARE(parser.failure().line, line);
    QCOMPARE(parser.failure().column, column);
    // The same parser goes on to the next file.
    const QString good = writeFile(dir, QStringLiteral("g.xml"), "<r>ok</r>");
    // Checks that a failure leaves no state that makes the next, well-formed file fail.
    QVERIFY(parser.parseFile(good, events));
}

void TestXmlParser::fileSystemFailures() {
    QTemporaryDir dir;
    XmlParser parser;
    Recorder events;
    // Each case must fail with its own reason; a folder is reported differently from the other
    // kinds of non-regular files further down.
    QVERIFY(!parser.parseFile(dir.path(), events));
    QCOMPARE(parser.failure().reason, QStringLiteral("is a folder, not a file"));

    QVERIFY(!parser.parseFile(dir.filePath(QStringLiteral("missing.xml")), events));
    QCOMPARE(parser.failure().reason, QStringLiteral("No such file or directory"));
    QCOMPARE(parser.failure().line, 0);

    // A FIFO with no writer would block a plain open for ever.
    const QString fifo = dir.filePath(QStringLiteral("pipe.xml"));
    // A path that is a FIFO; the parser must refuse it from its file type and return rather than
    // wait for a writer.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!parser.parseFile(fifo, events));
    QCOMPARE(parser.failure().reason, QStringLiteral("not a regular file"));

    // A character device is refused like the FIFO, with the same reason.
    QVERIFY(!parser.parseFile(QStringLiteral("/dev/null"), events));
    QCOMPARE(parser.failure().reason, QStringLiteral("not a regular file"));

    const QString locked = writeFile(dir, QStringLiteral("locked.xml"), "<r/>");
    // Clearing every permission bit makes the file unreadable for ordinary users.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // The check runs only when the process really cannot read the file, so the test passes under
    // an account that ignores permission bits.
    if (::access(QFile::encodeName(locked).constData(), R_OK) != 0) { // root reads everything
        QVERIFY(!parser.parseFile(locked, events));
        QCOMPARE(parser.failure().reason, QStringLiteral("Permission denied"));
    }
}

void TestXmlParser::namesAsWritten() {
    XmlParser parser;
    Recorder events;
    QVERIFY(parser.parseBytes("<?xml version='1.0'?><!--before--><r xmlns='urn:d' xmlns:p='urn:p'>"
                              "<p:a>x&amp;y&#65;</p:a><b><![CDATA[<c>]]></b><?t  d ?><xml:z/></r>",
                              events));
    // Names come out with the prefixes as written and no namespace URI, and the default-namespace
    // declaration leaves r unprefixed. The XML declaration produces no event, &amp; and &#65;
    // become plain text, and <xml:z/> gives a start and an end. The instruction's data loses the
    // spaces after its target but keeps the trailing one.
    QCOMPARE(QString::fromStdString(events.log),
             QStringLiteral("{before}<r><p:a>x&yA</p:a><b>[[<c>]]</b>?t=d ?<xml:z></xml:z></r>"));
}

void TestXmlParser::billionLaughsRejectedQuickly() {
    // Level 0 holds 30 characters, and each level up refers ten times to the one below, so a9
    // would expand to 30 × 10^9 characters.
    QByteArray doc = "<!DOCTYPE r [<!ENTITY a0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&a" + QByteArray::number(i - 1) + ";";
        doc += "\">";
    }
    doc += "]><r>&a9;</r>";
    XmlParser parser;
    Recorder events;
    QElapsedTimer clock;
    clock.start();
    // The parse must fail on the expansion ratio rather than run out of time or memory.
    QVERIFY(!parser.parseBytes(doc.toStdString(), events));
    QVERIFY2(parser.failure().reason.contains(QStringLiteral("amplification")),
             qPrintable(parser.failure().reason));
    // Together these bound the cost of the rejection: under 5 seconds, and less than 64 MiB (64 <<
    // 20 bytes) of text delivered before it stops.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(events.log.size() < (64u << 20));

    // Parameter-entity recursion is caught, not ignored.
    QVERIFY(!parser.parseBytes("<!DOCTYPE r [<!ENTITY % p \"%p;\"> %p;]><r/>", events));
}

// Versions of the library before its security fixes expand such a chain by
// recursion on the machine stack and crash the whole program; a machine set up
// by the set-up script has a fixed one.
void TestXmlParser::longEntityChain() {
    // 100000 entities, each naming the one before, end in a single "x"; the parse must succeed and
    // deliver just that character.
    constexpr int length = 100000;
    std::string doc = "<!DOCTYPE r [<!ENTITY e0 \"x\">\n";
    for (int i = 1; i < length; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">\n";
    doc += "]><r>&e" + std::to_string(length - 1) + ";</r>";
    XmlParser parser;
    Recorder events;
    QVERIFY2(parser.parseBytes(doc, events), qPrintable(parser.failure().reason));
    QCOMPARE(QString::fromStdString(events.log), QStringLiteral("<r>x</r>"));
}

void TestXmlParser::externalEntityNeverRead() {
    QTemporaryDir dir;
    const QString secret = writeFile(dir, QStringLiteral("secret.txt"), "TOPSECRET");
    const QString dtd = writeFile(dir, QStringLiteral("ext.dtd"), "<!ENTITY fromdtd \"DTDTEXT\">");
    // The document names an external DTD subset and an external entity, both pointing at files
    // that exist and can be read.
    const QByteArray doc = "<!DOCTYPE r SYSTEM \"" + QFile::encodeName(dtd) +
                           "\" [<!ENTITY x SYSTEM \"file://" + QFile::encodeName(secret) +
                           "\">]><r>a&x;b</r>";
    const QString path = writeFile(dir, QStringLiteral("doc.xml"), doc);
    XmlParser parser;
    Recorder events;
    // The parse succeeds, but neither file's contents appear, and the reference to x yields
    // nothing, leaving "ab".
    QVERIFY(parser.parseFile(path, events));
    QVERIFY(events.log.find("TOPSECRET") == std::string::npos);
    QVERIFY(events.log.find("DTDTEXT") == std::string::npos);
    QCOMPARE(QString::fromStdString(events.log), QStringLiteral("<r>ab</r>"));
}

void TestXmlParser::deepNesting() {
    // A million open tags; the parse must complete without exhausting the machine stack and report
    // every start and end.
    constexpr int depth = 1000000;
    std::string doc;
    // Each level takes 7 bytes ("<a>" plus "</a>"), so 8 per level reserves room for the whole
    // document and the "x".
    doc.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        doc += "<a>";
    doc += "x";
    for (int i = 0; i < depth; ++i)
        doc += "</a>";
    class Counter : public XmlEvents {
    public:
        long starts = 0, ends = 0;
        void startElement(const XmlName&) override { ++starts; }
        void endElement(const XmlName&) override { ++ends; }
        void characters(std::string_view, bool) override {}
        void startCdata() override {}
        void endCdata() override {}
        void comment(std::string_view) override {}
        void processingInstruction(std::string_view, std::string_view) override {}
    } counter;
    XmlParser parser;
    QVERIFY(parser.parseBytes(doc, counter));
    QCOMPARE(counter.starts, depth);
    QCOMPARE(counter.ends, depth);
}

void TestXmlParser::encodings_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Each row declares a legacy encoding and gives the text expected once it is decoded; the test
    // compares what the parser delivers against that text.
    QTest::newRow("windows-1252") << QByteArray(
                                         "<?xml version='1.0' encoding='windows-1252'?><r>caf\xe9 \x80</r>")
                                  << QStringLiteral("caf\u00e9 \u20ac");
    QTest::newRow("ISO-8859-1") << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xfc\xdf</r>")
                                << QStringLiteral("\u00fc\u00df");
    QTest::newRow("ISO-8859-2") << QByteArray("<?xml version='1.0' encoding='iso-8859-2'?><r>\xb1</r>")
                                << QStringLiteral("\u0105");
    QTest::newRow("KOI8-R") << QByteArray("<?xml version='1.0' encoding='KOI8-R'?><r>\xc1</r>")
                            << QStringLiteral("\u0430");
    QTest::newRow("Shift_JIS") << QByteArray(
                                      "<?xml version='1.0' encoding='Shift_JIS'?><r>\x93\xfa\x96\x7b\xb1</r>")
                               << QStringLiteral("\u65e5\u672c\uff71");
    QTest::newRow("EUC-JP") << QByteArray("<?xml version='1.0' encoding='EUC-JP'?><r>\xc6\xfc\xcb\xdc</r>")
                            << QStringLiteral("\u65e5\u672c");
    QTest::newRow("GB2312") << QByteArray("<?xml version='1.0' encoding='GB2312'?><r>\xd6\xd0\xce\xc4</r>")
                            << QStringLiteral("\u4e2d\u6587");
    QTest::newRow("Big5") << QByteArray("<?xml version='1.0' encoding='Big5'?><r>\xa4\xa4\xa4\xe5</r>")
                          << QStringLiteral("\u4e2d\u6587");
    // A hand-built little-endian UTF-16 document with no declaration, so the encoding can be known
    // only from the FF FE mark.
    QByteArray utf16("\xff\xfe", 2);
    for (QChar c : QStringLiteral("<r>\u00e9\u4e2d</r>")) {
        // Low byte first, then high, for each 16-bit unit.
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    QTest::newRow("UTF-16 with BOM") << utf16 << QStringLiteral("\u00e9\u4e2d");
}

void TestXmlParser::encodings() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    XmlParser parser;
    Recorder events;
    // The log is compared as UTF-8 text, so every encoding must arrive converted to the same
    // output.
    QVERIFY2(parser.parseBytes(bytes.toStdString(), events), qPrintable(parser.failure().reason));
    QCOMPARE(QString::fromStdString(events.log), QStringLiteral("<r>") + text + QStringLiteral("</r>"));
}

void TestXmlParser::unknownEncodingNamed() {
    XmlParser parser;
    Recorder events;
    // The same parser is reused across all three names. Each must fail and quote the name exactly
    // as the document spells it.
    for (const char* name : {"x-no-such-thing", "EBCDIC-US", "UTF-7"}) {
        const std::string doc = std::string("<?xml version='1.0' encoding='") + name + "'?><r/>";
        QVERIFY(!parser.parseBytes(doc, events));
        QCOMPARE(parser.failure().reason, QStringLiteral("unknown encoding \"%1\"").arg(QLatin1String(name)));
        QCOMPARE(parser.failure().line, 1);
    }
}

namespace {
// Builds a UTF-16 document with its byte-order mark, writing each 16-bit unit in the chosen byte
// order.
QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray bytes(littleEndian ? "\xff\xfe" : "\xfe\xff", 2);
    for (QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xff);
        const char high = static_cast<char>(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}
} // namespace

void TestXmlParser::byteOrderMarkAndDeclaration_data() {
    QTest::addColumn<QByteArray>("bytes");
    // An empty reason means the row must parse and yield the body unchanged.
    QTest::addColumn<QString>("reason"); // empty: read, giving "<r>é</r>"
    const QString body = QStringLiteral("<r>\u00e9</r>");
    const auto decl = [](const char* encoding) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(encoding));
    };
    const QByteArray utf8Mark("\xef\xbb\xbf");
    // Builds the exact failure text, naming the mark and the declared name as written.
    const auto disagree = [](const char* mark, const char* declared) {
        return QStringLiteral("the byte-order mark (%1) and the declared encoding (\"%2\") disagree")
            .arg(QLatin1String(mark), QLatin1String(declared));
    };
    QTest::newRow("UTF-8 mark, UTF-8") << utf8Mark + (decl("UTF-8") + body).toUtf8() << QString();
    // A declared name that differs only in case from the mark still agrees.
    QTest::newRow("UTF-8 mark, utf-8") << utf8Mark + (decl("utf-8") + body).toUtf8() << QString();
    QTest::newRow("UTF-8 mark, no encoding")
        << utf8Mark + ("<?xml version=\"1.0\"?>" + body).toUtf8() << QString();
    QTest::newRow("UTF-8 mark, iso-8859-1")
        << utf8Mark + (decl("iso-8859-1") + body).toUtf8() << disagree("UTF-8", "iso-8859-1");
    QTest::newRow("UTF-8 mark, windows-1252")
        << utf8Mark + (decl("windows-1252") + body).toUtf8() << disagree("UTF-8", "windows-1252");
    QTest::newRow("UTF-8 mark, Shift_JIS")
        << utf8Mark + (decl("Shift_JIS") + body).toUtf8() << disagree("UTF-8", "Shift_JIS");
    QTest::newRow("UTF-8 mark, US-ASCII")
        << utf8Mark + (decl("US-ASCII") + body).toUtf8() << disagree("UTF-8", "US-ASCII");
    // A UTF-8 mark with "UTF-16" declared is a conflict, although a UTF-16 mark with the same
    // declaration is accepted.
    QTest::newRow("UTF-8 mark, UTF-16")
        << utf8Mark + (decl("UTF-16") + body).toUtf8() << disagree("UTF-8", "UTF-16");
    // "UTF-16" agrees with a mark of either byte order, while "UTF-16LE" agrees only with the
    // little-endian one.
    QTest::newRow("UTF-16LE mark, UTF-16") << utf16(decl("UTF-16") + body, true) << QString();
    QTest::newRow("UTF-16BE mark, utf-16") << utf16(decl("utf-16") + body, false) << QString();
    QTest::newRow("UTF-16LE mark, UTF-16LE") << utf16(decl("UTF-16LE") + body, true) << QString();
    QTest::newRow("UTF-16LE mark, iso-8859-1")
        << utf16(decl("iso-8859-1") + body, true) << disagree("UTF-16LE", "iso-8859-1");
    QTest::newRow("UTF-16BE mark, windows-1252")
        << utf16(decl("windows-1252") + body, false) << disagree("UTF-16BE", "windows-1252");
    QTest::newRow("UTF-16LE mark, KOI8-R")
        << utf16(decl("KOI8-R") + body, true) << disagree("UTF-16LE", "KOI8-R");
    QTest::newRow("UTF-16LE mark, UTF-8")
        << utf16(decl("UTF-8") + body, true) << disagree("UTF-16LE", "UTF-8");
    // Names of the same family with the wrong byte order still disagree.
    QTest::newRow("UTF-16LE mark, UTF-16BE")
        << utf16(decl("UTF-16BE") + body, true) << disagree("UTF-16LE", "UTF-16BE");
}

void TestXmlParser::byteOrderMarkAndDeclaration() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.xml"), bytes);
    XmlParser parser;
    Recorder events;
    const bool ok = parser.parseFile(path, events);
    if (reason.isEmpty()) {
        QVERIFY2(ok, qPrintable(parser.failure().reason));
        QCOMPARE(QString::fromStdString(events.log), QStringLiteral("<r>\u00e9</r>"));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(parser.failure().reason, reason);
    QCOMPARE(parser.failure().line, 1);
}

// Entities used over and over may not make a document's text much larger than
// the document: its parse stays within a desktop's memory and time.
void TestXmlParser::expansionBounded_data() {
    // Bytes of 'a' in the single entity e.
    QTest::addColumn<int>("entityBytes");
    QTest::addColumn<int>("uses");
    // Padding goes inside a comment, and Sizer ignores comments, so it enlarges the document
    // without changing the counted text.
    QTest::addColumn<int>("paddingBytes"); // raises the document's own size
    QTest::addColumn<QString>("reason");   // empty: parsed
    const QString amplification =
        QStringLiteral("limit on input amplification factor (from DTD and entities) breached");
    const QString cap = QStringLiteral("entity references expand to more than 256 MB of text");
    // 10^6 bytes of text from a document of roughly 4 KB, a ratio near 250, must still parse, so a
    // high ratio alone does not fail a small output.
    QTest::newRow("small expansion") << 1000 << 1000 << 0 << QString();
    // 4×10^7 bytes of text from roughly 4.1 MB of document, a ratio under 10, must parse.
    QTest::newRow("modest factor in a large file") << 100000 << 400 << 4000000 << QString();
    // 5×10^7 bytes of text from roughly 1 MB of document, a ratio near 50, must fail on
    // amplification.
    QTest::newRow("factor 50 in a 1 MB file") << 100000 << 500 << 900000 << amplification;
    // 4×10^8 bytes of text from roughly 41 MB keeps the ratio under 10, yet it exceeds 256 MB and
    // must fail on the absolute cap instead.
    QTest::newRow("factor 10 in a 40 MB file, over the cap") << 1000000 << 400 << 40000000 << cap;
}

void TestXmlParser::expansionBounded() {
    QFETCH(int, entityBytes);
    QFETCH(int, uses);
    QFETCH(int, paddingBytes);
    QFETCH(QString, reason);
    std::string doc = "<!DOCTYPE r [<!ENTITY e \"" + std::string(static_cast<std::size_t>(entityBytes), 'a') +
                      "\">]><r><!--" + std::string(static_cast<std::size_t>(paddingBytes), 'p') + "-->";
    for (int i = 0; i < uses; ++i)
        doc += "&e;";
    doc += "</r>";
    class Sizer : public XmlEvents {
    public:
        std::uint64_t text = 0;
        void startElement(const XmlName&) override {}
        void endElement(const XmlName&) override {}
        void characters(std::string_view t, bool) override { text += t.size(); }
        void startCdata() override {}
        void endCdata() override {}
        void comment(std::string_view) override {}
        void processingInstruction(std::string_view, std::string_view) override {}
    } sizer;
    XmlParser parser;
    const bool ok = parser.parseBytes(doc, sizer);
    if (reason.isEmpty()) {
        QVERIFY2(ok, qPrintable(parser.failure().reason));
        // On success, every reference must have delivered its full text: entityBytes × uses bytes.
        QCOMPARE(sizer.text, std::uint64_t(entityBytes) * std::uint64_t(uses));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(parser.failure().reason, reason);
    // On failure, the text already handed out stays within the parser's expansion limit plus the
    // document's own size.
    QVERIFY(sizer.text <= XmlParser::maximumExpansion + doc.size());
}

void TestXmlParser::largeFileInBlocks() {
    // Text running across many read blocks arrives whole and in order.
    QTemporaryDir dir;
    // 300000 copies of ten digits give 3,000,000 bytes of text, far more than one read from the
    // file.
    QByteArray doc = "<r>";
    for (int i = 0; i < 300000; ++i)
        doc += "0123456789";
    doc += "</r>";
    const QString path = writeFile(dir, QStringLiteral("big.xml"), doc);
    XmlParser parser;
    Recorder events;
    QVERIFY(parser.parseFile(path, events));
    // "<r>" (3) + 3,000,000 text bytes + "</r>" (4): nothing is lost or repeated at block
    // boundaries.
    QCOMPARE(events.log.size(), std::size_t(3 + 3000000 + 4));
    // The first 20 text bytes must follow straight on from "<r>", showing the pieces arrive in
    // order.
    QVERIFY(events.log.compare(3, 20, "01234567890123456789") == 0);
}

// QTEST_MAIN supplies main() and runs every test slot. The .moc file is included because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestXmlParser)
#include "tst_xmlparser.moc"
