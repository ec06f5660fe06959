// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <QString>
#include <string_view>

// Where something is in a file: line and column from 1. Lines end at LF, CR LF
// or a lone CR; columns count characters of the line in the file's own
// encoding (a character outside the basic plane is one); a byte-order mark is
// not counted. 0 when unknown.
struct XmlPosition {
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Why a file gave no document: the parser's reason, and where (line and
// position in the line as XmlPosition counts them; 0 when the file could not
// be opened).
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
    // The name as the parser reported it: the same bytes for the same
    // qualified name and namespace, so it can stand for the name without the copy.
    std::string_view reported() const { return reported_; }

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

// A file that XmlParser::parseFile() left open, so that it can be parsed
// again: the next parse reads the very file the first one read, even when its
// path names another file by then.
class XmlKeptFile {
public:
    XmlKeptFile() = default;
    ~XmlKeptFile();
    XmlKeptFile(const XmlKeptFile&) = delete;
    XmlKeptFile& operator=(const XmlKeptFile&) = delete;
    // The open file, -1 when none was kept.
    int descriptor() const { return fd_; }

private:
    friend class XmlParser;
    int fd_ = -1;
    // How the file looked when it was opened, to tell that it was written
    // since: the status-change time moves with every write and cannot be set
    // back, as the modification time can.
    std::int64_t size_ = 0;
    std::int64_t modifiedNs_ = 0;
    std::int64_t changedNs_ = 0;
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
    // The same for input that is no file (a pipe): read() fills the buffer and
    // gives the bytes read (0 at the end), or -1 with the reason set.
    bool parseStream(XmlEvents& events,
                     const std::function<std::int64_t(char*, std::size_t, QString&)>& read);

    // While set, parseFile() leaves the file it opened in *file.
    void keepFilesIn(XmlKeptFile* file) { keep_ = file; }
    // Parses a kept file again from its start. Fails with the reason
    // "the file changed while it was read" when it was written since it was opened.
    bool parseKeptFile(XmlKeptFile& file, XmlEvents& events);

    const XmlFailure& failure() const { return failure_; }
    // The hash (ContentHash) of the bytes the last parse gave the parser, and
    // how many: all of a file that parsed, the start of one that failed (the
    // same start fails the same way).
    std::uint64_t contentHash() const;
    std::uint64_t hashedBytes() const;
    // True when the last failure is the document's own (not well-formed, an
    // unknown encoding), so that the same bytes would fail the same way again;
    // false for a file that could not be opened or read, a cancel, or memory.
    bool failedOnContent() const { return failedOnContent_; }

    // Where something begins, cheap to take; position() makes it a line and
    // column while the read block it lies in is in hand: during the same
    // XmlEvents call or a later one before beforeBufferReuse(), and in the
    // order they were taken.
    struct Start {
        std::int64_t offset = -1; // a byte offset to count to, or
        XmlPosition exact;        // the position itself
    };
    // Only while positions are wanted, during a call of XmlEvents: where the
    // markup reported now begins ("<!--", "<?", "<![CDATA[", "<"); and where
    // the last text that followed markup begins (its first character, or the
    // "&" of a reference; text of an entity's replacement is placed at its
    // reference), until the next such text is handed over.
    Start eventStart() const;
    Start textStart() const;
    XmlPosition position(const Start& start) const;
    // Where text handed over as in the input (XmlEvents::characters) lies in
    // the file, as a byte offset, during the same call or a later one before
    // beforeBufferReuse(); -1 for text elsewhere or input that is not UTF-8.
    std::int64_t fileOffsetOf(const char* text) const;
    // The position after bytes of UTF-8 that begin at, counted as position() counts.
    static XmlPosition advancePosition(XmlPosition at, std::string_view bytes);
    void setPositionsWanted(bool wanted);

    // During XmlEvents::startElement only: the attributes written in the start
    // tag, in the order written, each as the parser reports it (its value
    // normalized). Defaults from a DTD are not among them, nor namespace
    // declarations (the parser takes those for itself).
    int attributeCount() const;
    XmlName attributeName(int i) const;
    std::string_view attributeValue(int i) const;
    // Where the i-th attribute's name begins (while positions are wanted). In
    // UTF-8 or a single-byte encoding it is found in the start tag's bytes,
    // read only when asked; otherwise it is where the start tag begins.
    XmlPosition attributeNamePosition(int i) const;
    // Where the i-th attribute's value lies in the file as a byte offset, when
    // its bytes there are value byte for byte; -1 otherwise. nameOffset is
    // then set to where its name begins.
    std::int64_t attributeValueOffset(int i, std::string_view value, std::int64_t& nameOffset) const;

    // When set and true, parsing stops between blocks with the reason "cancelled".
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    static constexpr std::size_t blockSize = 1 << 20;
    // Entity expansion: beyond expat's activation threshold, a document may
    // expand to at most this many times its own size; and its entity references
    // may give at most this much text beyond the file's own size.
    static constexpr float maximumAmplification = 20.0f;
    static constexpr std::uint64_t maximumExpansion = 256u << 20;

private:
    struct State;
    // Each parse has an expat parser of its own, made by begin() and freed
    // when the parse ends, so that nothing of one file carries to the next.
    bool begin(XmlEvents& events);
    void end();
    struct Ending {
        XmlParser& parser;
        ~Ending() { parser.end(); }
    };
    bool finishWithError();
    // Feeds the file to the parser block by block. read() fills the buffer and
    // gives the bytes read (0 at the end), or -1 with the system's reason set.
    bool parseBlocks(XmlEvents& events,
                     const std::function<std::int64_t(char*, std::size_t, QString&)>& read);
    bool feed(const char* data, std::size_t size, bool last);
    bool parseDescriptor(int fd, XmlEvents& events);

    std::unique_ptr<State> state_;
    XmlKeptFile* keep_ = nullptr;
    XmlFailure failure_;
    bool failedOnContent_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};
