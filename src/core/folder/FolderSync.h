#pragma once

#include "core/folder/FolderScan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace velocard {

class FieldSource;

// One record that takes the header values of the car's source record.
struct SyncChange
{
    int language = 0;
    QString path;
    QList<int> keys; // into HeaderKeys, the keys that differ
};

// What sync does to one car: nothing when it is in sync already.
struct CarSync
{
    QString car;
    bool archive = false;
    int from = 0;
    RecordValues source;
    QList<SyncChange> changes;    // in the selector's order
    std::optional<QString> error; // the car has no record of the source language
};

// The changes that give every other record of the car the header values of its record in the
// language from (Identy, Classe, CopCar, SerialNumber, the four ratings).
CarSync PlanSync(const ScannedCar &car, int from);

// What a write fails with when the values it was planned from are no longer in the file.
inline constexpr QStringView ChangedMeanwhile = u"changed meanwhile";

// Writes the changes header-only, as Save VIV writes a header: an archive once with all its
// records, in one atomic store; each record file atomically. Nothing is written for a car
// without changes. Under the lock of each file it writes, the source record is read again: one
// that no longer holds the values planned from fails the car with ChangedMeanwhile, and what was
// not written then stays as it was. The errors name the path and the cause; an archive then keeps
// all its bytes.
Failures ApplySync(const CarSync &sync);

// Gives every language record of the archive the source's header values, header-only as Save VIV
// writes a header, in one atomic store. Fails when the archive holds no record or cannot be read
// or stored; the archive then keeps all its bytes.
std::optional<Failure> WriteArchiveHeaders(const QString &path, const FieldSource &source);

// Gives each record file the source's header values, header-only, each stored atomically; a file
// that fails leaves the others still done. The errors name the path and the cause. With a
// sourcePath, the record file the values were saved to, that file's header is read again under
// the lock of each file written and must still hold the source's values; otherwise it fails with
// ChangedMeanwhile and the files not written yet are left as they are.
Failures WriteRecordFileHeaders(const QStringList &paths, const FieldSource &source,
                                const QString &sourcePath = QString());

} // namespace velocard
