// Writes the small seed corpus of each fuzz target into <folder>/<target>/. Run once after a
// format change; the output is kept in fuzz/corpus.

#include "RecordFixtures.h"
#include "cli/CliRecord.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <QDir>
#include <cstdio>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Makes the target's folder with mkpath, which also creates missing parents and succeeds if the
// folder is already there. The write is tried only once the folder exists, so false means either
// step failed.
bool Put(const QString &folder, const QString &target, const QString &name, const QByteArray &bytes)
{
    return QDir().mkpath(folder + u'/' + target) &&
           fixtures::WriteFile(folder + u'/' + target + u'/' + name, bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Results are collected with &=, which still calls Put after an earlier failure: one bad path
    // does not stop the other seeds, and the exit code is 1 at the end.
    bool ok = true;

    // fuzz_read_record: base, then image.
    const QByteArray record =
        fixtures::Record(fixtures::HeaderWithForeignFixedBytes(), fixtures::SampleTexts("t"));
    ok &= Put(out, u"fuzz_read_record"_s, u"record"_s, fixtures::LittleEndian(0) + record);
    // FuzzReadRecord takes the number modulo the image size plus 64, so 40 stays 40 and the read
    // starts right after the filler. The tail puts bytes behind the record.
    ok &= Put(out, u"fuzz_read_record"_s, u"record-at-base-40"_s,
              fixtures::LittleEndian(40) + fixtures::Filler(40) + record + "tail");
    ok &= Put(out, u"fuzz_read_record"_s, u"empty-texts"_s,
              fixtures::LittleEndian(0) + fixtures::Record(fixtures::Header(), QList<QByteArray>(40)));
    QList<qint32> backwards;
    // Each text takes two bytes, a letter and its null, so the offsets fall in steps of two: 285
    // for k = 0, 207 for k = 39. The area below is filled upwards, so record order and storage
    // order are opposite.
    for (int k = 0; k < 40; ++k)
        backwards.append(207 + 2 * (39 - k));
    QByteArray area;
    for (int k = 0; k < 40; ++k)
        area += QByteArray(1, char('a' + k % 26)) + '\0';
    ok &= Put(out, u"fuzz_read_record"_s, u"texts-backwards"_s,
              fixtures::LittleEndian(0) + fixtures::RecordWithOffsets(fixtures::Header(), backwards, area));
    // 120 bytes cover the 47 header bytes but end before 207, the lowest text offset used above.
    ok &= Put(out, u"fuzz_read_record"_s, u"cut-short"_s, fixtures::LittleEndian(0) + record.left(120));

    // fuzz_archive: one byte (the language is its value mod 7, the reader's chunk size its value
    // divided by 7, 0 for the usual size), then archive.
    auto language = [](const QByteArray &code, const QByteArray &identity) {
        // The identity differs between the two entries below, so a record taken from the wrong
        // entry shows.
        fixtures::HeaderValues v;
        v.identity = identity;
        return fixtures::Entry{"fedata." + code,
                               fixtures::Record(fixtures::Header(v), fixtures::SampleTexts(code))};
    };
    const fixtures::Archive typical = fixtures::BuildArchive({{"body.mesh", fixtures::Filler(64)},
                                                              language("eng", "E"),
                                                              {"notes.txt", "gears 6\n"},
                                                              language("ger", "G"),
                                                              {"paint.pic", fixtures::Filler(32, 3)}});
    // The lead bytes 0, 1 and 2 pick eng, ger and fre, all with the usual chunk size since 2 / 7
    // is 0. The archive has no fre entry, so that lookup finds nothing.
    ok &= Put(out, u"fuzz_archive"_s, u"eng"_s, QByteArray(1, '\0') + typical.bytes);
    ok &= Put(out, u"fuzz_archive"_s, u"ger"_s, QByteArray(1, '\1') + typical.bytes);
    ok &= Put(out, u"fuzz_archive"_s, u"fre-absent"_s, QByteArray(1, '\2') + typical.bytes);
    QByteArray whole = typical.bytes;
    // PlainLookup in FuzzArchive reads this number at byte 12 as the end of the search area, and
    // takes 0 to mean the whole file.
    fixtures::PutBigEndian(whole, 12, 0);
    ok &= Put(out, u"fuzz_archive"_s, u"directory-end-0"_s, QByteArray(1, '\0') + whole);
    // "fedata.eng" also occurs inside "xfedata.eng", so a plain search stops there first, one byte
    // into the longer name, and the number read eight bytes before the match is shifted by one as
    // well.
    const fixtures::Archive longer = fixtures::BuildArchive({{"xfedata.eng", "A"}, {"fedata.eng", record}});
    ok &= Put(out, u"fuzz_archive"_s, u"longer-name"_s, QByteArray(1, '\0') + longer.bytes);
    ok &= Put(out, u"fuzz_archive"_s, u"header-only"_s, QByteArray(1, '\0') + QByteArray(16, '\0'));
    // Chunks of three bytes over the whole archive: every name straddles chunk boundaries.
    ok &= Put(out, u"fuzz_archive"_s, u"small-chunks"_s, QByteArray(1, char(7 * 3 + 0)) + whole);
    QList<fixtures::Entry> seven = {{"body.mesh", fixtures::Filler(40)}};
    for (const char *code : {"eng", "ger", "fre", "swe", "ita", "spa", "bri"})
        seven.append(language(code, QByteArray(code).left(1)));
    // 7 * 11 + 4 is 81: 81 / 7 gives chunks of 11 bytes and 81 % 7 gives language number 4.
    ok &= Put(out, u"fuzz_archive"_s, u"seven-languages-chunks-of-11"_s,
              QByteArray(1, char(7 * 11 + 4)) + fixtures::BuildArchive(seven).bytes);

    // fuzz_cli_json: archive flag, then JSON.
    MemoryImage image(record);
    CarRecord r;
    ReadRecord(image, 0, r);
    // The _ba literal keeps its length, so the leading null byte survives; as a plain C string it
    // would end at once. A zero flag means the record does not lie in an archive.
    ok &= Put(out, u"fuzz_cli_json"_s, u"show-output"_s, "\0"_ba + RecordToJson(r));
    ok &= Put(out, u"fuzz_cli_json"_s, u"header-keys"_s,
              "\1{\"Identy\": \"F40\", \"Classe\": \"B\", \"CopCar\": true, \"SerialNumber\": 4660, "
              "\"cpAccel\": 0, \"CpTopSpeed\": 20}"_ba);
    ok &= Put(out, u"fuzz_cli_json"_s, u"no-class"_s, "\0{\"Classe\": null, \"cpBraking\": 7}"_ba);
    ok &= Put(out, u"fuzz_cli_json"_s, u"texts"_s,
              "\0{\"Manufacturer\": \"Caf\\u00e9 \\u20ac\", \"Color10\": \"\", \"Hist8\": \"x\"}"_ba);
    // 65536 is one more than 16 bits can hold. FuzzCliJson checks that a refused edit leaves the
    // record as it was.
    ok &= Put(out, u"fuzz_cli_json"_s, u"refused"_s,
              "\0{\"SerialNumber\": 65536, \"Identy\": \"ABCDE\", \"Model\": \"\\u0416\"}"_ba);
    ok &= Put(out, u"fuzz_cli_json"_s, u"malformed"_s, "\0{\"Identy\": "_ba);
    // Well-formed JSON, but with an array at the top instead of an object.
    ok &= Put(out, u"fuzz_cli_json"_s, u"array"_s, "\0[1, 2]"_ba);
    return ok ? 0 : 1;
}
