#include "search/RecurseXMLData.h"

#include "search/NodeCache.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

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
} // namespace

namespace {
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

class RecurseXMLData::Walk : public XmlEvents {
public:
    Walk(const TextMatcher& matcher, const XmlParser& parser) : matcher_(matcher), parser_(parser) {}

    // Collecting mode: compare every node, add rows.
    void beginMatching(FoundRows* rows, NodeRecorder* recorder) {
        reset();
        rows_ = rows;
        recorder_ = recorder;
        capture_ = false;
    }
    // Second pass: keep the values of the listed nodes only.
    void beginCapturing() {
        reset();
        rows_ = nullptr;
        recorder_ = nullptr;
        capture_ = true;
    }

    // Rows of long values still to be read, by node number.
    struct Refetch {
        std::size_t row;
        std::uint64_t node;
        std::size_t length; // of the value, as compared
    };
    std::vector<Refetch> refetch;
    std::unordered_map<std::uint64_t, std::size_t> wanted; // node, its length
    std::unordered_map<std::uint64_t, QByteArray> captured;

    // Rows without values: a count or a list of files needs none, and a long
    // value is then never read a second time.
    void setValuesWanted(bool wanted) { valuesWanted_ = wanted; }

    void startElement(const XmlName&) override {
        if (depth_ > 0)
            endNode();
        ++depth_;
    }
    void endElement(const XmlName& name) override {
        endNode();
        if (recorder_ && recorder_->waitsForHolder(depth_))
            recorder_->holderEnds(name);
        // Text rows learn their holder's name at its end tag.
        if (!pendingTags_.empty() && pendingTags_.back().first == depth_) {
            const QString& tag = tagString(name.qualified(nameScratch_));
            while (!pendingTags_.empty() && pendingTags_.back().first == depth_) {
                (*rows_)[pendingTags_.back().second].tag = tag;
                pendingTags_.pop_back();
            }
        }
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
        text_.append(text);
        if (text_.size() > streamThreshold)
            startStreaming();
    }
    void beforeBufferReuse() override {
        materialize();
        // A node that goes on into the next block: where it began is counted while its bytes are here.
        if (kind_ != Kind::None && keep_ && !capture_) {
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
        if (keep_ && !capture_) {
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
        ++nodes_;
        startFrom_ = StartFrom::Event;
        whole(kComment, text, NodeKind::Comment);
    }
    void processingInstruction(std::string_view target, std::string_view data) override {
        if (depth_ == 0)
            return;
        endNode();
        ++nodes_;
        startFrom_ = StartFrom::Event;
        whole(target, data, NodeKind::ProcessingInstruction);
    }

private:
    enum class Kind { None, Text, Cdata };
    static constexpr std::string_view kComment = "#comment";
    static constexpr std::string_view kCdata = "#cdata-section";
    static constexpr std::string_view kHolder = {}; // the holding element's name, known at its end tag

    static NodeKind nodeKind(Kind kind) { return kind == Kind::Cdata ? NodeKind::Cdata : NodeKind::Text; }

    void reset() {
        depth_ = 0;
        pendingTags_.clear();
        kind_ = Kind::None;
        text_.clear();
        view_ = {};
        streaming_ = false;
        nodes_ = 0;
        refetch.clear();
        captured.clear();
        tagCache_.clear();
    }

    void materialize() {
        if (view_.empty())
            return;
        text_.append(view_);
        view_ = {};
    }

    void beginNode(Kind kind) {
        kind_ = kind;
        node_ = nodes_++;
        text_.clear();
        view_ = {};
        streaming_ = false;
        if (!capture_) {
            keep_ = recorder_ != nullptr || !matcher_.matchesNothing();
            return;
        }
        // A long value wanted again goes straight into its row's value, once.
        const auto it = wanted.find(node_);
        keep_ = it != wanted.end();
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
        whole(kind == Kind::Text ? kHolder : kCdata, value, nodeKind(kind),
              !(inputRun && kind == Kind::Text));
    }

    // A node whose whole value is at hand.
    void whole(std::string_view tag, std::string_view raw, NodeKind nodeKind, bool mayHoldMarks = true) {
        const std::string_view value = mayHoldMarks ? RemoveCarriageReturnMarks(raw, cleaned_) : raw;
        if (capture_)
            return; // a value read again always streams
        if (recorder_) {
            const XmlPosition at = nodeStart();
            recorder_->add(nodeKind, tag, value, depth_, at.line, at.column);
        }
        matcher_.findTexts(value, scratch_, hits_);
        if (hits_.empty())
            return;
        addRows(tag,
                valuesWanted_
                    ? RowValue::fromUtf8(QByteArray(value.data(), static_cast<qsizetype>(value.size())))
                    : RowValue(),
                nodeKind);
    }

    // Only a match (or the recorder) asks where its node begins.
    XmlPosition nodeStart() {
        if (startFrom_ == StartFrom::Text)
            start_ = parser_.textStart();
        else if (startFrom_ == StartFrom::Event)
            start_ = parser_.eventStart();
        startFrom_ = StartFrom::Known;
        return parser_.position(start_);
    }

    // One row per matching text; a text row's tag comes at its holder's end tag.
    void addRows(std::string_view tag, const RowValue& value, NodeKind kind) {
        const bool holder = tag.data() == nullptr;
        const QString tagText = holder ? QString() : tagString(tag);
        const XmlPosition at = nodeStart();
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            if (holder)
                pendingTags_.emplace_back(depth_, rows_->size());
            rows_->push_back(FoundRow{tagText, value, at.line, at.column, kind});
        }
    }

    const QString& tagString(std::string_view tag) {
        if (!lastTag_.isNull() && tag == lastTagBytes_)
            return lastTag_;
        lastTagBytes_.assign(tag);
        auto it = tagCache_.find(lastTagBytes_);
        if (it == tagCache_.end())
            it =
                tagCache_
                    .emplace(lastTagBytes_, QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())))
                    .first;
        lastTag_ = it->second;
        return lastTag_;
    }

    // A value too long to hold: compared piece by piece, its text let go.
    void startStreaming() {
        if (recorder_)
            recorder_->giveUp();
        streaming_ = true;
        streamedBytes_ = 0;
        allSpace_ = true;
        held_.clear();
        matcher_.beginStream(scratch_);
        std::string pending;
        pending.swap(text_);
        streamPiece(pending);
    }

    void streamPiece(std::string_view piece) {
        if (kind_ == Kind::Text && allSpace_ && !whitespaceOnly(piece))
            allSpace_ = false;
        // Marks are removed before comparing; a mark may straddle two pieces.
        held_.append(piece);
        const std::size_t partial = partialMarkAtEnd(held_);
        const std::string_view ready(held_.data(), held_.size() - partial);
        streamOut(RemoveCarriageReturnMarks(ready, cleaned_));
        held_.erase(0, held_.size() - partial);
    }

    void streamOut(std::string_view cleaned) {
        if (capture_) {
            captureBuffer_.append(cleaned.data(), static_cast<qsizetype>(cleaned.size()));
            return;
        }
        streamedBytes_ += cleaned.size();
        matcher_.feedStream(cleaned, scratch_);
    }

    void endStreaming(Kind kind) {
        streamOut(held_);
        held_.clear();
        if (capture_) {
            streaming_ = false;
            captured.emplace(node_, std::exchange(captureBuffer_, QByteArray()));
            return;
        }
        matcher_.endStream(scratch_, hits_);
        streaming_ = false;
        text_.clear();
        text_.shrink_to_fit();
        if (kind == Kind::Text && allSpace_)
            return;
        if (hits_.empty())
            return;
        if (valuesWanted_)
            for (std::size_t i = 0; i < hits_.size(); ++i)
                refetch.push_back({rows_->size() + i, node_, streamedBytes_});
        addRows(kind == Kind::Text ? kHolder : kCdata, RowValue(), nodeKind(kind));
    }

    const TextMatcher& matcher_;
    const XmlParser& parser_;
    // Where the node in hand begins: known, or to be asked when it matches
    // (a text node's start from the parser, or the event in hand for a
    // comment or processing instruction, reported where they begin).
    enum class StartFrom { Known, Text, Event };
    StartFrom startFrom_ = StartFrom::Known;
    XmlParser::Start start_;
    TextMatcher::Scratch scratch_;
    std::vector<int> hits_;
    FoundRows* rows_ = nullptr;
    NodeRecorder* recorder_ = nullptr;
    bool capture_ = false;

    std::int64_t depth_ = 0;
    std::vector<std::pair<std::int64_t, std::size_t>> pendingTags_; // (depth of the holder, row)
    std::string nameScratch_;

    Kind kind_ = Kind::None;
    std::uint64_t node_ = 0;
    std::uint64_t nodes_ = 0;
    bool keep_ = false;
    std::string text_;
    std::string_view view_;
    std::string cleaned_;
    bool streaming_ = false;
    bool allSpace_ = true;
    std::string held_;
    std::size_t streamedBytes_ = 0;
    QByteArray captureBuffer_;
    bool valuesWanted_ = true;

    std::unordered_map<std::string, QString> tagCache_;
    std::string lastTagBytes_;
    QString lastTag_;
};

RecurseXMLData::RecurseXMLData(const TextMatcher& matcher)
    : walk_(std::make_unique<Walk>(matcher, parser_)), matchesNothing_(matcher.matchesNothing()) {}

RecurseXMLData::~RecurseXMLData() = default;

void RecurseXMLData::setValuesWanted(bool wanted) {
    walk_->setValuesWanted(wanted);
}

template <typename Parse, typename ParseAgain>
bool RecurseXMLData::search(Parse&& parse, ParseAgain&& parseAgain, FoundRows& rows, XmlFailure& failure,
                            NodeRecorder* recorder) {
    rows.clear();
    Walk& walk = *walk_;
    walk.beginMatching(&rows, recorder);
    parser_.setPositionsWanted(!matchesNothing_ || recorder != nullptr);
    if (!parse(walk)) {
        rows.clear();
        failure = parser_.failure();
        return false;
    }
    if (walk.refetch.empty())
        return true;
    // Some long values matched after their text was let go: read them again.
    const auto refetch = std::move(walk.refetch);
    walk.wanted.clear();
    for (const auto& r : refetch)
        walk.wanted.emplace(r.node, r.length);
    if (betweenPasses_)
        betweenPasses_();
    walk.beginCapturing();
    parser_.setPositionsWanted(false);
    const bool ok = parseAgain(walk);
    auto captured = std::move(walk.captured);
    walk.wanted.clear();
    if (!ok) {
        rows.clear();
        failure = parser_.failure();
        return false;
    }
    for (const auto& r : refetch) {
        auto it = captured.find(r.node);
        if (it != captured.end())
            rows[r.row].value = RowValue::fromUtf8(it->second);
    }
    return true;
}

bool RecurseXMLData::searchFile(const QString& path, FoundRows& rows, XmlFailure& failure,
                                NodeRecorder* recorder, std::optional<FileSystem::Stamp>* fileRead) {
    XmlKeptFile file;
    struct Keeping {
        XmlParser& parser;
        ~Keeping() { parser.keepFilesIn(nullptr); }
    } keeping{parser_};
    parser_.keepFilesIn(&file);
    const bool ok = search([&](Walk& w) { return parser_.parseFile(path, w); },
                           [&](Walk& w) { return parser_.parseKeptFile(file, w); }, rows, failure, recorder);
    // From the open file: the one read, whatever the path names by now.
    if (fileRead)
        *fileRead = FileSystem::stampOf(file.descriptor());
    return ok;
}

bool RecurseXMLData::searchBytes(std::string_view bytes, FoundRows& rows, XmlFailure& failure) {
    const auto parse = [&](Walk& w) { return parser_.parseBytes(bytes, w); };
    return search(parse, parse, rows, failure);
}
