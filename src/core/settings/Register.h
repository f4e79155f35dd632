#pragma once

#include "core/Failure.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velocard {

// One entry of the serial number register. The serial is text: the window writes five digits,
// a stored list may hold anything.
struct RegisterEntry
{
    QString name;
    QString serial;
    QString author;

    friend bool operator==(const RegisterEntry &, const RegisterEntry &) = default;
};

enum RegisterColumn
{
    NameColumn = 0,
    SerialColumn = 1,
    AuthorColumn = 2
};
inline constexpr int RegisterColumnCount = 3;

// The cars a register holds until a stored list is loaded; no author in any of them.
const QList<RegisterEntry> &PreloadedCars();

// A serial in the number format "00000": 2 gives "00002".
QString FormatSerial(int value);
// The serial's two stored bytes as the window shows them, low then high: 4660 gives "52_18". Read
// from its upper-case hexadecimal form of at least four digits (a negative value as its 32-bit
// two's complement), so a value still being typed past 65535 shows digits three and four, "_",
// digits one and two.
QString SerialBytesText(int value);

// The stored count: the number of entries plus one, i.e. the grid's rows with the header.
inline constexpr QStringView CountValueName = u"mrureg";
// The value that holds one cell of an entry (numbered from 1): "12n", "12s", "12a".
QString EntryValueName(int entry, int column);

// The stored count as a whole number, or nothing when the text is none.
std::optional<int> ParseStoredCount(const QString &text);

// A stored count that is no whole number.
class RegisterError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The register's grid as the rules see it: row 0 is the header, rows 1 to rowCount() - 1 are the
// entries, and there is always at least one entry row.
class RegisterRows
{
  public:
    virtual ~RegisterRows() = default;
    virtual int rowCount() const = 0;
    // Rows kept keep their cells; new rows are blank.
    virtual void setRowCount(int count) = 0;
    virtual QString cell(int row, int column) const = 0;
    virtual void setCell(int row, int column, const QString &text) = 0;
    virtual void removeRow(int row) = 0;
};

// The register's rows as plain values, with the header as row 0: the grid of the command line and
// of anything else that loads or stores the register without a window.
class RegisterEntryRows : public RegisterRows
{
  public:
    explicit RegisterEntryRows(QList<RegisterEntry> rows = {}) : m_rows(std::move(rows)) {}

    int rowCount() const override;
    void setRowCount(int count) override;
    QString cell(int row, int column) const override;
    void setCell(int row, int column, const QString &text) override;
    void removeRow(int row) override;

    const QList<RegisterEntry> &rows() const { return m_rows; }

  private:
    QList<RegisterEntry> m_rows;
};

// What the register needs of the settings key: names match without regard to letter case and a
// missing value reads as an empty text. Failures throw.
class RegisterStore
{
  public:
    virtual ~RegisterStore() = default;
    virtual bool exists(const QString &name) const = 0;
    virtual QString read(const QString &name) const = 0;
    // The names of the values stored under the key.
    virtual QStringList names() const = 0;
    // All of the values, in this order, or none of them.
    virtual void write(const QList<std::pair<QString, QString>> &values) = 0;
};

class SettingsStore;

// The register's values in the editor's settings store.
class SettingsRegisterStore : public RegisterStore
{
  public:
    explicit SettingsRegisterStore(SettingsStore &settings) : m_settings(settings) {}
    bool exists(const QString &name) const override;
    QString read(const QString &name) const override;
    QStringList names() const override;
    void write(const QList<std::pair<QString, QString>> &values) override;

  private:
    SettingsStore &m_settings;
};

// The first entry row, from row 1 down, whose cell in the column equals the text exactly (letter
// case counted, no trimming); -1 when none does. The header is never compared.
int FindRegisteredRow(const RegisterRows &rows, int column, const QString &text);

// Add is offered for a car name and a serial above 0; the author is optional.
bool CanAddEntry(const QString &name, int serialValue);

// Loads the stored list when showing the window and returns the row the next add fills. A count
// of 0 or less (a fresh store holds "0") keeps the rows as they are. The entries shown are those
// numbered below the count that have a value stored, in the order of their numbers; a missing
// value of such an entry gives an empty cell, and a count far beyond what is stored adds no rows.
// No entry stored (a count of 1 stores none) shows the blank row that deleting the last entry
// leaves. Every value is read before the rows change, so a failure leaves
// them as they were.
int LoadRegister(RegisterStore &store, RegisterRows &rows);

// Writes every entry row, blank ones included, and the count last, all in one write: a failure
// leaves the store as it was.
void StoreRegister(const RegisterRows &rows, RegisterStore &store);

// The register as a showing of the window loads it with unstored in the grid: the stored list, or
// unstored while no list is stored. Reading changes nothing in the store. Throws RegisterError for
// a stored count that is no number, and whatever the store throws.
struct RegisterView
{
    QList<RegisterEntry> rows;
    int nextRow = 0; // the window's row for the next add
};
RegisterView ReadRegisterView(const RegisterStore &store,
                              const QList<RegisterEntry> &unstored = PreloadedCars());

// One writer's changes applied to the list as it is stored now. Rows are told apart by their three
// texts: a row of before that after holds fewer times was deleted, and goes from stored where it is
// still there; a row after holds more times than before was added, and is appended in after's
// order unless another writer stored the same row meanwhile. Everything else stays as stored, what
// other writers added or deleted included. A list left with no row keeps the one blank row.
QList<RegisterEntry> MergeRegisterChanges(const QList<RegisterEntry> &before,
                                          const QList<RegisterEntry> &after,
                                          const QList<RegisterEntry> &stored);

// How long a register writer waits for another program's change to end.
inline constexpr std::chrono::milliseconds RegisterLockWait{5000};

// One read-change-store of the register in the user's settings, one program at a time: change
// reads the values again under a lock every register writer takes and writes its own changes to
// them. A lock held by another program for longer than wait fails with "The register is locked
// by another program" and nothing written; a lock that cannot be made at all (a folder that
// cannot be written) leaves the store to fail or not on its own. What change throws is the failure.
std::optional<Failure> UpdateRegister(const std::function<void(RegisterStore &)> &change,
                                      std::chrono::milliseconds wait = RegisterLockWait);

enum class AddOutcome
{
    Added,
    Duplicate
};

// Below row 2, nextRow marks the blank row left by deleting the last entry: it is filled without
// a duplicate test. Otherwise a serial already listed is refused and anything else is appended.
AddOutcome AddEntry(RegisterRows &rows, int &nextRow, const RegisterEntry &entry);

// Removes the given row (the topmost selected one). The last entry row is emptied instead, and
// nextRow then marks it for the next add.
void DeleteEntry(RegisterRows &rows, int &nextRow, int row);

} // namespace velocard
