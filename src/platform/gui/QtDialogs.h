// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Dialogs.h"

#include <functional>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QFileDialog;
class QMessageBox;

// The real dialogs, parented to the main window once it exists.
class QtDialogs : public Dialogs {
public:
    QtDialogs() = default;
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;
    ~QtDialogs() override;
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, const QString& title, Icon icon) override;
    void messageWithDetails(const QString& text, const QString& details, const QString& title,
                            Icon icon) override;
    void askAboutFailure(const QString& text, const QString& title,
                         std::function<void(FailureAnswer)> answered) override;
    void dismissFailureBox() override;
    void showList(const QString& text, const QString& list, const QString& title) override;
    bool messageOffering(const QString& text, const QString& title, const QString& offer) override;
    void showPage(const QString& html, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override;
    QStringList openFileNames(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters) override;
    QString chooseFolder(const QString& prompt, const QString& startFolder) override;

    // Gives a file dialog the filters "Caption (patterns)", showing each
    // caption as it is while "*.*" matches every name, dotless ones included.
    static void setNameFilters(QFileDialog& dialog, const QStringList& filters);
    // Each filter with a second, hidden pattern list by which it matches.
    static QStringList matchingNameFilters(const QStringList& filters);

    // The width a box needs to show its title whole in its title bar.
    static int titleRoom(const QString& title);
    // Makes a message box at least that wide.
    static void fitTitle(QMessageBox& box);

private:
    QPointer<QWidget> parent_;
    void makeFailureBox(const QString& title);

    // The parse-failure box, kept hidden between files, and who waits for its answer.
    QPointer<QMessageBox> failureBox_;
    std::function<void(FailureAnswer)> failureAnswered_;
    // The page window, shown again rather than opened twice.
    QPointer<QWidget> page_;
};
