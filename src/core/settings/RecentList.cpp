/*
 * Keeps recent paths in order and converts them to and from the named values of a store. The
 * number in a value's name matters only while load sorts; afterwards the position in the list is
 * the order, and storedValues numbers it afresh from F0.
 */
#include "core/settings/RecentList.h"

#include <QStringView>
#include <algorithm>
#include <limits>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// The number behind "F" (either case), or none for any other name.
qulonglong PositionOf(const QString &name)
{
    // The largest number doubles as the mark for no position, so such values sort behind the
    // numbered ones.
    constexpr qulonglong none = std::numeric_limits<qulonglong>::max();
    if (name.size() < 2 || (name.at(0) != u'F' && name.at(0) != u'f'))
        return none;
    for (qsizetype i = 1; i < name.size(); ++i) {
        if (name.at(i) < u'0' || name.at(i) > u'9')
            return none;
    }
    bool ok = false;
    // Digits too many for 64 bits clear ok, and the name then counts as unnumbered.
    const qulonglong n = QStringView(name).mid(1).toULongLong(&ok);
    return ok ? n : none;
}

} // namespace

void RecentList::AddRecent(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto listed = std::find_if(m_entries.cbegin(), m_entries.cend(), [&path](const QString &entry) {
        return entry.compare(path, Qt::CaseInsensitive) == 0;
    });
    if (listed != m_entries.cend())
        m_entries.move(listed - m_entries.cbegin(), 0);
    else
        m_entries.prepend(path);
    while (m_entries.size() > MaxEntries)
        m_entries.removeLast();
}

QString RecentList::take(qsizetype index)
{
    if (index < 0 || index >= m_entries.size())
        return QString();
    return m_entries.takeAt(index);
}

void RecentList::load(const QList<StoredValue> &values)
{
    QList<std::pair<qulonglong, QString>> ordered;
    ordered.reserve(values.size());
    for (const StoredValue &value : values) {
        if (!value.second.isEmpty())
            ordered.append({PositionOf(value.first), value.second});
    }
    // Values with equal positions, among them the unnumbered ones, must keep the store's order,
    // which a plain sort would not promise.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_entries.clear();
    for (qsizetype i = 0; i < ordered.size() && i < MaxEntries; ++i)
        m_entries << ordered.at(i).second;
}

QList<StoredValue> RecentList::storedValues() const
{
    QList<StoredValue> values;
    values.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        values.append({u"F"_s + QString::number(i), m_entries.at(i)});
    return values;
}

} // namespace velocard
