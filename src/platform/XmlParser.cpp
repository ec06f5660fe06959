#include "platform/XmlParser.h"

#include "platform/NativePath.h"

// The protection setters and the namespace functions are only declared with these.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#ifndef XML_NS
#define XML_NS 1
#endif
#include <expat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iconv.h>
#include <QFile>
#include <string>
#include <system_error>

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

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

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

    template <typename F> static void guarded(void* data, F&& f) {
        auto* s = static_cast<State*>(data);
        try {
            f(s);
        } catch (const std::exception& e) {
            s->stopWith(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            s->stopWith(QStringLiteral("unexpected failure"));
        }
    }
    void flushText() {
        if (textBegin) {
            const std::string_view text(textBegin, static_cast<std::size_t>(textEnd - textBegin));
            textBegin = textEnd = nullptr;
            events->characters(text, true);
        } else if (lineEnd) {
            lineEnd = false;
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

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
        guarded(data, [name](State* s) {
            s->flushText();
            s->events->startElement(XmlName(name));
        });
    }
    static void XMLCALL onEnd(void* data, const XML_Char* name) {
        guarded(data, [name](State* s) {
            s->flushText();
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
                    s->textBegin = at - 1;
                    s->textEnd = at + length;
                    return;
                }
                s->flushText();
                s->textBegin = at;
                s->textEnd = at + length;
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
                s->lineEnd = true;
                return;
            }
            s->flushText();
            s->events->characters(std::string_view(at, size), false);
        });
    }
    static void XMLCALL onStartCdata(void* data) {
        guarded(data, [](State* s) {
            s->flushText();
            s->events->startCdata();
        });
    }
    static void XMLCALL onEndCdata(void* data) {
        guarded(data, [](State* s) {
            s->flushText();
            s->events->endCdata();
        });
    }
    static void XMLCALL onComment(void* data, const XML_Char* text) {
        guarded(data, [=](State* s) {
            s->flushText();
            s->events->comment(text);
        });
    }
    static void XMLCALL onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
        guarded(data, [=](State* s) {
            s->flushText();
            s->events->processingInstruction(target, text);
        });
    }
    static int XMLCALL onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
        auto* s = static_cast<State*>(data);
        if (fillEncoding(name, info))
            return XML_STATUS_OK;
        s->badEncoding = name;
        return XML_STATUS_ERROR;
    }
};

XmlParser::XmlParser() : state_(std::make_unique<State>()) {}

XmlParser::~XmlParser() {
    if (state_->parser)
        XML_ParserFree(state_->parser);
}

bool XmlParser::begin(XmlEvents& events) {
    State& s = *state_;
    if (s.parser) {
        XML_ParserReset(s.parser, nullptr);
    } else {
        s.parser = XML_ParserCreateNS(nullptr, kNameSeparator);
        if (!s.parser) {
            failure_ = {QStringLiteral("out of memory"), 0, 0};
            return false;
        }
    }
    s.events = &events;
    s.inputBegin = s.inputEnd = s.textBegin = s.textEnd = nullptr;
    s.lineEnd = false;
    s.badEncoding.clear();
    s.handlerError.clear();
    XML_Parser p = s.parser;
    XML_SetReturnNSTriplet(p, XML_TRUE);
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, State::onStart, State::onEnd);
    XML_SetCharacterDataHandler(p, State::onCharacters);
    XML_SetCdataSectionHandler(p, State::onStartCdata, State::onEndCdata);
    XML_SetCommentHandler(p, State::onComment);
    XML_SetProcessingInstructionHandler(p, State::onProcessingInstruction);
    XML_SetUnknownEncodingHandler(p, State::onUnknownEncoding, &s);
    // Internal parameter entities are expanded (so their recursion is caught);
    // no external entity handler is ever installed, so nothing outside the file is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    return true;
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
    failure_ = {reason, static_cast<std::int64_t>(XML_GetCurrentLineNumber(p)),
                static_cast<std::int64_t>(XML_GetCurrentColumnNumber(p)) + 1};
    return false;
}

bool XmlParser::feed(const char* data, std::size_t size, bool last) {
    state_->events->beforeBufferReuse();
    // expat may parse straight from these bytes or from a copy; only the former count as input.
    state_->textBegin = state_->textEnd = nullptr;
    state_->lineEnd = false;
    state_->inputBegin = data;
    state_->inputEnd = data + size;
    if (XML_Parse(state_->parser, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        return finishWithError();
    if (!state_->flushTextGuarded())
        return finishWithError();
    return true;
}

bool XmlParser::parseBytes(std::string_view bytes, XmlEvents& events) {
    failure_ = {};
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

bool XmlParser::parseBlocks(XmlEvents& events,
                            const std::function<std::int64_t(char*, std::size_t, QString&)>& read) {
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
            failure_ = {reason, static_cast<std::int64_t>(XML_GetCurrentLineNumber(p)),
                        static_cast<std::int64_t>(XML_GetCurrentColumnNumber(p)) + 1};
            return false;
        }
        state_->textBegin = state_->textEnd = nullptr;
        state_->lineEnd = false;
        state_->inputBegin = static_cast<const char*>(buffer);
        state_->inputEnd = state_->inputBegin + got;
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
} // namespace

bool XmlParser::parseFile(const QString& path, XmlEvents& events) {
    failure_ = {};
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
    return parseBlocks(events, [&file](char* buffer, std::size_t size, QString& reason) -> std::int64_t {
        ssize_t got;
        do {
            got = ::read(file.fd, buffer, size);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            reason = systemReason(errno);
        return got;
    });
}
#else
bool XmlParser::parseFile(const QString& path, XmlEvents& events) {
    failure_ = {};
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
