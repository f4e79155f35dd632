#pragma once

#include <QString>

namespace velocard {

class FieldSink;
class FieldSource;

// Reads the record at the start of the record file at path into the sink. False on any failure;
// values stored before the failure stay in the sink.
bool LoadRecordFile(const QString &path, FieldSink &sink);

// Writes the source as a whole record and replaces the file at path through the atomic store.
// Throws FileError when the file cannot be stored; the old file is then unchanged.
void StoreRecordFile(const QString &path, const FieldSource &source);

} // namespace velocard
