// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/gui/FileListView.h"

#include "filelist/FileListModel.h"
#include "platform/AppError.h"
#include "platform/gui/CursorFile.h"
#include "platform/NativePath.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // rows move inside the list, they are never dragged out
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setMouseTracking(true);
    // The heading row, the scroll bars and the frame are the list too: a move
    // over them reaches the pointer hook like one over the rows.
    for (QWidget* part :
         {static_cast<QWidget*>(this), header()->viewport(), static_cast<QWidget*>(verticalScrollBar()),
          static_cast<QWidget*>(horizontalScrollBar())}) {
        part->setMouseTracking(true);
        part->installEventFilter(this);
    }
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && watched != viewport() && pointerMoved_)
        pointerMoved_();
    return QTreeView::eventFilter(watched, event);
}

void FileListView::setFileListModel(FileListModel* model) {
    model_ = model;
    setModel(model);
}

int FileListView::draggedPosition() const {
    return draggedRow_.isValid() ? draggedRow_.row() + 1 : 0;
}

void FileListView::removeSelectedRow() {
    if (busy() || !model_ || model_->count() == 0)
        return;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return; // rows but none selected: nothing to remove
    model_->removeRowAt(current.row() + 1);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        removeSelectedRow();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click has selected the row under the pointer; remove the selected row.
    QTreeView::mouseDoubleClickEvent(event);
    removeSelectedRow();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    dragArmed_ = true;
    QTreeView::mousePressEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid())
        itemClicked(hit);
}

void FileListView::itemClicked(const QModelIndex& index) {
    std::optional<QCursor> dragCursor;
    try {
        dragCursor = loadCursorFile(dragIconFile_);
    } catch (const AppError&) {
        // A damaged icon file: keep the list's own pointer.
    }
    if (dragCursor)
        viewport()->setCursor(*dragCursor);
    draggedRow_ = index.siblingAtColumn(0);
    setCurrentIndex(draggedRow_);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (pointerMoved_)
        pointerMoved_();
    if (!dragArmed_) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex underPointer = indexAt(pos);
    if (draggedRow_.isValid() && underPointer.isValid() && model_)
        exchangeWith(underPointer.siblingAtColumn(0), pos);
}

void FileListView::exchangeWith(const QModelIndex& underPointer, const QPoint& viewportPos) {
    const int from = draggedRow_.row() + 1;
    const int to = underPointer.row() + 1;
    const QString dragged = model_->rowText(from);
    const QString other = model_->rowText(to);
    if (dragged == other)
        return; // equal paths are never exchanged
    model_->setRowText(from, other);
    model_->setRowText(to, dragged);
    setCurrentIndex(underPointer);
    draggedRow_ = underPointer;

    // Scroll one row when the pointer is in the top or bottom row band of the list.
    const int band = qMax(1, sizeHintForRow(0));
    if (viewportPos.y() < band && to >= 2)
        scrollTo(model_->index(to - 2), QAbstractItemView::EnsureVisible);
    else if (viewportPos.y() > viewport()->height() - band && to + 1 <= model_->count())
        scrollTo(model_->index(to), QAbstractItemView::EnsureVisible);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    dragArmed_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
    QTreeView::mouseReleaseEvent(event);
}

void FileListView::setFileDropHandler(std::function<void(const QStringList&)> handler) {
    fileDropped_ = std::move(handler);
    setAcceptDrops(static_cast<bool>(fileDropped_));
    viewport()->setAcceptDrops(static_cast<bool>(fileDropped_));
}

QStringList FileListView::droppedLocalFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Read from the list's bytes: QUrl::toLocalFile() would replace a name's bytes
    // that are not UTF-8 and so name another file.
    const QString uriList = QStringLiteral("text/uri-list");
    if (data->hasFormat(uriList))
        return NativePath::pathsFromUriList(data->data(uriList));
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

namespace {
// Only the paths are taken: a copy, so the source never takes the drop for a move.
void acceptAsCopy(QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}
} // namespace

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (fileDropped_ && !droppedLocalFiles(event->mimeData()).isEmpty())
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (fileDropped_ && !droppedLocalFiles(event->mimeData()).isEmpty())
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = fileDropped_ ? droppedLocalFiles(event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    acceptAsCopy(event);
    fileDropped_(paths);
}
