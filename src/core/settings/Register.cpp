/*
 * Keeps a register of cars as numbered values in a store and as rows of a table whose row 0 holds
 * the titles. LoadRegister turns values into rows, AddEntry and DeleteEntry edit the rows, and
 * StoreRegister writes them back. An empty register still shows one blank row, and a nextRow of 1
 * tells AddEntry to fill that row instead of appending. The stored count includes the title row,
 * so entries run from 1 to count - 1. Writers that share the store can combine their edits with
 * MergeRegisterChanges inside UpdateRegister, which holds a lock around the change.
 */
#include "core/settings/Register.h"

#include "core/settings/SettingsStore.h"

#include <QChar>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

void ClearRow(RegisterRows &rows, int row)
{
    for (int column = 0; column < RegisterColumnCount; ++column)
        rows.setCell(row, column, QString());
}

void WriteRow(RegisterRows &rows, int row, const RegisterEntry &entry)
{
    rows.setCell(row, NameColumn, entry.name);
    rows.setCell(row, SerialColumn, entry.serial);
    rows.setCell(row, AuthorColumn, entry.author);
}

// The entry number of a value name such as "12n" (any letter case, no leading zero); 0 when the
// name is no entry value's.
qint64 EntryNumberOf(const QString &name)
{
    // Ten digits cover every int and cannot overflow the qint64 below. An empty name gives digits
    // = -1 and returns before front() is called on it.
    static constexpr qsizetype maxDigits = 10;
    const qsizetype digits = name.size() - 1;
    if (digits < 1 || digits > maxDigits || name.front() == u'0')
        return 0;
    const QChar suffix = name.back().toLower();
    if (suffix != u'n' && suffix != u's' && suffix != u'a')
        return 0;
    qint64 number = 0;
    for (qsizetype i = 0; i < digits; ++i) {
        const QChar c = name[i];
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

// Reads through to the store; what the window's showing would write stays here.
class ReadOnlyStore : public RegisterStore
{
  public:
    // Keeps a reference only, so the wrapped store must outlive this object.
    explicit ReadOnlyStore(const RegisterStore &store) : m_store(store) {}
    bool exists(const QString &name) const override
    {
        // Written names are keyed in lower case, so a lookup finds them in any letter case.
        return m_written.contains(name.toLower()) || m_store.exists(name);
    }
    QString read(const QString &name) const override
    {
        const auto it = m_written.constFind(name.toLower());
        return it != m_written.cend() ? *it : m_store.read(name);
    }
    QStringList names() const override
    {
        QStringList names = m_store.names();
        for (auto it = m_written.cbegin(); it != m_written.cend(); ++it) {
            // A written name the store also has is already in the list and must not appear twice.
            if (!m_store.exists(it.key()))
                names.append(it.key());
        }
        return names;
    }
    void write(const QList<std::pair<QString, QString>> &values) override
    {
        for (const auto &[name, value] : values)
            m_written.insert(name.toLower(), value);
    }

  private:
    const RegisterStore &m_store;
    QMap<QString, QString> m_written;
};

// A stored text as a message quotes it: a very long one is cut.
QString Quoted(const QString &text)
{
    static constexpr qsizetype maxShown = 40;
    return text.size() <= maxShown ? text : text.first(maxShown) + u"..."_s;
}

} // namespace

const QList<RegisterEntry> &PreloadedCars()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<RegisterEntry> cars = {
        {u"Ferrari 355 F1"_s, u"00002"_s, {}},
        {u"Lamborghini Countach"_s, u"00015"_s, {}},
        {u"Lamborghini Diablo SV"_s, u"00016"_s, {}},
        {u"Jaguar XJR-15"_s, u"00017"_s, {}},
        {u"Mercedes CLK-GTR"_s, u"00018"_s, {}},
        {u"Corvette"_s, u"00019"_s, {}},
        {u"Mercedes SL600"_s, u"00021"_s, {}},
        {u"Aston Martin DB7"_s, u"00023"_s, {}},
        {u"Jaguar XK8"_s, u"00024"_s, {}},
        {u"Ferrari 456M GT"_s, u"00025"_s, {}},
        {u"Lister Storm"_s, u"00026"_s, {}},
        {u"Spectre R42"_s, u"00027"_s, {}},
        {u"ItalDesign Scighera"_s, u"00030"_s, {}},
        {u"Ferrari 550 Maranello"_s, u"00031"_s, {}},
        {u"Pursuit Corvette"_s, u"00032"_s, {}},
        {u"Army Truck"_s, u"00033"_s, {}},
        {u"Jaguar XKR"_s, u"00035"_s, {}},
        {u"Pursuit Diablo SV"_s, u"00036"_s, {}},
        {u"Ford Falcon GT"_s, u"00037"_s, {}},
        {u"HSV VT GTS"_s, u"00038"_s, {}},
        {u"El Nino"_s, u"00039"_s, {}},
        {u"98 Indy 500 Pace Car Vette"_s, u"00041"_s, {}},
        {u"Pursuit El Nino"_s, u"00049"_s, {}},
    };
    return cars;
}

// Pads the digits to five and puts the sign in front: 7 gives "00007", -7 gives "-00007", and
// 123456 keeps its six digits.
QString FormatSerial(int value)
{
    // Widened so that the most negative int keeps its digits.
    const qint64 wide = value;
    const QString digits = QString::number(wide < 0 ? -wide : wide).rightJustified(5, u'0');
    return wide < 0 ? u'-' + digits : digits;
}

// For 0 to 65535 this gives the low byte, an underscore and the high byte, both in decimal: 300 is
// hex 012C, so first is 1, second is 44 and the text is "44_1".
QString SerialBytesText(int value)
{
    const QString hex = QString::number(quint32(value), 16).toUpper().rightJustified(4, u'0');
    const int first = hex.mid(0, 2).toInt(nullptr, 16);
    const int second = hex.mid(2, 2).toInt(nullptr, 16);
    return QString::number(second) + u'_' + QString::number(first);
}

QString EntryValueName(int entry, int column)
{
    // The suffixes stand in column order and are indexed without a check, so column must lie from
    // 0 to RegisterColumnCount - 1. Entry 12 in column 0 is "12n". EntryNumberOf accepts the same
    // three letters.
    static constexpr char16_t suffixes[RegisterColumnCount] = {u'n', u's', u'a'};
    return QString::number(entry) + QChar(suffixes[column]);
}

std::optional<int> ParseStoredCount(const QString &text)
{
    // A hand-edited value may carry spaces around the number; anything else is no number.
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == u'+' || trimmed[at] == u'-')) {
        negative = trimmed[at] == u'-';
        ++at;
    }
    // Empty text and a lone sign both end here.
    if (at == trimmed.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so long input cannot overflow the qint64. One above the int
        // maximum passes for now, because "-2147483648" needs it; without the minus sign the range
        // check at the end refuses it.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

// Starts below the title row and compares the text exactly, letter case included; the first match
// wins, and -1 means none.
int FindRegisteredRow(const RegisterRows &rows, int column, const QString &text)
{
    const int count = rows.rowCount();
    for (int row = 1; row < count; ++row) {
        if (rows.cell(row, column) == text)
            return row;
    }
    return -1;
}

bool CanAddEntry(const QString &name, int serialValue)
{
    return !name.isEmpty() && serialValue > 0;
}

// Replaces the rows with the stored entries and returns the row the next entry takes. Gaps close
// up: with a count of 4 and values only for entries 1 and 3, they become rows 1 and 2 and the
// result is 3. A count of 0 or less leaves the rows as they are. A count that is no number throws
// before the rows are touched.
int LoadRegister(RegisterStore &store, RegisterRows &rows)
{
    const QString countName = CountValueName.toString();
    // Stored first, so that the read below finds a number to parse in a new register.
    if (!store.exists(countName))
        store.write({{countName, u"0"_s}});
    const QString countText = store.read(countName);
    const std::optional<int> count = ParseStoredCount(countText);
    if (!count)
        throw RegisterError(u"'%1' is not a valid integer value"_s.arg(Quoted(countText)).toStdString());
    if (*count <= 0)
        return rows.rowCount();

    // An entry is there when a value of it is: the rows are bounded by the values really stored,
    // never by the count alone.
    QList<int> stored;
    for (const QString &name : store.names()) {
        const qint64 entry = EntryNumberOf(name);
        if (entry > 0 && entry < *count)
            stored.append(int(entry));
    }
    // One entry turns up once for each of its values (1n, 1s and 1a all give 1), so duplicates go.
    // Sorting by number puts entry 10 after 9.
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    QList<RegisterEntry> entries;
    for (const int entry : std::as_const(stored)) {
        entries.append({store.read(EntryValueName(entry, NameColumn)),
                        store.read(EntryValueName(entry, SerialColumn)),
                        store.read(EntryValueName(entry, AuthorColumn))});
    }

    // A count without entries still leaves a blank row; returning 1 makes AddEntry fill it.
    if (entries.isEmpty()) {
        rows.setRowCount(2);
        ClearRow(rows, 1);
        return 1;
    }
    rows.setRowCount(int(entries.size()) + 1);
    for (int row = 1; row < rows.rowCount(); ++row)
        WriteRow(rows, row, entries.at(row - 1));
    return rows.rowCount();
}

// Shows what LoadRegister would show without changing the store: a count it writes stays inside
// readOnly. The unstored rows appear only when the stored count is 0 or less, since LoadRegister
// replaces them otherwise.
RegisterView ReadRegisterView(const RegisterStore &store, const QList<RegisterEntry> &unstored)
{
    RegisterEntryRows rows(unstored);
    if (rows.rowCount() < 2)
        rows.setRowCount(2);
    ReadOnlyStore readOnly(store);
    const int nextRow = LoadRegister(readOnly, rows);
    return {rows.rows(), nextRow};
}

// Applies what one writer changed between before and after to what is stored now. From before A, B
// and after A, C, with A, B, D stored, B is deleted and C added, giving A, D, C.
QList<RegisterEntry> MergeRegisterChanges(const QList<RegisterEntry> &before,
                                          const QList<RegisterEntry> &after,
                                          const QList<RegisterEntry> &stored)
{
    using Key = std::tuple<QString, QString, QString>;
    const auto keyOf = [](const RegisterEntry &e) { return Key{e.name, e.serial, e.author}; };
    // Rows are counted, not just looked up, because the same row may stand in a list more than
    // once.
    const auto counted = [&](const QList<RegisterEntry> &rows) {
        QMap<Key, qsizetype> counts;
        for (const RegisterEntry &e : rows)
            ++counts[keyOf(e)];
        return counts;
    };
    const QMap<Key, qsizetype> was = counted(before);
    const QMap<Key, qsizetype> is = counted(after);
    const QMap<Key, qsizetype> now = counted(stored);

    QMap<Key, qsizetype> toDelete;
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        if (const qsizetype gone = it.value() - is.value(it.key()); gone > 0)
            toDelete.insert(it.key(), gone);
    }
    QList<RegisterEntry> merged;
    merged.reserve(stored.size() + after.size());
    for (const RegisterEntry &e : stored) {
        // A row not marked for deletion gets a count of 0 here and is kept.
        qsizetype &left = toDelete[keyOf(e)];
        if (left > 0)
            --left;
        else
            merged.append(e);
    }
    // Copies of a row that others stored beyond what this writer started from count as its own.
    QMap<Key, qsizetype> toAdd;
    for (auto it = is.cbegin(); it != is.cend(); ++it) {
        const qsizetype added = it.value() - was.value(it.key());
        // With 0 copies before, 2 after and 1 stored, added is 2 and byOthers is 1, so one more
        // copy is appended.
        const qsizetype byOthers = std::max<qsizetype>(0, now.value(it.key()) - was.value(it.key()));
        if (added - byOthers > 0)
            toAdd.insert(it.key(), added - byOthers);
    }
    // Walks after instead of toAdd, so new rows keep the writer's order and not the map's key
    // order.
    for (const RegisterEntry &e : after) {
        const auto it = toAdd.find(keyOf(e));
        if (it != toAdd.end() && it.value() > 0) {
            --it.value();
            merged.append(e);
        }
    }
    // The result keeps at least one row, blank if need be, as the table does.
    if (merged.isEmpty())
        merged.append(RegisterEntry{});
    return merged;
}

// Runs change under a lock shared by all callers and held until this function returns, so a load,
// merge and store made inside one change are not interleaved with another caller's.
std::optional<Failure> UpdateRegister(const std::function<void(RegisterStore &)> &change,
                                      std::chrono::milliseconds wait)
{
    const QString lockPath = SettingsStore::updateLockPath();
    // QLockFile does not create missing folders, so the folder must exist before the lock is
    // tried.
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    QLockFile lock(lockPath);
    if (!lock.tryLock(int(wait.count())) && lock.error() == QLockFile::LockFailedError)
        return Failure{QString(), u"The register is locked by another program"_s, Failure::Step::Store};
    return Attempt(QString(), Failure::Step::Store, [&] {
        SettingsStore settings;
        SettingsRegisterStore store(settings);
        change(store);
    });
}

// Writes each row under its row number and adds the count to the same write. Nothing is removed:
// values left from a longer list are skipped by LoadRegister, because their numbers are not below
// the new count.
void StoreRegister(const RegisterRows &rows, RegisterStore &store)
{
    const int count = rows.rowCount();
    QList<std::pair<QString, QString>> values;
    values.reserve(qsizetype(count) * RegisterColumnCount);
    for (int row = 1; row < count; ++row) {
        for (int column = 0; column < RegisterColumnCount; ++column)
            values.append({EntryValueName(row, column), rows.cell(row, column)});
    }
    // The title row is counted too, so two entries store 3.
    values.append({CountValueName.toString(), QString::number(count)});
    store.write(values);
}

AddOutcome AddEntry(RegisterRows &rows, int &nextRow, const RegisterEntry &entry)
{
    int row = 1;
    // At nextRow 1 the only row is the blank one, so it is filled in place and no duplicate is
    // looked for. From 2 on, a serial already listed, compared as text, refuses the entry and
    // leaves the rows unchanged.
    if (nextRow >= 2) {
        if (FindRegisteredRow(rows, SerialColumn, entry.serial) >= 0)
            return AddOutcome::Duplicate;
        row = rows.rowCount();
        rows.setRowCount(row + 1);
    }
    WriteRow(rows, row, entry);
    ++nextRow;
    return AddOutcome::Added;
}

void DeleteEntry(RegisterRows &rows, int &nextRow, int row)
{
    // The last remaining row is blanked, not removed, and nextRow goes back to 1 so that AddEntry
    // reuses it.
    if (rows.rowCount() <= 2) {
        ClearRow(rows, 1);
        nextRow = 1;
        return;
    }
    // Row 0 or a negative row deletes the first entry, and a row past the end deletes the last.
    // The return above ensures at least three rows here, so the clamp's bounds are in order.
    rows.removeRow(std::clamp(row, 1, rows.rowCount() - 1));
    nextRow = rows.rowCount();
}

int RegisterEntryRows::rowCount() const
{
    // The title row is not held in m_rows: table row n is m_rows[n - 1], hence the offset of one
    // in these methods.
    return int(m_rows.size()) + 1;
}

void RegisterEntryRows::setRowCount(int count)
{
    // Counts of 0 and 1 both leave no entries; growing adds blank ones.
    m_rows.resize(std::max(0, count - 1));
}

QString RegisterEntryRows::cell(int row, int column) const
{
    static const QStringList titles = {u"Car Name"_s, u"Serial"_s, u"Author"_s};
    // value() gives an empty text for a column without a title, where at() would assert.
    if (row == 0)
        return titles.value(column);
    const RegisterEntry &e = m_rows.at(row - 1);
    return column == NameColumn ? e.name : column == SerialColumn ? e.serial : e.author;
}

void RegisterEntryRows::setCell(int row, int column, const QString &text)
{
    // Row must be 1 or more, as the titles cannot be written; a column that is neither name nor
    // serial goes to the author.
    RegisterEntry &e = m_rows[row - 1];
    (column == NameColumn ? e.name : column == SerialColumn ? e.serial : e.author) = text;
}

void RegisterEntryRows::removeRow(int row)
{
    m_rows.removeAt(row - 1);
}

bool SettingsRegisterStore::exists(const QString &name) const
{
    return m_settings.exists(name);
}

QString SettingsRegisterStore::read(const QString &name) const
{
    return m_settings.read(name);
}

QStringList SettingsRegisterStore::names() const
{
    return m_settings.names();
}

void SettingsRegisterStore::write(const QList<std::pair<QString, QString>> &values)
{
    m_settings.write(values);
}

} // namespace velocard
