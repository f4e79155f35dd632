#pragma once

#include <QStyledItemDelegate>

namespace velocard {

// Edits a header cell of the Check Folder table with the editor and the limits the main window's
// field of that value has: four characters of the code page for the identity, A, B, C or none for
// the class, yes or no for the police flag, the serial's and the ratings' ranges.
class CarCellEditor : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

} // namespace velocard
