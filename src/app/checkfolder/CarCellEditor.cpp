/*
 * Gives the editable columns of the car table their widgets and carries values between widget and
 * model. createEditor picks the widget by column; setEditorData and setModelData go by the
 * widget's type instead, so a new kind of widget needs a branch in both. Values come in through
 * Qt::EditRole and go back through setData, where CarTableModel checks them once more.
 */
#include "app/checkfolder/CarCellEditor.h"

#include "app/checkfolder/CarTable.h"
#include "app/widgets/CodePageValidator.h"
#include "app/widgets/SpinField.h"
#include "core/record/CarRecord.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QModelIndex>
#include <QVariant>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QWidget *CarCellEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    switch (index.column()) {
    case CarTableModel::IdentityColumn: {
        auto *edit = new QLineEdit(parent);
        edit->setMaxLength(IdentyMaximumLength);
        edit->setValidator(new CodePageValidator(edit));
        edit->setAccessibleName(u"Identity"_s);
        return edit;
    }
    case CarTableModel::ClassColumn: {
        auto *box = new QComboBox(parent);
        // The item data is the value the model works with, and the text is only for show:
        // CarTableModel::setData takes the class as a number from -1 to 2, with -1 for none.
        box->addItem(u"A"_s, 0);
        box->addItem(u"B"_s, 1);
        box->addItem(u"C"_s, 2);
        box->addItem(u"none"_s, -1);
        box->setAccessibleName(u"Class"_s);
        return box;
    }
    case CarTableModel::PoliceColumn: {
        auto *box = new QComboBox(parent);
        box->addItem(u"yes"_s, true);
        box->addItem(u"no"_s, false);
        box->setAccessibleName(u"Police car"_s);
        return box;
    }
    case CarTableModel::SerialColumn:
    case CarTableModel::AccelColumn:
    case CarTableModel::TopSpeedColumn:
    case CarTableModel::HandlingColumn:
    case CarTableModel::BrakingColumn: {
        auto *field = new SpinField(parent);
        if (index.column() == CarTableModel::SerialColumn)
            field->setRange(SerialMinimum, SerialMaximum);
        else
            field->setRange(RatingMinimum, RatingMaximum);
        field->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
        return field;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void CarCellEditor::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // For class and police the edit role yields the plain value, not the text of the cell, so
    // findData can match it with the item data. A value without a match gives -1, which leaves the
    // box with nothing chosen.
    const QVariant value = index.data(Qt::EditRole);
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(value.toString());
    else if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentIndex(box->findData(value));
    else if (auto *field = qobject_cast<SpinField *>(editor))
        field->setValue(value.toInt());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void CarCellEditor::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        model->setData(index, edit->text());
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        model->setData(index, box->currentData());
    } else if (auto *field = qobject_cast<SpinField *>(editor)) {
        // The clamp has to come before the value is read: the model refuses a number outside the
        // range, and the edit would then be lost.
        field->clampToRange();
        model->setData(index, field->value());
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

} // namespace velocard
