// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/NativePath.h"
#include "platform/RandomSource.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/SpreadsheetApp.h"

#include <functional>
#include <QQueue>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>

// Every box the program showed, in order.
struct ShownMessage {
    QString text;
    QString title;
    Dialogs::Icon icon;
    // Below the text, set apart; or the list of a list box.
    QString details;
};

// Dialogs that answer from queues the test fills; an empty queue answers
// "cancel" (or No). onMessage lets a test act while a box is "open".
class FakeDialogs : public Dialogs {
public:
    void message(const QString& text, const QString& title, Icon icon) override {
        messages.append({text, title, icon, {}});
        if (onMessage)
            onMessage(messages.constLast());
    }
    void messageWithDetails(const QString& text, const QString& details, const QString& title,
                            Icon icon) override {
        messages.append({text, title, icon, details});
        if (onMessage)
            onMessage(messages.constLast());
    }
    // Shown as a message; answered at once from failureAnswers (going on when
    // it is empty), or, with holdFailureBoxes, when the test calls answerFailureBox().
    void askAboutFailure(const QString& text, const QString& title,
                         std::function<void(FailureAnswer)> answered) override {
        messages.append({text, title, Icon::None, {}});
        ++failureBoxes;
        if (holdFailureBoxes) {
            heldFailureBox = std::move(answered);
            if (onMessage)
                onMessage(messages.constLast());
            return;
        }
        if (onMessage)
            onMessage(messages.constLast());
        answered(failureAnswers.isEmpty() ? FailureAnswer::GoOn : failureAnswers.dequeue());
    }
    // Answers the box held up; false when none is.
    bool answerFailureBox(FailureAnswer answer) {
        if (!heldFailureBox)
            return false;
        auto answered = std::exchange(heldFailureBox, {});
        answered(answer);
        return true;
    }
    void dismissFailureBox() override {
        ++dismissedFailureBoxes;
        heldFailureBox = {};
    }
    void showList(const QString& text, const QString& list, const QString& title) override {
        lists.append({text, title, Icon::None, list});
    }
    bool messageOffering(const QString& text, const QString& title, const QString& offer) override {
        messages.append({text, title, Icon::None, offer});
        if (onMessage)
            onMessage(messages.constLast());
        return offerAnswers.isEmpty() ? false : offerAnswers.dequeue();
    }
    void showPage(const QString& html, const QString& title) override {
        pages.append({html, title, Icon::None, {}});
    }
    bool askYesNo(const QString& text, const QString& title) override {
        questions.append({text, title, Icon::None, {}});
        return yesNoAnswers.isEmpty() ? false : yesNoAnswers.dequeue();
    }
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override {
        inputs.append({prompt, title, preset});
        if (inputAnswers.isEmpty())
            return QString();
        const QString answer = inputAnswers.dequeue();
        return answer == presetMarker() ? preset : answer;
    }
    QStringList openFileNames(const QString& title, const QStringList& filters) override {
        openCalls.append({title, filters});
        return openAnswers.isEmpty() ? QStringList() : openAnswers.dequeue();
    }
    QString saveFileName(const QString& title, const QStringList& filters) override {
        saveCalls.append({title, filters});
        return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
    }
    QString chooseFolder(const QString& prompt, const QString& startFolder) override {
        folderCalls.append({prompt, {startFolder}});
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }

    // Answer an input box with its preset text.
    static QString presetMarker() { return QStringLiteral("\x01preset"); }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : messages)
            texts.append(m.text);
        return texts;
    }

    struct Input {
        QString prompt, title, preset;
    };
    struct FileCall {
        QString title;
        QStringList filters;
    };

    QList<ShownMessage> messages;
    QList<ShownMessage> questions;
    QList<ShownMessage> lists; // text, and the list as details
    QList<ShownMessage> pages; // the page as text
    int failureBoxes = 0;
    int dismissedFailureBoxes = 0;
    QQueue<FailureAnswer> failureAnswers;
    bool holdFailureBoxes = false;
    std::function<void(FailureAnswer)> heldFailureBox;
    QQueue<bool> offerAnswers;
    QList<Input> inputs;
    QList<FileCall> openCalls, saveCalls, folderCalls;
    QQueue<bool> yesNoAnswers;
    QQueue<QString> inputAnswers;
    QQueue<QStringList> openAnswers;
    QQueue<QString> saveAnswers;
    QQueue<QString> folderAnswers;
    std::function<void(const ShownMessage&)> onMessage;
};

class FakeShell : public Shell {
public:
    bool openPath(const QString& path) override {
        openedPaths.append(path);
        if (onOpenPath)
            onOpenPath(path);
        return true;
    }
    bool openUrl(const QString& url) override {
        openedUrls.append(url);
        return true;
    }
    // Records the path like openPath; with launchFailure set the launch fails
    // with that description, at once or, with failLater, when the test calls
    // finishLaunches(), as an opener that gives up after a while would.
    void openFile(const QString& path, OpenFailed failed, Opened opened = {}) override {
        openPath(path);
        if (launchFailure.isEmpty() || (!failingPaths.isEmpty() && !failingPaths.contains(path))) {
            if (opened)
                opened();
            return;
        }
        if (failLater)
            pendingFailures.append([failed, text = launchFailure] { failed(text); });
        else
            failed(launchFailure);
    }
    // Records each start as the program followed by its arguments; with
    // startFailure set the start fails at once with that reason.
    void startProgram(const QString& program, const QStringList& arguments, StartFailed failed) override {
        startedPrograms.append(QStringList{program} + arguments);
        if (!startFailure.isEmpty())
            failed(startFailure);
    }
    void finishLaunches() {
        const auto pending = std::exchange(pendingFailures, {});
        for (const auto& fail : pending)
            fail();
    }
    QStringList openedPaths;
    QStringList openedUrls;
    // Lets a test act right after a path was opened.
    std::function<void(const QString&)> onOpenPath;
    QString launchFailure;
    // With paths here, only these fail; the others open.
    QStringList failingPaths;
    bool failLater = false;
    QList<QStringList> startedPrograms;
    QString startFailure;
    QList<std::function<void()>> pendingFailures;
};

// A spreadsheet application that is there or not, as the test says, and
// records the workbooks it was asked to open.
class FakeSpreadsheetApp : public SpreadsheetApp {
public:
    explicit FakeSpreadsheetApp(bool installed = true) : installed(installed) {}
    bool isInstalled() override {
        ++probeCount;
        return installed;
    }
    // With showFailure set, the workbook is not shown, for that reason.
    void openWorkbook(const QString& path, ShowFailed failed) override {
        openedWorkbooks.append(path);
        if (!showFailure.isEmpty())
            failed(showFailure);
    }
    bool installed;
    QString showFailure;
    int probeCount = 0;
    QStringList openedWorkbooks;
};

class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override {
        text_ = text;
        ++setCount;
    }
    void setTextBytes(const QByteArray& bytes) override {
        text_ = NativePath::fromBytes(bytes);
        ++setCount;
    }
    QString text() const override { return text_; }
    int setCount = 0;

private:
    QString text_;
};

class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(double value = 0.5) : value(value) {}
    double next() override { return value; }
    double value;
};
