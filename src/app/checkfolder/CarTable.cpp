#include "app/checkfolder/CarTable.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/folder/FolderRows.h"
#include "core/settings/Register.h"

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
        row.carName = first.carName;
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

QVariant CarTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CarRow &row = m_rows.at(index.row());
    const int column = index.column();
    const bool troubled = !row.problems.isEmpty();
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
