#include "core/record/RecordFile.h"

#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/io/RegularFile.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <exception>
#include <memory>

namespace velocard {

bool LoadRecordFile(const QString &path, FieldSink &sink)
{
    try {
        MemoryImage image(LoadFile(path));
        return ReadRecord(image, 0, sink);
    } catch (const std::exception &) {
        return false;
    }
}

void StoreRecordFile(const QString &path, const FieldSource &source)
{
    MemoryImage image;
    WriteRecord(image, 0, source, WriteMode::WholeRecord);
    StoreFile(path, image.bytes());
}

EditResult UpdateRecordFile(const QString &path, const std::function<void(CarRecord &)> &change)
{
    std::unique_ptr<FileUpdate> update;
    CarRecord record;
    try {
        update = std::make_unique<FileUpdate>(path);
        MemoryImage image(update->file()->readAll());
        if (!ReadRecord(image, 0, record))
            return EditResult::ReadFailed;
    } catch (const std::exception &) {
        return EditResult::ReadFailed;
    }
    try {
        change(record);
        MemoryImage image;
        WriteRecord(image, 0, record, WriteMode::WholeRecord);
        update->store(image.bytes());
        return EditResult::Done;
    } catch (const std::exception &) {
        return EditResult::StoreFailed;
    }
}

} // namespace velocard
