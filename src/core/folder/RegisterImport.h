#pragma once

#include "core/folder/FolderScan.h"
#include "core/settings/Register.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace velocard {

struct ImportedCar
{
    QString car;
    QString name; // CarName of the English record, else of the first language's
    int serial = 0;
    bool added = false;
    QString registeredAs; // when skipped: the name the register holds the serial under
};

struct RegisterImport
{
    QList<ImportedCar> cars;
    RegisterView after;
};

// Adds each car whose serial the register does not hold, as the window's Add does, with an empty
// author. The cars need their names (ScanOptions::allNames).
RegisterImport PlanRegisterImport(const RegisterView &view, const QList<ScannedCar> &cars);

// Stores the rows as the window's Close does, in one write: the editor reads them as if it had
// stored them itself.
void StoreRegisterRows(const QList<RegisterEntry> &rows, RegisterStore &store);

// An import made under the register's lock (UpdateRegister): planned against the register as it is
// stored at that moment and stored when it adds a car, so two imports at once both land and an
// open register window keeps them when it closes.
struct StoredImport
{
    RegisterImport plan;
    bool planned = false; // false: the register could not be read, nothing was planned
    std::optional<Failure> failure;
};
StoredImport ImportIntoRegister(const QList<ScannedCar> &cars);

} // namespace velocard
