#pragma once

#include "core/io/FileStore.h"

#include <QString>
#include <functional>

namespace velocard {

class CarRecord;
class FieldSink;
class FieldSource;

// Reads the record at the start of the record file at path into the sink. False on any failure;
// values stored before the failure stay in the sink.
bool LoadRecordFile(const QString &path, FieldSink &sink);

// Writes the source as a whole record and replaces the file at path through the atomic store.
// Throws FileError when the file cannot be stored; the old file is then unchanged.
void StoreRecordFile(const QString &path, const FieldSource &source);

// Reads the record file at path, lets change edit the record and stores it whole, all under the
// file's lock on the bytes of one read. ReadFailed or StoreFailed leave the file unchanged; so does a
// file changed by another program meanwhile (StoreFailed).
EditResult UpdateRecordFile(const QString &path, const std::function<void(CarRecord &)> &change);

} // namespace velocard
