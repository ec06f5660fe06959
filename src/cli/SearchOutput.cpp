// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SearchOutput.h"

#include "cli/MatchSpans.h"

#include "platform/AppError.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/FailureText.h"

#include <QElapsedTimer>

#include <charconv>
#include <cstdio>

namespace {
// A value longer than this goes out in pieces of it, never copied whole into the output buffer.
constexpr qsizetype kValuePiece = qsizetype{1} << 16;

// Exit statuses finish() returns: 0 when rows were found or -q was satisfied, 1 when there were no
// rows and nothing failed, 2 when anything failed or the output could not be completed.
constexpr int kExitRows = 0;
constexpr int kExitNoRows = 1;
constexpr int kExitError = 2;
} // namespace

// A failed file sets the failure flag and lets the format record it in place (only JSON writes
// anything there). It then flushes, so the message on standard error follows what was printed
// before it, and the run goes on with true. A searched file hands its rows to the format; false
// comes back when the format asks to stop or a write has failed.
bool SearchOutput::takeFile(const FileOutcome& outcome) {
    if (!outcome.ok) {
        anyFailure_ = true;
        failedInPlace(outcome);
        // What is printed so far goes out first, so the message stands at the file's place.
        if (!out_.flush())
            return false;
        if (messages_)
            printError(failureText(outcome.path, outcome.failure));
        return true;
    }
    // Once any file has rows this stays true; a later empty file does not clear it.
    anyRow_ = anyRow_ || !outcome.rows.empty();
    // The failed() check catches a write that failed inside searched() even when the format itself
    // returned true.
    return searched(outcome) && !out_.failed();
}

// The order decides the status. An output that cannot be completed gives 2 even after rows; -q's
// first row gives 0 despite earlier failures; otherwise any failure gives 2. Example: file a
// fails, file b has rows, no -q: complete() succeeds, satisfied_ is false and anyFailure_ is true,
// so the status is 2.
int SearchOutput::finish() {
    if (!complete())
        return kExitError;
    if (satisfied_)
        return kExitRows;
    if (anyFailure_)
        return kExitError;
    return anyRow_ ? kExitRows : kExitNoRows;
}

namespace {

// TAB, LF, CR and backslash as \t, \n, \r and \\; every other byte as it is.
void appendEscaped(QByteArray& out, QByteArrayView bytes) {
    // Each byte is checked alone; bytes of multi-byte UTF-8 sequences are all 0x80 or above, so
    // they pass through untouched. Example: the bytes a, TAB, b become the four bytes a,
    // backslash, t, b.
    for (const char c : bytes) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

// LF, CR and backslash escaped: a vimgrep line holds tabs, but never a line break.
void appendLineBreaksEscaped(QByteArray& out, QByteArrayView bytes) {
    // Unlike appendEscaped, TAB is left as it is.
    for (const char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

// Same shape as the escaping appenders, so any of the three can be passed where an Append is
// taken.
void appendRaw(QByteArray& out, QByteArrayView bytes) {
    out += bytes;
}

// grep's colours: the path magenta, numbers green, separators cyan, matches
// bold red; the tag, which grep has not, yellow.
namespace Colour {
// ANSI SGR sequences; reset is appended after each coloured piece, so the next piece starts plain.
constexpr QByteArrayView path = "\x1b[35m";
constexpr QByteArrayView number = "\x1b[32m";
constexpr QByteArrayView separator = "\x1b[36m";
constexpr QByteArrayView tag = "\x1b[33m";
constexpr QByteArrayView match = "\x1b[01;31m";
constexpr QByteArrayView reset = "\x1b[0m";
} // namespace Colour

// The text rows. Lines (the default): path TAB tag TAB value LF, with -n
// "path:line:column:" as the first field. Export: the bytes of "Save Results
// As Text File". Vimgrep: "path:line:column:tag: value", for quickfix lists.
class TextOutput : public SearchOutput {
public:
    // Any heading goes into the buffer here, so it is written before the first row. Unless the
    // options choose, a heading appears only for the export style.
    TextOutput(bool messages, const CliOptions& options, std::unique_ptr<MatchSpans> colourSpans)
        : SearchOutput(messages), style_(options.textStyle), positions_(options.lineNumbers),
          escape_(options.escape), withPath_(options.withFileName), spans_(std::move(colourSpans)) {
        const bool heading = options.heading.value_or(style_ == TextStyle::Export);
        if (!heading)
            return;
        if (style_ == TextStyle::Export) {
            if (positions_)
                ResultsText::appendHeadingWithPositions(out_.buffer());
            else
                ResultsText::appendHeading(out_.buffer());
        } else {
            // The lines heading names the same leading fields writeLine writes:
            // "File:Line:Column:" with a path and positions, "File" with only a path,
            // "Line:Column:" with only positions.
            if (withPath_)
                out_.buffer() += positions_ ? "File:Line:Column:\t" : "File\t";
            else if (positions_)
                out_.buffer() += "Line:Column:\t";
            out_.buffer() += "Tag\tValue\n";
        }
    }

protected:
    // Each row is formatted into the buffer, and writeWhenFull() writes it out once the buffer
    // reaches a piece, so memory stays bounded however many rows a file has.
    bool searched(const FileOutcome& outcome) override {
        for (const FoundRow& row : outcome.rows) {
            bool written = true;
            switch (style_) {
            case TextStyle::Lines:
                written = writeLine(outcome.path, row);
                break;
            case TextStyle::Export:
                written = writeExportRow(outcome.path, row);
                break;
            case TextStyle::Vimgrep:
                written = writeVimgrepLine(outcome.path, row);
                break;
            }
            // written is false only when writing a value in pieces failed.
            if (!written || !out_.writeWhenFull())
                return false;
        }
        return true;
    }

private:
    // Text in a colour, when colours are on.
    template <typename Append> void coloured(QByteArrayView colour, QByteArrayView bytes, Append&& append) {
        // Colours are on exactly when spans_ exists, so the same test guards both colour codes.
        QByteArray& out = out_.buffer();
        if (spans_)
            out += colour;
        append(out, bytes);
        if (spans_)
            out += Colour::reset;
    }

    // The view points at the local c and is used before the call returns.
    void appendSeparator(char c) { coloured(Colour::separator, QByteArrayView(&c, 1), appendRaw); }

    void appendPosition(const FoundRow& row) {
        coloured(Colour::number, QByteArray::number(static_cast<qint64>(row.line)), appendRaw);
        appendSeparator(':');
        coloured(Colour::number, QByteArray::number(static_cast<qint64>(row.column)), appendRaw);
        appendSeparator(':');
    }

    // The value through append, each match in its colour when colours are on.
    template <typename Append> bool writeValue(const FoundRow& row, Append&& append) {
        // Without colours the value goes straight through append in pieces. With colours, only the
        // text goes through append; the colour codes are added to the buffer directly, so escaping
        // never touches them.
        const QByteArrayView value = row.value.utf8();
        if (!spans_)
            return writeInPieces(value, append);
        // One node's rows come one after the other: its places are found once.
        if (!(row.line == spansLine_ && row.column == spansColumn_ && row.tag == spansTag_)) {
            // Places are found again only when line, column or tag differ from the previous row's;
            // a row that repeats all three reuses the places found for the earlier value. The loop
            // below slices from at to each byteStart, so it relies on the places being in order
            // and not overlapping.
            places_ = MatchSpans::merged(spans_->find(std::string_view(value.data(), value.size())));
            spansLine_ = row.line;
            spansColumn_ = row.column;
            spansTag_ = row.tag;
        }
        // at is the end of the last place written. Example: value "foobar" with one place [3, 6):
        // "foo" plain, then "bar" between the match colour and reset, then an empty tail.
        std::size_t at = 0;
        for (const MatchSpan& place : places_) {
            if (!writeInPieces(value.sliced(at, place.byteStart - at), append))
                return false;
            out_.buffer() += Colour::match;
            if (!writeInPieces(value.sliced(place.byteStart, place.byteEnd - place.byteStart), append))
                return false;
            out_.buffer() += Colour::reset;
            at = place.byteEnd;
        }
        return writeInPieces(value.sliced(at), append);
    }

    bool writeLine(const QString& path, const FoundRow& row) {
        if (withPath_) {
            coloured(Colour::path, NativePath::toBytes(path), escape_ ? appendEscaped : appendRaw);
            if (positions_)
                appendSeparator(':');
        }
        if (positions_)
            appendPosition(row);
        // The TAB closing the first field is written only when that field exists.
        if (withPath_ || positions_)
            out_.buffer() += '\t';
        coloured(Colour::tag, row.tag.toUtf8(), escape_ ? appendEscaped : appendRaw);
        out_.buffer() += '\t';
        if (!writeValue(row, escape_ ? appendEscaped : appendRaw))
            return false;
        out_.buffer() += '\n';
        return true;
    }

    // Path, line, column and tag each end in a colon, then a space and the value, e.g.
    // "a.xml:3:7:title: Hi". Line breaks in any field are escaped, so a row never spans two lines.
    bool writeVimgrepLine(const QString& path, const FoundRow& row) {
        coloured(Colour::path, NativePath::toBytes(path), appendLineBreaksEscaped);
        appendSeparator(':');
        appendPosition(row);
        coloured(Colour::tag, row.tag.toUtf8(), appendLineBreaksEscaped);
        appendSeparator(':');
        out_.buffer() += ' ';
        if (!writeValue(row, appendLineBreaksEscaped))
            return false;
        out_.buffer() += '\n';
        return true;
    }

    // Three ways: escaping uses its own row builder; a value longer than kValuePiece goes between
    // ResultsText's row start and rowEnd in pieces, so it is never copied whole; any other row is
    // built in one call, with or without positions.
    bool writeExportRow(const QString& path, const FoundRow& row) {
        if (escape_)
            return writeEscapedExportRow(path, row);
        if (row.value.size() > kValuePiece) {
            const ResultsText::Position at{row.line, row.column};
            ResultsText::appendRowStart(out_.buffer(), path, positions_ ? &at : nullptr, row.tag);
            if (!writeInPieces(row.value.utf8(), appendRaw))
                return false;
            out_.buffer() += ResultsText::rowEnd;
        } else if (positions_) {
            ResultsText::appendRow(out_.buffer(), path, row.line, row.column, row.tag, row.value.utf8());
        } else {
            ResultsText::appendRow(out_.buffer(), path, row.tag, row.value.utf8());
        }
        return true;
    }

    // Path, optional line and column, tag and value, each escaped and TAB-separated, ending in
    // TAB, CR, LF.
    bool writeEscapedExportRow(const QString& path, const FoundRow& row) {
        QByteArray& out = out_.buffer();
        appendEscaped(out, NativePath::toBytes(path));
        out += '\t';
        if (positions_) {
            // Line and column are separate TAB fields here, not the colon form of the lines style.
            out += QByteArray::number(static_cast<qint64>(row.line)) + '\t' +
                   QByteArray::number(static_cast<qint64>(row.column)) + '\t';
        }
        appendEscaped(out, row.tag.toUtf8());
        out += '\t';
        if (!writeInPieces(row.value.utf8(), appendEscaped))
            return false;
        out_.buffer() += "\t\r\n";
        return true;
    }

    TextStyle style_;
    bool positions_;
    bool escape_;
    bool withPath_;
    std::unique_ptr<MatchSpans> spans_; // only with colours
    // The places found for the value of the row whose line, column and tag are kept below.
    std::vector<MatchSpan> places_;
    // -1 to start, so the first row whose line is not -1 always finds its places.
    std::int64_t spansLine_ = -1;
    std::int64_t spansColumn_ = -1;
    QString spansTag_;
};

// The inside of a JSON string: quotes, backslashes and control characters escaped.
void appendJsonEscaped(QByteArray& out, QByteArrayView utf8) {
    // Runs that need no escape go in whole.
    qsizetype run = 0;
    // run marks the start of the bytes not yet copied; a byte that needs an escape first copies
    // the run before it. Example: a"b copies a, writes \" and sets run to 2, and the final append
    // copies b. Bytes 0x80 and up are at least 0x20 once unsigned, so UTF-8 sequences pass in
    // runs.
    for (qsizetype k = 0; k < utf8.size(); ++k) {
        const char c = utf8[k];
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            continue;
        out.append(utf8.sliced(run, k - run));
        run = k + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        }
    }
    // Copies the tail after the last escaped byte, or the whole input when nothing needed
    // escaping.
    out.append(utf8.sliced(run));
}

// A JSON string: always valid UTF-8.
void appendJsonString(QByteArray& out, QStringView text) {
    out += '"';
    appendJsonEscaped(out, text.toUtf8());
    out += '"';
}

// A record's start and "file" as text; a name whose bytes are not all UTF-8
// shows U+FFFD for each such byte there, and gives its exact bytes in
// "file_bytes" (base64).
void appendJsonStart(QByteArray& out, const char* type, const QString& path) {
    // The record stays open: callers append their members and the closing brace.
    out += "{\"type\":\"";
    out += type;
    out += "\",\"file\":";
    appendJsonString(out, NativePath::displayText(path));
    // file_bytes appears only for such names, so a reader can rebuild the exact path.
    if (NativePath::carriesBytes(path))
        out += ",\"file_bytes\":\"" + NativePath::toBytes(path).toBase64() + '"';
}

// A member's name and its number, appended without a copy of the rest.
void appendJsonNumber(QByteArray& out, const char* member, std::int64_t n) {
    // The member text carries its own comma, quotes and colon; 24 bytes hold any 64-bit integer
    // with its sign. Example: member ,"line": and 12 give ,"line":12.
    out += member;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}

// For the summary's unsigned counters.
QByteArray jsonNumber(std::size_t n) {
    return QByteArray::number(static_cast<qulonglong>(n));
}

// Text, and any value not listed, give "text".
const char* kindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::Text:
        break;
    case NodeKind::Cdata:
        return "cdata";
    case NodeKind::Comment:
        return "comment";
    case NodeKind::ProcessingInstruction:
        return "pi";
    case NodeKind::Attribute:
        return "attribute";
    }
    return "text";
}

// JSON Lines: a record per node with rows ("match"), one per file that
// failed at its place ("error"), and a "summary" at the end.
class JsonOutput : public SearchOutput {
public:
    // Each search text is rendered once as a JSON string, so a submatch names its text by index
    // without escaping it again. The timer starts when the output is made, so elapsed_seconds runs
    // from then to the summary.
    JsonOutput(bool messages, const QStringList& texts, const CliOptions& options)
        : SearchOutput(messages), spans_(texts, options.ignoreCase, options.scope) {
        for (const QString& text : texts) {
            textsInJson_.emplace_back();
            appendJsonString(textsInJson_.back(), text);
        }
        timer_.start();
    }

protected:
    // Rows with the same line, column, kind and tag make one record, written from the group's
    // first row. Example: rows at (3,7) title, (3,7) title and (5,1) item add 3 to rows_ and 2 to
    // nodes_.
    bool searched(const FileOutcome& outcome) override {
        ++files_;
        rows_ += outcome.rows.size();
        const FoundRows& rows = outcome.rows;
        for (std::size_t k = 0; k < rows.size();) {
            // The rows of one node, one per text it holds, come one after the other.
            std::size_t next = k + 1;
            while (next < rows.size() && rows[next].line == rows[k].line &&
                   rows[next].column == rows[k].column && rows[next].kind == rows[k].kind &&
                   rows[next].tag == rows[k].tag)
                ++next;
            if (!writeRecord(outcome.path, rows[k]))
                return false;
            ++nodes_;
            k = next;
        }
        return true;
    }

    // Counts the file as searched and as failed. The record is only buffered here; takeFile()
    // flushes it before any message on standard error.
    void failedInPlace(const FileOutcome& outcome) override {
        ++files_;
        ++failures_;
        QByteArray& out = out_.buffer();
        appendJsonStart(out, "error", outcome.path);
        out += ",\"error\":";
        appendJsonString(out, outcome.failure.reason);
        out += ",\"line\":" + QByteArray::number(static_cast<qint64>(outcome.failure.line)) +
               ",\"column\":" + QByteArray::number(static_cast<qint64>(outcome.failure.column)) + "}\n";
    }

    // The summary is the last line; the flush writes it and anything still held, and a failure
    // makes the status 2.
    bool complete() override {
        out_.buffer() += "{\"type\":\"summary\",\"files\":" + jsonNumber(files_) +
                         ",\"failures\":" + jsonNumber(failures_) + ",\"rows\":" + jsonNumber(rows_) +
                         ",\"nodes\":" + jsonNumber(nodes_) + ",\"elapsed_seconds\":" +
                         QByteArray::number(static_cast<double>(timer_.nsecsElapsed()) / 1e9, 'f', 3) + "}\n";
        return out_.flush();
    }

private:
    // The value is streamed between its quotes in pieces through the JSON escaper, then the
    // submatches are found in the same bytes. Each one gives its text, the matched bytes,
    // character offsets as start and end and byte offsets as byte_start and byte_end.
    bool writeRecord(const QString& path, const FoundRow& row) {
        QByteArray& out = out_.buffer();
        appendJsonStart(out, "match", path);
        appendJsonNumber(out, ",\"line\":", row.line);
        appendJsonNumber(out, ",\"column\":", row.column);
        out += ",\"kind\":\"";
        out += kindName(row.kind);
        out += "\",\"tag\":";
        appendJsonString(out, row.tag);
        out += ",\"value\":\"";
        const QByteArrayView value = row.value.utf8();
        if (!writeInPieces(value, appendJsonEscaped))
            return false;
        out_.buffer() += "\",\"submatches\":[";
        bool first = true;
        for (const MatchSpan& span : spans_.find(std::string_view(value.data(), value.size()))) {
            QByteArray& o = out_.buffer();
            o += first ? "{\"text\":" : ",{\"text\":";
            first = false;
            o += textsInJson_[static_cast<std::size_t>(span.text)];
            o += ",\"match\":\"";
            if (!writeInPieces(value.sliced(span.byteStart, span.byteEnd - span.byteStart),
                               appendJsonEscaped))
                return false;
            QByteArray& end = out_.buffer();
            appendJsonNumber(end, "\",\"start\":", static_cast<std::int64_t>(span.charStart));
            appendJsonNumber(end, ",\"end\":", static_cast<std::int64_t>(span.charEnd));
            appendJsonNumber(end, ",\"byte_start\":", static_cast<std::int64_t>(span.byteStart));
            appendJsonNumber(end, ",\"byte_end\":", static_cast<std::int64_t>(span.byteEnd));
            end += '}';
        }
        out_.buffer() += "]}\n";
        // Writes once the buffer reaches a piece; a long value may already have gone out in part
        // through writeInPieces.
        return out_.writeWhenFull();
    }

    std::vector<QByteArray> textsInJson_; // each search text as a JSON string
    MatchSpans spans_;
    QElapsedTimer timer_;
    // Summary counts: files includes failed ones, rows every row taken, nodes the match records
    // written.
    std::size_t files_ = 0;
    std::size_t failures_ = 0;
    std::size_t rows_ = 0;
    std::size_t nodes_ = 0;
};

// -l, -L and -c: a line per file, as grep prints them, without a heading.
class PerFileOutput : public SearchOutput {
public:
    // kind chooses -l, -L or -c; nullAfterPath ends a path with NUL instead of LF or TAB.
    PerFileOutput(bool messages, OutputKind kind, bool nullAfterPath, bool withPath, bool colour)
        : SearchOutput(messages), kind_(kind), nullAfterPath_(nullAfterPath), withPath_(withPath),
          colour_(colour) {}
    // Only the number of rows is used, so the search can drop the values.
    bool needsValues() const override { return false; }

protected:
    bool searched(const FileOutcome& outcome) override {
        const bool hasRows = !outcome.rows.empty();
        // A file is printed only when it has rows for -l and -c, and only when it has none for -L.
        if (hasRows != (kind_ != OutputKind::FilesWithoutRows))
            return true;
        QByteArray& out = out_.buffer();
        // A count without a path is the number alone, e.g. "4" and LF.
        if (kind_ == OutputKind::Count && !withPath_) {
            out += QByteArray::number(static_cast<qint64>(outcome.rows.size())) + '\n';
            return out_.writeWhenFull();
        }
        if (colour_)
            out += Colour::path;
        NativePath::appendBytes(out, outcome.path);
        if (colour_)
            out += Colour::reset;
        // With a path: the path, NUL or TAB, then the count, e.g. a.xml TAB 4 LF.
        if (kind_ == OutputKind::Count) {
            out += nullAfterPath_ ? '\0' : '\t';
            out += QByteArray::number(static_cast<qint64>(outcome.rows.size()));
            out += '\n';
        } else {
            // -l and -L: the path, ended by NUL or LF.
            out += nullAfterPath_ ? '\0' : '\n';
        }
        return out_.writeWhenFull();
    }

private:
    OutputKind kind_;
    bool nullAfterPath_;
    bool withPath_;
    bool colour_;
};

// -q: nothing on standard output; the first row ends the run.
class QuietOutput : public SearchOutput {
public:
    using SearchOutput::SearchOutput;
    bool needsValues() const override { return false; }

protected:
    // The first file with rows marks success and returns false, which ends the run; finish() then
    // gives 0 even if earlier files failed.
    bool searched(const FileOutcome& outcome) override {
        if (outcome.rows.empty())
            return true;
        markSatisfied();
        return false;
    }
};

// --xlsx: the rows go into a new workbook beside the target, which it
// replaces only when complete.
class WorkbookOutput : public SearchOutput {
public:
    // replacement provides the temporary path the workbook writes to; target is used in messages.
    WorkbookOutput(bool messages, QString target, std::unique_ptr<FileReplacement> replacement,
                   std::unique_ptr<ResultsWorkbook> workbook)
        : SearchOutput(messages), target_(std::move(target)), replacement_(std::move(replacement)),
          workbook_(std::move(workbook)) {}

protected:
    // Rows go only into the workbook; nothing reaches standard output, and this never ends the run
    // early.
    bool searched(const FileOutcome& outcome) override {
        for (const FoundRow& row : outcome.rows)
            workbook_->addRow(outcome.path, row.tag, row.value.utf8());
        return true;
    }

    // The workbook is closed and only then committed over the target. Either step failing is told
    // with the target's name and gives status 2.
    bool complete() override {
        if (!out_.flush())
            return false;
        try {
            workbook_->close();
            replacement_->commit();
        } catch (const AppError& e) {
            printError(QStringLiteral("quorna-search: %1: %2").arg(target_, e.description()));
            return false;
        }
        // A note about cut cells does not change the status. Example: a cut of 3 reads "3 cells
        // cut short … keeps them whole".
        if (const int cut = workbook_->cutCells(); cut > 0) {
            printError(
                QStringLiteral("quorna-search: %1: %2 cut short to the 32,767 characters a cell can hold; "
                               "the text output keeps %3 whole")
                    .arg(target_, cut == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(cut),
                         cut == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        }
        return true;
    }

private:
    QString target_;
    std::unique_ptr<FileReplacement> replacement_;
    std::unique_ptr<ResultsWorkbook> workbook_;
};

} // namespace

// -q is checked before the output kind, so it wins over any format. Colour reaches the text output
// as a MatchSpans, whose presence turns colour on, and the per-file output as a flag; JSON and the
// workbook never use it.
std::unique_ptr<SearchOutput> makeSearchOutput(const CliOptions& options, const QStringList& texts) {
    const bool messages = !options.noMessages;
    // Never in the export's bytes: they are the window's.
    const bool colour = options.textStyle != TextStyle::Export &&
                        (options.color == ColorWhen::Always ||
                         (options.color == ColorWhen::Auto && standardOutputWantsColour()));
    if (options.quiet)
        return std::make_unique<QuietOutput>(messages);
    switch (options.output) {
    case OutputKind::Text:
        return std::make_unique<TextOutput>(
            messages, options,
            colour ? std::make_unique<MatchSpans>(texts, options.ignoreCase, options.scope) : nullptr);
    case OutputKind::Json:
        return std::make_unique<JsonOutput>(messages, texts, options);
    case OutputKind::FilesWithRows:
    case OutputKind::FilesWithoutRows:
    case OutputKind::Count:
        return std::make_unique<PerFileOutput>(messages, options.output, options.nullAfterPaths,
                                               options.withFileName, colour);
    // Leaves the switch for the workbook, the one format whose making can fail.
    case OutputKind::Workbook:
        break;
    }
    // A target that cannot be written fails before the search.
    try {
        // The replacement is made first, and the workbook is written at its temporary path. A
        // throw from either is told with the target's name, and the null result makes main end
        // with status 2.
        auto replacement = std::make_unique<FileReplacement>(options.workbook);
        auto workbook = std::make_unique<ResultsWorkbook>(replacement->temporaryPath());
        return std::make_unique<WorkbookOutput>(messages, options.workbook, std::move(replacement),
                                                std::move(workbook));
    } catch (const AppError& e) {
        printError(QStringLiteral("quorna-search: %1: %2").arg(options.workbook, e.description()));
        return nullptr;
    }
}
