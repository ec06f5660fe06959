#pragma once

#include <QStyledItemDelegate>

// How the results list draws its cells: a long path is cut in the middle, so
// that the file's own name stays in sight.
class ResultsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
