// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/NodeWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr std::string_view kMark = "&#13;";

// XML text holds no byte below 0x20 but TAB, LF and CR (control characters
// are not allowed, not even as references), so whitespace-only text is text
// without a byte above 0x20. Checked eight bytes at a time.
bool whitespaceOnly(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // A byte above 0x20 gets its top bit set by the sum or has it already.
        if (((w + 0x5F5F5F5F5F5F5F5Full) | w) & 0x8080808080808080ull)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) > 0x20)
            return false;
    return true;
}

// The length of the longest end of s that could begin a mark.
std::size_t partialMarkAtEnd(std::string_view s) {
    for (std::size_t n = std::min(kMark.size() - 1, s.size()); n > 0; --n)
        if (s.substr(s.size() - n) == kMark.substr(0, n))
            return n;
    return 0;
}

// The next mark at or after from; npos when there is none. Looks for "&"
// first: most values hold none, and few of those that do hold a mark.
std::size_t findMark(std::string_view value, std::size_t from) {
    for (std::size_t at = value.find('&', from); at != std::string_view::npos; at = value.find('&', at + 1))
        if (value.compare(at, kMark.size(), kMark) == 0)
            return at;
    return std::string_view::npos;
}
} // namespace

std::string_view RemoveCarriageReturnMarks(std::string_view value, std::string& scratch) {
    std::size_t at = findMark(value, 0);
    if (at == std::string_view::npos)
        return value;
    scratch.clear();
    std::size_t from = 0;
    do {
        scratch.append(value.substr(from, at - from));
        from = at + kMark.size();
        at = findMark(value, from);
    } while (at != std::string_view::npos);
    scratch.append(value.substr(from));
    return scratch;
}

class NodeWalk::Events : public XmlEvents, private NodePosition {
public:
    explicit Events(const XmlParser& parser) : parser_(parser) {}

    // First pass: every node to the sink.
    void beginWalk(NodeSink* sink) {
        reset();
        sink_ = sink;
        places_ = sink && sink->wantsValuePlaces();
        attributes_ = sink && sink->wantsAttributes();
        elements_ = sink && sink->wantsElements();
        wanted_ = nullptr;
    }
    // Second pass: the values of the wanted long nodes only.
    void beginCapturing(const LongValueLengths* wanted) {
        reset();
        sink_ = nullptr;
        places_ = false;
        attributes_ = false;
        elements_ = false;
        wanted_ = wanted;
    }
    LongValues captured;

    void startElement(const XmlName& name) override {
        if (depth_ > 0)
            endNode();
        ++depth_;
        if (elements_)
            sink_->elementStarts(depth_, name);
        if (attributes_)
            handAttributes(name);
    }
    void endElement(const XmlName& name) override {
        endNode();
        // Text nodes learn their holder's name at its end tag.
        if (!holders_.empty() && holders_.back() == depth_) {
            holders_.pop_back();
            sink_->holderEnds(depth_, name);
        }
        if (elements_)
            sink_->elementEnds(depth_);
        --depth_;
    }
    void characters(std::string_view text, bool inInput) override {
        if (depth_ == 0)
            return;
        if (kind_ == Kind::None) {
            beginNode(Kind::Text);
            startFrom_ = StartFrom::Text;
        }
        if (!keep_)
            return;
        if (streaming_) {
            streamPiece(text);
            return;
        }
        // Most nodes lie in the input in one run: kept as a view until a
        // piece from elsewhere comes or the buffer is reused.
        if (inInput && text_.empty()) {
            if (view_.empty()) {
                view_ = text;
                return;
            }
            if (view_.data() + view_.size() == text.data()) {
                view_ = std::string_view(view_.data(), view_.size() + text.size());
                return;
            }
        }
        materialize();
        addSegment(inInput ? parser_.fileOffsetOf(text.data()) : -1, text.size());
        text_.append(text);
        if (text_.size() > longValueBytes)
            startStreaming();
    }
    void beforeBufferReuse() override {
        materialize();
        // A node that goes on into the next block: where it began is counted while its bytes are here.
        if (kind_ != Kind::None && keep_ && sink_) {
            if (startFrom_ == StartFrom::Text)
                start_ = parser_.textStart();
            start_ = {-1, parser_.position(start_)};
            startFrom_ = StartFrom::Known;
        }
    }
    void startCdata() override {
        if (depth_ == 0)
            return;
        endNode();
        beginNode(Kind::Cdata);
        if (keep_ && sink_) {
            start_ = parser_.eventStart();
            startFrom_ = StartFrom::Known;
        }
    }
    void endCdata() override {
        if (depth_ == 0)
            return;
        if (kind_ == Kind::None) { // an empty section sends no characters
            beginNode(Kind::Cdata);
            startFrom_ = StartFrom::Event;
        }
        endNode();
    }
    void comment(std::string_view text) override {
        if (depth_ == 0)
            return;
        endNode();
        const std::uint64_t number = nodes_++;
        startFrom_ = StartFrom::Event;
        if (sink_)
            whole(number, kComment, text, NodeKind::Comment);
    }
    void processingInstruction(std::string_view target, std::string_view data) override {
        if (depth_ == 0)
            return;
        endNode();
        const std::uint64_t number = nodes_++;
        startFrom_ = StartFrom::Event;
        if (sink_)
            whole(number, target, data, NodeKind::ProcessingInstruction);
    }

private:
    enum class Kind { None, Text, Cdata };
    static constexpr std::string_view kComment = "#comment";
    static constexpr std::string_view kCdata = "#cdata-section";
    static constexpr std::string_view kHolder = {};        // the holding element's name, known at its end tag
    static constexpr std::string_view kAttributeTag = "@"; // NodePosition::attributeTag() makes it

    static NodeKind nodeKind(Kind kind) { return kind == Kind::Cdata ? NodeKind::Cdata : NodeKind::Text; }

    // The attributes written in the start tag in hand, in order; one with
    // the empty value is no node, as an empty element is none. Their tags
    // are made only when a sink asks (attributeTag()).
    void handAttributes(const XmlName& element) {
        const int count = parser_.attributeCount();
        if (count == 0)
            return;
        element_ = &element;
        tagBase_ = 0;
        for (int i = 0; i < count; ++i) {
            const std::string_view raw = parser_.attributeValue(i);
            if (raw.empty())
                continue;
            // Most values hold no "&" at all, so hold no mark.
            attributeValue_ = std::memchr(raw.data(), '&', raw.size()) == nullptr
                                  ? raw
                                  : RemoveCarriageReturnMarks(raw, cleaned_);
            attribute_ = i;
            sink_->node(attributeNodes_++, NodeKind::Attribute, kAttributeTag, attributeValue_, depth_,
                        *this);
        }
        attribute_ = -1;
        element_ = nullptr;
    }

    std::string_view attributeTag() override {
        if (attribute_ < 0)
            return {};
        if (tagBase_ == 0) {
            attributeTag_.assign(element_->qualified(nameScratch_));
            attributeTag_.append("/@");
            tagBase_ = attributeTag_.size();
        }
        attributeTag_.resize(tagBase_);
        attributeTag_.append(parser_.attributeName(attribute_).qualified(nameScratch_));
        return attributeTag_;
    }

    void reset() {
        depth_ = 0;
        holders_.clear();
        kind_ = Kind::None;
        text_.clear();
        view_ = {};
        streaming_ = false;
        nodes_ = 0;
        attributeNodes_ = 0;
        captured.clear();
    }

    void materialize() {
        if (view_.empty())
            return;
        addSegment(parser_.fileOffsetOf(view_.data()), view_.size());
        text_.append(view_);
        view_ = {};
    }

    // Where the pieces of a value put together came from (only the first pass needs it).
    void addSegment(std::int64_t offset, std::size_t length) {
        if (!places_)
            return;
        if (!segments_.empty()) {
            NodePosition::Segment& last = segments_.back();
            if ((offset < 0 && last.offset < 0) ||
                (offset >= 0 && last.offset >= 0 &&
                 last.offset + static_cast<std::int64_t>(last.length) == offset)) {
                last.length += length;
                return;
            }
        }
        segments_.push_back({offset, length});
    }

    void beginNode(Kind kind) {
        kind_ = kind;
        segments_.clear();
        node_ = nodes_++;
        text_.clear();
        view_ = {};
        streaming_ = false;
        if (!wanted_) {
            keep_ = sink_ != nullptr;
            return;
        }
        // A long value wanted again goes straight into its value, once.
        const auto it = wanted_->find(node_);
        keep_ = it != wanted_->end();
        if (keep_) {
            streaming_ = true;
            held_.clear();
            captureBuffer_ = QByteArray();
            captureBuffer_.reserve(static_cast<qsizetype>(it->second));
        }
    }

    // Called at every markup event; most find no node open.
    inline void endNode() {
        if (kind_ != Kind::None)
            finishNode();
    }

    void finishNode() {
        const Kind kind = kind_;
        kind_ = Kind::None;
        if (!keep_)
            return;
        if (streaming_) {
            endStreaming(kind);
            return;
        }
        // Text that is one run of the input has no "&" in it (in the input
        // that only begins a reference), so it cannot hold a mark.
        const bool inputRun = !view_.empty();
        const std::string_view value = inputRun ? view_ : std::string_view(text_);
        view_ = {};
        if (kind == Kind::Text && whitespaceOnly(value))
            return;
        // Text of one run of the input is the file's own bytes, where the input is UTF-8.
        inputRun_ = inputRun && kind == Kind::Text;
        spliced_ = !inputRun;
        whole(node_, kind == Kind::Text ? kHolder : kCdata, value, nodeKind(kind), !inputRun_);
        inputRun_ = false;
        spliced_ = false;
    }

    // A node whose whole value is at hand.
    void whole(std::uint64_t number, std::string_view tag, std::string_view raw, NodeKind kind,
               bool mayHoldMarks = true) {
        const std::string_view value = mayHoldMarks ? RemoveCarriageReturnMarks(raw, cleaned_) : raw;
        if (tag.data() == nullptr)
            holderWaits();
        valueStart_ = value.data();
        valueLength_ = value.size();
        sink_->node(number, kind, tag, value, depth_, *this);
    }

    void holderWaits() {
        if (holders_.empty() || holders_.back() != depth_)
            holders_.push_back(depth_);
    }

    std::int64_t valueOffset() override {
        if (attribute_ >= 0) {
            std::int64_t name = -1;
            return parser_.attributeValueOffset(attribute_, attributeValue_, name);
        }
        return inputRun_ ? parser_.fileOffsetOf(valueStart_) : -1;
    }
    std::int64_t startOffset() override {
        if (attribute_ >= 0) {
            std::int64_t name = -1;
            parser_.attributeValueOffset(attribute_, attributeValue_, name);
            return name;
        }
        return valueOffset();
    }
    const std::vector<Segment>* valueSegments() override {
        if (attribute_ >= 0)
            return nullptr;
        // Only where the value is the pieces as they came ("&#13;" removal changes it).
        if (!places_ || !spliced_ || valueStart_ != text_.data() || valueLength_ != text_.size())
            return nullptr;
        return &segments_;
    }

    // Only a sink that asks learns where its node begins.
    XmlPosition get() override {
        if (attribute_ >= 0)
            return parser_.attributeNamePosition(attribute_);
        if (startFrom_ == StartFrom::Text)
            start_ = parser_.textStart();
        else if (startFrom_ == StartFrom::Event)
            start_ = parser_.eventStart();
        startFrom_ = StartFrom::Known;
        return parser_.position(start_);
    }

    // A value too long to hold: handed on piece by piece, its text let go.
    void startStreaming() {
        streaming_ = true;
        allSpace_ = true;
        held_.clear();
        sink_->beginLongValue();
        std::string pending;
        pending.swap(text_);
        streamPiece(pending);
    }

    void streamPiece(std::string_view piece) {
        if (kind_ == Kind::Text && allSpace_ && !whitespaceOnly(piece))
            allSpace_ = false;
        // Marks are removed first; a mark may straddle two pieces.
        held_.append(piece);
        const std::size_t partial = partialMarkAtEnd(held_);
        const std::string_view ready(held_.data(), held_.size() - partial);
        streamOut(RemoveCarriageReturnMarks(ready, cleaned_));
        held_.erase(0, held_.size() - partial);
    }

    void streamOut(std::string_view cleaned) {
        if (wanted_)
            captureBuffer_.append(cleaned.data(), static_cast<qsizetype>(cleaned.size()));
        else
            sink_->longValuePiece(cleaned);
    }

    void endStreaming(Kind kind) {
        streamOut(held_);
        held_.clear();
        streaming_ = false;
        if (wanted_) {
            captured.emplace(node_, std::exchange(captureBuffer_, QByteArray()));
            return;
        }
        text_.clear();
        text_.shrink_to_fit();
        if (kind == Kind::Text && allSpace_)
            return;
        const std::string_view tag = kind == Kind::Text ? kHolder : kCdata;
        if (tag.data() == nullptr)
            holderWaits();
        inputRun_ = false;
        sink_->endLongValue(node_, nodeKind(kind), tag, depth_, *this);
    }

    const XmlParser& parser_;
    NodeSink* sink_ = nullptr;
    const LongValueLengths* wanted_ = nullptr;
    // Where the node in hand begins: known, or to be asked when a sink wants
    // it (a text node's start from the parser, or the event in hand for a
    // comment or processing instruction, reported where they begin).
    enum class StartFrom { Known, Text, Event };
    StartFrom startFrom_ = StartFrom::Known;
    XmlParser::Start start_;

    std::int64_t depth_ = 0;
    std::vector<std::int64_t> holders_; // depths whose element holds text nodes given on

    Kind kind_ = Kind::None;
    std::uint64_t node_ = 0;
    std::uint64_t nodes_ = 0;
    bool keep_ = false;
    bool inputRun_ = false;   // the node in hand is one run of the input
    bool places_ = false;     // the sink asks where values lie
    bool spliced_ = false;    // or its value was put together from pieces
    bool attributes_ = false; // the sink takes attribute nodes
    bool elements_ = false;   // and element starts and ends
    int attribute_ = -1;      // the attribute in hand, in its start tag
    std::string_view attributeValue_;
    std::uint64_t attributeNodes_ = 0;
    const XmlName* element_ = nullptr; // of the attributes in hand
    std::string attributeTag_;
    std::size_t tagBase_ = 0; // the length of "element/@" in attributeTag_, 0 until made
    std::string nameScratch_;
    std::size_t valueLength_ = 0;
    std::vector<NodePosition::Segment> segments_;
    const char* valueStart_ = nullptr; // and its value begins here
    std::string text_;
    std::string_view view_;
    std::string cleaned_;
    bool streaming_ = false;
    bool allSpace_ = true;
    std::string held_;
    QByteArray captureBuffer_;
};

NodeWalk::NodeWalk() : events_(std::make_unique<Events>(parser_)) {}

NodeWalk::~NodeWalk() = default;

template <typename Parse, typename ParseAgain>
bool NodeWalk::walk(Parse&& parse, ParseAgain&& parseAgain, NodeSink* sink, XmlFailure& failure) {
    Events& events = *events_;
    events.beginWalk(sink);
    parser_.setPositionsWanted(sink != nullptr);
    if (!parse(events)) {
        failure = parser_.failure();
        return false;
    }
    const LongValueLengths* wanted = sink ? sink->longValuesWanted() : nullptr;
    if (!wanted || wanted->empty())
        return true;
    // Some long values are wanted whole: read them again.
    if (betweenPasses_)
        betweenPasses_();
    events.beginCapturing(wanted);
    parser_.setPositionsWanted(false);
    const bool ok = parseAgain(events);
    LongValues captured = std::move(events.captured);
    events.beginWalk(nullptr);
    if (!ok) {
        failure = parser_.failure();
        return false;
    }
    sink->longValuesRead(std::move(captured));
    return true;
}

bool NodeWalk::walkFile(const QString& path, NodeSink* sink, XmlFailure& failure,
                        std::optional<FileSystem::Stamp>* fileRead) {
    XmlKeptFile file;
    struct Keeping {
        XmlParser& parser;
        ~Keeping() { parser.keepFilesIn(nullptr); }
    } keeping{parser_};
    parser_.keepFilesIn(&file);
    const bool ok = walk([&](Events& e) { return parser_.parseFile(path, e); },
                         [&](Events& e) { return parser_.parseKeptFile(file, e); }, sink, failure);
    // From the open file: the one read, whatever the path names by now.
    if (fileRead)
        *fileRead = FileSystem::stampOf(file.descriptor());
    return ok;
}

bool NodeWalk::walkBytes(std::string_view bytes, NodeSink* sink, XmlFailure& failure) {
    const auto parse = [&](Events& e) { return parser_.parseBytes(bytes, e); };
    return walk(parse, parse, sink, failure);
}
