/*
 * Gives a car's records the header values of one source through header-only writes. PlanSync opens
 * no file: it compares values already scanned and lists the records that differ, and ApplySync
 * carries that plan out. WriteArchiveHeaders and WriteRecordFileHeaders take the values straight
 * from a caller, without a plan. Archives go through SaveVivHeaders and loose record files through
 * WriteCheckedHeaders. Since files can change between plan and write, the source is decoded again
 * at write time and compared by value, not by bytes.
 */
#include "core/folder/FolderSync.h"

#include "core/Language.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ArchiveReader.h"
#include "core/folder/FolderCheck.h"
#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/io/PositionalBytes.h"
#include "core/io/RegularFile.h"
#include "core/record/RecordCodec.h"

#include <QFileInfo>
#include <QMap>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// The source record's header values, as a field source for a header-only write.
CarRecord HeaderSource(const RecordValues &v)
{
    // Only the header fields are filled in; the texts stay as a new CarRecord has them, so this
    // record suits header-only writes and comparisons, not a full write.
    CarRecord record;
    record.setIdenty(v.identy());
    record.setClasse(v.classe);
    record.setCopCar(v.copCar);
    record.setSerialNumber(v.serialNumber);
    for (int i = 0; i < RatingCount; ++i)
        record.setRating(Rating(i), v.ratings[size_t(i)]);
    return record;
}

// The header values of header bytes, as a read of the record stores them.
CarRecord HeaderValuesOf(const QByteArray &header)
{
    CarRecord record;
    ReadHeader(header, record);
    return record;
}

bool SameHeaderValues(const CarRecord &a, const CarRecord &b)
{
    // A field added to the header values must be compared here too, or a change to it goes
    // unnoticed by both checks below.
    for (int i = 0; i < RatingCount; ++i) {
        if (a.rating(Rating(i)) != b.rating(Rating(i)))
            return false;
    }
    return a.serialNumber() == b.serialNumber() && a.identy() == b.identy() && a.classe() == b.classe() &&
           a.copCar() == b.copCar();
}

// Whether the header read holds what the plan read: the same bytes decode to the same values.
bool HoldsPlanned(const QByteArray &header, const RecordValues &planned)
{
    return SameHeaderValues(HeaderValuesOf(header), HeaderSource(planned));
}

// Whether the header holds the source's values as a header-only write of them leaves them.
bool HoldsSource(const QByteArray &header, const FieldSource &source)
{
    // The source is written over a copy in memory and both headers are decoded: equal values mean
    // the write would change none of them. Comparing with the source directly would miss whatever
    // the write itself does to a value.
    MemoryImage written(header);
    WriteRecord(written, 0, source, WriteMode::HeaderOnly);
    return SameHeaderValues(HeaderValuesOf(header), HeaderValuesOf(written.bytes()));
}

// The first HeaderSize bytes of the record file, read now; empty when the file ends before them.
QByteArray RecordFileHeader(const QString &path)
{
    const RegularFile file(path);
    return file.size() < HeaderSize ? QByteArray() : file.readAt(0, HeaderSize);
}

using HeaderCheck = std::function<bool(const QByteArray &header)>;

Failures WriteCheckedHeaders(const QStringList &paths, const FieldSource &source, const QString &sourcePath,
                             const HeaderCheck &holds)
{
    Failures errors;
    for (const QString &path : paths) {
        // Set when the body declines to write and returns early; a failure that Attempt itself
        // reports comes back as its result instead. Either way the path gets one error.
        std::optional<Failure> refused;
        if (std::optional<Failure> failure = Attempt(path, Failure::Step::Store, [&] {
                // Locked from the read of the header to the store, so no other writer comes between.
                FileUpdate update(path);
                if (update.file()->size() < HeaderSize) {
                    refused = Failure{path, u"the file ends inside the record's header"_s};
                    return;
                }
                // What the values were planned from, read again while this file is locked.
                if (holds) {
                    QByteArray header;
                    // An Attempt of its own, so that a failed read names the source file and not
                    // the file being written.
                    refused = Attempt(sourcePath, Failure::Step::Read,
                                      [&] { header = RecordFileHeader(sourcePath); });
                    // An empty header means the source has become too short, which counts as
                    // changed; it is tested first so that holds never decodes it.
                    if (!refused && (header.isEmpty() || !holds(header)))
                        refused = Failure{sourcePath, ChangedMeanwhile.toString(), Failure::Step::Read};
                    if (refused)
                        return;
                }
                // The image holds the header alone, so the patch at offset 0 replaces just those
                // bytes and leaves the texts behind them.
                MemoryImage header(update.file()->readAt(0, HeaderSize));
                WriteRecord(header, 0, source, WriteMode::HeaderOnly);
                update.patch({{0, header.bytes()}});
            })) {
            errors.append(*failure);
        } else if (refused) {
            errors.append(*refused);
            // A source that fails its check would fail for the remaining paths too. With three
            // paths and a source that changes after the first, the first stays written, the second
            // gives the error and the third is not tried. Other failures let the loop go on.
            if (holds && refused->path == sourcePath)
                break; // the car is left as it is
        }
    }
    return errors;
}

} // namespace

CarSync PlanSync(const ScannedCar &car, int from)
{
    CarSync sync;
    sync.car = car.name;
    sync.archive = car.archive;
    sync.from = from;
    // Where two records have the source language, the first in the list is the source.
    const auto source = std::find_if(car.records.cbegin(), car.records.cend(),
                                     [from](const RecordValues &r) { return r.language == from; });
    if (source == car.records.cend()) {
        const QString entry = QString::fromLatin1(RecordEntryName(LanguageCodes[size_t(from)]));
        sync.error = car.archive ? u"no record \"%1\" in the archive"_s.arg(entry)
                                 : u"no record file \"%1\""_s.arg(QFileInfo(car.name).fileName() + u'.' +
                                                                  LanguageCodes[size_t(from)]);
        return sync;
    }
    sync.source = *source;
    for (const RecordValues &r : car.records) {
        // Told apart by address, not by language, so a second record in the source language is
        // still compared and brought into line.
        if (&r == &*source)
            continue;
        SyncChange change{r.language, r.path, {}};
        // The keys tell what differs, say {1, 3} when only those two do; ApplySync does not look
        // at them and writes all header values.
        for (int key = 0; key < int(HeaderKeys.size()); ++key) {
            if (HeaderValue(r, key) != HeaderValue(*source, key))
                change.keys.append(key);
        }
        if (!change.keys.isEmpty())
            sync.changes.append(change);
    }
    return sync;
}

Failures ApplySync(const CarSync &sync)
{
    Failures errors;
    if (sync.error || sync.changes.isEmpty())
        return errors;
    const CarRecord source = HeaderSource(sync.source);
    if (sync.archive) {
        // The map holds pointers to the local source record, which has to outlive the
        // SaveVivHeaders call below.
        QMap<QString, const FieldSource *> headers;
        for (const SyncChange &change : sync.changes)
            headers.insert(LanguageCodes[size_t(change.language)], &source);
        const QString from = LanguageCodes[size_t(sync.from)];
        const auto sourceUnchanged = [&](const RegularFile &file) -> std::optional<Failure> {
            // Offsets below 1 count as no record. The sum is taken in 64 bits, so an offset near
            // the 32-bit limit cannot wrap past the size test, and that test comes before the
            // read.
            const qint32 offset = FindRecordOffset(FileBytes(file), from);
            if (offset < 1 || qint64(offset) + HeaderSize > file.size() ||
                !HoldsPlanned(file.readAt(offset, HeaderSize), sync.source))
                return Failure{sync.car, ChangedMeanwhile.toString(), Failure::Step::Store};
            return std::nullopt;
        };
        if (std::optional<Failure> failure = SaveVivHeaders(sync.car, headers, sourceUnchanged))
            errors.append(*failure);
        return errors;
    }
    QStringList paths;
    for (const SyncChange &change : sync.changes)
        paths.append(change.path);
    return WriteCheckedHeaders(paths, source, sync.source.path,
                               [&](const QByteArray &header) { return HoldsPlanned(header, sync.source); });
}

std::optional<Failure> WriteArchiveHeaders(const QString &path, const FieldSource &source)
{
    QMap<QString, const FieldSource *> headers;
    if (std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            // The offsets only show which languages the archive holds; SaveVivHeaders is given
            // language codes, not these positions.
            const std::array<qint32, LanguageCount> offsets = FindRecordOffsets(FileBytes(path));
            for (int language = 0; language < LanguageCount; ++language) {
                if (offsets[size_t(language)] >= 1)
                    headers.insert(LanguageCodes[size_t(language)], &source);
            }
        }))
        return failure;
    if (headers.isEmpty())
        return Failure{path, u"no record \"fedata.\" entry in the archive"_s};
    return SaveVivHeaders(path, headers);
}

Failures WriteRecordFileHeaders(const QStringList &paths, const FieldSource &source,
                                const QString &sourcePath)
{
    // An empty check turns off the reading of the source, as there is no file to compare with.
    if (sourcePath.isEmpty())
        return WriteCheckedHeaders(paths, source, sourcePath, {});
    return WriteCheckedHeaders(paths, source, sourcePath,
                               [&](const QByteArray &header) { return HoldsSource(header, source); });
}

} // namespace velocard
