#pragma once

#include "core/settings/Register.h"

#include <QDialog>
#include <QList>
#include <QShowEvent>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velocard {

class SpinField;

// The serial number register window. Its grid is the only in-memory copy of the register: the
// main window's in-use lookup reads it directly (or the preloaded list, while a grid made when
// first shown is not made yet). The list is loaded from the settings when the window is shown and
// stored when it closes, by the Close button or by the close box.
class Tcars : public QDialog
{
    Q_OBJECT

  public:
    enum class Contents
    {
        BuiltNow,
        // Made when the window is first shown. Until then the register is the preloaded list,
        // which is what the grid holds before a showing loads the stored one.
        BuiltWhenShown,
    };

    explicit Tcars(QWidget *parent = nullptr, Contents contents = Contents::BuiltNow);
    void setVisible(bool visible) override;

    // Whether an entry row's cell in the column equals the text exactly.
    bool IsRegistered(int column, const QString &text) const;
    // The car name of the first entry row whose cell in the column equals the text exactly;
    // empty when none does.
    QString carNameWhere(int column, const QString &text) const;

    QTableWidget *CarsGrid = nullptr;
    QLineEdit *NameEdit = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    SpinField *SerialEdit = nullptr;
    QFrame *Bevel1 = nullptr;
    QPushButton *AddBtn = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QLineEdit *AutorEdit = nullptr;
    QLabel *Label3 = nullptr;

  public Q_SLOTS:
    void FormShow();
    void NameEditChange();
    void AddBtnClick();
    void Button2Click();
    void Button3Click();
    // The close box and Escape end up here: the list is stored as by Close.
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void buildContents();
    // True when the whole list and its count were written.
    bool storeList();
    int firstMatchingRow(int column, const QString &text) const;
    QList<RegisterEntry> gridEntries() const;

    int NextRow = 0;
    // The rows as the last showing loaded them: what the window changed is told against these.
    QList<RegisterEntry> m_loaded;
    // The last close could not store the list: the next close by the close box closes regardless,
    // so a store that keeps failing cannot hold the user in this window.
    bool m_closeStoreFailed = false;
};

} // namespace velocard
