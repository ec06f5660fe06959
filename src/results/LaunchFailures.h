// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The files one press of "Open Selected File" or "Open All Files" could not
// open, told together in one box as what they are: files not opened, with
// the system's reason and the setting that chooses the program.
class LaunchFailures {
public:
    struct Failure {
        QString path;
        QString reason; // the system's words, without the file's name
    };

    // How many names the box lists before "and N more".
    static constexpr int listedNames = 5;

    void add(const QString& path, const QString& reason) { failures_.append({path, reason}); }
    bool isEmpty() const { return failures_.isEmpty(); }
    int count() const { return static_cast<int>(failures_.size()); }
    const QList<Failure>& failures() const { return failures_; }

    // "Cannot Open File" or "Cannot Open Files".
    QString title() const;
    // The box's text: how many of the files tried failed, the first few
    // names, the reasons given, and what "EditorCommand" (empty when it is not
    // set) has to do with it, naming the settings file.
    QString text(int tried, const QString& editorCommand, const QString& settingsFile) const;

private:
    QList<Failure> failures_;
};
