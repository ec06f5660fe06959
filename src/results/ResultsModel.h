#pragma once

#include "search/FoundRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// One found node: the texts File, Tag and Value, and the user's tick mark.
struct ResultRow {
    QString file;
    QString tag;
    QString value;
    bool ticked = false;
};

// The results table. Built to hold millions of rows: File and Tag texts are
// kept once in tables and shared by index, rows are appended in batches.
class ResultsModel : public QAbstractTableModel {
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

    static QStringList headings() {
        return {QStringLiteral("File"), QStringLiteral("Tag"), QStringLiteral("Value")};
    }

    // Appends the rows of one file, unticked.
    void appendRows(const QString& file, const FoundRows& found);
    void appendRow(const QString& file, const QString& tag, const QString& value);
    void clear();

    int count() const { return static_cast<int>(rows_.size()); }
    // Rows count from 0 here, as the view's rows do.
    QString file(int row) const { return files_.at(rows_[row].file); }
    QString tag(int row) const { return tags_.at(rows_[row].tag); }
    QString value(int row) const { return rows_[row].value; }
    bool ticked(int row) const { return rows_[row].ticked; }
    // Where the row's node starts in its file, from 1. Stubs until rows carry their positions.
    qint64 line(int) const { return 1; }
    qint64 column(int) const { return 1; }
    void setTicked(int row, bool ticked);
    ResultRow row(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        quint32 file;
        quint32 tag : 31;
        quint32 ticked : 1;
        QString value;
    };
    quint32 fileIndex(const QString& file);
    quint32 tagIndex(const QString& tag);

    std::vector<Row> rows_;
    QStringList files_;
    QStringList tags_;
    QHash<QString, quint32> tagLookup_;
};
