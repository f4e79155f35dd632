#pragma once

#include "core/io/FileStore.h"

#include <QMap>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace velocard {

class CarRecord;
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

// Rewrites the headers of several languages' records in the archive at path, each in place as
// SaveViv writes it, in one atomic store: all of them or, on any failure, none (error then gets
// the cause). The archive keeps its size.
bool SaveVivHeaders(const QString &path, const QMap<QString, const FieldSource *> &headers,
                    QString *error = nullptr);

// Reads the record of the language from the archive at path, lets change edit it and rewrites its
// header, all on one read of the archive under its lock: what the header gets is the header read
// with change's edits, never another file's. ReadFailed or StoreFailed leave the file unchanged;
// so does a file changed by another program meanwhile (StoreFailed).
EditResult UpdateViv(const QString &path, const QString &language,
                     const std::function<void(CarRecord &)> &change);

} // namespace velocard
