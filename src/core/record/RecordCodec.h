#pragma once

#include "core/Failure.h"
#include "core/record/FieldSink.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace velocard {

class MemoryImage;

enum class WriteMode
{
    WholeRecord, // a record file: header, offset table and texts
    HeaderOnly,  // a record inside an archive: the owned header bytes, in place
};

// Where ReadRecord takes its bytes from: a memory image, or a file read by position.
class RecordBytes
{
  public:
    virtual ~RecordBytes() = default;
    // Exactly count bytes at position; ImageReadError when any of them lies outside.
    virtual void read(qint64 position, char *destination, qint64 count) = 0;
    // The zero-terminated text at position; ImageReadError when the position lies outside or no
    // zero byte comes before the end.
    virtual QByteArray text(qint64 position) = 0;
    // As text(), for a text nobody keeps: the same failures, no copy.
    virtual void skipText(qint64 position) { text(position); }
};

// Reads the record at base into the sink. False on any failure; values stored before it stay.
bool ReadRecord(MemoryImage &image, qint64 base, FieldSink &sink);
bool ReadRecord(RecordBytes &bytes, qint64 base, FieldSink &sink);
// As ReadRecord; the failure (without a path) says which part of the record is not in the bytes.
std::optional<Failure> ReadRecordFrom(MemoryImage &image, qint64 base, FieldSink &sink);
std::optional<Failure> ReadRecordFrom(RecordBytes &bytes, qint64 base, FieldSink &sink);
// The values of a record's header alone (HeaderSize bytes, as an archive's header update reads
// them), stored into the sink as ReadRecord stores them.
void ReadHeader(const QByteArray &header, FieldSink &sink);
// Writes the source as a record at base. Errors (memory exhausted) propagate.
bool WriteRecord(MemoryImage &image, qint64 base, const FieldSource &source, WriteMode mode);

// The zero-terminated text at an absolute position; the current position is kept. Throws on a read error.
QByteArray ReadText(MemoryImage &image, qint64 position);
void WriteText(MemoryImage &image, const QByteArray &text);
// byteCount bytes at the current position, least significant first (2: unsigned, 4: signed), plus base.
qint32 ReadLittleEndian(MemoryImage &image, int byteCount, qint32 base);
void WriteLittleEndian(MemoryImage &image, qint64 value, int byteCount);

// The header a record gets when no record was read before: the constants of the format.
QByteArray DefaultHeader();

} // namespace velocard
