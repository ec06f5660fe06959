// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QString>
#include <QStringList>

// Message boxes, the input box and the file dialogs. Widget code never opens a
// QMessageBox or QFileDialog itself: it asks this interface, which tests replace.
class Dialogs {
public:
    enum class Icon { None, Warning };
    // What a parse-failure box was answered with: go on, stop the search, or
    // tell this run's further failures together at its end.
    enum class FailureAnswer { GoOn, StopSearching, TellTheRestAtTheEnd };

    virtual ~Dialogs() = default;

    // An OK box.
    virtual void message(const QString& text, const QString& title, Icon icon = Icon::None) = 0;
    // An OK box whose text comes first and the details below it, set apart.
    virtual void messageWithDetails(const QString& text, const QString& details, const QString& title,
                                    Icon icon = Icon::None) {
        message(text + QStringLiteral("\r\r") + details, title, icon);
    }
    // A box about a file that could not be searched, with "OK", "Stop
    // Searching" and "Tell the Rest at the End". It does not hold the window:
    // the window's own buttons, and closing it, work while the box is up.
    // answered is called once, when the box is answered, unless the box goes
    // with its window first.
    virtual void askAboutFailure(const QString& text, const QString& title,
                                 std::function<void(FailureAnswer)> answered) {
        message(text, title);
        answered(FailureAnswer::GoOn);
    }
    // Takes down the parse-failure box that is up, without an answer: the
    // search it asked about has ended.
    virtual void dismissFailureBox() {}
    // A box with a text and a list under it that can be selected and copied.
    virtual void showList(const QString& text, const QString& list, const QString& title) {
        message(text + QStringLiteral("\r\r") + list, title);
    }
    // An OK box with a second button; true when that one was pressed.
    virtual bool messageOffering(const QString& text, const QString& title, const QString& offer) {
        Q_UNUSED(offer);
        message(text, title);
        return false;
    }
    // A window of its own showing a page of rich text; it does not hold the main window.
    virtual void showPage(const QString& html, const QString& title) {
        Q_UNUSED(html)
        Q_UNUSED(title)
    }
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const QString& text, const QString& title) = 0;
    // A one-line input box; the empty text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& preset) = 0;
    // The multi-select open dialog; filters as "Name (*.ext)". Empty on cancel.
    virtual QStringList openFileNames(const QString& title, const QStringList& filters) = 0;
    // The save dialog, which never asks before replacing. Empty on cancel.
    virtual QString saveFileName(const QString& title, const QStringList& filters) = 0;
    // The folder chooser opened on startFolder. Empty on cancel.
    virtual QString chooseFolder(const QString& prompt, const QString& startFolder) = 0;
};
