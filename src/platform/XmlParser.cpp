// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XmlParser.h"

#include "platform/ContentHash.h"
#include "platform/ExceptionText.h"

#include "platform/NativePath.h"
#include "platform/SystemReason.h"

// The protection setters and the namespace functions are only declared with these.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#ifndef XML_NS
#define XML_NS 1
#endif
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iconv.h>
#include <QFile>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Splits namespace URI, local name and prefix in the names expat reports. It
// is not a character XML allows, so it never occurs inside a URI.
constexpr char kNameSeparator = '\x01';
constexpr std::string_view kLineEnd = "\n";

// Unknown encodings, decoded with iconv ----------------------------------------

struct MultiByteEncoding {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    signed char length[256] = {};
};

// Decodes one complete character; -1 when the bytes are not one.
int decodeOne(iconv_t cd, const char* bytes, std::size_t size, bool* incomplete = nullptr) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = size;
    unsigned char out[16];
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (incomplete)
        *incomplete = result == static_cast<std::size_t>(-1) && errno == EINVAL;
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4)
        return -1;
    const std::uint32_t cp =
        out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
    // expat takes characters of the basic plane only.
    if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return static_cast<int>(cp);
}

int XMLCALL convertMultiByte(void* data, const char* s) {
    auto* enc = static_cast<MultiByteEncoding*>(data);
    const int length = enc->length[static_cast<unsigned char>(s[0])];
    if (length < 2)
        return -1;
    return decodeOne(enc->cd, s, static_cast<std::size_t>(length));
}

void XMLCALL releaseMultiByte(void* data) {
    auto* enc = static_cast<MultiByteEncoding*>(data);
    if (enc->cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(enc->cd);
    delete enc;
}

std::string upperAscii(const char* name) {
    std::string s(name);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c == '_')
            c = '-';
    }
    return s;
}

enum class Family { SingleByte, ShiftJis, EucJp, Gbk, Big5 };

Family familyOf(const std::string& n, const char** iconvName) {
    auto any = [&](std::initializer_list<const char*> names) {
        for (const char* x : names)
            if (n == x)
                return true;
        return false;
    };
    if (any({"SHIFT-JIS", "SJIS", "X-SJIS", "MS-KANJI", "CSSHIFTJIS", "CP932", "WINDOWS-31J", "MS932"})) {
        *iconvName = "CP932";
        return Family::ShiftJis;
    }
    if (any({"EUC-JP", "EUCJP", "X-EUC-JP", "CSEUCPKDFMTJAPANESE"})) {
        *iconvName = "EUC-JP";
        return Family::EucJp;
    }
    if (any({"GB2312", "GBK", "CP936", "MS936", "WINDOWS-936", "EUC-CN", "EUCCN", "X-GBK", "CSGB2312"})) {
        *iconvName = "GBK";
        return Family::Gbk;
    }
    if (any({"BIG5", "BIG-5", "CN-BIG5", "CSBIG5", "X-X-BIG5"})) {
        *iconvName = "BIG5";
        return Family::Big5;
    }
    if (any({"CP950", "MS950", "WINDOWS-950"})) {
        *iconvName = "CP950";
        return Family::Big5;
    }
    return Family::SingleByte;
}

int leadLength(Family family, unsigned b) {
    switch (family) {
    case Family::ShiftJis:
        return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    case Family::EucJp:
        if (b == 0x8F)
            return 3;
        return (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1;
    case Family::Gbk:
    case Family::Big5:
        return (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    case Family::SingleByte:
        break;
    }
    return 1;
}

// ASCII bytes that XML markup uses must decode to themselves.
bool asciiCompatible(const int* map) {
    for (int b = 0; b < 0x80; ++b) {
        if (std::strchr("$@\\^`{}~", b) != nullptr && b != 0)
            continue;
        if (map[b] != b && map[b] != -1)
            return false;
    }
    return true;
}

bool fillEncoding(const char* name, XML_Encoding* info) {
    const std::string upper = upperAscii(name);
    const char* iconvName = name;
    const Family family = familyOf(upper, &iconvName);
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;

    if (family == Family::SingleByte) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            bool incomplete = false;
            info->map[b] = decodeOne(cd, &byte, 1, &incomplete);
            if (incomplete) { // more than one byte per character: not for this table
                iconv_close(cd);
                return false;
            }
        }
        iconv_close(cd);
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return asciiCompatible(info->map);
    }

    auto* enc = new MultiByteEncoding;
    enc->cd = cd;
    for (int b = 0; b < 256; ++b) {
        const int length = b < 0x80 ? 1 : leadLength(family, static_cast<unsigned>(b));
        enc->length[b] = static_cast<signed char>(length);
        if (b < 0x80) {
            info->map[b] = b;
        } else if (length > 1) {
            info->map[b] = -length;
        } else {
            const char byte = static_cast<char>(b);
            info->map[b] = decodeOne(cd, &byte, 1);
        }
    }
    info->data = enc;
    info->convert = convertMultiByte;
    info->release = releaseMultiByte;
    return true;
}

// The encoding a byte-order mark at the start names; null without one.
const char* byteOrderMark(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        return "UTF-8";
    if (head.substr(0, 2) == "\xFF\xFE")
        return "UTF-16LE";
    if (head.substr(0, 2) == "\xFE\xFF")
        return "UTF-16BE";
    return nullptr;
}

// Whether a declared encoding (upper case) can be the one a byte-order mark
// names. The two-byte names expat does not know are left to it, which calls
// them unknown.
bool markAgrees(std::string_view mark, const std::string& declared) {
    if (mark == "UTF-8")
        return declared == "UTF-8";
    if (declared == "UTF-16" || declared == "ISO-10646-UCS-2" || declared == "UCS-2" ||
        declared == "CSUNICODE")
        return true;
    return mark == declared;
}

// Characters of UTF-8 bytes: every byte but the continuation bytes.
// Eight bytes at a time: a continuation byte has its top bit set and the next
// one clear. The counts are summed per byte lane (at most 255 words, so no
// lane overflows) and added up once per run: no popcount, which the baseline
// x86-64 target lacks and the library does slowly.
std::int64_t utf8Characters(const char* from, const char* to) {
    std::int64_t n = to - from;
    const char* p = from;
    while (to - p >= 8) {
        std::uint64_t lanes = 0;
        for (int k = 0; k < 255 && to - p >= 8; ++k, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            lanes += (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
        }
        const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
        n -= static_cast<std::int64_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    for (; p < to; ++p)
        n -= (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    return n;
}

// The position of to, given that of from, over UTF-8 bytes (or bytes of a
// single-byte encoding, each a character). Line ends are LF, CR LF and a lone
// CR; neither from nor to is the LF of a CR LF (no event begins there).
XmlPosition advance(XmlPosition at, const char* from, const char* to, bool utf8 = true) {
    const char* lineStart = nullptr;
    const auto next = [to](const char* p, char c) {
        return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(to - p)));
    };
    for (const char* p = from; (p = next(p, '\n')) != nullptr; ++p) {
        ++at.line;
        lineStart = p + 1;
    }
    for (const char* p = from; (p = next(p, '\r')) != nullptr; ++p) {
        if (p + 1 < to && p[1] == '\n')
            continue; // counted with its LF
        ++at.line;
        if (p + 1 > lineStart)
            lineStart = p + 1;
    }
    const auto characters = [utf8](const char* a, const char* b) {
        return utf8 ? utf8Characters(a, b) : b - a;
    };
    if (lineStart == nullptr)
        at.column += characters(from, to);
    else
        at.column = 1 + characters(lineStart, to);
    return at;
}

} // namespace

// Rebuilds "prefix:local" (or "local") from expat's "uri SEP local [SEP prefix]".
// Names without a namespace are passed on without a copy.
std::string_view XmlName::qualified(std::string& scratch) const {
    const char* p = reported_;
    while (*p && *p != kNameSeparator)
        ++p;
    if (!*p)
        return std::string_view(reported_, static_cast<std::size_t>(p - reported_));
    const char* local = p + 1;
    const char* q = local;
    while (*q && *q != kNameSeparator)
        ++q;
    if (!*q)
        return std::string_view(local, static_cast<std::size_t>(q - local));
    scratch.assign(q + 1);
    scratch.push_back(':');
    scratch.append(local, static_cast<std::size_t>(q - local));
    return scratch;
}

struct XmlParser::State {
    // The bytes of the current input block; text inside it stays put until the next block.
    const char* inputBegin = nullptr;
    const char* inputEnd = nullptr;
    // Character data of the input not yet handed on: adjacent pieces are
    // joined into one call, which saves most calls for indented or multi-line text.
    const char* textBegin = nullptr;
    const char* textEnd = nullptr;
    // A line end reported from expat's own copy, not yet placed in the input
    // (only while no text is held).
    bool lineEnd = false;
    XML_Parser parser = nullptr;
    XmlEvents* events = nullptr;
    std::string badEncoding;
    QString handlerError;
    // The first bytes of the input, for its byte-order mark.
    std::string head;
    std::string declaredEncoding;
    // Bytes of input given to the parser, and bytes of text it handed over
    // from elsewhere: entity replacement text, and its own copies of line
    // ends, references and characters converted to UTF-8.
    std::uint64_t fed = 0;
    std::uint64_t elsewhere = 0;
    // Of the bytes given to the parser, so that a later read can tell they are the same.
    ContentHasher hasher;
    // Where the last text that followed markup begins (only while positions
    // are on). The next text handed over begins a node while nodeAhead is
    // set. Text held that begins with a line end begins where that line end
    // does (lineEndStart).
    bool positions = false;
    bool nodeAhead = false;
    XmlParser::Start nodeStart;
    XmlParser::Start lineEndStart;
    bool heldFromLineEnd = false;
    // The start tag in hand, during XmlEvents::startElement: its attributes
    // as expat gives them and, read from the tag's bytes only when asked,
    // where each lies in it (tagState: what is known so far, bits of TagState).
    const XML_Char** atts = nullptr;
    const XML_Char* element = nullptr;
    enum TagState : std::uint8_t { TagNew = 0, TagScanned = 1, TagPlaced = 2 };
    std::uint8_t tagState = TagNew;
    int specifiedAtts = 0;
    XmlPosition tagAt;
    // How far into the tag's bytes positions are counted, and the position
    // there: attributes are asked for in order, so one pass counts them all.
    std::uint32_t tagCountedTo = 0;
    XmlPosition tagCountedAt;
    struct AttributeSpan {
        std::uint32_t name;  // in the tag's bytes
        std::uint32_t value; // the first byte after the quote
        std::uint32_t length;
    };
    std::vector<AttributeSpan> spans; // per attribute reported, when the tag's bytes were read
    bool spansRead = false;
    bool spansUtf8 = false;
    const char* tagBytes = nullptr;
    std::int64_t tagOffset = -1;
    std::string nameScratch;

    // Whether the input starts with a byte-order mark, which expat counts as a
    // character of line 1 (-1 until asked).
    int markFirst = -1;
    // Whether the input is UTF-8 (or ASCII), where lines and columns are
    // counted over the bytes in hand; otherwise expat is asked at every node
    // (-1 until asked).
    int utf8 = -1;
    // Byte offset of inputBegin in the file.
    std::uint64_t blockOffset = 0;
    // The last point counted to in this block: its offset and position
    // (offset -1 until the first one is taken from expat).
    std::int64_t countedOffset = -1;
    XmlPosition countedAt;

    // Where the current event begins, by expat's own count, which it keeps for
    // every byte anyway: asking costs only the bytes since the last question.
    XmlPosition here() {
        XmlPosition at{static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser)),
                       static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser)) + 1};
        if (at.line == 1) {
            if (markFirst < 0 && head.size() >= 2)
                markFirst = byteOrderMark(head) != nullptr ? 1 : 0;
            // No editor shows the mark: the first character after it is column 1.
            if (markFirst == 1 && at.column > 1)
                --at.column;
        }
        return at;
    }

    void noteInput(const char* data, std::size_t size) {
        fed += size;
        hasher.add(std::string_view(data, size));
        if (head.size() < 4)
            head.append(data, std::min(size, 4 - head.size()));
    }
    // Input in UTF-8 (or ASCII) is handed over in place but for its line ends
    // and references, at most a byte of copy per byte of input; a converted
    // encoding gives at most three bytes of UTF-8 per byte.
    bool expansionTooLarge() const {
        const char* mark = byteOrderMark(head);
        const bool utf16 = mark != nullptr && std::string_view(mark) != "UTF-8";
        const bool nullsFirst = head.size() >= 2 && (head[0] == 0 || head[1] == 0);
        const std::string declared = upperAscii(declaredEncoding.c_str());
        const bool utf8 =
            !utf16 && !nullsFirst && (declared.empty() || declared == "UTF-8" || declared == "US-ASCII");
        return elsewhere > maximumExpansion + (utf8 ? 1 : 3) * fed;
    }

    template <typename F> static void guarded(void* data, F&& f) {
        auto* s = static_cast<State*>(data);
        try {
            f(s);
        } catch (...) {
            s->stopWith(
                exceptionText(std::current_exception(), {.unknown = QStringLiteral("unexpected failure")}));
        }
    }
    // An encoding of one byte per character that agrees with ASCII (ISO-8859-1,
    // or one converted by a table), where a start tag's bytes can be read as well.
    bool singleByteTable = false;
    bool inputIsSingleByte() {
        if (inputIsUtf8())
            return false;
        return singleByteTable || upperAscii(declaredEncoding.c_str()) == "ISO-8859-1";
    }
    bool inputIsUtf8() {
        if (utf8 < 0) {
            const char* mark = byteOrderMark(head);
            const bool utf16 = mark != nullptr && std::string_view(mark) != "UTF-8";
            const bool nullsFirst = head.size() >= 2 && (head[0] == 0 || head[1] == 0);
            const std::string declared = upperAscii(declaredEncoding.c_str());
            utf8 =
                !utf16 && !nullsFirst && (declared.empty() || declared == "UTF-8" || declared == "US-ASCII");
        }
        return utf8 == 1;
    }
    // Where the current event begins. Asking expat for a line and column at
    // every node costs several per cent; a byte offset costs next to nothing,
    // and only the nodes that match are counted to. expat is asked once a
    // block, for a point to count from.
    XmlParser::Start startHere() {
        if (inputIsUtf8()) {
            const XML_Index at = XML_GetCurrentByteIndex(parser);
            if (at >= 0 && static_cast<std::uint64_t>(at) >= blockOffset &&
                static_cast<std::uint64_t>(at) <=
                    blockOffset + static_cast<std::uint64_t>(inputEnd - inputBegin)) {
                if (countedOffset < 0) {
                    countedOffset = at;
                    countedAt = here();
                }
                return {at, {}};
            }
        }
        // Markup begun in the block before, or bytes that are not UTF-8.
        return {-1, here()};
    }
    // The first text in input of a block gives the point to count from, so
    // that it lies before every text of the block that is asked about.
    void anchorAt(const char* at) {
        if (countedOffset < 0 && inputIsUtf8()) {
            countedOffset = static_cast<std::int64_t>(blockOffset) + (at - inputBegin);
            countedAt = here();
        }
    }
    // Markup ends the text before it: the next text begins a node.
    void flushTextBeforeMarkup() {
        flushText();
        nodeAhead = positions;
    }
    // Counts lines and columns forward from the last point counted to.
    XmlPosition positionOf(const XmlParser::Start& start) {
        if (start.offset < 0)
            return start.exact;
        const std::uint64_t end = blockOffset + static_cast<std::uint64_t>(inputEnd - inputBegin);
        if (countedOffset < 0 || start.offset < countedOffset ||
            static_cast<std::uint64_t>(start.offset) > end)
            return {}; // not in hand: unknown rather than wrong
        const char* from = inputBegin + (countedOffset - static_cast<std::int64_t>(blockOffset));
        const char* to = inputBegin + (start.offset - static_cast<std::int64_t>(blockOffset));
        countedAt = advance(countedAt, from, to);
        countedOffset = start.offset;
        return countedAt;
    }

    void flushText() {
        if (textBegin) {
            const std::string_view text(textBegin, static_cast<std::size_t>(textEnd - textBegin));
            if (nodeAhead) {
                nodeAhead = false;
                nodeStart = heldFromLineEnd
                                ? lineEndStart
                                : XmlParser::Start{
                                      static_cast<std::int64_t>(blockOffset) + (textBegin - inputBegin), {}};
            }
            textBegin = textEnd = nullptr;
            events->characters(text, true);
        } else if (lineEnd) {
            lineEnd = false;
            if (nodeAhead) {
                nodeAhead = false;
                nodeStart = lineEndStart;
            }
            events->characters(kLineEnd, true); // a constant: stays put as well
        }
    }
    // Hands on the text still held, before its block is reused or the parse ends.
    bool flushTextGuarded() {
        guarded(this, [](State* s) { s->flushText(); });
        return handlerError.isEmpty();
    }
    void stopWith(const QString& reason) {
        if (handlerError.isEmpty())
            handlerError = reason;
        XML_StopParser(parser, XML_FALSE);
    }

    // Reads the start tag in hand from expat's buffer: where each attribute's
    // name and value lie, namespace declarations passed over as expat passes
    // them. Only for UTF-8 or a single-byte encoding, and only when the bytes
    // read agree with the names expat reported (a start tag from an entity's
    // replacement text lies elsewhere: its event is the reference).
    void scanTag() {
        tagState |= TagScanned;
        spans.clear();
        spansRead = false;
        specifiedAtts = XML_GetSpecifiedAttributeCount(parser) / 2;
        const bool utf8 = inputIsUtf8();
        if (!utf8 && !inputIsSingleByte())
            return;
        // In a single-byte encoding a name with other than ASCII is checked by its length only.
        const auto sameName = [utf8](std::string_view read, std::string_view reported) {
            if (utf8 || std::all_of(read.begin(), read.end(), [](char c) { return (c & 0x80) == 0; }))
                return read == reported;
            return static_cast<std::int64_t>(read.size()) ==
                   utf8Characters(reported.data(), reported.data() + reported.size());
        };
        int offset = 0;
        int size = 0;
        const char* buffer = XML_GetInputContext(parser, &offset, &size);
        const int count = XML_GetCurrentByteCount(parser);
        const XML_Index index = XML_GetCurrentByteIndex(parser);
        if (!buffer || count < 2 || index < 0 || offset < 0 || offset + count > size || buffer[offset] != '<')
            return;
        const std::string_view tag(buffer + offset, static_cast<std::size_t>(count));
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        std::size_t i = 1;
        while (i < tag.size() && !space(tag[i]) && tag[i] != '>' && tag[i] != '/')
            ++i;
        if (!sameName(tag.substr(1, i - 1), XmlName(element).qualified(nameScratch)))
            return;
        for (;;) {
            while (i < tag.size() && space(tag[i]))
                ++i;
            if (i >= tag.size() || tag[i] == '>' || tag[i] == '/')
                break;
            const std::size_t nameAt = i;
            while (i < tag.size() && tag[i] != '=' && !space(tag[i]))
                ++i;
            const std::string_view name = tag.substr(nameAt, i - nameAt);
            while (i < tag.size() && space(tag[i]))
                ++i;
            if (i >= tag.size() || tag[i] != '=')
                return;
            ++i;
            while (i < tag.size() && space(tag[i]))
                ++i;
            if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
                return;
            const std::size_t valueAt = i + 1;
            const std::size_t end = tag.find(tag[i], valueAt);
            if (end == std::string_view::npos)
                return;
            i = end + 1;
            if (name == "xmlns" || name.substr(0, 6) == "xmlns:")
                continue;
            const int k = static_cast<int>(spans.size());
            if (k >= specifiedAtts || !sameName(name, XmlName(atts[2 * k]).qualified(nameScratch)))
                return;
            spans.push_back({static_cast<std::uint32_t>(nameAt), static_cast<std::uint32_t>(valueAt),
                             static_cast<std::uint32_t>(end - valueAt)});
        }
        if (static_cast<int>(spans.size()) != specifiedAtts)
            return;
        spansRead = true;
        spansUtf8 = utf8;
        tagBytes = tag.data();
        tagOffset = index;
    }
    void ensureTagScanned() {
        if ((tagState & TagScanned) == 0)
            scanTag();
    }
    // Where the start tag in hand begins: counted as a node's start is, or
    // expat's own count when that cannot say.
    XmlPosition tagPosition() {
        if ((tagState & TagPlaced) == 0) {
            tagAt = positionOf(startHere());
            if (tagAt.line == 0)
                tagAt = here();
            tagState |= TagPlaced;
            tagCountedTo = 0;
            tagCountedAt = tagAt;
        }
        return tagAt;
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
        guarded(data, [name, atts](State* s) {
            s->flushTextBeforeMarkup();
            s->atts = atts;
            s->element = name;
            s->tagState = TagNew;
            s->events->startElement(XmlName(name));
        });
    }
    static void XMLCALL onEnd(void* data, const XML_Char* name) {
        guarded(data, [name](State* s) {
            s->flushTextBeforeMarkup();
            s->events->endElement(XmlName(name));
        });
    }
    static void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
        guarded(data, [=](State* s) {
            const char* at = text;
            const std::size_t size = static_cast<std::size_t>(length);
            if (at >= s->inputBegin && at + length <= s->inputEnd) {
                if (at == s->textEnd) {
                    s->textEnd += length;
                    return;
                }
                // A line end just before this run, reported from a copy: the
                // input's LF (or the LF of a CR LF) right here.
                if (s->lineEnd && at > s->inputBegin && at[-1] == '\n') {
                    s->lineEnd = false;
                    s->heldFromLineEnd = true;
                    s->textBegin = at - 1;
                    s->textEnd = at + length;
                    return;
                }
                s->flushText();
                if (s->nodeAhead)
                    s->anchorAt(at);
                s->heldFromLineEnd = false;
                s->textBegin = at;
                s->textEnd = at + length;
                return;
            }
            s->elsewhere += size;
            if (s->elsewhere > maximumExpansion && s->expansionTooLarge()) {
                s->stopWith(QStringLiteral("entity references expand to more than %1 MB of text")
                                .arg(maximumExpansion >> 20));
                return;
            }
            // expat hands each line end over from a copy of its own; when the
            // input holds a plain LF right after the text held, take that, so
            // that indented text stays one run of the input and needs no copy.
            if (length == 1 && *at == '\n') {
                if (s->textEnd && s->textEnd < s->inputEnd && *s->textEnd == '\n') {
                    ++s->textEnd;
                    return;
                }
                s->flushText();
                if (s->nodeAhead)
                    s->lineEndStart = s->startHere();
                s->lineEnd = true;
                return;
            }
            s->flushText();
            if (s->nodeAhead) {
                s->nodeAhead = false;
                s->nodeStart = s->startHere();
            }
            s->events->characters(std::string_view(at, size), false);
        });
    }
    static void XMLCALL onXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
        if (!encoding)
            return;
        guarded(data, [encoding](State* s) {
            s->declaredEncoding = encoding;
            // The file's two signals of its encoding disagree: its text cannot be trusted.
            const char* mark = byteOrderMark(s->head);
            if (mark && !markAgrees(mark, upperAscii(encoding)))
                s->stopWith(
                    QStringLiteral("the byte-order mark (%1) and the declared encoding (\"%2\") disagree")
                        .arg(QLatin1String(mark), QString::fromUtf8(encoding)));
        });
    }
    static void XMLCALL onStartCdata(void* data) {
        guarded(data, [](State* s) {
            s->flushTextBeforeMarkup();
            s->events->startCdata();
        });
    }
    static void XMLCALL onEndCdata(void* data) {
        guarded(data, [](State* s) {
            s->flushTextBeforeMarkup();
            s->events->endCdata();
        });
    }
    static void XMLCALL onComment(void* data, const XML_Char* text) {
        guarded(data, [=](State* s) {
            s->flushTextBeforeMarkup();
            s->events->comment(text);
        });
    }
    static void XMLCALL onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
        guarded(data, [=](State* s) {
            s->flushTextBeforeMarkup();
            s->events->processingInstruction(target, text);
        });
    }
    static int XMLCALL onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
        auto* s = static_cast<State*>(data);
        if (fillEncoding(name, info)) {
            s->singleByteTable = info->convert == nullptr;
            return XML_STATUS_OK;
        }
        s->badEncoding = name;
        return XML_STATUS_ERROR;
    }
};

XmlParser::XmlParser() : state_(std::make_unique<State>()) {}

XmlParser::~XmlParser() {
    end();
}

void XmlParser::end() {
    if (state_->parser)
        XML_ParserFree(std::exchange(state_->parser, nullptr));
}

// A fresh expat parser for every file: a reset one keeps its buffers, and
// its allocation limit then counts them against the next file's few bytes,
// so a file after one with a huge token failed with "out of memory". A new
// parser costs a few thousand instructions more than a reset one.
bool XmlParser::begin(XmlEvents& events) {
    State& s = *state_;
    end();
    s.parser = XML_ParserCreateNS(nullptr, kNameSeparator);
    if (!s.parser) {
        failure_ = {QStringLiteral("out of memory"), 0, 0};
        return false;
    }
    s.events = &events;
    s.inputBegin = s.inputEnd = s.textBegin = s.textEnd = nullptr;
    s.lineEnd = false;
    s.badEncoding.clear();
    s.handlerError.clear();
    s.head.clear();
    s.declaredEncoding.clear();
    s.fed = s.elsewhere = 0;
    s.hasher.reset();
    s.nodeAhead = s.positions;
    s.nodeStart = s.lineEndStart = {};
    s.heldFromLineEnd = false;
    s.utf8 = -1;
    s.singleByteTable = false;
    s.blockOffset = 0;
    s.countedOffset = -1;
    s.markFirst = -1;
    XML_Parser p = s.parser;
    XML_SetReturnNSTriplet(p, XML_TRUE);
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, State::onStart, State::onEnd);
    XML_SetCharacterDataHandler(p, State::onCharacters);
    XML_SetCdataSectionHandler(p, State::onStartCdata, State::onEndCdata);
    XML_SetCommentHandler(p, State::onComment);
    XML_SetProcessingInstructionHandler(p, State::onProcessingInstruction);
    XML_SetUnknownEncodingHandler(p, State::onUnknownEncoding, &s);
    XML_SetXmlDeclHandler(p, State::onXmlDecl);
    // Below expat's activation threshold any amplification is harmless; above
    // it, a document may not make its parse much more work than its size.
    if (!XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, maximumAmplification)) {
        failure_ = {QStringLiteral("cannot limit entity expansion"), 0, 0};
        return false;
    }
    // Internal parameter entities are expanded (so their recursion is caught);
    // no external entity handler is ever installed, so nothing outside the file is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    return true;
}

XmlParser::Start XmlParser::eventStart() const {
    return state_->startHere();
}

XmlParser::Start XmlParser::textStart() const {
    return state_->nodeStart;
}

XmlPosition XmlParser::position(const Start& start) const {
    return state_->positionOf(start);
}

int XmlParser::attributeCount() const {
    State& s = *state_;
    if ((s.tagState & State::TagScanned) == 0) {
        // Most elements have no attribute: no need to ask expat for their count.
        if (!s.atts || !s.atts[0])
            return 0;
        s.specifiedAtts = XML_GetSpecifiedAttributeCount(s.parser) / 2;
    }
    return s.specifiedAtts;
}

XmlName XmlParser::attributeName(int i) const {
    return XmlName(state_->atts[2 * i]);
}

std::string_view XmlParser::attributeValue(int i) const {
    return state_->atts[2 * i + 1];
}

XmlPosition XmlParser::attributeNamePosition(int i) const {
    State& s = *state_;
    s.ensureTagScanned();
    const XmlPosition tag = s.tagPosition();
    if (!s.spansRead || tag.line == 0)
        return tag;
    const std::uint32_t to = s.spans[static_cast<std::size_t>(i)].name;
    // Counted on from the last attribute asked for; from the tag's start only
    // when asked out of order. A name's start is never inside a CR LF.
    if (to < s.tagCountedTo) {
        s.tagCountedTo = 0;
        s.tagCountedAt = tag;
    }
    s.tagCountedAt = advance(s.tagCountedAt, s.tagBytes + s.tagCountedTo, s.tagBytes + to, s.spansUtf8);
    s.tagCountedTo = to;
    return s.tagCountedAt;
}

std::int64_t XmlParser::attributeValueOffset(int i, std::string_view value, std::int64_t& nameOffset) const {
    State& s = *state_;
    s.ensureTagScanned();
    if (!s.spansRead || !s.spansUtf8)
        return -1;
    const State::AttributeSpan& span = s.spans[static_cast<std::size_t>(i)];
    if (span.length != value.size() || std::memcmp(s.tagBytes + span.value, value.data(), value.size()) != 0)
        return -1;
    nameOffset = s.tagOffset + span.name;
    return s.tagOffset + span.value;
}

XmlPosition XmlParser::advancePosition(XmlPosition at, std::string_view bytes) {
    return advance(at, bytes.data(), bytes.data() + bytes.size());
}

std::int64_t XmlParser::fileOffsetOf(const char* text) const {
    State& s = *state_;
    if (text < s.inputBegin || text >= s.inputEnd || !s.inputIsUtf8())
        return -1;
    // A CR LF is handed over as its LF: text that begins there begins a byte earlier in the file.
    if (*text == '\n' && (text == s.inputBegin || text[-1] == '\r'))
        return -1;
    return static_cast<std::int64_t>(s.blockOffset) + (text - s.inputBegin);
}

void XmlParser::setPositionsWanted(bool wanted) {
    state_->positions = wanted;
    state_->nodeAhead = wanted;
}

bool XmlParser::finishWithError() {
    State& s = *state_;
    XML_Parser p = s.parser;
    const XML_Error code = XML_GetErrorCode(p);
    QString reason;
    if (!s.handlerError.isEmpty())
        reason = s.handlerError;
    else if (code == XML_ERROR_UNKNOWN_ENCODING && !s.badEncoding.empty())
        reason = QStringLiteral("unknown encoding \"%1\"").arg(QString::fromUtf8(s.badEncoding));
    else
        reason = QString::fromUtf8(XML_ErrorString(code));
    failedOnContent_ = s.handlerError.isEmpty() && code != XML_ERROR_NO_MEMORY && code != XML_ERROR_ABORTED;
    const XmlPosition at = s.here();
    failure_ = {reason, at.line, at.column};
    return false;
}

bool XmlParser::feed(const char* data, std::size_t size, bool last) {
    state_->events->beforeBufferReuse();
    // expat may parse straight from these bytes or from a copy; only the former count as input.
    state_->textBegin = state_->textEnd = nullptr;
    state_->lineEnd = false;
    state_->inputBegin = data;
    state_->inputEnd = data + size;
    state_->blockOffset = state_->fed;
    state_->countedOffset = -1;
    state_->noteInput(data, size);
    if (XML_Parse(state_->parser, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        return finishWithError();
    if (!state_->flushTextGuarded())
        return finishWithError();
    return true;
}

bool XmlParser::parseBytes(std::string_view bytes, XmlEvents& events) {
    failure_ = {};
    failedOnContent_ = false;
    const Ending ending{*this};
    if (!begin(events))
        return false;
    // Fed in blocks so that huge inputs never overflow expat's int lengths.
    std::size_t offset = 0;
    do {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            failure_ = {QStringLiteral("cancelled"), 0, 0};
            return false;
        }
        const std::size_t size = std::min(blockSize, bytes.size() - offset);
        const bool last = offset + size == bytes.size();
        if (!feed(bytes.data() + offset, size, last))
            return false;
        offset += size;
    } while (offset < bytes.size());
    return true;
}

bool XmlParser::parseStream(XmlEvents& events,
                            const std::function<std::int64_t(char*, std::size_t, QString&)>& read) {
    failure_ = {};
    failedOnContent_ = false;
    return parseBlocks(events, read);
}

bool XmlParser::parseBlocks(XmlEvents& events,
                            const std::function<std::int64_t(char*, std::size_t, QString&)>& read) {
    const Ending ending{*this};
    if (!begin(events))
        return false;
    XML_Parser p = state_->parser;
    for (;;) {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            failure_ = {QStringLiteral("cancelled"), 0, 0};
            return false;
        }
        events.beforeBufferReuse();
        void* buffer = XML_GetBuffer(p, static_cast<int>(blockSize));
        if (!buffer)
            return finishWithError();
        QString reason;
        const std::int64_t got = read(static_cast<char*>(buffer), blockSize, reason);
        if (got < 0) {
            const XmlPosition at = state_->here();
            failure_ = {reason, at.line, at.column};
            return false;
        }
        state_->textBegin = state_->textEnd = nullptr;
        state_->lineEnd = false;
        state_->inputBegin = static_cast<const char*>(buffer);
        state_->inputEnd = state_->inputBegin + got;
        state_->blockOffset = state_->fed;
        state_->countedOffset = -1;
        state_->noteInput(state_->inputBegin, static_cast<std::size_t>(got));
        if (XML_ParseBuffer(p, static_cast<int>(got), got == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return finishWithError();
        if (!state_->flushTextGuarded())
            return finishWithError();
        if (got == 0)
            return true;
    }
}

#ifdef Q_OS_UNIX
namespace {
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

XmlKeptFile::~XmlKeptFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Reads by offset, so that a file can be parsed again from the same descriptor.
bool XmlParser::parseDescriptor(int fd, XmlEvents& events) {
    off_t offset = 0;
    return parseBlocks(events,
                       [fd, &offset](char* buffer, std::size_t size, QString& reason) -> std::int64_t {
                           ssize_t got;
                           do {
                               got = ::pread(fd, buffer, size, offset);
                           } while (got < 0 && errno == EINTR);
                           if (got < 0)
                               reason = systemReason(errno);
                           else
                               offset += got;
                           return got;
                       });
}

bool XmlParser::parseKeptFile(XmlKeptFile& file, XmlEvents& events) {
    failure_ = {};
    failedOnContent_ = false;
    if (file.fd_ < 0) {
        failure_ = {systemReason(EBADF), 0, 0};
        return false;
    }
    if (!parseDescriptor(file.fd_, events))
        return false;
    // Written in place since it was opened: what was read may mix two versions.
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0) {
        failure_ = {systemReason(errno), 0, 0};
        return false;
    }
    // The status-change time also moves when the last link goes (a new file
    // renamed over the path, as editors save); what was read is then still
    // the one file, which nothing can open by its name any more.
    const bool unlinked = info.st_nlink == 0;
    if (info.st_size != file.size_ || nanoseconds(info.st_mtim) != file.modifiedNs_ ||
        (!unlinked && nanoseconds(info.st_ctim) != file.changedNs_)) {
        failure_ = {QStringLiteral("the file changed while it was read"), 0, 0};
        return false;
    }
    return true;
}

bool XmlParser::parseFile(const QString& path, XmlEvents& events) {
    failure_ = {};
    failedOnContent_ = false;
    const QByteArray native = NativePath::toBytes(path);
    FileDescriptor file;
    // Non-blocking, so that a FIFO cannot hold the open; only regular files are read.
    file.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        failure_ = {systemReason(errno), 0, 0};
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        failure_ = {systemReason(errno), 0, 0};
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        failure_ = {QStringLiteral("is a folder, not a file"), 0, 0};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure_ = {QStringLiteral("not a regular file"), 0, 0};
        return false;
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags != -1)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    if (!keep_)
        return parseDescriptor(file.fd, events);
    if (keep_->fd_ >= 0)
        ::close(keep_->fd_);
    keep_->fd_ = std::exchange(file.fd, -1);
    keep_->size_ = info.st_size;
    keep_->modifiedNs_ = nanoseconds(info.st_mtim);
    keep_->changedNs_ = nanoseconds(info.st_ctim);
    return parseDescriptor(keep_->fd_, events);
}
#else
XmlKeptFile::~XmlKeptFile() = default;

bool XmlParser::parseKeptFile(XmlKeptFile&, XmlEvents&) {
    failure_ = {QStringLiteral("cannot read the file again"), 0, 0};
    return false;
}

bool XmlParser::parseFile(const QString& path, XmlEvents& events) {
    failure_ = {};
    failedOnContent_ = false;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        failure_ = {QStringLiteral("is a folder, not a file"), 0, 0};
        return false;
    }
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        failure_ = {file.isOpen() ? QStringLiteral("not a regular file") : file.errorString(), 0, 0};
        return false;
    }
    return parseBlocks(events, [&file](char* buffer, std::size_t size, QString& reason) -> std::int64_t {
        const qint64 got = file.read(buffer, static_cast<qint64>(size));
        if (got < 0)
            reason = file.errorString();
        return got;
    });
}
#endif

std::uint64_t XmlParser::contentHash() const {
    return state_->hasher.hash();
}

std::uint64_t XmlParser::hashedBytes() const {
    return state_->hasher.bytes();
}
