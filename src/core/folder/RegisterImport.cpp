/*
 * Plans which scanned cars to add to the register and stores the result if any was added. The plan
 * is worked out on a copy of the rows, and the import reads, plans and writes within one
 * UpdateRegister callback.
 */
#include "core/folder/RegisterImport.h"

#include <QString>
#include <algorithm>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

RegisterImport PlanRegisterImport(const RegisterView &view, const QList<ScannedCar> &cars)
{
    RegisterImport plan;
    RegisterEntryRows rows(view.rows);
    int nextRow = view.nextRow;
    for (const ScannedCar &car : cars) {
        // A car without records gets no entry in the plan, so plan.cars can be shorter than cars.
        if (car.records.isEmpty())
            continue;
        const RecordValues &named = car.records.first(); // the selector's order puts English first
        ImportedCar item{car.name, named.carName(), named.serialNumber, false, {}};
        const QString serial = FormatSerial(named.serialNumber);
        // Searches the rows that AddEntry extends, so a serial added for an earlier car counts as
        // held for a later one.
        const int held = FindRegisteredRow(rows, SerialColumn, serial);
        if (held > 0) {
            item.registeredAs = rows.cell(held, NameColumn);
        } else if (CanAddEntry(item.name, named.serialNumber)) {
            item.added = AddEntry(rows, nextRow, {item.name, serial, QString()}) == AddOutcome::Added;
        }
        // A car that could not be added is listed too, with added false and registeredAs empty.
        plan.cars.append(item);
    }
    plan.after = {rows.rows(), nextRow};
    return plan;
}

void StoreRegisterRows(const QList<RegisterEntry> &rows, RegisterStore &store)
{
    StoreRegister(RegisterEntryRows(rows), store);
}

StoredImport ImportIntoRegister(const QList<ScannedCar> &cars)
{
    StoredImport result;
    result.failure = UpdateRegister([&](RegisterStore &store) {
        result.plan = PlanRegisterImport(ReadRegisterView(store), cars);
        result.planned = true;
        if (std::any_of(result.plan.cars.cbegin(), result.plan.cars.cend(),
                        [](const ImportedCar &car) { return car.added; }))
            StoreRegisterRows(result.plan.after.rows, store);
    });
    return result;
}

} // namespace velocard
