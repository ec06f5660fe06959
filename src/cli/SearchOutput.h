// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/StandardOutput.h"
#include "search/RunSink.h"
#include "search/SearchEngine.h"

#include <algorithm>
#include <memory>
#include <QByteArrayView>
#include <QString>

// What quorna-search makes of the files' outcomes: one class per output
// format. main() picks one and hands it every file's outcome in list order;
// the output prints (or writes) what its format asks for and tells the exit
// status at the end: 0 rows found, 1 no rows, 2 an error.
class SearchOutput : public RunSink {
public:
    explicit SearchOutput(bool messages) : messages_(messages) {}
    SearchOutput(const SearchOutput&) = delete;
    SearchOutput& operator=(const SearchOutput&) = delete;

    // False when the output uses no row's tag or value, only how many rows a
    // file has (-c, -l, -L, -q): the search need not keep the values.
    virtual bool needsValues() const { return true; }

    // One file's outcome, in list order. A file that failed is told on
    // standard error (unless messages are off). False once the run can end:
    // the output cannot be written, or it has all it needs (-q).
    bool takeFile(const FileOutcome& outcome) override;
    // Something outside the files failed (an entry of a folder left out): the status becomes 2.
    void noteFailure() { anyFailure_ = true; }
    // After the last file, or when takeFile() said to end: completes the output; the exit status.
    int finish();

protected:
    // A file that was searched, with or without rows; false to end the run.
    virtual bool searched(const FileOutcome& outcome) = 0;
    // A file that failed, at its place in the output (only JSON shows it there).
    virtual void failedInPlace(const FileOutcome&) {}
    // Writes what is still held; false when that failed (the reason told).
    virtual bool complete() { return out_.flush(); }
    // -q: a row was found, so the run is a success whatever failed before.
    void markSatisfied() { satisfied_ = true; }
    // Appends bytes to the output a piece at a time, each through append,
    // writing as the buffer fills: a long value is never held twice.
    template <typename Append> bool writeInPieces(QByteArrayView bytes, Append&& append) {
        constexpr qsizetype kPiece = qsizetype{1} << 16;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            append(out_.buffer(), bytes.sliced(at, std::min(kPiece, bytes.size() - at)));
            if (!out_.writeWhenFull())
                return false;
        }
        return true;
    }

    StandardOutput out_;

private:
    bool messages_;
    bool anyRow_ = false;
    bool anyFailure_ = false;
    bool satisfied_ = false;
};

// The output the options ask for; nothing, with the reason told, when it
// cannot be made (a workbook that cannot be written).
// texts: the search texts, for where they matched (JSON, colours).
std::unique_ptr<SearchOutput> makeSearchOutput(const CliOptions& options, const QStringList& texts);
