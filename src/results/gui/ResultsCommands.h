// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/gui/ActivityTracker.h"

#include <functional>
#include <memory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <vector>

class QPushButton;
class QTableView;
class ResultsModel;
class ErrorTrap;
class WindowContext;
struct ExportControl;
struct ExportOutcome;

// The commands of the results area: open the selected or every file, clear
// the list, save it as a text file or a workbook, copy the ticked rows.
// Created by the main window, which hands in the controls it wires.
class ResultsCommands : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* openSelected = nullptr;
        QPushButton* openAll = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* saveText = nullptr;
        QPushButton* copy = nullptr;
        QPushButton* saveWorkbook = nullptr;
        QTableView* list = nullptr;
        ResultsModel* results = nullptr;
    };

    ResultsCommands(WindowContext& window, const Controls& controls, QObject* parent);
    ~ResultsCommands() override;

    void openSelected();    // Open Selected File
    void openAll();         // Open All Files
    void clearList();       // Clear List
    void saveAsText();      // Save Results As Text File
    void copyToClipboard(); // Copy Results To Clipboard
    void saveAsWorkbook();  // Save Results As Excel File

    // One press of an open command: the files it tried, the launches that have
    // not told their end yet, and the files that could not be opened.
    struct LaunchPress;
    // Opens a file with the user's editor command (words as split from
    // "EditorCommand"), or with the desktop's default application when there
    // are none. A file that no program could open, at once or when the opener
    // gives up, is kept in the press, which tells all of them in one box.
    // False when no opener could be started at all.
    bool OpenFileInEditor(const QString& path, const QStringList& editorWords, qint64 fileLine,
                          qint64 fileColumn, const std::shared_ptr<LaunchPress>& press);
    // How long the box waits for openers that have not told their end, once
    // every launch of a press has started: an opener may wait for the editor.
    static constexpr int launchSettleMs = 3000;
    // Whether a spreadsheet application is at hand; says so when it is not.
    bool SaveResultsAsExcelFileIsExcelInstalled();

    // Whether an "Open All Files", an export or a clipboard copy is still under way.
    bool isWorking() const;
    // The workbook the last export wrote.
    const QString& lastWorkbook() const { return lastWorkbook_; }
    // What the copy's message says below the text of old: how many of the rows
    // were ticked and copied, and how to tick them.
    static QString CopiedDetails(int ticked, int rows);
    // What is told when the spreadsheet program does not show a written workbook.
    static QString WorkbookNotShownMessage(const QString& path, const QString& reason);

protected:
    // Ctrl+C on the results list copies the current cell's whole text.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Emitted when an "Open All Files", an export or a clipboard copy has ended.
    void finished();

private:
    // A file to open and the position of its first row.
    struct OpenTarget {
        QString path;
        qint64 line = 1;
        qint64 column = 1;
    };
    // The words of "EditorCommand" (none when it is not set); false when it
    // cannot be read or used (told already).
    bool readEditorCommand(const ErrorTrap& t, int line, QStringList& words, QString* command = nullptr);
    // Shows the press's failures in one box once every launch has told its
    // end (or launchSettleMs after the last one started); a failure told later
    // still comes in a box of its own.
    void tellLaunchFailures(const std::shared_ptr<LaunchPress>& press);
    // Every launch of the press has been started (or skipped).
    void launchesStarted(const std::shared_ptr<LaunchPress>& press);
    void launchNext(std::shared_ptr<const std::vector<OpenTarget>> targets, std::size_t next,
                    const QStringList& editorWords, ActivityTracker::Id activity,
                    std::shared_ptr<LaunchPress> press);
    ActivityTracker::Id startWork(ActivityTracker::Kind kind);
    void endWork(ActivityTracker::Id activity);
    void selectFirstRowIfNone();
    void showCopiedMessage(int ticked, int rows);
    // Runs work on a worker, with the bar showing caption and how far it got
    // (no caption: no progress shown); done runs on this thread afterwards,
    // told whether the window asked the work to stop.
    void runExport(ActivityTracker::Id activity, const QString& caption,
                   std::function<ExportOutcome(ExportControl&)> work,
                   std::function<void(const ExportOutcome&, bool cancelled)> done);

    WindowContext& window_;
    Controls controls_;
    QString lastWorkbook_;
    // Workbooks reserved for exports still under way.
    QStringList unfinishedWorkbooks_;
    // The exports' own threads, which run below the window's priority. Qt's
    // painting hands parts of large fills to the global pool and waits for
    // them, so the global pool's threads must keep the window's priority.
    QThreadPool exportThreads_;
};
