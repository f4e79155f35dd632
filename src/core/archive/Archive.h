#pragma once

#include <QString>

namespace velocard {

class FieldSink;
class FieldSource;
class MemoryImage;

// The first count bytes, the first most significant, as a two's-complement 32-bit value.
qint32 BigEndianValue(const char *bytes, int count);

// The data offset of the directory entry "fedata." + language, or -1 when it is absent.
// Throws ImageReadError when the directory end lies outside the image.
qint32 FindRecordOffset(MemoryImage &image, const QString &language);

// Reads the record of the language from the archive at path into the sink. False on any failure.
bool LoadViv(const QString &path, const QString &language, FieldSink &sink);

// Rewrites the record's header in the archive at path, in place, through the atomic store.
// False on any failure; the file is then unchanged.
bool SaveViv(const QString &path, const QString &language, const FieldSource &source);

} // namespace velocard
