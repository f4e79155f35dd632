#pragma once

#include "core/folder/CarEdit.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QVariant>
#include <array>
#include <memory>
#include <vector>

namespace velocard {

// One car of a scan as the Check Folder window lists it: the values of its first record in the
// selector's order, and what the folder rules found wrong with it. A folder has a hundred thousand
// of them, so a row keeps only the car's plain values; every text a cell shows is made from them
// when the cell is shown.
struct CarRow
{
    // The records' header values and files. Of the names, only what the table and the register
    // need: the first record's CarName, and every name of a record whose serial the register holds.
    ScannedCar car;
    qint32 shownFrom = 0; // where the path from the folder scanned down begins in the car's name
    QString languages;    // "eng, ger, fre", shared by the rows of the same languages
    QStringList problems;

    // Header values the user gave every language of the car, not saved yet. Few rows have any, so
    // a row holds them apart, and nothing while it has none.
    const HeaderChanges &changes() const;
    void setChanges(const HeaderChanges &changes);
    bool changed() const { return bool(m_changes); }

    const RecordValues &first() const { return car.records.first(); }
    QString shownPath() const { return car.name.mid(shownFrom); }
    QString identity() const;
    QString classe() const;
    QString police() const;
    int serial() const { return first().serialNumber; }
    int rating(int i) const { return first().ratings.at(size_t(i)); }
    QString carName() const { return first().carName(); }

    CarRow() = default;
    CarRow(const CarRow &other)
        : car(other.car), shownFrom(other.shownFrom), languages(other.languages), problems(other.problems)
    {
        setChanges(other.changes());
    }
    CarRow &operator=(const CarRow &other)
    {
        if (this != &other) {
            car = other.car;
            shownFrom = other.shownFrom;
            languages = other.languages;
            problems = other.problems;
            setChanges(other.changes());
        }
        return *this;
    }
    CarRow(CarRow &&) noexcept = default;
    CarRow &operator=(CarRow &&) noexcept = default;
    ~CarRow() = default;

  private:
    std::unique_ptr<HeaderChanges> m_changes;
};

// The row of a scanned car. folder is the PATH the scan was given; registered, the serials whose
// cars keep all their names. languageSets, when given, holds the languages' texts that rows share.
CarRow MakeCarRow(const ScannedCar &car, const QString &folder, const QSet<int> &registered,
                  QHash<QString, QString> *languageSets);
// The row with every text and list of its own, none shared with another: so that what it holds
// lies where the calling thread puts it.
CarRow CompactCopy(const CarRow &row);
// The rows of a scan, without their problems.
QList<CarRow> CarRows(const QList<ScannedCar> &cars, const QString &folder, const QSet<int> &registered = {});
// Names each row's problems.
void NameProblems(QList<CarRow> &rows, const FolderProblems &problems, const QString &folder);
// A path as the table shows it: from the folder scanned down.
QString ShownPathOf(const QString &path, const QString &folder);

// The cars of a scan, one row each, in the columns "" (the warning), "Path" ... "Problems"; the
// serial and the ratings are numbers. The model keeps the order and the filter itself: a sort
// orders the rows by keys made once per row, a new filter shows its rows in one reset.
class CarTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Column
    {
        WarningColumn,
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
    // Every row, shown or not, in the scan's order; "row" below is a place in this list.
    const QList<CarRow> &rows() const { return m_rows; }
    // How rows with problems are marked.
    void setWarning(const QIcon &icon, const QColor &background);

    // Shows the rows whose path, identity, serial, car name or problems hold text, in any letter
    // case, and only rows with a problem when problemsOnly.
    void setFilter(const QString &text, bool problemsOnly);
    bool isFiltered() const { return !m_filterText.isEmpty() || m_problemsOnly; }
    // The row shown at a place of the table, and the table's place of a row (-1 when not shown).
    int rowAt(int shown) const { return m_shown.at(size_t(shown)); }
    int shownAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Qt::EditRole of a header cell: the identity as text, the class as its index (-1 none), the
    // police flag as a bool, the serial and the ratings as numbers. A value out of range is refused.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Gives row the changes (merged into those it has); a change to what every record holds
    // already is dropped.
    void change(int row, const HeaderChanges &changes);
    // Drops every change.
    void revertChanges();
    int changedCount() const;

  Q_SIGNALS:
    void changesChanged();

  private:
    bool accepts(const CarRow &row) const;
    void refilter(bool narrower);
    void order();

    QList<CarRow> m_rows;
    std::vector<int> m_sorted;  // every row, in the order of the sort
    std::vector<int> m_shown;   // the rows shown, in that order
    std::vector<int> m_placeOf; // each row's place in m_shown, -1 when not shown
    int m_sortColumn = PathColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filterText;
    QStringMatcher m_matcher; // the filter's text
    bool m_problemsOnly = false;
    QIcon m_warningIcon;
    QColor m_warningBackground;
};

} // namespace velocard
