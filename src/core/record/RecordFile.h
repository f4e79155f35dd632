#pragma once

#include "core/Failure.h"

#include <QString>
#include <functional>
#include <optional>

namespace velocard {

class CarRecord;
class FieldSink;
class FieldSource;

// Reads the record at the start of the record file at path into the sink. Values stored before a
// failure stay in the sink.
std::optional<Failure> LoadRecordFile(const QString &path, FieldSink &sink);

// Writes the source as a whole record and replaces the file at path through the atomic store; a
// failed store leaves the old file unchanged.
std::optional<Failure> StoreRecordFile(const QString &path, const FieldSource &source);

// Reads the record file at path, lets change edit the record and stores it whole, all under the
// file's lock on the bytes of one read. A failure of either step leaves the file unchanged; so does
// a file changed by another program meanwhile (a failed store).
std::optional<Failure> UpdateRecordFile(const QString &path, const std::function<void(CarRecord &)> &change);

} // namespace velocard
