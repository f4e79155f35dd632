// Input: a 4-byte little-endian number that picks the base, then the image.

#include "FuzzCheck.h"

#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <cstddef>
#include <cstdint>

using namespace velocard;

namespace {

constexpr int OwnedOffsets[] = {0, 1, 2, 3, 10, 16, 24, 25, 40, 41, 42, 43};

bool IsOwned(qint64 offset)
{
    for (int owned : OwnedOffsets) {
        if (offset == owned)
            return true;
    }
    return false;
}

bool SameValues(const CarRecord &a, const CarRecord &b)
{
    if (a.serialNumber() != b.serialNumber() || a.identy() != b.identy() || a.classe() != b.classe() ||
        a.copCar() != b.copCar())
        return false;
    for (int i = 0; i < RatingCount; ++i) {
        if (a.rating(Rating(i)) != b.rating(Rating(i)))
            return false;
    }
    for (int k = 0; k < TextCount; ++k) {
        if (a.text(k) != b.text(k))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const qint32 raw =
        qint32(quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    // Bases a little outside the image on either side are as interesting as those inside.
    const qint64 base = qint64(raw) % (bytes.size() + 64);

    MemoryImage image(bytes);
    CarRecord record;
    const bool ok = ReadRecord(image, base, record);
    VELOCARD_FUZZ_CHECK(image.bytes() == bytes);
    if (!ok)
        return 0;
    VELOCARD_FUZZ_CHECK(base >= 0 && base + TextAreaStart <= bytes.size());
    VELOCARD_FUZZ_CHECK(record.headerAsRead() == bytes.mid(base, HeaderSize));

    // Saved whole, the values read back unchanged, and saving those gives the same bytes again.
    MemoryImage first;
    WriteRecord(first, 0, record, WriteMode::WholeRecord);
    qint64 expectedSize = TextAreaStart;
    for (int k = 0; k < TextCount; ++k)
        expectedSize += record.text(k).size() + 1;
    VELOCARD_FUZZ_CHECK(first.size() == expectedSize);
    CarRecord again;
    VELOCARD_FUZZ_CHECK(ReadRecord(first, 0, again));
    VELOCARD_FUZZ_CHECK(SameValues(record, again));
    MemoryImage second;
    WriteRecord(second, 0, again, WriteMode::WholeRecord);
    VELOCARD_FUZZ_CHECK(second.bytes() == first.bytes());

    // Saved in place, the image keeps its size and only the owned header bytes may change.
    MemoryImage inPlace(bytes);
    WriteRecord(inPlace, base, record, WriteMode::HeaderOnly);
    VELOCARD_FUZZ_CHECK(inPlace.size() == bytes.size());
    for (qint64 i = 0; i < bytes.size(); ++i) {
        if (inPlace.bytes().at(i) != bytes.at(i))
            VELOCARD_FUZZ_CHECK(i >= base && IsOwned(i - base));
    }
    return 0;
}
