// Input: one byte that picks the language and the reader's chunk size, then the archive. Runs the
// read path of LoadViv and the header write of SaveViv on the image, checks the lookup against a
// plain search, and checks the positional reader (lookup and record) against the image's answers.

#include "FuzzCheck.h"

#include "core/Language.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveReader.h"
#include "core/io/MemoryImage.h"
#include "core/io/PositionalBytes.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace velocard;

namespace {

qint32 BigEndianAt(const QByteArray &bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v * 256 + quint8(bytes.at(at + i));
    return qint32(v);
}

// The lookup written the slow, obvious way: nullopt where it must end with a read error.
std::optional<qint32> PlainLookup(const QByteArray &bytes, const QByteArray &name)
{
    if (bytes.size() < 16)
        return std::nullopt;
    const qint32 end = BigEndianAt(bytes, 12);
    if (end < 0 || end > bytes.size())
        return std::nullopt;
    const char *areaEnd = bytes.constData() + (end == 0 ? bytes.size() : end);
    const char *at =
        std::search(bytes.constData(), areaEnd, name.constData(), name.constData() + name.size());
    if (at == areaEnd || at - bytes.constData() < 9)
        return -1;
    return BigEndianAt(bytes, at - bytes.constData() - 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString language = LanguageCodes[data[0] % LanguageCount];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    MemoryImage image(bytes);
    std::optional<qint32> offset;
    try {
        offset = ReferenceRecordOffset(image, language);
    } catch (const ImageReadError &) {
    }
    VELOCARD_FUZZ_CHECK(image.bytes() == bytes);
    const std::optional<qint32> expected = PlainLookup(bytes, "fedata." + language.toLatin1());
    if (bytes.size() < 16)
        VELOCARD_FUZZ_CHECK(!offset || *offset == -1); // either failure will do
    else
        VELOCARD_FUZZ_CHECK(offset == expected);
    // Chunks down to one byte, so that names straddle every kind of boundary.
    const unsigned pick = data[0] / LanguageCount;
    const qint64 chunk = pick == 0 ? SearchChunkSize : qint64(pick);
    const BytesInMemory positional(bytes);
    std::optional<qint32> byPosition;
    try {
        byPosition = FindRecordOffset(positional, language, chunk);
    } catch (const ImageReadError &) {
    }
    VELOCARD_FUZZ_CHECK(byPosition == offset);
    std::optional<std::array<qint32, LanguageCount>> all;
    try {
        all = FindRecordOffsets(positional, chunk);
    } catch (const ImageReadError &) {
    }
    VELOCARD_FUZZ_CHECK(all.has_value() == offset.has_value());
    if (all)
        VELOCARD_FUZZ_CHECK((*all)[size_t(data[0] % LanguageCount)] == *offset);

    if (!offset || *offset < 1)
        return 0;

    CarRecord record;
    const bool read = ReadRecord(image, *offset, record);
    VELOCARD_FUZZ_CHECK(image.bytes() == bytes);
    // Failures included: the same values reach the fields before the read stops.
    CarRecord recordByPosition;
    PositionalRecordBytes recordBytes(positional, *offset);
    VELOCARD_FUZZ_CHECK(ReadRecord(recordBytes, *offset, recordByPosition) == read);
    VELOCARD_FUZZ_CHECK(recordByPosition == record);

    // What SaveViv does before its store: only the 47 header bytes at the offset may change.
    if (qint64(*offset) + HeaderSize <= bytes.size()) {
        MemoryImage saved(bytes);
        WriteRecord(saved, *offset, record, WriteMode::HeaderOnly);
        VELOCARD_FUZZ_CHECK(saved.size() == bytes.size());
        for (qint64 i = 0; i < bytes.size(); ++i) {
            if (saved.bytes().at(i) != bytes.at(i))
                VELOCARD_FUZZ_CHECK(i >= *offset && i < *offset + HeaderSize);
        }
        if (read) {
            CarRecord back;
            VELOCARD_FUZZ_CHECK(ReadRecord(saved, *offset, back));
            VELOCARD_FUZZ_CHECK(back.serialNumber() == record.serialNumber() &&
                                back.classe() == record.classe() && back.identy() == record.identy());
        }
    }
    return 0;
}
