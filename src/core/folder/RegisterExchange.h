#pragma once

#include "core/Failure.h"
#include "core/settings/Register.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace velocard {

// One row of a register passed on as a file: the serial and the car's name.
struct SharedSerial
{
    int serial = 0;
    QString name;
    friend bool operator==(const SharedSerial &, const SharedSerial &) = default;
};

// The register's rows worth passing on: those whose serial the editor matches (the "00000" format)
// and that name a car, in the register's order.
QList<SharedSerial> SharedSerials(const QList<RegisterEntry> &rows);

// The rows as CSV (a "serial,name" header, CR LF line ends) or as a JSON array of
// {"serial": N, "name": "..."}.
QByteArray SharedSerialsCsv(const QList<SharedSerial> &rows);
QByteArray SharedSerialsJson(const QList<SharedSerial> &rows);

// The rows of such a file, CSV or JSON as its first character that is no blank says ('[' is
// JSON). A CSV file may start with the header line. Anything else, a serial that is no number
// from 1 to 65535 or a row without a name, fails with the line or the element that is wrong.
struct SharedSerialsRead
{
    QList<SharedSerial> rows;
    std::optional<Failure> failure; // its path empty: the caller knows the file
};
SharedSerialsRead ReadSharedSerials(const QByteArray &bytes);

// What adding the rows to the register does: a serial the register holds under the same name
// (letter case and surrounding blanks aside) is skipped, under another name it is a conflict and
// not added, any other is added (once, the first row with it).
struct SharedImport
{
    QList<SharedSerial> added;
    QList<SharedSerial> skipped;
    struct Conflict
    {
        SharedSerial row;
        QString registeredAs;
    };
    QList<Conflict> conflicts;
    QList<RegisterEntry> after; // the register's rows with the added ones appended, no author
};
SharedImport PlanSharedImport(const QList<RegisterEntry> &rows, const QList<SharedSerial> &shared);

// The import made under the register's lock (UpdateRegister), planned against the register as it
// is stored at that moment and stored when it adds a row; store false plans only.
struct StoredSharedImport
{
    SharedImport plan;
    bool planned = false; // false: the register could not be read, nothing was planned
    std::optional<Failure> failure;
};
StoredSharedImport ImportSharedIntoRegister(const QList<SharedSerial> &shared, bool store);

} // namespace velocard
