/*
 * Finds a language's record through the archive's directory, then reads it or overwrites its
 * header at the offset found. Loading reads through a window placed at that offset. Saving reads
 * the present header bytes, encodes the new fields over them and hands the result to a FileUpdate
 * as a patch, so the record's later bytes are not touched. Failures met inside the lambdas without
 * an exception leave through a captured optional, which is looked at once Attempt has reported
 * none of its own.
 */
#include "core/archive/Archive.h"

#include "core/archive/ArchiveLayout.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/ByteSearch.h"
#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/io/PositionalBytes.h"
#include "core/io/RegularFile.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <array>
#include <exception>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

// Bytes 00 00 01 2C give 300 and FF FF FF FF gives -1; with fewer than four bytes the result is
// not sign-extended, so FF FF gives 65535.
qint32 BigEndianValue(const char *bytes, int count)
{
    quint32 value = 0;
    // The quint8 cast keeps a byte of 0x80 or more from being sign-extended over the bits already
    // gathered.
    for (int i = 0; i < count; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return qint32(value);
}

qint32 ReferenceRecordOffset(MemoryImage &image, const QString &language)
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
    const QByteArray name = RecordEntryName(language);
    const qsizetype at = FindBytes(image.bytes().constData(), areaSize, name.constData(), name.size());
    // Covers an absent name (-1) as well as one too near the start.
    if (at < FirstNameIndex)
        return -1;

    // For a name at 40 the offset is read from bytes 32 to 35; bytes 36 to 39 are passed over.
    image.seek(at - OffsetBeforeName);
    image.read(raw.data(), 4);
    return BigEndianValue(raw.data(), 4);
}

namespace {

QString NoRecord(const QString &language)
{
    return u"no record \"%1\" in the archive"_s.arg(QString::fromLatin1(RecordEntryName(language)));
}

} // namespace

std::optional<Failure> ReadVivRecord(const QString &path, const QString &language, FieldSink &sink)
{
    std::optional<Failure> read;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            // An archive a kill left mixed while its header was written in place reads as it was.
            RestoreInterruptedSave(path);
            // Read by position: only the directory and the record, whatever the archive's size.
            const FileBytes file(path);
            const qint32 offset = FindRecordOffset(file, language);
            // Refuses a stored offset of zero or below along with the -1 of an absent entry.
            if (offset < 1) {
                read = Failure{{}, NoRecord(language)};
                return;
            }
            PositionalRecordBytes record(file, offset);
            read = ReadRecordFrom(record, offset, sink);
        }))
        return failure;
    return OfFile(read, path);
}

bool LoadViv(const QString &path, const QString &language, FieldSink &sink)
{
    return !ReadVivRecord(path, language, sink);
}

bool SaveViv(const QString &path, const QString &language, const FieldSource &source)
{
    return !SaveVivHeaders(path, {{language, &source}});
}

std::optional<Failure>
SaveVivHeaders(const QString &path, const QMap<QString, const FieldSource *> &headers,
               const std::function<std::optional<Failure>(const RegularFile &file)> &check)
{
    std::optional<Failure> missing;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Store, [&] {
            // Locked from the read of the directory to the store, so no other writer comes between.
            FileUpdate update(path);
            const RegularFile &file = *update.file();
            // A failure from check is kept in missing and returned at the end, after the lambda
            // has left without patching.
            if (check && (missing = check(file)))
                return;
            const FileBytes bytes(file);
            // Every entry is looked up before anything is written: one that is missing fails them all.
            QList<Patch> patches;
            for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
                const qint32 offset = FindRecordOffset(bytes, it.key());
                // A header that would run past the end belongs to a file that changed since the open.
                if (offset < 1 || qint64(offset) + HeaderSize > file.size()) {
                    missing = Failure{path, NoRecord(it.key()), Failure::Step::Store};
                    return;
                }
                MemoryImage header(file.readAt(offset, HeaderSize));
                // Position 0, because the image begins at the record's offset and not at the
                // archive's start.
                WriteRecord(header, 0, *it.value(), WriteMode::HeaderOnly);
                patches.append({offset, header.bytes()});
            }
            update.patch(patches);
        }))
        return failure;
    return missing;
}

std::optional<Failure> UpdateViv(const QString &path, const QString &language,
                                 const std::function<void(CarRecord &)> &change)
{
    // Declared outside both steps so that the lock taken in the first is still held when the
    // second patches; every early return drops it with nothing written.
    std::unique_ptr<FileUpdate> update;
    CarRecord record;
    qint32 offset = 0;
    MemoryImage header;
    std::optional<Failure> read;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            update = std::make_unique<FileUpdate>(path);
            const FileBytes bytes(*update->file());
            offset = FindRecordOffset(bytes, language);
            if (offset < 1) {
                read = Failure{{}, NoRecord(language)};
                return;
            }
            PositionalRecordBytes recordBytes(bytes, offset);
            read = ReadRecordFrom(recordBytes, offset, record);
            // Taken from the same locked file as the record, and only after the record was read in
            // full.
            if (!read)
                header = MemoryImage(update->file()->readAt(offset, HeaderSize));
        }))
        return failure;
    if (read)
        return OfFile(read, path);
    return Attempt(path, Failure::Step::Store, [&] {
        // The edit comes before the encoding, since WriteRecord takes its values from the record
        // as change leaves it.
        change(record);
        WriteRecord(header, 0, record, WriteMode::HeaderOnly);
        update->patch({{offset, header.bytes()}});
    });
}

} // namespace velocard
