// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/gui/FileAdding.h"

#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileListView.h"
#include "platform/AppSettings.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionText.h"
#include "platform/FileSystem.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/WindowContext.h"
#include "platform/PathRules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <utility>

namespace {
const QString kAddFiles = handlerLocation(QStringLiteral("PushButton1_Click"));
const QString kAddFolder = handlerLocation(QStringLiteral("PushButton6_Click"));
const QString kDrop = handlerLocation(QStringLiteral("ListView1_OLEDragDrop"));
const QString kCommandLine = handlerLocation(QStringLiteral("AddCommandLinePaths"));
// A failure of the folder walk (AddSubFolders) outside its listing of
// sub-folders is told under this location, as the window has always named it.
QString folderWalkLocation() {
    return QStringLiteral("in Morwick2021/08/31.AddFolder.GetSubDirectories2016 ");
}

// Rows reach the window in batches: at most this many paths, or what a short
// while has found, whichever comes first.
constexpr qsizetype kBatchPaths = 2000;
constexpr qint64 kBatchMilliseconds = 40;
} // namespace

FileAdding::FileAdding(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls), fs_(&window.fileSystem()) {
    connect(controls_.addFiles, &QPushButton::clicked, this, &FileAdding::addFiles);
    connect(controls_.addFolder, &QPushButton::clicked, this, &FileAdding::addFolder);
    controls_.listView->setFileDropHandler([this](const QStringList& paths) { dropPaths(paths); });
}

FileAdding::~FileAdding() {
    // The window is going away: stop the walk and wait for it, without touching the window.
    cancel_ = true;
    if (walker_) {
        walker_->wait();
        delete walker_;
    }
}

QString FileAdding::ChooseFolder(const QString& prompt, const QString& preselect) {
    // The dialog shows a name's bytes that are not UTF-8 as U+FFFD: find the real folder.
    return fs_->recoverPath(window_.dialogs().chooseFolder(prompt, preselect));
}

void FileAdding::addFiles() {
    const ErrorTrap t = window_.trap(kAddFiles);
    QStringList chosen;
    t.step(100, [&] {
        chosen = window_.dialogs().openFileNames(
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
            {QStringLiteral("XML Files (*.xml)")});
    });
    if (chosen.isEmpty())
        return;
    // The dialog shows a name's bytes that are not UTF-8 as U+FFFD: find the real file.
    for (QString& path : chosen)
        t.step(105, [&] { path = fs_->recoverPath(path); });
    // One file is added exactly as the dialog names it; several are tidied, as
    // joining a folder and a name can leave a doubled separator.
    if (chosen.size() > 1) {
        for (QString& path : chosen)
            t.step(110, [&] { path = NormalizePathSlashes(path); });
    }
    t.step(120, [&] { enqueuePaths(chosen); });
}

void FileAdding::addFolder() {
    const ErrorTrap t = window_.trap(kAddFolder);
    AppSettings& settings = window_.settings();
    QString lastFolder;
    t.step(100, [&] { lastFolder = settings.lastFolder(); });
    QString chosen;
    t.step(102, [&] { chosen = ChooseFolder(QStringLiteral("Please select folder:"), lastFolder); });
    if (chosen.isEmpty())
        return;
    // Remembered before the walk, so a long walk cannot lose the choice.
    t.step(104, [&] { settings.setLastFolder(chosen); });
    // Busy from here, also while the walk waits behind another one.
    ActivityTracker::Id activity = 0;
    t.step(106, [&] { activity = window_.activities().begin(ActivityTracker::Kind::FolderWalk); });
    t.step(108, [&] { enqueueWalk({{}, chosen, QStringLiteral("*.xml"), activity, kAddFolder, 108}); });
}

void FileAdding::dropPaths(const QStringList& paths) {
    // Accepted also while busy; sets no pointer. Each dropped folder gets a walk of its own.
    const ErrorTrap t = window_.trap(kDrop);
    for (const QString& path : paths) {
        t.step(100, [&] {
            if (IsFolder(path, *fs_)) {
                const ActivityTracker::Id activity =
                    window_.activities().begin(ActivityTracker::Kind::FolderWalk, false);
                enqueueWalk({{}, path, QStringLiteral("*.*"), activity, kDrop, 100});
            } else {
                enqueuePaths({path});
            }
        });
    }
}

void FileAdding::addCommandLinePaths(const QStringList& paths) {
    const ErrorTrap t = window_.trap(kCommandLine);
    QStringList notAdded;
    for (const QString& path : paths) {
        t.step(100, [&] {
            if (IsFolder(path, *fs_)) {
                // Busy as for the button's walk, which this one is.
                const ActivityTracker::Id activity =
                    window_.activities().begin(ActivityTracker::Kind::FolderWalk);
                enqueueWalk({{}, path, QStringLiteral("*.xml"), activity, kCommandLine, 100});
            } else if (fs_->attributes(path)) {
                // Like a chosen file: a file that cannot be read is reported by the search.
                enqueuePaths({path});
            } else {
                QFile probe;
                QString reason;
                FileSystem::openForReading(probe, path, reason);
                notAdded.append(QStringLiteral("Cannot add \"%1\": %2.").arg(path, reason));
            }
        });
    }
    // One box for all of them, after the others are on their way.
    if (!notAdded.isEmpty())
        t.step(102, [&] { window_.message(notAdded.join(QLatin1Char('\n'))); });
}

void FileAdding::enqueuePaths(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (!isWorking()) {
        controls_.fileList->addRows(paths);
        return;
    }
    if (!queue_.empty() && queue_.back().folder.isEmpty())
        queue_.back().paths.append(paths);
    else
        queue_.push_back({paths, {}, {}, 0, {}, 0});
}

void FileAdding::enqueueWalk(Task task) {
    window_.activities().setCancel(task.activity, [this] { cancel(); });
    queue_.push_back(std::move(task));
    if (!walker_)
        runQueue();
}

void FileAdding::runQueue() {
    while (!walker_ && !queue_.empty()) {
        Task task = std::move(queue_.front());
        queue_.pop_front();
        if (task.folder.isEmpty())
            controls_.fileList->addRows(task.paths);
        else
            startWalk(task);
    }
    if (!walker_)
        Q_EMIT idle();
}

void FileAdding::startWalk(const Task& task) {
    current_ = task;
    cancel_ = false;
    FileSystem* fs = fs_;
    const QString folder = task.folder;
    const QString pattern = task.pattern;
    // The walk talks to the window only through queued calls on this object, which
    // arrive in the order they were sent; the last one ends the walk.
    walker_ = QThread::create([this, fs, folder, pattern] {
        QStringList pending;
        QString inHand;
        QElapsedTimer sinceLast;
        sinceLast.start();
        auto flush = [&] {
            QMetaObject::invokeMethod(
                this, [this, inHand, batch = std::move(pending)] { takeBatch(inHand, batch); },
                Qt::QueuedConnection);
            pending = QStringList();
            sinceLast.restart();
        };
        FolderScanCallbacks callbacks;
        callbacks.folderDone = [&](const QString& done, const QStringList& paths) {
            pending.append(paths);
            inHand = done;
            if (pending.size() >= kBatchPaths || sinceLast.elapsed() >= kBatchMilliseconds)
                flush();
        };
        callbacks.error = [&](const FolderScanError& error) {
            flush();
            QMetaObject::invokeMethod(
                this, [this, error] { reportScanError(error); }, Qt::QueuedConnection);
        };
        try {
            AddFolderTree(folder, pattern, callbacks, &cancel_, *fs);
        } catch (const std::exception&) {
            callbacks.error({false, 0, exceptionText(std::current_exception())});
        }
        flush();
        QMetaObject::invokeMethod(
            this, [this] { walkEnded(); }, Qt::QueuedConnection);
    });
    window_.activities().setProgress(task.activity, scanningCaption(folder));
    walker_->start();
}

void FileAdding::takeBatch(const QString& folder, const QStringList& paths) {
    controls_.fileList->addRows(paths);
    // Shown while no search run has the bar.
    if (!folder.isEmpty())
        window_.activities().setProgress(current_.activity, scanningCaption(folder));
}

void FileAdding::reportScanError(const FolderScanError& error) {
    if (error.duringWalk)
        window_.trap(folderWalkLocation()).report(error.line, error.description);
    else
        window_.trap(current_.location).report(current_.line, error.description);
}

void FileAdding::walkEnded() {
    walker_->wait();
    delete walker_;
    walker_ = nullptr;
    // The pointer and the bar go back to whatever else is under way, or to rest.
    const ErrorTrap t = window_.trap(current_.location);
    t.step(110, [&] { window_.activities().end(std::exchange(current_.activity, 0)); });
    runQueue();
}

void FileAdding::cancel() {
    // The walk in hand stops at its next folder or file; nothing waiting starts.
    cancel_ = true;
    for (const Task& task : std::exchange(queue_, {}))
        window_.activities().end(task.activity);
}
