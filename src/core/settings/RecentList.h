#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace velocard {

// A value of the store: its name and its content.
using StoredValue = std::pair<QString, QString>;

// The recently closed documents, newest first, as full paths in the letter case they were handed
// over in. The editor's File menu shows them and reaches the store; the rules live here.
class RecentList
{
  public:
    static constexpr qsizetype MaxEntries = 5;
    // The subkey of the settings key that holds the list.
    static constexpr char16_t Subkey[] = u"MRU Items";

    const QStringList &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // A document was just closed: its path goes to the top. A path already listed, in any letter
    // case, moves to the top in its own case instead. Then the list is cut back to MaxEntries.
    // An empty path adds nothing, as an empty stored value would be skipped on the next load.
    void AddRecent(const QString &path);
    // The user chose entry index (0 is the top): it leaves the list and its full path is returned.
    QString take(qsizetype index);
    void clear() { m_entries.clear(); }

    // Replaces the list with the values found under the subkey, in whatever order the store gives
    // them. They are ordered by the number behind "F" (F0 newest, F10 after F9); values named
    // otherwise follow in the store's order; empty contents are skipped. Only the MaxEntries
    // newest are kept: a store that grew by other hands must not flood the File menu.
    void load(const QList<StoredValue> &values);
    // What the store should hold under the subkey: "F0" for the top entry, then "F1", ...
    QList<StoredValue> storedValues() const;

  private:
    QStringList m_entries;
};

} // namespace velocard
