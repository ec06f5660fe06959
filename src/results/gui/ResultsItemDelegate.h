// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// How the results list draws its cells: a long path is cut in the middle, so
// that the file's own name stays in sight, and each tick box has an outline
// in the text's colour, which stands out from the row under a dark palette
// too (the style's own outline there is all but the row's colour).
class ResultsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
