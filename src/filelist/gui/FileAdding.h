// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/gui/ActivityTracker.h"

#include <atomic>
#include <deque>
#include <QObject>
#include <QString>
#include <QStringList>

class FileListModel;
class FileListView;
class FileSystem;
class QPushButton;
class WindowContext;
class QThread;
struct FolderScanError;

// The ways of putting files into the file list: the "Add XML File(s)" dialog,
// "Add All XML File(s) In Folder", files and folders dropped onto the list,
// and those named on the command line.
//
// Folder walks run on a worker thread, one after the other; their rows are
// appended in batches, in walk order, while the window stays responsive.
// Anything added while a walk runs waits its turn, so the list keeps the order
// in which things were asked for.
class FileAdding : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* addFiles = nullptr;
        QPushButton* addFolder = nullptr;
        FileListView* listView = nullptr; // takes the drops
        FileListModel* fileList = nullptr;
    };

    FileAdding(WindowContext& window, const Controls& controls, QObject* parent);
    ~FileAdding() override;

    void addFiles();                          // Add XML File(s)
    void addFolder();                         // Add All XML File(s) In Folder
    void dropPaths(const QStringList& paths); // files and folders dropped onto the list
    // Files and folders named on the command line, in that order: a file is
    // added, a folder gives its XML files as "Add All XML File(s) In Folder"
    // finds them. A path that is not there is told, and the others still added.
    void addCommandLinePaths(const QStringList& paths);

    // The folder chooser opened on preselect; empty on cancel.
    QString ChooseFolder(const QString& prompt, const QString& preselect);

    // True while a walk runs or anything waits behind one.
    bool isWorking() const { return walker_ != nullptr || !queue_.empty(); }

    // The caption the progress bar shows while a walk is in a folder.
    static QString scanningCaption(const QString& folder) { return QStringLiteral("Scanning: ") + folder; }

Q_SIGNALS:
    // The last walk has ended and nothing waits.
    void idle();

private:
    struct Task {
        QStringList paths; // rows to add as they stand
        QString folder;    // or a folder to walk
        QString pattern;
        ActivityTracker::Id activity = 0; // the walk's hold on the window
        QString location;                 // the error trap of the command that asked for it
        int line = 0;
    };

    void enqueuePaths(const QStringList& paths);
    void enqueueWalk(Task task);
    void runQueue();
    void startWalk(const Task& task);
    void takeBatch(const QString& folder, const QStringList& paths);
    void reportScanError(const FolderScanError& error);
    void walkEnded();
    // Stops the walk in hand and drops the ones waiting (the window is closing).
    void cancel();

    WindowContext& window_;
    Controls controls_;
    FileSystem* fs_; // the window's, which the walks read
    std::deque<Task> queue_;
    Task current_;
    QThread* walker_ = nullptr;
    std::atomic_bool cancel_ = false;
};
