#pragma once

#include "core/Failure.h"
#include "core/io/FileStore.h"

#include <QMap>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace velocard {

class CarRecord;
class FieldSink;
class FieldSource;
class MemoryImage;
class RegularFile;

// The first count bytes, the first most significant, as a two's-complement 32-bit value.
qint32 BigEndianValue(const char *bytes, int count);

// The lookup step by step over a memory image of the whole archive: the data offset of the entry
// RecordEntryName(language), or -1 when it is absent; ImageReadError when the directory end lies
// outside the image. The program looks up by position (FindRecordOffset in ArchiveReader.h); this
// is the reference the tests and the fuzz target hold that reader to.
qint32 ReferenceRecordOffset(MemoryImage &image, const QString &language);

// Reads the record of the language from the archive at path into the sink. Values stored before a
// failure stay in the sink.
std::optional<Failure> ReadVivRecord(const QString &path, const QString &language, FieldSink &sink);
// As ReadVivRecord; false on any failure.
bool LoadViv(const QString &path, const QString &language, FieldSink &sink);

// Rewrites the record's header in the archive at path, in place, through the atomic store.
// False on any failure; the file is then unchanged.
bool SaveViv(const QString &path, const QString &language, const FieldSource &source);

// Rewrites the headers of several languages' records in the archive at path, each in place as
// SaveViv writes it, in one atomic store: all of them or, on any failure, none. The archive keeps
// its size. check, when given, runs under the archive's lock before anything is written, on the
// archive as it is then: a failure it returns ends the store with nothing written.
std::optional<Failure>
SaveVivHeaders(const QString &path, const QMap<QString, const FieldSource *> &headers,
               const std::function<std::optional<Failure>(const RegularFile &file)> &check = {});

// Reads the record of the language from the archive at path, lets change edit it and rewrites its
// header, all on one read of the archive under its lock: what the header gets is the header read
// with change's edits, never another file's. A failure of either step leaves the file unchanged; so
// does a file changed by another program meanwhile (a failed store).
std::optional<Failure> UpdateViv(const QString &path, const QString &language,
                                 const std::function<void(CarRecord &)> &change);

} // namespace velocard
