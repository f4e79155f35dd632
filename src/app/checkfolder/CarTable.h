#pragma once

#include "core/Language.h"
#include "core/folder/CarEdit.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"

#include <QAbstractTableModel>
#include <QByteArray>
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

// A record's header values as a row of the table keeps them: a few bytes, no path, no names.
struct RowRecord
{
    qint8 language = 0;
    qint8 classe = -1;
    bool copCar = false;
    quint8 identyLength = 0;
    quint16 serialNumber = SerialMinimum;
    std::array<quint8, RatingCount> ratings{};
    std::array<char, IdentyMaximumLength> identyBytes{};

    QByteArray identy() const { return QByteArray(identyBytes.data(), identyLength); }
    friend bool operator==(const RowRecord &, const RowRecord &) = default;
};

// One car of a scan as the Check Folder window lists it: the values of its records in the
// selector's order, and what the folder rules found wrong with it. A folder has a hundred thousand
// of them, so a row keeps only the car's plain values in place; every text a cell shows is made
// from them when the cell is shown. Of the names, only what the table and the register need: the
// first record's CarName, and every name of a car with a serial the register holds.
struct CarRow
{
    QString name;    // the car's, as the scan has it
    QString carName; // the first record's CarName, null when it was not read
    QStringList problems;
    qint32 shownFrom = 0; // where the path from the folder scanned down begins in the name
    bool archive = false;

    // The car as the scan read it, for the commands that work on it.
    ScannedCar car() const;
    qsizetype recordCount() const { return m_whole ? m_whole->records.size() : m_count; }
    RowRecord record(qsizetype i) const;
    // The file record i lies in.
    const QString &pathOf(qsizetype i) const { return m_whole ? m_whole->records.at(i).path : name; }
    RowRecord first() const { return record(0); }

    // Header values the user gave every language of the car, not saved yet. Few rows have any, so
    // a row holds them apart, and nothing while it has none.
    const HeaderChanges &changes() const;
    void setChanges(const HeaderChanges &changes);
    bool changed() const { return bool(m_changes); }

    QString shownPath() const { return name.mid(shownFrom); }
    QString languages() const; // "eng, ger, fre"
    QString identity() const;
    QString classe() const;
    QString police() const;
    int serial() const { return first().serialNumber; }
    int rating(int i) const { return first().ratings.at(size_t(i)); }

    CarRow() = default;
    // The row of a scanned car. folder is the PATH the scan was given; registered, the serials whose
    // cars keep all their names.
    CarRow(const ScannedCar &car, const QString &folder, const QSet<int> &registered);
    CarRow(const CarRow &other);
    CarRow &operator=(const CarRow &other);
    CarRow(CarRow &&) noexcept = default;
    CarRow &operator=(CarRow &&) noexcept = default;
    ~CarRow() = default;

  private:
    std::unique_ptr<HeaderChanges> m_changes;
    // The records in place, when every one lies in the car's file, holds the first one's header
    // values and only the first has a name: the first, and each record's language.
    quint8 m_count = 0;
    bool m_firstNamed = false;
    RowRecord m_first;
    std::array<qint8, LanguageCount> m_languages{};
    // Else the car as read (files of their own, languages that disagree, the names of a registered
    // car): few rows have it.
    std::shared_ptr<const ScannedCar> m_whole;
};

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
