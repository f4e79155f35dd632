#include "core/folder/RegisterImport.h"

#include <QMap>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads through to the store; what the window's showing would write stays here.
class ReadOnlyStore : public RegisterStore
{
  public:
    explicit ReadOnlyStore(const RegisterStore &store) : m_store(store) {}
    bool exists(const QString &name) const override
    {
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

} // namespace

RegisterView ReadRegisterView(const RegisterStore &store)
{
    RegisterEntryRows rows(PreloadedCars());
    ReadOnlyStore readOnly(store);
    const int nextRow = LoadRegister(readOnly, rows);
    return {rows.rows(), nextRow};
}

RegisterImport PlanRegisterImport(const RegisterView &view, const QList<ScannedCar> &cars)
{
    RegisterImport plan;
    RegisterEntryRows rows(view.rows);
    int nextRow = view.nextRow;
    for (const ScannedCar &car : cars) {
        if (car.records.isEmpty())
            continue;
        const RecordValues &named = car.records.first(); // the selector's order puts English first
        ImportedCar item{car.name, named.carName, named.serialNumber, false, {}};
        const QString serial = FormatSerial(named.serialNumber);
        const int held = FindRegisteredRow(rows, SerialColumn, serial);
        if (held > 0) {
            item.registeredAs = rows.cell(held, NameColumn);
        } else if (CanAddEntry(item.name, named.serialNumber)) {
            item.added = AddEntry(rows, nextRow, {item.name, serial, QString()}) == AddOutcome::Added;
        }
        plan.cars.append(item);
    }
    plan.after = {rows.rows(), nextRow};
    return plan;
}

void StoreRegisterRows(const QList<RegisterEntry> &rows, RegisterStore &store)
{
    StoreRegister(RegisterEntryRows(rows), store);
}

} // namespace velocard
