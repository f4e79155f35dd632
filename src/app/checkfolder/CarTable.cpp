#include "app/checkfolder/CarTable.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/folder/FolderRows.h"
#include "core/settings/Register.h"

#include <QFont>
#include <QHash>
#include <QLatin1StringView>
#include <QModelIndex>
#include <QObject>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

const QLatin1StringView ColumnTitles[CarTableModel::ColumnCount] = {
    "Path"_L1,  "Languages"_L1, "Identity"_L1, "Class"_L1,   "Police"_L1,   "Serial"_L1,
    "Accel"_L1, "Top Speed"_L1, "Handling"_L1, "Braking"_L1, "Car Name"_L1, "Problems"_L1,
};

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString ShownPath(const QString &name, const QString &folder)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

} // namespace

QList<CarRow> CarRows(const QList<ScannedCar> &cars, const QString &folder)
{
    // The few texts that thousands of rows share are made once.
    const QString classes[] = {HeaderValueText(ClasseKey, -1), HeaderValueText(ClasseKey, 0),
                               HeaderValueText(ClasseKey, 1), HeaderValueText(ClasseKey, 2)};
    const QString police[] = {HeaderValueText(CopCarKey, false), HeaderValueText(CopCarKey, true)};
    QHash<int, QString> languageSets;

    QList<CarRow> rows;
    rows.reserve(cars.size());
    for (const ScannedCar &car : cars) {
        CarRow row;
        row.car = car;
        row.shownPath = ShownPath(car.name, folder);
        int set = 0;
        for (const RecordValues &r : car.records)
            set |= 1 << r.language;
        QString &languages = languageSets[set];
        if (languages.isEmpty()) {
            QStringList codes;
            for (const RecordValues &r : car.records)
                codes << LanguageCodes[size_t(r.language)];
            languages = codes.join(u", "_s);
        }
        row.languages = languages;
        // A scanned car has at least one record; its first in the selector's order speaks for it.
        const RecordValues &first = car.records.first();
        row.identity = DecodeText(first.identy());
        row.classe = first.classe >= -1 && first.classe <= 2 ? classes[first.classe + 1]
                                                             : HeaderValueText(ClasseKey, first.classe);
        row.police = police[first.copCar ? 1 : 0];
        row.serial = first.serialNumber;
        std::copy(first.ratings.cbegin(), first.ratings.cend(), row.ratings.begin());
        row.carName = first.carName();
        rows.append(std::move(row));
    }
    return rows;
}

void NameProblems(QList<CarRow> &rows, const FolderProblems &problems, const QString &folder)
{
    // A few of the other cars by name: a serial that hundreds of cars share names no row's worth.
    const auto others = [&folder](const QStringList &cars, const QString &car) {
        constexpr qsizetype named = 5;
        QStringList names;
        for (const QString &other : cars) {
            if (names.size() == named)
                break;
            if (other != car)
                names << ShownPath(other, folder);
        }
        const qsizetype rest = cars.size() - 1 - names.size();
        QString text = names.join(u", "_s);
        if (rest > 0)
            text += u" and %1 more"_s.arg(rest);
        return text;
    };

    QHash<QString, QStringList> found;
    for (const SerialProblem &p : problems.serials) {
        for (const QString &car : p.cars)
            found[car] << u"serial %1 also used by %2"_s.arg(p.serial).arg(others(p.cars, car));
    }
    for (const IdentityProblem &p : problems.identities) {
        for (const QString &car : p.cars)
            found[car] << u"identity %1 also used by %2"_s.arg(Quoted(DecodeText(p.identy)),
                                                               others(p.cars, car));
    }
    for (const LanguageProblem &p : problems.languages) {
        found[p.car] << u"languages disagree: "_s + DisagreementText(p);
    }
    for (const RegisterProblem &p : problems.registered) {
        QString text = u"serial %1 is registered as %2"_s.arg(FormatSerial(p.serial), Quoted(p.registeredAs));
        if (!p.author.isEmpty())
            text += u" by "_s + p.author;
        found[p.car] << text;
    }
    if (found.isEmpty())
        return;
    for (CarRow &row : rows) {
        const auto it = found.constFind(row.car.name);
        if (it != found.cend())
            row.problems = *it;
    }
}

CarTableModel::CarTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void CarTableModel::setRows(QList<CarRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QList<CarRow> CarTableModel::takeRows()
{
    beginResetModel();
    QList<CarRow> rows = std::exchange(m_rows, {});
    endResetModel();
    return rows;
}

void CarTableModel::setWarning(const QIcon &icon, const QColor &background)
{
    m_warningIcon = icon;
    m_warningBackground = background;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

int CarTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CarTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// Whether column's change is set in changes.
bool Changes(const HeaderChanges &changes, int column)
{
    switch (column) {
    case CarTableModel::IdentityColumn:
        return changes.identy.has_value();
    case CarTableModel::ClassColumn:
        return changes.classe.has_value();
    case CarTableModel::PoliceColumn:
        return changes.copCar.has_value();
    case CarTableModel::SerialColumn:
        return changes.serialNumber.has_value();
    default:
        return CarTableModel::isHeaderColumn(column) &&
               changes.ratings.at(size_t(column - CarTableModel::AccelColumn)).has_value();
    }
}

// What a cell shows for a change.
QVariant ChangedValue(const HeaderChanges &changes, int column)
{
    switch (column) {
    case CarTableModel::IdentityColumn:
        return DecodeText(*changes.identy);
    case CarTableModel::ClassColumn:
        return HeaderValueText(ClasseKey, *changes.classe);
    case CarTableModel::PoliceColumn:
        return HeaderValueText(CopCarKey, *changes.copCar);
    case CarTableModel::SerialColumn:
        return *changes.serialNumber;
    default:
        return *changes.ratings.at(size_t(column - CarTableModel::AccelColumn));
    }
}

// The change is what every record of the car holds already.
bool HeldByEveryRecord(const CarRow &row, const HeaderChanges &changes)
{
    for (const RecordValues &r : row.car.records) {
        if ((changes.identy && r.identy() != *changes.identy) ||
            (changes.classe && r.classe != *changes.classe) ||
            (changes.copCar && r.copCar != *changes.copCar) ||
            (changes.serialNumber && r.serialNumber != *changes.serialNumber))
            return false;
        for (int i = 0; i < RatingCount; ++i) {
            if (changes.ratings[size_t(i)] && r.ratings[size_t(i)] != *changes.ratings[size_t(i)])
                return false;
        }
    }
    return true;
}

} // namespace

Qt::ItemFlags CarTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && isHeaderColumn(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CarTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size() ||
        !isHeaderColumn(index.column()))
        return false;
    HeaderChanges changes;
    bool number = false;
    const int n = value.toInt(&number);
    switch (index.column()) {
    case IdentityColumn: {
        const std::optional<QByteArray> bytes = EncodeText(value.toString());
        if (!bytes || bytes->size() > IdentyMaximumLength)
            return false;
        changes.identy = *bytes;
        break;
    }
    case ClassColumn:
        if (!number || n < -1 || n > 2)
            return false;
        changes.classe = n;
        break;
    case PoliceColumn:
        changes.copCar = value.toBool();
        break;
    case SerialColumn:
        if (!number || n < SerialMinimum || n > SerialMaximum)
            return false;
        changes.serialNumber = n;
        break;
    default:
        if (!number || n < RatingMinimum || n > RatingMaximum)
            return false;
        changes.ratings[size_t(index.column() - AccelColumn)] = n;
        break;
    }
    change(index.row(), changes);
    return true;
}

void CarTableModel::change(int row, const HeaderChanges &changes)
{
    CarRow &r = m_rows[row];
    // Key by key: a value every record holds already is no change any more.
    const auto merge = [&](auto &into, const auto &from, auto only) {
        if (!from)
            return;
        HeaderChanges one;
        only(one) = from;
        if (HeldByEveryRecord(r, one))
            into.reset();
        else
            into = from;
    };
    merge(
        r.changes.identy, changes.identy, [](HeaderChanges & c) -> auto & { return c.identy; });
    merge(
        r.changes.classe, changes.classe, [](HeaderChanges & c) -> auto & { return c.classe; });
    merge(
        r.changes.copCar, changes.copCar, [](HeaderChanges & c) -> auto & { return c.copCar; });
    merge(
        r.changes.serialNumber, changes.serialNumber,
        [](HeaderChanges & c) -> auto & { return c.serialNumber; });
    for (size_t i = 0; i < size_t(RatingCount); ++i)
        merge(
            r.changes.ratings[i],
            changes.ratings[i], [i](HeaderChanges & c) -> auto & { return c.ratings[i]; });
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    Q_EMIT changesChanged();
}

void CarTableModel::revertChanges()
{
    for (CarRow &row : m_rows)
        row.changes = {};
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
    Q_EMIT changesChanged();
}

int CarTableModel::changedCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const CarRow &r) { return r.changed(); }));
}

QVariant CarTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CarRow &row = m_rows.at(index.row());
    const int column = index.column();
    const bool troubled = !row.problems.isEmpty();
    if (role == Qt::FontRole && Changes(row.changes, column)) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::EditRole && isHeaderColumn(column)) {
        const RecordValues &first = row.car.records.first();
        if (Changes(row.changes, column) && column != ClassColumn && column != PoliceColumn)
            return ChangedValue(row.changes, column);
        switch (column) {
        case IdentityColumn:
            return DecodeText(first.identy());
        case ClassColumn:
            return row.changes.classe.value_or(first.classe);
        case PoliceColumn:
            return row.changes.copCar.value_or(first.copCar);
        case SerialColumn:
            return int(first.serialNumber);
        default:
            return int(first.ratings.at(size_t(column - AccelColumn)));
        }
    }
    if (role == Qt::DisplayRole && Changes(row.changes, column))
        return ChangedValue(row.changes, column);
    if (role == Qt::DisplayRole && column == ProblemsColumn && row.changed())
        return (QStringList{u"changed"_s} + row.problems).join(u"; "_s);
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case PathColumn:
            return row.shownPath;
        case LanguagesColumn:
            return row.languages;
        case IdentityColumn:
            return row.identity;
        case ClassColumn:
            return row.classe;
        case PoliceColumn:
            return row.police;
        case SerialColumn:
            return row.serial;
        case AccelColumn:
        case TopSpeedColumn:
        case HandlingColumn:
        case BrakingColumn:
            return row.ratings.at(size_t(column - AccelColumn));
        case CarNameColumn:
            return row.carName;
        case ProblemsColumn:
            return row.problems.join(u"; "_s);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        return troubled ? QVariant(row.problems.join(u'\n')) : QVariant();
    case Qt::DecorationRole:
        return troubled && column == PathColumn && !m_warningIcon.isNull() ? QVariant(m_warningIcon)
                                                                           : QVariant();
    case Qt::BackgroundRole:
        return troubled && m_warningBackground.isValid() ? QVariant(m_warningBackground) : QVariant();
    case Qt::TextAlignmentRole:
        if (column >= SerialColumn && column <= BrakingColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant CarTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(ColumnTitles[section]);
}

} // namespace velocard
