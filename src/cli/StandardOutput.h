// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Messages on standard error, paths in them as their own bytes (also where
// they are not UTF-8), one line each.
void printError(const QString& text);

// Whether colours suit standard output: a terminal (not "dumb"), and no NO_COLOR set.
bool standardOutputWantsColour();

// Standard output, filled in a buffer and written in large pieces. A write
// that fails is told once on standard error, with the system's reason, and
// every later write is refused.
class StandardOutput {
public:
    StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    QByteArray& buffer() { return buffer_; }
    // Writes the buffer once it holds a good piece; false once writing failed.
    bool writeWhenFull();
    // Writes all that is in the buffer; false once writing failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    bool failed_ = false;
};
