/*
 * Loads, stores and edits a record that sits at position 0 of its own file, passing the file's
 * bytes through a MemoryImage to the record codec. The file work runs inside Attempt, while a
 * decoding failure is carried out of the lambda in a separate variable. That one arrives without a
 * path, so OfFile is given the path on return.
 */
#include "core/record/RecordFile.h"

#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/io/RegularFile.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <memory>

namespace velocard {

std::optional<Failure> LoadRecordFile(const QString &path, FieldSink &sink)
{
    std::optional<Failure> read;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            // A file a kill left mixed while it was written in place reads as it was.
            RestoreInterruptedSave(path);
            MemoryImage image(LoadFile(path));
            read = ReadRecordFrom(image, 0, sink);
        }))
        return failure;
    return OfFile(read, path);
}

std::optional<Failure> StoreRecordFile(const QString &path, const FieldSource &source)
{
    return Attempt(path, Failure::Step::Store, [&] {
        MemoryImage image;
        WriteRecord(image, 0, source, WriteMode::WholeRecord);
        StoreFile(path, image.bytes());
    });
}

std::optional<Failure> UpdateRecordFile(const QString &path, const std::function<void(CarRecord &)> &change)
{
    // Outlives both steps, so the store goes through the same FileUpdate that supplied the bytes.
    std::unique_ptr<FileUpdate> update;
    CarRecord record;
    std::optional<Failure> read;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            update = std::make_unique<FileUpdate>(path);
            MemoryImage image(update->file()->readAll());
            read = ReadRecordFrom(image, 0, record);
        }))
        return failure;
    // A record that was read only in part stops here, before change runs or anything is written
    // back.
    if (read)
        return OfFile(read, path);
    return Attempt(path, Failure::Step::Store, [&] {
        change(record);
        MemoryImage image;
        WriteRecord(image, 0, record, WriteMode::WholeRecord);
        update->store(image.bytes());
    });
}

} // namespace velocard
