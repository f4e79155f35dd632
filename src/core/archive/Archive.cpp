#include "core/archive/Archive.h"

#include "core/FileStore.h"
#include "core/MemoryImage.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/ByteSearch.h"
#include "core/record/RecordCodec.h"

#include <array>
#include <exception>

namespace velocard {

namespace {

constexpr qint64 DirectoryEndPosition = 12;
constexpr qsizetype FirstNameIndex = 9; // an occurrence must leave room for the offset before it
constexpr qint64 OffsetBeforeName = 8;

} // namespace

qint32 BigEndianValue(const char *bytes, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return qint32(value);
}

qint32 FindRecordOffset(MemoryImage &image, const QString &language)
{
    std::array<char, 4> raw{};
    image.seek(DirectoryEndPosition);
    if (image.readSome(raw.data(), 4) < 4)
        throw ImageReadError();
    const qint32 directoryEnd = BigEndianValue(raw.data(), 4);
    if (directoryEnd < 0 || directoryEnd > image.size())
        throw ImageReadError();
    image.seek(0);

    // Searched in place: the area may be the whole of a large archive.
    const qsizetype areaSize = directoryEnd == 0 ? image.bytes().size() : directoryEnd;
    const QByteArray name = "fedata." + language.toLatin1();
    const qsizetype at = FindBytes(image.bytes().constData(), areaSize, name.constData(), name.size());
    if (at < FirstNameIndex)
        return -1;

    image.seek(at - OffsetBeforeName);
    image.read(raw.data(), 4);
    return BigEndianValue(raw.data(), 4);
}

bool LoadViv(const QString &path, const QString &language, FieldSink &sink)
{
    try {
        // Read by position: only the directory and the record, whatever the archive's size.
        const FileBytes file(path);
        const qint32 offset = FindRecordOffset(file, language);
        if (offset < 1)
            return false;
        PositionalRecordBytes record(file, offset);
        return ReadRecord(record, offset, sink);
    } catch (const std::exception &) {
        return false;
    }
}

bool SaveViv(const QString &path, const QString &language, const FieldSource &source)
{
    try {
        MemoryImage image(LoadFile(path));
        const qint32 offset = FindRecordOffset(image, language);
        if (offset < 1)
            return false;
        // A header that would run past the end belongs to a file that changed since the open.
        if (qint64(offset) + HeaderSize > image.size())
            return false;
        WriteRecord(image, offset, source, WriteMode::HeaderOnly);
        StoreFile(path, image.bytes());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace velocard
