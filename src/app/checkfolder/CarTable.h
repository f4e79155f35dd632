#pragma once

#include "core/folder/CarEdit.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

namespace velocard {

// One car of a scan as the Check Folder window lists it: the values of its first record in the
// selector's order, and what the folder rules found wrong with it.
struct CarRow
{
    ScannedCar car;
    QString shownPath; // the car's name from the folder scanned down
    QString languages; // "eng, ger, fre"
    QString identity;
    QString classe;
    QString police;
    int serial = 0;
    std::array<int, 4> ratings{};
    QString carName;
    QStringList problems;
    // Header values the user gave every language of the car, not saved yet.
    HeaderChanges changes;
    bool changed() const { return !changes.isEmpty(); }
};

// The rows of a scan, without their problems. folder is the PATH the scan was given; every car's
// name starts with it.
QList<CarRow> CarRows(const QList<ScannedCar> &cars, const QString &folder);
// Names each row's problems.
void NameProblems(QList<CarRow> &rows, const FolderProblems &problems, const QString &folder);

// The cars of a scan, one row each, in the columns "Path" ... "Problems"; the serial and the ratings
// are numbers.
class CarTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Column
    {
        PathColumn,
        LanguagesColumn,
        IdentityColumn,
        ClassColumn,
        PoliceColumn,
        SerialColumn,
        AccelColumn,
        TopSpeedColumn,
        HandlingColumn,
        BrakingColumn,
        CarNameColumn,
        ProblemsColumn,
        ColumnCount
    };

    explicit CarTableModel(QObject *parent = nullptr);

    // The header columns, whose cells can be edited.
    static bool isHeaderColumn(int column) { return column >= IdentityColumn && column <= BrakingColumn; }

    void setRows(QList<CarRow> rows);
    // Empties the table and hands back its rows.
    QList<CarRow> takeRows();
    const QList<CarRow> &rows() const { return m_rows; }
    // How rows with problems are marked.
    void setWarning(const QIcon &icon, const QColor &background);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Qt::EditRole of a header cell: the identity as text, the class as its index (-1 none), the
    // police flag as a bool, the serial and the ratings as numbers. A value out of range is refused.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Gives row the changes (merged into those it has); a change to what every record holds
    // already is dropped.
    void change(int row, const HeaderChanges &changes);
    // Drops every change.
    void revertChanges();
    int changedCount() const;

  Q_SIGNALS:
    void changesChanged();

  private:
    QList<CarRow> m_rows;
    QIcon m_warningIcon;
    QColor m_warningBackground;
};

} // namespace velocard
