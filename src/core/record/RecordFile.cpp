#include "core/record/RecordFile.h"

#include "core/FileStore.h"
#include "core/MemoryImage.h"
#include "core/record/RecordCodec.h"

#include <exception>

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

} // namespace velocard
