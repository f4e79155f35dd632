// Input: one byte whose lowest bit says the record lies in an archive, then the JSON of "set --json".

#include "FuzzCheck.h"

#include "RecordFixtures.h"
#include "cli/CliRecord.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <cstddef>
#include <cstdint>

using namespace velocard;

namespace {

CarRecord Opened()
{
    MemoryImage image(
        fixtures::Record(fixtures::HeaderWithForeignFixedBytes(), fixtures::SampleTexts("json")));
    CarRecord record;
    ReadRecord(image, 0, record);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool archive = data[0] & 1;
    const QByteArray json(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    static const CarRecord opened = Opened();
    CarRecord record = opened;
    const std::optional<QString> refused = ApplyJsonEdits(json, record, archive);
    if (refused) {
        // All or nothing: a refused edit leaves the record as it was, and says why.
        VELOCARD_FUZZ_CHECK(record == opened);
        VELOCARD_FUZZ_CHECK(!refused->isEmpty());
        return 0;
    }
    if (archive) {
        for (int k = 0; k < TextCount; ++k)
            VELOCARD_FUZZ_CHECK(record.text(k) == opened.text(k));
    }

    // What show --json prints is accepted by set --json and gives the same record.
    CarRecord again = opened;
    const std::optional<QString> reapplied = ApplyJsonEdits(RecordToJson(record), again, false);
    VELOCARD_FUZZ_CHECK(!reapplied);
    VELOCARD_FUZZ_CHECK(again == record);
    return 0;
}
