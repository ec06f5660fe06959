// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <QCursor>
#include <QPersistentModelIndex>
#include <QTreeView>

class FileListModel;
class QMimeData;

// The file list's view: Delete key and double-click remove the selected row,
// and dragging a row moves it up or down by exchanging texts with each row the
// pointer enters. The removal commands do nothing while the window is busy.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    void setFileListModel(FileListModel* model);

    // Asked before each removal; the window answers with its busy flag.
    void setBusyQuery(std::function<bool()> isBusy) { isBusy_ = std::move(isBusy); }
    // Called on each pointer move over the list, its heading row and scroll
    // bars included (the window takes back its hover pointer).
    void setPointerMoveHook(std::function<void()> hook) { pointerMoved_ = std::move(hook); }
    // The icon file shown as the pointer while a row is dragged, read at each
    // click; without a usable file the list keeps its own pointer.
    void setDragIconFile(const QString& path) { dragIconFile_ = path; }

    // Files and folders dropped from a file manager go to this handler, local
    // paths in the order the drop lists them. Drops are accepted once it is set,
    // also while the window is busy; data without local files is refused.
    void setFileDropHandler(std::function<void(const QStringList& paths)> handler);
    // The local file paths a drag carries, in order; empty when it has none.
    static QStringList droppedLocalFiles(const QMimeData* data);

    // Removes the selected row unless busy or empty.
    void removeSelectedRow();

    bool dragArmed() const { return dragArmed_; }
    int draggedPosition() const; // from 1, or 0 for none

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void itemClicked(const QModelIndex& index);
    void exchangeWith(const QModelIndex& underPointer, const QPoint& viewportPos);
    bool busy() const { return isBusy_ && isBusy_(); }

    FileListModel* model_ = nullptr;
    std::function<bool()> isBusy_;
    std::function<void()> pointerMoved_;
    std::function<void(const QStringList&)> fileDropped_;
    QString dragIconFile_;
    bool dragArmed_ = false;
    QPersistentModelIndex draggedRow_;
};
