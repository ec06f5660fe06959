// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/gui/ResultsItemDelegate.h"

#include "results/ResultsModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

// The file column's text is cut in the middle; every other column keeps the elide mode the base
// class sets.
void ResultsItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == ResultsModel::FileColumn)
        option->textElideMode = Qt::ElideMiddle;
}

void ResultsItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // Cells without a tick box are drawn by the base class alone.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return;
    // A copy filled for this index, so the check indicator's rectangle is found for this cell's
    // own state and check flag.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    // Falls back to the application's style when the option names no widget.
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    if (box.isEmpty())
        return;
    const bool selected = opt.state & QStyle::State_Selected;
    // On a selected row, the highlighted text colour is used, so the outline stands out from the
    // highlight.
    const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ink);
    pen.setWidth(1);
    // A cosmetic one-pixel pen without antialiasing keeps the outline one crisp pixel at any
    // painter transform.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Just inside the box the style drew, over its outline.
    const int side = std::min(box.width(), box.height()) - 2;
    QRect outline(0, 0, side, side);
    outline.moveCenter(box.center());
    // A 16×14 box gives a side of 12. The outline is cut by one pixel because drawRect with a
    // one-pixel pen covers width + 1, so 12 pixels are covered.
    painter->drawRect(outline.adjusted(0, 0, -1, -1));
    painter->restore();
}
