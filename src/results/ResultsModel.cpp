// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/ResultsModel.h"

#include "platform/NativePath.h"

#include <algorithm>
#include <memory>
#include <QThreadPool>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// How long a run's rows may wait to be shown: longer as the list grows, so
// that the table's work per announcement stays a small share of the time.
qint64 showIntervalMs(int rows) {
    return std::clamp<qint64>(rows / 25000, 50, 250);
}
} // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {
    sinceShown_.start();
}

void ResultsModel::appendRows(const QString& file, const FoundRows& found) {
    appendRows(file, found.data(), found.size());
}

void ResultsModel::appendRows(const QString& file, const FoundRow* first, std::size_t count) {
    if (count == 0)
        return;
    // Rows a run left unannounced are announced first. Otherwise the insert range below, which
    // starts at rows_.count(), would skip the rows from shown_ up to there, and the view would
    // lose count of them.
    showPending();
    const int start = rows_.count();
    // For example, 10 rows after 100 stored rows are announced as rows 100 to 109.
    beginInsertRows(QModelIndex(), start, start + static_cast<int>(count) - 1);
    rows_.append(file, first, count);
    // shown_ is set between the begin and end calls, so rowCount already gives the new number when
    // endInsertRows tells the view.
    shown_ = rows_.count();
    endInsertRows();
}

std::function<void(FileOutcome&)> ResultsModel::preparer() const {
    // The lambda captures nothing, so it can run on a search worker without touching the model.
    return [](FileOutcome& outcome) {
        if (outcome.rows.empty())
            return;
        outcome.prepared = ResultRowStore::pack(outcome.rows);
        // Freed here, on the worker, rather than on the window's thread.
        outcome.rows = FoundRows();
    };
}

bool ResultsModel::takeFile(const FileOutcome& outcome) {
    // A file that brings no rows returns before the timing below, so it neither announces nor
    // schedules anything.
    if (outcome.prepared && rows_.splice(outcome.path, *outcome.prepared)) {
        // spliced
    } else if (!outcome.rows.empty()) {
        rows_.append(outcome.path, outcome.rows.data(), outcome.rows.size());
    } else {
        return true;
    }
    // For example, with an interval of 50 ms and 30 ms gone since the last announcement, the rows
    // are shown 20 ms from now.
    const qint64 wait = showIntervalMs(shown_) - sinceShown_.elapsed();
    if (wait <= 0) {
        showPending();
    } else if (!showScheduled_) {
        // Only one timer waits at a time. Files arriving meanwhile only add to rows_, and the same
        // call announces them all as one range.
        showScheduled_ = true;
        // With this as the context, Qt drops the call if the model is destroyed first.
        QTimer::singleShot(wait, this, [this] {
            showScheduled_ = false;
            showPending();
        });
    }
    return true;
}

void ResultsModel::showPending() {
    // The clock restarts even when nothing is pending, so the next interval counts from this call.
    sinceShown_.restart();
    const int all = rows_.count();
    // With nothing new there is no insert range to announce, since an empty one would be invalid.
    if (all == shown_)
        return;
    beginInsertRows(QModelIndex(), shown_, all - 1);
    shown_ = all;
    endInsertRows();
}

void ResultsModel::appendRow(const QString& file, const QString& tag, const QString& value) {
    showPending();
    const int start = rows_.count();
    beginInsertRows(QModelIndex(), start, start);
    rows_.appendText(file, tag, value);
    shown_ = rows_.count();
    endInsertRows();
}

void ResultsModel::clear() {
    beginResetModel();
    // takeAll leaves the store empty before the reset ends. The old rows go into a shared pointer
    // that the worker's lambda can own.
    auto old = std::make_shared<ResultRows>(rows_.takeAll());
    shown_ = 0;
    sinceShown_.restart();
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
    // Rows stored but not yet announced lie outside count() and are ignored.
    if (row < 0 || row >= count())
        return;
    rows_.setTicked(row, ticked);
    const QModelIndex at = index(row, FileColumn);
    // Only the File column carries the check box, so only that cell is reported changed.
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
}

void ResultsModel::setAllTicked(bool ticked) {
    const int rows = count();
    if (rows == 0)
        return;
    // Every row is set, then a single dataChanged covers the whole column, not one signal per row.
    for (int row = 0; row < rows; ++row)
        rows_.setTicked(row, ticked);
    Q_EMIT dataChanged(index(0, FileColumn), index(rows - 1, FileColumn), {Qt::CheckStateRole});
}

int ResultsModel::tickedCount() const {
    int ticks = 0;
    // Only shown rows count, in a full pass on each call.
    for (int row = 0; row < count(); ++row)
        ticks += ticked(row) ? 1 : 0;
    return ticks;
}

QString ResultsModel::shownText(const QString& text) {
    const qsizetype end = text.size();
    // A short text without line breaks is returned as it is, with no copy made.
    if (end <= ShownCharacters && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString shown;
    // Room for at most ShownCharacters characters plus the ellipsis.
    shown.reserve(qMin(end, ShownCharacters + 1));
    qsizetype i = 0;
    while (i < end && shown.size() < ShownCharacters) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is one break and so one blank: "a\r\nb" shows as "a b".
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
    // The ellipsis appears only when text remains, so a text of exactly ShownCharacters characters
    // ends plain.
    if (i < end)
        shown.append(QChar(0x2026));
    return shown;
}

QString ResultsModel::toolTip(int row) const {
    // Rich text, so that a value that looks like markup is shown as it is.
    auto line = [](const QString& label, const QString& text) {
        return QStringLiteral("<b>") + label + QStringLiteral("</b> ") + text.toHtmlEscaped();
    };
    // Enough of the value to read, never the whole of a giant one.
    const QString head = rows_.valueHead(row, 2 * (ToolTipCharacters + 2));
    // One character more than shown is kept, so a longer value shows up in the size check below.
    QString value = head.left(ToolTipCharacters + 1);
    // Every CR LF and lone CR becomes LF here, and later a <br> after escaping.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // For example, a value of 500 characters keeps 301 here; that is more than 300, so it is cut
    // to 300 and gets the ellipsis.
    const bool cut = value.size() > ToolTipCharacters || head.size() > value.size();
    if (cut) {
        value.truncate(ToolTipCharacters);
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1);
        value.append(QChar(0x2026));
    }
    QStringList lines{line(QStringLiteral("File:"), NativePath::displayText(file(row))),
                      line(QStringLiteral("Tag:"), tag(row)), line(QStringLiteral("Value:"), value)};
    if (cut)
        lines.append(
            QStringLiteral("<i>(the value is longer: copy the row or export it to see it whole)</i>"));
    if (this->line(row) > 0)
        lines.append(QStringLiteral("Line %1, column %2").arg(this->line(row)).arg(column(row)));
    QString html = lines.join(QStringLiteral("<br>"));
    // This runs after escaping, so line breaks become markup while a value's own < and > stay
    // text.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // pre-wrap keeps runs of blanks in the value as they are.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + html + QStringLiteral("</p>");
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // Rows beyond count() are stored but not yet announced to the view.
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
    if (role == Qt::ToolTipRole)
        return toolTip(r);
    return QVariant();
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != FileColumn)
        return false;
    // Only Qt::Checked ticks the row; any other state unticks it.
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
    // Only sections 0 to 2 have a heading; any other gives an empty QVariant.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return headings().at(section);
    return QVariant();
}
