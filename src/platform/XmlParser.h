#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <QString>
#include <string_view>

// Why a file gave no document: the parser's reason, and where (line and
// position in the line, both from 1; 0 when the file could not be opened).
struct XmlFailure {
    QString reason;
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// An element name as the parser reports it. Turned into the qualified name
// as written ("prefix:local", or "local") only when asked, which costs a copy
// for prefixed names.
class XmlName {
public:
    explicit XmlName(const char* reported) : reported_(reported) {}
    std::string_view qualified(std::string& scratch) const;

private:
    const char* reported_;
};

// What the parser reports while it reads, in document order. All text is UTF-8.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void startElement(const XmlName& name) = 0;
    virtual void endElement(const XmlName& name) = 0;
    // Character data, possibly in several pieces; entity and character
    // references arrive already replaced. When inInput is true the text lies
    // in the input buffer (or is a line end of the parser's own) and stays put
    // until beforeBufferReuse(); outside CDATA sections it then holds no "&",
    // which in the input only begins a reference. Otherwise the text is gone
    // when this call returns.
    virtual void characters(std::string_view text, bool inInput) = 0;
    virtual void startCdata() = 0;
    virtual void endCdata() = 0;
    virtual void comment(std::string_view text) = 0;
    virtual void processingInstruction(std::string_view target, std::string_view data) = 0;
    virtual void beforeBufferReuse() {}
};

// A strict, non-validating, namespace-aware XML parser. Never loads anything
// but the file it is given: no external entities, no external DTD, bounded
// entity expansion, no recursion on nesting depth. One parser per thread; it
// may be reused for many files.
class XmlParser {
public:
    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Reads and parses a regular file. False with failure() set when the file
    // cannot be opened or read, is not a regular file, or is not well-formed.
    bool parseFile(const QString& path, XmlEvents& events);
    // The same for bytes in memory.
    bool parseBytes(std::string_view bytes, XmlEvents& events);

    const XmlFailure& failure() const { return failure_; }

    // When set and true, parsing stops between blocks with the reason "cancelled".
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    static constexpr std::size_t blockSize = 1 << 20;

private:
    struct State;
    bool begin(XmlEvents& events);
    bool finishWithError();
    // Feeds the file to the parser block by block. read() fills the buffer and
    // gives the bytes read (0 at the end), or -1 with the system's reason set.
    bool parseBlocks(XmlEvents& events,
                     const std::function<std::int64_t(char*, std::size_t, QString&)>& read);
    bool feed(const char* data, std::size_t size, bool last);

    std::unique_ptr<State> state_;
    XmlFailure failure_;
    const std::atomic<bool>* cancel_ = nullptr;
};
