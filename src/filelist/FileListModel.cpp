// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/FileListModel.h"

#include "platform/NativePath.h"

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

// Signals the insert before and after the append, so a view receives the new row at index count()
// (the 0-based end).
void FileListModel::addRow(const QString& path) {
    const int at = count();
    beginInsertRows(QModelIndex(), at, at);
    rows_.append(path);
    endInsertRows();
}

void FileListModel::addRows(const QStringList& paths) {
    // An empty list returns here because the range would end before it starts; three paths added
    // to five rows insert rows 5 to 7.
    if (paths.isEmpty())
        return;
    const int at = count();
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(paths.size()) - 1);
    rows_.append(paths);
    endInsertRows();
}

// Positions count from 1, so position 1 reads rows_[0]; 0 or any position past the end gives an
// empty string.
QString FileListModel::rowText(int position) const {
    if (position < 1 || position > count())
        return QString();
    return rows_.at(position - 1);
}

void FileListModel::setRowText(int position, const QString& text) {
    if (position < 1 || position > count())
        return;
    rows_[position - 1] = text;
    const QModelIndex at = index(position - 1);
    // Only the display role is announced, so a view repaints just that one row.
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
}

void FileListModel::removeRowAt(int position) {
    if (position < 1 || position > count())
        return;
    beginRemoveRows(QModelIndex(), position - 1, position - 1);
    rows_.removeAt(position - 1);
    endRemoveRows();
}

// An empty list is left alone, so views get no needless reset.
void FileListModel::clear() {
    if (rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool FileListModel::ListContains(const QString& path) const {
    return rows_.contains(path);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    // A row keeps the name's own bytes; those that are not UTF-8 show as U+FFFD.
    if (role == Qt::DisplayRole)
        return NativePath::displayText(rows_.at(index.row()));
    return QVariant();
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return heading();
    return QVariant();
}
