// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clipboard.h"
#include "platform/RandomSource.h"
#include "platform/Shell.h"
#include "platform/SpreadsheetApp.h"

// The platform pieces a benchmark window needs and never uses for real:
// nothing is opened, the clipboard stays in memory, the home page never opens.
class NoShell : public Shell {
public:
    bool openPath(const QString&) override { return true; }
    bool openUrl(const QString&) override { return true; }
    void startProgram(const QString&, const QStringList&, StartFailed) override {}
};

class NoClipboard : public Clipboard {
public:
    void setText(const QString& text) override { text_ = text.toUtf8(); }
    void setTextBytes(const QByteArray& bytes) override { text_ = bytes; }
    QString text() const override { return QString::fromUtf8(text_); }
    qsizetype byteCount() const { return text_.size(); }

private:
    QByteArray text_;
};

class NeverRandom : public RandomSource {
public:
    double next() override { return 0.5; }
};

class NoSpreadsheetApp : public SpreadsheetApp {
public:
    bool isInstalled() override { return false; }
    void openWorkbook(const QString&, ShowFailed) override {}
};
