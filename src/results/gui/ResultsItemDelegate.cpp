#include "results/gui/ResultsItemDelegate.h"

#include "results/ResultsModel.h"

void ResultsItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == ResultsModel::FileColumn)
        option->textElideMode = Qt::ElideMiddle;
}
