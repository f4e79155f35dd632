/*
 * Rewrites the header values of a scanned car's records, and finds and reads the car that a path
 * belongs to. EditCarHeaders sends an archive to EditArchive and record files to EditRecordFiles;
 * both read each header again under the lock, check it against the scan through EditedHeader, let
 * the caller's function edit it and store the header bytes alone. HeaderChanges holds values that
 * such a function can apply, and NextFreeSerial finds a serial to give. The scan has to come
 * first, since its values are what the check compares with.
 */
#include "core/folder/CarEdit.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/folder/FolderSync.h"
#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/io/PositionalBytes.h"
#include "core/io/RegularFile.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// The header values a folder edit plans from: the ones a scan keeps.
bool SameHeader(const CarRecord &now, const RecordValues &scanned)
{
    // Texts are not compared, so a record whose texts alone changed since the scan still passes.
    if (now.identy() != scanned.identy() || now.classe() != scanned.classe ||
        now.copCar() != scanned.copCar || now.serialNumber() != scanned.serialNumber)
        return false;
    for (int i = 0; i < RatingCount; ++i) {
        if (now.rating(Rating(i)) != scanned.ratings[size_t(i)])
            return false;
    }
    return true;
}

// The header bytes at offset with change applied, or false when they are no longer the scanned ones.
bool EditedHeader(const QByteArray &bytes, const RecordValues &scanned,
                  const std::function<void(int, CarRecord &)> &change, QByteArray &edited)
{
    CarRecord header;
    ReadHeader(bytes, header);
    if (!SameHeader(header, scanned))
        return false;
    change(scanned.language, header);
    // The edited header is written over an image of the bytes just read, so bytes that the header
    // write leaves alone go back as they are now. The offset is 0 because the image begins at the
    // record, wherever that lies in its file.
    MemoryImage image(bytes);
    WriteRecord(image, 0, header, WriteMode::HeaderOnly);
    edited = image.bytes();
    return true;
}

Failures EditArchive(const ScannedCar &car, const std::function<void(int, CarRecord &)> &change)
{
    // A changed header is not thrown as an error: the lambda notes it here and returns before the
    // patch, so nothing is stored, and the failure is made once Attempt is done.
    bool meanwhile = false;
    const std::optional<Failure> failure = Attempt(car.name, Failure::Step::Store, [&] {
        // Locked from the read of the directory to the store.
        FileUpdate update(car.name);
        const RegularFile &file = *update.file();
        const std::array<qint32, LanguageCount> offsets = FindRecordOffsets(FileBytes(file));
        QList<Patch> patches;
        for (const RecordValues &scanned : car.records) {
            const qint32 offset = offsets[size_t(scanned.language)];
            QByteArray edited;
            // The order of the tests matters: the header is read only when its offset is at least
            // 1 and all HeaderSize bytes lie inside the file. The sum is made in 64 bits, so an
            // offset near the 32-bit limit cannot overflow.
            if (offset < 1 || qint64(offset) + HeaderSize > file.size() ||
                !EditedHeader(file.readAt(offset, HeaderSize), scanned, change, edited)) {
                meanwhile = true;
                return;
            }
            patches.append({offset, edited});
        }
        // Reached only when each record has passed, with all headers in one call, so one mismatch
        // leaves the whole archive as it was.
        update.patch(patches);
    });
    if (failure)
        return {*failure};
    if (meanwhile)
        return {Failure{car.name, ChangedMeanwhile.toString(), Failure::Step::Store}};
    return {};
}

Failures EditRecordFiles(const ScannedCar &car, const std::function<void(int, CarRecord &)> &change)
{
    // Every file is locked and checked before the first is written.
    std::vector<std::unique_ptr<FileUpdate>> updates;
    // Entry i belongs to updates[i] and car.records[i]. That holds because each record either
    // appends to both lists or ends the function.
    QList<QByteArray> headers;
    for (const RecordValues &scanned : car.records) {
        bool meanwhile = false;
        const std::optional<Failure> failure = Attempt(scanned.path, Failure::Step::Store, [&] {
            auto update = std::make_unique<FileUpdate>(scanned.path);
            QByteArray edited;
            if (update->file()->size() < HeaderSize ||
                !EditedHeader(update->file()->readAt(0, HeaderSize), scanned, change, edited)) {
                meanwhile = true;
                return;
            }
            // Moved out of the lambda so that the update, and with it the file's lock, lasts until
            // the function returns. An early return destroys the updates gathered so far without a
            // patch.
            updates.push_back(std::move(update));
            headers.append(edited);
        });
        if (failure)
            return {*failure};
        if (meanwhile)
            return {Failure{scanned.path, ChangedMeanwhile.toString(), Failure::Step::Store}};
    }
    Failures failures;
    for (size_t i = 0; i < updates.size(); ++i) {
        // A store that fails is noted and the loop goes on, so the result can name several files
        // while the others already have their new header.
        if (std::optional<Failure> failure =
                Attempt(car.records.at(qsizetype(i)).path, Failure::Step::Store, [&] {
                    updates[i]->patch({{0, headers.at(qsizetype(i))}});
                }))
            failures.append(*failure);
    }
    return failures;
}

} // namespace

CarOfPath ScanCarOf(const QString &path)
{
    CarFiles files;
    if (IsArchivePath(path))
        files = {path, true, {FoundFile{path, true, -1, true}}};
    else
        files = RecordFileCar(path);
    CarOfPath result;
    if (files.files.isEmpty()) {
        result.errors.append({path, u"no record file or archive"_s});
        return result;
    }
    CarRead read = ReadCar(files);
    result.errors = std::move(read.errors);
    result.car.name = files.name;
    result.car.archive = files.archive;
    for (const FullRecord &r : read.records)
        result.car.records.append(ValuesOf(r.record, r.language, r.path, false));
    return result;
}

bool HeaderChanges::isEmpty() const
{
    // Asks whether a value is given, not what it is: copCar given as false is still a change.
    return !identy && !classe && !copCar && !serialNumber &&
           std::none_of(ratings.cbegin(), ratings.cend(),
                        [](const std::optional<int> &r) { return r.has_value(); });
}

HeaderChanges HeaderChanges::allOf(const RecordValues &record)
{
    HeaderChanges all;
    all.identy = record.identy();
    all.classe = record.classe;
    all.copCar = record.copCar;
    all.serialNumber = record.serialNumber;
    for (int i = 0; i < RatingCount; ++i)
        all.ratings[size_t(i)] = record.ratings[size_t(i)];
    return all;
}

void HeaderChanges::applyTo(CarRecord &header) const
{
    if (identy)
        header.setIdenty(*identy);
    if (classe)
        header.setClasse(*classe);
    if (copCar)
        header.setCopCar(*copCar);
    if (serialNumber)
        header.setSerialNumber(*serialNumber);
    for (int i = 0; i < RatingCount; ++i) {
        if (ratings[size_t(i)])
            header.setRating(Rating(i), *ratings[size_t(i)]);
    }
}

std::optional<int> NextFreeSerial(const QSet<int> &taken, int from)
{
    // A start below SerialMinimum is raised to it, and one above SerialMaximum gives none. With
    // from and from + 1 taken the answer is from + 2, if that is still in range.
    for (int serial = std::max(from, SerialMinimum); serial <= SerialMaximum; ++serial) {
        if (!taken.contains(serial))
            return serial;
    }
    return std::nullopt;
}

Failures EditCarHeaders(const ScannedCar &car,
                        const std::function<void(int language, CarRecord &header)> &change)
{
    return car.archive ? EditArchive(car, change) : EditRecordFiles(car, change);
}

} // namespace velocard
