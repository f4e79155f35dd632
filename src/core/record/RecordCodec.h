#pragma once

#include "core/Failure.h"
#include "core/record/FieldSink.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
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

// The start of a record (TextAreaStart bytes: the header and the offset table) as ReadRecord reads
// it, in plain values before a sink's field rules: the identity up to its first zero byte, the
// class's byte (-1 for the byte that means none), the police flag, the serial, the ratings' bytes,
// and where each text begins (base plus its offset, in 32 bits as ReadRecord counts).
struct RecordStart
{
    std::array<char, 4> identy{};
    int identyLength = 0;
    int classe = -1;
    bool copCar = false;
    int serialNumber = 0;
    std::array<int, RatingCount> ratings{};
    std::array<qint32, TextCount> textPositions{};
};
RecordStart DecodeRecordStart(const char *bytes, qint64 base);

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
