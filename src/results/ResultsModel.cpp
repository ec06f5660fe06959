#include "results/ResultsModel.h"

#include "platform/NativePath.h"

#include <memory>
#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::appendRows(const QString& file, const FoundRows& found) {
    appendRows(file, found.data(), found.size());
}

void ResultsModel::appendRows(const QString& file, const FoundRow* first, std::size_t count) {
    if (count == 0)
        return;
    const int start = rows_.count();
    beginInsertRows(QModelIndex(), start, start + static_cast<int>(count) - 1);
    rows_.append(file, first, count);
    endInsertRows();
}

bool ResultsModel::file(const FileOutcome& outcome) {
    appendRows(outcome.path, outcome.rows);
    return true;
}

void ResultsModel::appendRow(const QString& file, const QString& tag, const QString& value) {
    const int start = rows_.count();
    beginInsertRows(QModelIndex(), start, start);
    rows_.appendText(file, tag, value);
    endInsertRows();
}

void ResultsModel::clear() {
    beginResetModel();
    auto old = std::make_shared<ResultRows>(rows_.takeAll());
    endResetModel();
    // Freeing millions of rows takes tens of milliseconds: a worker does it.
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable {
        old.reset();
#ifdef __GLIBC__
        // Freed chunks that malloc kept go back to the system.
        malloc_trim(0);
#endif
    });
}

void ResultsModel::setTicked(int row, bool ticked) {
    if (row < 0 || row >= count())
        return;
    rows_.setTicked(row, ticked);
    const QModelIndex at = index(row, FileColumn);
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
}

QString ResultsModel::shownText(const QString& text) {
    const qsizetype end = text.size();
    if (end <= ShownCharacters && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString shown;
    shown.reserve(qMin(end, ShownCharacters + 1));
    qsizetype i = 0;
    while (i < end && shown.size() < ShownCharacters) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i < end && text.at(i) == QLatin1Char('\n'))
                ++i;
            shown.append(QLatin1Char(' '));
        } else {
            shown.append(c);
        }
    }
    // Never end in half a character.
    if (i < end && shown.back().isHighSurrogate()) {
        shown.chop(1);
        --i;
    }
    if (i < end)
        shown.append(QChar(0x2026));
    return shown;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const int r = index.row();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case FileColumn:
            // Bytes of a name that are not UTF-8 show as U+FFFD.
            return shownText(NativePath::displayText(file(r)));
        case TagColumn:
            return shownText(tag(r));
        case ValueColumn:
            // Only the start of a long value is ever made into a text: enough for
            // ShownCharacters even when every other character is a line end.
            return shownText(rows_.valueHead(r, 8 * (ShownCharacters + 2)));
        default:
            return QVariant();
        }
    }
    if (role == Qt::CheckStateRole && index.column() == FileColumn)
        return ticked(r) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole && line(r) > 0)
        return QStringLiteral("Line %1, column %2").arg(line(r)).arg(column(r));
    return QVariant();
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != FileColumn)
        return false;
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == FileColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return headings().at(section);
    return QVariant();
}
