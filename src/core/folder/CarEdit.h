#pragma once

#include "core/Failure.h"
#include "core/folder/FolderScan.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <functional>
#include <optional>

namespace velocard {

class CarRecord;

// Header values given to every language of a car, key by key; a key not given keeps each record's
// own value.
struct HeaderChanges
{
    std::optional<QByteArray> identy;
    std::optional<int> classe; // -1 none
    std::optional<bool> copCar;
    std::optional<int> serialNumber;
    std::array<std::optional<int>, RatingCount> ratings{};

    bool isEmpty() const;
    // Every header key of record.
    static HeaderChanges allOf(const RecordValues &record);
    void applyTo(CarRecord &header) const;
    friend bool operator==(const HeaderChanges &, const HeaderChanges &) = default;
};

// The lowest serial from `from` up that is not taken; none when every one is.
std::optional<int> NextFreeSerial(const QSet<int> &taken, int from = SerialMinimum);

// The car path belongs to by the folder commands' car rule (an archive, or the record files beside a
// record file that share its name), read as a scan reads it.
struct CarOfPath
{
    ScannedCar car;
    Failures errors; // files of the car that could not be read
};
CarOfPath ScanCarOf(const QString &path);

// Gives new header values to every record of a scanned car, each from the header read again under
// the lock of the file written: change gets a record's language and its header values as they are
// now, and edits them. A record whose header is no longer the one scanned leaves the whole car as it
// was, reported as ChangedMeanwhile (FolderSync.h). An archive is written in one header-only store; record
// files each in their own, once all of them have been checked, so only a store that fails can leave a car
// half done (its failure then names the file).
Failures EditCarHeaders(const ScannedCar &car,
                        const std::function<void(int language, CarRecord &header)> &change);

} // namespace velocard
