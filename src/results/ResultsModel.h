// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "results/ResultRows.h"
#include "search/FoundRow.h"
#include "search/RunSink.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// The results table. Built to hold millions of rows: stored compactly (see
// ResultRows), appended in batches without moving earlier rows, and each
// batch announced as the new range only. A search run's rows are announced
// a few times a second, not per file: the table works out the place of
// every row it has after each announcement, which at millions of rows
// costs milliseconds.
class ResultsModel : public QAbstractTableModel, public RunSink {
    Q_OBJECT
public:
    enum Column { FileColumn = 0, TagColumn = 1, ValueColumn = 2 };

    explicit ResultsModel(QObject* parent = nullptr);

    // The list shows at most this many characters of a text, the rest as "…":
    // laying out a value of hundreds of millions of characters takes the view
    // seconds, and one of 2 G characters crashes it.
    static constexpr qsizetype ShownCharacters = 4000;
    // What the list shows of a text: its start on one line, each line break a
    // blank, cut after ShownCharacters characters. Exports use the whole text.
    static QString shownText(const QString& text);
    // A row's tooltip shows this much of its value at most.
    static constexpr qsizetype ToolTipCharacters = 300;
    // The whole path, the tag, the start of the value and the node's place,
    // as rich text.
    QString toolTip(int row) const;

    static QStringList headings() {
        return {QStringLiteral("File"), QStringLiteral("Tag"), QStringLiteral("Value")};
    }

    // Appends the rows of one file, unticked.
    void appendRows(const QString& file, const FoundRows& found);
    void appendRows(const QString& file, const FoundRow* first, std::size_t count);
    void appendRow(const QString& file, const QString& tag, const QString& value);
    void clear();

    // As a search run's sink: emptied when the run starts, each file's rows
    // appended and shown with the next announcement (or by settle()).
    void runStarts() override { clear(); }
    bool takeFile(const FileOutcome& outcome) override;
    void settle() override { showPending(); }
    // Packs each file's rows on the search's worker (see ResultRowStore::pack).
    std::function<void(FileOutcome&)> preparer() const override;

    // The rows shown (rows of a run not yet announced do not count).
    int count() const { return shown_; }
    // Rows count from 0 here, as the view's rows do.
    QString file(int row) const { return rows_.file(row); }
    QString tag(int row) const { return rows_.tag(row); }
    QString value(int row) const { return rows_.value(row); }
    bool ticked(int row) const { return rows_.ticked(row); }
    // Where the row's node starts in its file, from 1; 0 when unknown.
    qint64 line(int row) const { return rows_.line(row); }
    qint64 column(int row) const { return rows_.column(row); }
    void setTicked(int row, bool ticked);
    // Ticks or unticks every row shown, told to the view as one change.
    void setAllTicked(bool ticked);
    // How many of the rows shown are ticked.
    int tickedCount() const;
    // The rows as they stand now, for reading on another thread while the
    // list goes on (appended to, ticked, cleared). Copies no text.
    ResultRows snapshot() const { return rows_.snapshot(shown_); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Announces the rows appended since the last announcement.
    void showPending();

    ResultRowStore rows_;
    int shown_ = 0;
    QElapsedTimer sinceShown_;
    bool showScheduled_ = false;
};
