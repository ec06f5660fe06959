#include "cli/SearchOutput.h"

#include "platform/AppError.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/FailureText.h"

#include <cstdio>

namespace {
// A value longer than this goes out in pieces of it, never copied whole into the output buffer.
constexpr qsizetype kValuePiece = qsizetype{1} << 16;

constexpr int kExitRows = 0;
constexpr int kExitNoRows = 1;
constexpr int kExitError = 2;
} // namespace

bool SearchOutput::file(const FileOutcome& outcome) {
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
    anyRow_ = anyRow_ || !outcome.rows.empty();
    return searched(outcome) && !out_.failed();
}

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

void appendRaw(QByteArray& out, QByteArrayView bytes) {
    out += bytes;
}

// The text rows. Lines (the default): path TAB tag TAB value LF, with -n
// "path:line:column:" as the first field. Export: the bytes of "Save Results
// As Text File". Vimgrep: "path:line:column:tag: value", for quickfix lists.
class TextOutput : public SearchOutput {
public:
    TextOutput(bool messages, const CliOptions& options)
        : SearchOutput(messages), style_(options.textStyle), positions_(options.lineNumbers),
          escape_(options.escape), withPath_(options.withFileName) {
        const bool heading = options.heading.value_or(style_ == TextStyle::Export);
        if (!heading)
            return;
        if (style_ == TextStyle::Export) {
            if (positions_)
                ResultsText::appendHeadingWithPositions(out_.buffer());
            else
                ResultsText::appendHeading(out_.buffer());
        } else {
            if (withPath_)
                out_.buffer() += positions_ ? "File:Line:Column:\t" : "File\t";
            else if (positions_)
                out_.buffer() += "Line:Column:\t";
            out_.buffer() += "Tag\tValue\n";
        }
    }

protected:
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
            if (!written || !out_.writeWhenFull())
                return false;
        }
        return true;
    }

private:
    void appendPosition(QByteArray& out, const FoundRow& row) {
        out += QByteArray::number(static_cast<qint64>(row.line)) + ':' +
               QByteArray::number(static_cast<qint64>(row.column)) + ':';
    }

    bool writeLine(const QString& path, const FoundRow& row) {
        QByteArray& out = out_.buffer();
        if (withPath_) {
            const QByteArray pathBytes = NativePath::toBytes(path);
            if (escape_)
                appendEscaped(out, pathBytes);
            else
                out += pathBytes;
            if (positions_)
                out += ':';
        }
        if (positions_)
            appendPosition(out, row);
        if (withPath_ || positions_)
            out += '\t';
        if (escape_)
            appendEscaped(out, row.tag.toUtf8());
        else
            out += row.tag.toUtf8();
        out += '\t';
        if (!writeInPieces(row.value.utf8(), escape_ ? appendEscaped : appendRaw))
            return false;
        out_.buffer() += '\n';
        return true;
    }

    bool writeVimgrepLine(const QString& path, const FoundRow& row) {
        QByteArray& out = out_.buffer();
        appendLineBreaksEscaped(out, NativePath::toBytes(path));
        out += ':';
        appendPosition(out, row);
        appendLineBreaksEscaped(out, row.tag.toUtf8());
        out += ": ";
        if (!writeInPieces(row.value.utf8(), appendLineBreaksEscaped))
            return false;
        out_.buffer() += '\n';
        return true;
    }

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

    bool writeEscapedExportRow(const QString& path, const FoundRow& row) {
        QByteArray& out = out_.buffer();
        appendEscaped(out, NativePath::toBytes(path));
        out += '\t';
        if (positions_) {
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
};

// The inside of a JSON string: quotes, backslashes and control characters escaped.
void appendJsonEscaped(QByteArray& out, QByteArrayView utf8) {
    for (const char c : utf8) {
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
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
}

// A JSON string: always valid UTF-8.
void appendJsonString(QByteArray& out, QStringView text) {
    out += '"';
    appendJsonEscaped(out, text.toUtf8());
    out += '"';
}

// "file" as text; a name whose bytes are not all UTF-8 shows U+FFFD for each
// such byte there, and gives its exact bytes in "file_bytes" (base64).
void appendJsonFile(QByteArray& out, const QString& path) {
    out += "{\"file\":";
    appendJsonString(out, NativePath::displayText(path));
    if (NativePath::carriesBytes(path))
        out += ",\"file_bytes\":\"" + NativePath::toBytes(path).toBase64() + '"';
}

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

// JSON Lines: an object per row, and one per file that failed, at its place.
class JsonOutput : public SearchOutput {
public:
    using SearchOutput::SearchOutput;

protected:
    bool searched(const FileOutcome& outcome) override {
        QByteArray& out = out_.buffer();
        for (const FoundRow& row : outcome.rows) {
            appendJsonFile(out, outcome.path);
            out += ",\"line\":" + QByteArray::number(static_cast<qint64>(row.line)) +
                   ",\"column\":" + QByteArray::number(static_cast<qint64>(row.column)) + ",\"kind\":\"" +
                   kindName(row.kind) + "\",\"tag\":";
            appendJsonString(out, row.tag);
            out += ",\"value\":\"";
            if (!writeInPieces(row.value.utf8(), appendJsonEscaped))
                return false;
            out_.buffer() += "\"}\n";
            if (!out_.writeWhenFull())
                return false;
        }
        return true;
    }

    void failedInPlace(const FileOutcome& outcome) override {
        QByteArray& out = out_.buffer();
        appendJsonFile(out, outcome.path);
        out += ",\"error\":";
        appendJsonString(out, outcome.failure.reason);
        out += ",\"line\":" + QByteArray::number(static_cast<qint64>(outcome.failure.line)) +
               ",\"column\":" + QByteArray::number(static_cast<qint64>(outcome.failure.column)) + "}\n";
    }
};

// -l, -L and -c: a line per file, as grep prints them, without a heading.
class PerFileOutput : public SearchOutput {
public:
    PerFileOutput(bool messages, OutputKind kind, bool nullAfterPath, bool withPath)
        : SearchOutput(messages), kind_(kind), nullAfterPath_(nullAfterPath), withPath_(withPath) {}
    bool needsValues() const override { return false; }

protected:
    bool searched(const FileOutcome& outcome) override {
        const bool hasRows = !outcome.rows.empty();
        if (hasRows != (kind_ != OutputKind::FilesWithoutRows))
            return true;
        QByteArray& out = out_.buffer();
        if (kind_ == OutputKind::Count && !withPath_) {
            out += QByteArray::number(static_cast<qint64>(outcome.rows.size())) + '\n';
            return out_.writeWhenFull();
        }
        NativePath::appendBytes(out, outcome.path);
        if (kind_ == OutputKind::Count) {
            out += nullAfterPath_ ? '\0' : '\t';
            out += QByteArray::number(static_cast<qint64>(outcome.rows.size()));
            out += '\n';
        } else {
            out += nullAfterPath_ ? '\0' : '\n';
        }
        return out_.writeWhenFull();
    }

private:
    OutputKind kind_;
    bool nullAfterPath_;
    bool withPath_;
};

// -q: nothing on standard output; the first row ends the run.
class QuietOutput : public SearchOutput {
public:
    using SearchOutput::SearchOutput;
    bool needsValues() const override { return false; }

protected:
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
    WorkbookOutput(bool messages, QString target, std::unique_ptr<FileReplacement> replacement,
                   std::unique_ptr<ResultsWorkbook> workbook)
        : SearchOutput(messages), target_(std::move(target)), replacement_(std::move(replacement)),
          workbook_(std::move(workbook)) {}

protected:
    bool searched(const FileOutcome& outcome) override {
        for (const FoundRow& row : outcome.rows)
            workbook_->addRow(outcome.path, row.tag, row.value.utf8());
        return true;
    }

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

std::unique_ptr<SearchOutput> makeSearchOutput(const CliOptions& options) {
    const bool messages = !options.noMessages;
    if (options.quiet)
        return std::make_unique<QuietOutput>(messages);
    switch (options.output) {
    case OutputKind::Text:
        return std::make_unique<TextOutput>(messages, options);
    case OutputKind::Json:
        return std::make_unique<JsonOutput>(messages);
    case OutputKind::FilesWithRows:
    case OutputKind::FilesWithoutRows:
    case OutputKind::Count:
        return std::make_unique<PerFileOutput>(messages, options.output, options.nullAfterPaths,
                                               options.withFileName);
    case OutputKind::Workbook:
        break;
    }
    // A target that cannot be written fails before the search.
    try {
        auto replacement = std::make_unique<FileReplacement>(options.workbook);
        auto workbook = std::make_unique<ResultsWorkbook>(replacement->temporaryPath());
        return std::make_unique<WorkbookOutput>(messages, options.workbook, std::move(replacement),
                                                std::move(workbook));
    } catch (const AppError& e) {
        printError(QStringLiteral("quorna-search: %1: %2").arg(options.workbook, e.description()));
        return nullptr;
    }
}
