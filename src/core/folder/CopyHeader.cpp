#include "core/folder/CopyHeader.h"

#include "core/Paths.h"
#include "core/folder/FolderScan.h"
#include "core/folder/FolderSync.h"

#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace velocard {

Failures CopyHeaderToCar(const QString &path, const FieldSource &source)
{
    if (IsArchivePath(path)) {
        if (std::optional<Failure> failure = WriteArchiveHeaders(path, source))
            return {*failure};
        return {};
    }
    QStringList others;
    for (const FoundFile &file : RecordFileCar(path).files) {
        if (QFileInfo(file.path) != QFileInfo(path))
            others << file.path;
    }
    // The file at path was saved with the source just before: it is read again under each lock.
    return WriteRecordFileHeaders(others, source, path);
}

} // namespace velocard
