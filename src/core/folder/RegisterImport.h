#pragma once

#include "core/folder/FolderScan.h"
#include "core/settings/Register.h"

#include <QList>
#include <QString>
#include <utility>

namespace velocard {

// The register as the editor's window shows it when it is first opened: the stored list, or the
// preloaded cars while none is stored. Reading changes nothing in the store. Throws RegisterError
// for a stored count that is no number, and whatever the store throws.
struct RegisterView
{
    QList<RegisterEntry> rows;
    int nextRow = 0; // the window's row for the next add
};
RegisterView ReadRegisterView(const RegisterStore &store);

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

} // namespace velocard
