// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The file list: one path text per row, in the order added, duplicates allowed.
// Positions in the public operations count from 1, as the rest of the program uses them.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject* parent = nullptr);

    static QString heading() { return QStringLiteral(" XML File(s)"); }

    void addRow(const QString& path);
    void addRows(const QStringList& paths);
    int count() const { return static_cast<int>(rows_.size()); }
    QString rowText(int position) const;
    void setRowText(int position, const QString& text);
    void removeRowAt(int position);
    void clear();
    // True when some row equals path exactly (whole text, case-sensitive).
    bool ListContains(const QString& path) const;
    const QStringList& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList rows_;
};
