/*
 * Checks finding, loading, saving and updating a car record inside a multi-file archive. Most
 * archives are built in memory by the fixtures, patched at chosen fields, and handed to the lookup
 * functions directly or written to a temporary folder for LoadViv, SaveViv and UpdateViv. Expected
 * values come from the fixture's own table of offsets, from hand-written decoding, or from the
 * simpler lookup on a MemoryImage, which serves as the reference for the chunked searches. The
 * failure tests compare outcomes and also what is left behind: the record in memory, the archive's
 * bytes and the folder's contents.
 */
#include "FailedStep.h"
#include "FileSizeLimit.h"
#include "OtherPrograms.h"
#include "RecordFixtures.h"
#include "SpecialFiles.h"

#include "core/Language.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveReader.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// What a lookup row expects. Rows carry it as an int column and findRecordOffset() casts it back.
// For rows that expect a read error, the "expected" column is only a filler.
enum Outcome
{
    Offset,        // the lookup returns the expected value
    Absent,        // -1
    ReadError,     // ImageReadError
    AbsentOrError, // left open: either fails the lookup
};

// Big-endian by hand, independent of the code under test.
qint32 BigEndianAt(const QByteArray &bytes, qsizetype at)
{
    // Unsigned arithmetic keeps the fourth step well defined when the top bit is set. The bytes FF
    // FF FF 00 add up to 0xFFFFFF00, and the final cast turns that into -256. Going through quint8
    // stops a byte of 0x80 or more from being added as a negative number.
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v * 256 + quint8(bytes.at(at + i));
    return qint32(v);
}

// One archive with a record for each code in LanguageCodes, in that order. The tests rely on the
// position: the record of language number n has serial 100 + n and an identity of "C" followed by
// its code.
fixtures::Archive AllLanguages()
{
    QList<QByteArray> codes;
    for (QLatin1StringView code : LanguageCodes)
        codes.append(QByteArray(code.data(), code.size()));
    return fixtures::BuildArchive(fixtures::TypicalEntries(codes));
}

// A typical archive whose "fedata.eng" entry has its data offset field set to value.
QByteArray WithEnglishOffset(qint32 value)
{
    fixtures::Archive a = fixtures::BuildArchive(fixtures::TypicalEntries());
    // A directory entry is a 4-byte data offset, a 4-byte size and then the name, so the offset
    // field starts 8 bytes before the name.
    fixtures::PutBigEndian(a.bytes, a.nameIndexes[a.indexOf("fedata.eng")] - 8, quint32(value));
    return a.bytes;
}

// A typical archive whose directory end field, the big-endian number in bytes 12 to 15, is set to
// value. Nothing else changes, so the entries themselves stay valid and only the bounds of the
// search differ.
QByteArray WithDirectoryEnd(quint32 value)
{
    QByteArray bytes = fixtures::BuildArchive(fixtures::TypicalEntries()).bytes;
    fixtures::PutBigEndian(bytes, 12, value);
    return bytes;
}

// A record whose saved fields all get recognisable values. It also carries two things a save has
// to ignore, the texts and the header as read, so that a save which writes either of them into the
// archive is caught.
CarRecord EditedRecord()
{
    CarRecord r;
    r.setIdenty("EDIT");
    r.setClasse(2);
    r.setCopCar(true);
    r.setSerialNumber(0xBEEF);
    for (int i = 0; i < RatingCount; ++i)
        r.setRating(Rating(i), 17 + i);
    for (int k = 0; k < TextCount; ++k)
        r.setText(k, "edited text that must not reach the archive");
    // If a save took the bytes it does not own from here instead of from the file, they would turn
    // into 0x55 and show up as changes outside the owned header bytes.
    r.setHeaderAsRead(QByteArray(HeaderSize, '\x55'));
    return r;
}

} // namespace

// Qt Test runs the private slots as tests, feeds each one the rows of the slot with the same name
// plus "_data", and calls init() before every row. No test can therefore depend on files left by
// an earlier row.
class TestArchive : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void bigEndianValue_data();
    void bigEndianValue();
    void findRecordOffset_data();
    void findRecordOffset();
    void loadVivReadsTheSelectedLanguage_data();
    void loadVivReadsTheSelectedLanguage();
    void loadVivFails_data();
    void loadVivFails();
    void loadVivFailedReadLeavesTheValuesReached();
    void loadVivFindsANameBehindAHole();
    void largeSearchAreaGivesTheFirstOccurrence_data();
    void largeSearchAreaGivesTheFirstOccurrence();
    void loadVivReadsTextsWhereverTheyStand_data();
    void loadVivReadsTextsWhereverTheyStand();
    void saveVivRewritesOnlyTheOwnedHeaderBytes_data();
    void saveVivRewritesOnlyTheOwnedHeaderBytes();
    void saveVivAtTheLastOffsetThatHoldsAHeader();
    void saveVivKeepsChangesMadeSinceTheOpen();
    void saveVivFailsAndLeavesTheFile_data();
    void saveVivFailsAndLeavesTheFile();
    void saveVivAfterTheEntryWasRemovedSinceTheOpen();
    void saveVivStoreFailureLeavesTheFile();
    void updateVivChangesTheBytesItRead_data();
    void updateVivChangesTheBytesItRead();
    void updateVivReadFailureWritesNothing();

  private:
    // Replaced by init(). Destroying the old object removes its folder with all that a row left
    // there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestArchive::bigEndianValue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint32>("expected");

    // The explicit length is needed because the literal holds zero bytes. Without it QByteArray
    // would stop at the first one and the array would be empty. The rows without zero bytes can do
    // without it.
    QTest::newRow("256") << QByteArray("\x00\x00\x01\x00", 4) << 256;
    QTest::newRow("-2") << QByteArray("\xff\xff\xff\xfe") << -2;
    QTest::newRow("first byte most significant") << QByteArray("\x12\x34\x56\x78") << 0x12345678;
    QTest::newRow("largest") << QByteArray("\x7f\xff\xff\xff") << std::numeric_limits<qint32>::max();
    QTest::newRow("2^31 is negative")
        << QByteArray("\x80\x00\x00\x00", 4) << std::numeric_limits<qint32>::min();
}

void TestArchive::bigEndianValue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint32, expected);
    QCOMPARE(BigEndianValue(bytes.constData(), 4), expected);
}

void TestArchive::findRecordOffset_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<qint32>("expected");

    // The fixture reports where it placed each entry's data, so the expected offsets do not come
    // from the code under test.
    const fixtures::Archive a = fixtures::BuildArchive(fixtures::TypicalEntries());
    for (const char *language : {"eng", "ger", "fre", "ita"}) {
        const QByteArray name = "fedata." + QByteArray(language);
        QTest::addRow("entry %s among other files", name.constData())
            << a.bytes << QString::fromLatin1(language) << int(Offset) << a.dataOffsets[a.indexOf(name)];
    }
    QTest::newRow("language without an entry") << a.bytes << u"spa"_s << int(Absent) << -1;
    QTest::newRow("entry for ger but not for eng")
        << fixtures::BuildArchive(fixtures::TypicalEntries({"ger"})).bytes << u"eng"_s << int(Absent) << -1;
    QTest::newRow("name in capitals is not found")
        << fixtures::BuildArchive({{"body.mesh", "x"}, {"FEDATA.ENG", "y"}}).bytes << u"eng"_s << int(Absent)
        << -1;
    QTest::newRow("code in capitals is not found")
        << fixtures::BuildArchive({{"fedata.ENG", "y"}}).bytes << u"eng"_s << int(Absent) << -1;

    // Both entries match in full. The expected value is the data offset of entry 1, "A", and not
    // that of the later entry 2.
    const fixtures::Archive twice =
        fixtures::BuildArchive({{"body.mesh", "x"}, {"fedata.eng", "A"}, {"fedata.eng", "B"}});
    QTest::newRow("first of two equal names wins")
        << twice.bytes << u"eng"_s << int(Offset) << twice.dataOffsets[1];

    // The search text inside an earlier, longer name: the offset is whatever stands 8 bytes before
    // the occurrence (here the tail of the data offset field and the head of the size field).
    const fixtures::Archive longer = fixtures::BuildArchive({{"xfedata.eng", "A"}, {"fedata.eng", "B"}});
    // The match starts one byte into the longer name, so the value is read 7 bytes before that
    // name instead of 8. It consists of the last three bytes of the offset field and the first
    // byte of the size field.
    QTest::newRow("earlier longer name wins") << longer.bytes << u"eng"_s << int(Offset)
                                              << BigEndianAt(longer.bytes, longer.nameIndexes[0] + 1 - 8);
    const fixtures::Archive suffixed = fixtures::BuildArchive({{"body.mesh", "x"}, {"fedata.eng.bak", "A"}});
    // The search text has no terminating zero, so "fedata.eng" matches the front of
    // "fedata.eng.bak" and that entry's offset is returned.
    QTest::newRow("bytes after the name are not examined")
        << suffixed.bytes << u"eng"_s << int(Offset) << suffixed.dataOffsets[1];

    // An entry's data that holds what looks like a directory entry for "eng".
    QByteArray hidden = fixtures::BigEndian(0x1234) + fixtures::BigEndian(10) + "fedata.eng" + '\0';
    // The look-alike entry is stored as the data of notes.txt, behind the directory. With the
    // directory end the fixture wrote, the search stops before it.
    fixtures::Archive behind =
        fixtures::BuildArchive({{"body.mesh", fixtures::Filler(200)}, {"notes.txt", hidden}});
    QTest::newRow("name behind the directory is outside the search area")
        << behind.bytes << u"eng"_s << int(Absent) << -1;
    // Same bytes, but a directory end of 0 lifts the bound. The match inside the data now counts,
    // and the 0x1234 planted 8 bytes before it is returned.
    fixtures::PutBigEndian(behind.bytes, 12, 0);
    QTest::newRow("directory end 0 searches the whole archive")
        << behind.bytes << u"eng"_s << int(Offset) << 0x1234;

    // These rows pin the bound down to one byte. The name has 10 characters, so its last byte is
    // at its index + 9. A directory end equal to that index leaves the byte out and the name is
    // not found; one more includes it.
    fixtures::Archive edge = fixtures::BuildArchive({{"body.mesh", "x"}, {"fedata.eng", "A"}});
    const qint32 lastNameByte = edge.nameIndexes[1] + 9;
    fixtures::PutBigEndian(edge.bytes, 12, quint32(lastNameByte));
    QTest::newRow("directory end before the name's last byte") << edge.bytes << u"eng"_s << int(Absent) << -1;
    fixtures::PutBigEndian(edge.bytes, 12, quint32(lastNameByte + 1));
    QTest::newRow("directory end just after the name's last byte")
        << edge.bytes << u"eng"_s << int(Offset) << edge.dataOffsets[1];
    fixtures::PutBigEndian(edge.bytes, 12, quint32(edge.bytes.size()));
    QTest::newRow("directory end at the archive's size")
        << edge.bytes << u"eng"_s << int(Offset) << edge.dataOffsets[1];

    // An end beyond the image is an error and not a reason to shorten the search, although the
    // entry for "eng" is present and would be found.
    QTest::newRow("directory end past the archive")
        << WithDirectoryEnd(1 << 20) << u"eng"_s << int(ReadError) << -1;
    QTest::newRow("directory end with its top bit set")
        << WithDirectoryEnd(0x80000000u) << u"eng"_s << int(ReadError) << -1;
    QTest::newRow("directory end -1") << WithDirectoryEnd(0xFFFFFFFFu) << u"eng"_s << int(ReadError) << -1;

    // The next three rows show that the lookup passes on the field unchecked: 0, a negative number
    // and one far past the archive all come back as they are. Rejecting them is left to the
    // callers, which loadVivFails and saveVivFailsAndLeavesTheFile check.
    QTest::newRow("offset field 0 is returned as it stands")
        << WithEnglishOffset(0) << u"eng"_s << int(Offset) << 0;
    QTest::newRow("offset field with its top bit set")
        << WithEnglishOffset(qint32(0xFFFFFF00u)) << u"eng"_s << int(Offset) << -256;
    QTest::newRow("offset field past the archive is not checked")
        << WithEnglishOffset(0x7FFFFFFF) << u"eng"_s << int(Offset) << 0x7FFFFFFF;

    // Occurrences close to the start. Below index 16 the name covers the directory end field, which
    // then reads as a huge number.
    QByteArray atSixteen = "ARCV" + fixtures::BigEndian(0) + fixtures::BigEndian(0x100) +
                           fixtures::BigEndian(0) + "fedata.eng" + '\0';
    // The match is at index 16, so the value is taken from index 8, in the archive's header, which
    // holds 0x100 here. It is the lowest start at which the name leaves the directory end field
    // alone.
    QTest::newRow("occurrence at 16 takes the entry count field")
        << atSixteen << u"eng"_s << int(Offset) << 0x100;
    // Bytes 12 to 15 are now the letters "ata.", that is 0x6174612E or about 1.6 billion, as the
    // directory end of an image of 119 bytes.
    QByteArray atNine = QByteArray(9, '\0') + "fedata.eng" + QByteArray(100, '\0');
    QTest::newRow("occurrence at 9 over the directory end field")
        << atNine << u"eng"_s << int(AbsentOrError) << -1;
    // Here the value would be read from index 0, the lowest possible place, while "ta.e" in bytes
    // 12 to 15 gives a directory end of 0x74612E65.
    QByteArray atEight = QByteArray(8, '\0') + "fedata.eng" + QByteArray(100, '\0');
    QTest::newRow("occurrence at 8 over the directory end field")
        << atEight << u"eng"_s << int(AbsentOrError) << -1;

    // Too short to hold the directory end field: this image has no bytes and the next one has 13,
    // just one of the field's four.
    QTest::newRow("empty image") << QByteArray() << u"eng"_s << int(AbsentOrError) << -1;
    QTest::newRow("shorter than the directory end field")
        << QByteArray("ARCV\0\0\0\x10\0\0\0\x01\0", 13) << u"eng"_s << int(AbsentOrError) << -1;
    QTest::newRow("only the header, directory end 0")
        << QByteArray(16, '\0') << u"eng"_s << int(Absent) << -1;
}

void TestArchive::findRecordOffset()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, language);
    QFETCH(int, outcome);
    QFETCH(qint32, expected);

    MemoryImage m(image);
    switch (Outcome(outcome)) {
    case Offset:
    case Absent:
        QCOMPARE(ReferenceRecordOffset(m, language), expected);
        break;
    case ReadError:
        QVERIFY_THROWS_EXCEPTION(ImageReadError, ReferenceRecordOffset(m, language));
        break;
    // Both ways of failing pass, but an offset does not: any value other than -1 fails the
    // comparison, and an exception of another type is not caught here.
    case AbsentOrError:
        try {
            QCOMPARE(ReferenceRecordOffset(m, language), -1);
        } catch (const ImageReadError &) {
        }
        break;
    }
    // A lookup must leave the image's bytes as they were.
    QCOMPARE(m.bytes(), image);

    // Read by position, the answer is the image's, whatever the chunks: chunks smaller than the
    // name make every occurrence straddle a boundary.
    std::optional<qint32> fromImage;
    try {
        // A fresh image, so that the position left by the lookup above cannot influence the
        // answer.
        MemoryImage again(image);
        fromImage = ReferenceRecordOffset(again, language);
    } catch (const ImageReadError &) {
    }
    const BytesInMemory bytes(image);
    // In these comparisons an empty optional stands for ImageReadError. Equal optionals therefore
    // mean the same offset, the same -1, or a read error on both sides. With a chunk size of 1,
    // the ten bytes of a name are spread over ten chunks.
    for (qint64 chunk : {SearchChunkSize, qint64(64), qint64(16), qint64(9), qint64(1)}) {
        std::optional<qint32> positional;
        try {
            positional = FindRecordOffset(bytes, language, chunk);
        } catch (const ImageReadError &) {
        }
        QVERIFY2(positional == fromImage, qPrintable(u"chunk size %1"_s.arg(chunk)));
        // The search for all languages returns its results by language index, so a code that has
        // no index cannot be looked up in them.
        if (LanguageIndex(language) < 0)
            continue;
        std::optional<qint32> fromAll;
        try {
            fromAll = FindRecordOffsets(bytes, chunk)[size_t(LanguageIndex(language))];
        } catch (const ImageReadError &) {
        }
        QVERIFY2(fromAll == fromImage, qPrintable(u"all languages, chunk size %1"_s.arg(chunk)));
    }
}

void TestArchive::loadVivReadsTheSelectedLanguage_data()
{
    QTest::addColumn<QString>("language");
    for (QLatin1StringView code : LanguageCodes)
        QTest::newRow(code.data()) << QString(code);
}

void TestArchive::loadVivReadsTheSelectedLanguage()
{
    QFETCH(QString, language);

    // The archive holds all languages at once, so a load that picks the wrong entry shows up in
    // the identity, the serial and the texts.
    const fixtures::Archive a = AllLanguages();
    QVERIFY(fixtures::WriteFile(path(u"car.viv"_s), a.bytes));

    CarRecord r;
    QVERIFY(LoadViv(path(u"car.viv"_s), language, r));
    const QByteArray code = language.toLatin1();
    QCOMPARE(r.identy(), "C" + code);
    QCOMPARE(r.serialNumber(), 100 + LanguageIndex(language));
    for (int k = 0; k < TextCount; ++k)
        QCOMPARE(r.text(k), fixtures::SampleTexts(code).at(k));

    // The header must be kept byte for byte as it stands in the file, including the fixed bytes,
    // which the fixture fills with values of its own.
    fixtures::HeaderValues v;
    v.identity = "C" + code;
    v.serial = quint16(100 + LanguageIndex(language));
    QCOMPARE(r.headerAsRead(), std::optional<QByteArray>(fixtures::HeaderWithForeignFixedBytes(v)));
}

void TestArchive::loadVivFails_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");

    const QString archive = u"car.viv"_s;
    QTest::newRow("missing file") << QByteArray() << u"absent.viv"_s;
    QTest::newRow("path is a folder") << QByteArray() << u"folder.viv"_s;
    // Replaced by a FIFO since the open: refused at once, never waited on or replaced.
    QTest::newRow("path is a FIFO") << QByteArray() << u"pipe.viv"_s;
    QTest::newRow("empty file") << QByteArray() << archive;
    QTest::newRow("language absent") << fixtures::BuildArchive(fixtures::TypicalEntries({"ger", "fre"})).bytes
                                     << archive;
    // The lookup itself accepts this value and the next two, so the load has to refuse them after
    // finding the entry.
    QTest::newRow("offset field 0") << WithEnglishOffset(0) << archive;
    QTest::newRow("offset field negative") << WithEnglishOffset(-47) << archive;
    QTest::newRow("offset field past the archive") << WithEnglishOffset(0x7FFFFFFF) << archive;
    QTest::newRow("directory end past the archive") << WithDirectoryEnd(1 << 24) << archive;
    QTest::newRow("directory end of 2^31") << WithDirectoryEnd(0x80000000u) << archive;
}

void TestArchive::loadVivFails()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.viv"_s));
    if (name == "car.viv"_L1)
        QVERIFY(fixtures::WriteFile(path(name), contents));

    // These failures come before any value of the record has been read, so the caller's record
    // must stay equal to its copy. A failure later on, inside the record, behaves differently; see
    // loadVivFailedReadLeavesTheValuesReached.
    CarRecord r;
    const CarRecord before = r;
    QVERIFY(!LoadViv(path(name), u"eng"_s, r));
    QVERIFY(r == before);
}

void TestArchive::loadVivReadsTextsWhereverTheyStand_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint32>("base");

    // Texts far from the header, long ones, and ones in front of the record: the reader fetches
    // only parts of the file, and each of these lies outside the part read with the header.
    const QByteArray longText(20000, 'L');
    QList<QByteArray> texts = fixtures::SampleTexts("eng");
    texts[4] = longText;
    texts[39] = longText + "end";
    const QByteArray record = fixtures::Record(fixtures::Header(), texts);
    const fixtures::Archive plain =
        fixtures::BuildArchive({{"body.mesh", fixtures::Filler(9000)}, {"fedata.eng", record}});
    QTest::newRow("long texts across the reads") << plain.bytes << plain.dataOffsets[1];

    // Offsets counted back from the record into the model file in front of it, and forward past
    // a gap of 10000 bytes behind it.
    fixtures::Archive around = fixtures::BuildArchive({{"body.mesh", fixtures::Filler(60000)},
                                                       {"fedata.eng", QByteArray(TextAreaStart, '\0')},
                                                       {"paint.pic", fixtures::Filler(10000)},
                                                       {"notes.txt", QByteArray()}});
    const qint32 base = around.dataOffsets[1];
    QByteArray area;
    QList<qint32> offsets;
    for (int k = 0; k < TextCount; ++k) {
        offsets.append(qint32(area.size()));
        area += texts.at(k) + '\0';
    }
    // Text offsets count from the start of the record. The copy in the model file begins 100 bytes
    // into that file's data, in front of the record, so this one is negative.
    const qint32 before = around.dataOffsets[0] + 100 - base;
    const qint32 after = qint32(around.bytes.size()) - base;
    QByteArray rebuilt = around.bytes;
    // Replaces as many bytes as it inserts, so nothing behind it moves and base and after stay
    // right. The texts, some 40000 bytes because of the two long ones, have to fit in the 60000
    // bytes of the model file, or they would run into the record.
    rebuilt.replace(around.dataOffsets[0] + 100, area.size(), area);
    rebuilt += area;
    QList<qint32> table;
    // Odd k take the copy in front of the record and even k the one behind it, so consecutive
    // texts make the reader jump back and forth. The long text 4 is read from behind, the long
    // text 39 from in front.
    for (int k = 0; k < TextCount; ++k)
        table.append((k % 2 ? before : after) + offsets.at(k));
    rebuilt.replace(base, TextAreaStart, fixtures::RecordWithOffsets(fixtures::Header(), table, {}));
    QTest::newRow("texts in front of the record and far behind it") << rebuilt << base;
}

void TestArchive::loadVivReadsTextsWhereverTheyStand()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint32, base);
    QVERIFY(fixtures::WriteFile(path(u"car.viv"_s), archive));

    // Reads the record from an image of the whole archive to get the reference, then demands the
    // same from LoadViv, which works on the file.
    MemoryImage image(archive);
    CarRecord expected;
    QVERIFY(ReadRecord(image, base, expected));
    CarRecord r;
    QVERIFY(LoadViv(path(u"car.viv"_s), u"eng"_s, r));
    QVERIFY(r == expected);
    // Guards against both readers cutting the long text short in the same way, which the
    // comparison above would not notice.
    QCOMPARE(r.text(4).size(), 20000);
}

void TestArchive::loadVivFindsANameBehindAHole()
{
    // Directory end 0, the name far behind a hole of a sparse file, in a block of its own, with
    // another occurrence across the hole's end that zero bytes break.
    const qint64 far = qint64(512) << 20;
    QFile file(path(u"car.viv"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file starts with 16 header bytes and "fedata.", 23 bytes in all, and the bytes after the
    // hole start with "eng". A search that skips the hole and joins the two pieces would see a
    // name at 16 and return the entry count, 1.
    QVERIFY(file.write("ARCV" + fixtures::BigEndian(0) + fixtures::BigEndian(1) + fixtures::BigEndian(0) +
                       "fedata.") == 23);
    const QByteArray record = fixtures::Record(fixtures::Header(), fixtures::SampleTexts("far"));
    const qint64 base = far + 64;
    QVERIFY(file.seek(far));
    // The real name stands 11 bytes behind far, so its offset field is at far + 3, directly after
    // the "eng", and holds base. The 21 bytes end well before the record at far + 64.
    QVERIFY(file.write("eng" + fixtures::BigEndian(quint32(base)) + fixtures::BigEndian(0) + "fedata.eng") ==
            21);
    QVERIFY(file.seek(base));
    QVERIFY(file.write(record) == record.size());
    file.close();

    CarRecord r;
    QVERIFY(LoadViv(path(u"car.viv"_s), u"eng"_s, r));
    QCOMPARE(r.text(0), QByteArray("far-1"));
    // Without a match the search has to get through the whole file, hole included, and still
    // report a failure.
    QVERIFY(!LoadViv(path(u"car.viv"_s), u"ger"_s, r));
}

void TestArchive::largeSearchAreaGivesTheFirstOccurrence_data()
{
    QTest::addColumn<QList<qint64>>("names"); // where copies of "fedata.eng" stand
    QTest::addColumn<qint64>("chunk");

    // An area this large is searched by several threads, each on its own chunks; the first
    // occurrence must win whichever thread finds which.
    const qint64 mebibyte = 1024 * 1024;
    QTest::newRow("near the end") << QList<qint64>{24 * mebibyte - 100} << mebibyte;
    // Starts 4 bytes before a multiple of the chunk size, so 4 of the name's 10 bytes lie on one
    // side and 6 on the other.
    QTest::newRow("across a chunk boundary") << QList<qint64>{5 * mebibyte - 4} << mebibyte;
    // The later place is listed first, so that the order in which the names are written is not the
    // order in the image.
    QTest::newRow("in two chunks, the first wins")
        << QList<qint64>{20 * mebibyte + 7, 3 * mebibyte + 5} << mebibyte;
    // Both names start 5 bytes behind a multiple of the chunk size. Their offset fields start 8
    // bytes earlier, which is 3 bytes before it, so a match near the start of a chunk needs bytes
    // from in front of that chunk.
    QTest::newRow("in neighbouring chunks") << QList<qint64>{4 * mebibyte + 5, 3 * mebibyte + 5} << mebibyte;
    QTest::newRow("in two chunks, small chunks")
        << QList<qint64>{9 * mebibyte + 1, 9 * mebibyte - 3} << qint64(4096);
    QTest::newRow("absent") << QList<qint64>() << mebibyte;
}

void TestArchive::largeSearchAreaGivesTheFirstOccurrence()
{
    QFETCH(QList<qint64>, names);
    QFETCH(qint64, chunk);

    QByteArray bytes = fixtures::Filler(24 * 1024 * 1024, 5);
    // A directory end of 0 makes the search area the whole 24 MiB.
    fixtures::PutBigEndian(bytes, 12, 0);
    qint32 expected = -1;
    qint64 first = std::numeric_limits<qint64>::max();
    for (qint64 at : names) {
        // Each name gets its own position as its data offset, so the result tells which occurrence
        // was taken. For the name at 3 MiB + 5 that is 3145733. The mask keeps the value from
        // being negative and so from looking like "absent".
        const quint32 offset = quint32(at & 0x7FFFFFFF);
        bytes.replace(at - 8, 4, fixtures::BigEndian(offset));
        bytes.replace(at, 10, "fedata.eng");
        // The expected value belongs to the lowest position, whatever the order of the list.
        if (at < first) {
            first = at;
            expected = qint32(offset);
        }
    }
    MemoryImage image(bytes);
    QCOMPARE(ReferenceRecordOffset(image, u"eng"_s), expected);
    const BytesInMemory positional(bytes);
    // Repeated: which thread finishes first differs from run to run.
    for (int round = 0; round < 10; ++round) {
        QCOMPARE(FindRecordOffset(positional, u"eng"_s, chunk), expected);
        // Index 0 is the result for "eng", the first language.
        QCOMPARE(FindRecordOffsets(positional, chunk)[0], expected);
    }
}

void TestArchive::loadVivFailedReadLeavesTheValuesReached()
{
    // The English record is the last entry and the file ends inside its text 20.
    const QList<QByteArray> texts = fixtures::SampleTexts("eng");
    fixtures::HeaderValues v;
    v.serial = 777;
    const QByteArray record = fixtures::Record(fixtures::Header(v), texts);
    const fixtures::Archive a =
        fixtures::BuildArchive({{"body.mesh", fixtures::Filler(500)}, {"fedata.eng", record}});
    qint32 text20 = 0;
    {
        MemoryImage m(record);
        // The offset table starts at byte 47 with 4 bytes for each text, so the offset of text 20,
        // which has index 19, is at 47 + 76 = 123.
        m.seek(47 + 4 * 19);
        text20 = ReadLittleEndian(m, 4, 0);
    }
    // Keeps two bytes of text 20 and drops its rest with the terminating zero. The header and the
    // 19 texts before it are still complete.
    QVERIFY(fixtures::WriteFile(path(u"car.viv"_s), a.bytes.left(a.dataOffsets[1] + text20 + 2)));

    CarRecord r;
    for (int k = 0; k < TextCount; ++k)
        r.setText(k, "previous");
    QVERIFY(!LoadViv(path(u"car.viv"_s), u"eng"_s, r));
    QCOMPARE(r.serialNumber(), 777);
    QCOMPARE(r.identy(), QByteArray("AB"));
    // Values read before the failure stay in the record: the header's and texts 0 to 18. Those
    // from index 19 on, including the one that was cut off, keep what the caller had.
    for (int k = 0; k < TextCount; ++k)
        QCOMPARE(r.text(k), k < 19 ? texts.at(k) : QByteArray("previous"));
}

void TestArchive::saveVivRewritesOnlyTheOwnedHeaderBytes_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("first record") << u"eng"_s;
    QTest::newRow("a middle record") << u"swe"_s;
    QTest::newRow("last record") << u"bri"_s;
}

void TestArchive::saveVivRewritesOnlyTheOwnedHeaderBytes()
{
    QFETCH(QString, language);

    const fixtures::Archive a = AllLanguages();
    const QString file = path(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, a.bytes));
    MemoryImage lookup(a.bytes);
    // The reference lookup gives the start of the record, so that the changes below can be counted
    // from there.
    const qint32 base = ReferenceRecordOffset(lookup, language);
    QVERIFY(base > 0);

    const CarRecord edited = EditedRecord();
    QVERIFY(SaveViv(file, language, edited));

    const QByteArray after = fixtures::ReadFile(file);
    // Must hold before the loop, which indexes both arrays with the same positions.
    QCOMPARE(after.size(), a.bytes.size());
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < after.size(); ++i) {
        // Positions are relative to the record. A change elsewhere in the archive gives a negative
        // number or one beyond the header, and is reported by the check below.
        if (after.at(i) != a.bytes.at(i))
            changed.append(i - base);
    }
    for (qsizetype offset : changed)
        QVERIFY2(fixtures::IsOwnedHeaderByte(offset), qPrintable(u"record byte %1 changed"_s.arg(offset)));

    CarRecord back;
    QVERIFY(LoadViv(file, language, back));
    QCOMPARE(back.identy(), QByteArray("EDIT"));
    QCOMPARE(back.classe(), 2);
    QCOMPARE(back.copCar(), true);
    QCOMPARE(back.serialNumber(), 0xBEEF);
    // The ratings come back as edited while the texts are still the archive's own, although the
    // record passed to SaveViv had both changed.
    for (int i = 0; i < RatingCount; ++i)
        QCOMPARE(back.rating(Rating(i)), 17 + i);
    for (int k = 0; k < TextCount; ++k)
        QCOMPARE(back.text(k), fixtures::SampleTexts(language.toLatin1()).at(k));
}

void TestArchive::saveVivAtTheLastOffsetThatHoldsAHeader()
{
    // A bare header appended to the archive, with the English entry pointing at it.
    const qint32 size = qint32(fixtures::BuildArchive(fixtures::TypicalEntries()).bytes.size());
    // The record ends with its header, without an offset table or texts. A save needs only the
    // header's bytes, so it must succeed where the header ends exactly at the end of the file. One
    // byte further it has to fail, as a row of saveVivFailsAndLeavesTheFile checks.
    const QByteArray archive = WithEnglishOffset(size) + fixtures::Header();
    QVERIFY(fixtures::WriteFile(path(u"car.viv"_s), archive));

    QVERIFY(SaveViv(path(u"car.viv"_s), u"eng"_s, EditedRecord()));
    const QByteArray after = fixtures::ReadFile(path(u"car.viv"_s));
    QCOMPARE(after.size(), archive.size());
    QCOMPARE(after.left(size), archive.left(size));
    QCOMPARE(after.mid(size, 4), QByteArray("EDIT"));
}

void TestArchive::saveVivKeepsChangesMadeSinceTheOpen()
{
    fixtures::Archive a = fixtures::BuildArchive(fixtures::TypicalEntries());
    const QString file = path(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, a.bytes));
    CarRecord r;
    QVERIFY(LoadViv(file, u"eng"_s, r));

    // Another program rewrites a model file in the archive while it is open here.
    const qint32 model = a.dataOffsets[a.indexOf("body.mesh")];
    a.bytes.replace(model, 8, "CHANGED!");
    QVERIFY(fixtures::WriteFile(file, a.bytes));

    r.setSerialNumber(4242);
    // The save has to start from the file as it is now. Writing back bytes remembered from the
    // load would undo the other program's change.
    QVERIFY(SaveViv(file, u"eng"_s, r));
    const QByteArray after = fixtures::ReadFile(file);
    QCOMPARE(after.mid(model, 8), QByteArray("CHANGED!"));
    CarRecord back;
    QVERIFY(LoadViv(file, u"eng"_s, back));
    QCOMPARE(back.serialNumber(), 4242);
}

void TestArchive::saveVivFailsAndLeavesTheFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");

    const QString archive = u"car.viv"_s;
    const qint32 size = qint32(fixtures::BuildArchive(fixtures::TypicalEntries()).bytes.size());
    QTest::newRow("missing file") << QByteArray() << u"absent.viv"_s;
    QTest::newRow("path is a folder") << QByteArray() << u"folder.viv"_s;
    // Replaced by a FIFO since the open: refused at once, never waited on or replaced.
    QTest::newRow("path is a FIFO") << QByteArray() << u"pipe.viv"_s;
    QTest::newRow("empty file") << QByteArray() << archive;
    QTest::newRow("language absent") << fixtures::BuildArchive(fixtures::TypicalEntries({"ger"})).bytes
                                     << archive;
    QTest::newRow("offset field 0") << WithEnglishOffset(0) << archive;
    QTest::newRow("offset field negative") << WithEnglishOffset(-1) << archive;
    // The header would start at size - HeaderSize + 1 and so end at size + 1. The entry is found;
    // only the room for the header is missing.
    QTest::newRow("header would run one byte past the end")
        << WithEnglishOffset(size - HeaderSize + 1) << archive;
    QTest::newRow("offset at the end") << WithEnglishOffset(size) << archive;
    QTest::newRow("offset past the end") << WithEnglishOffset(size + 100) << archive;
    QTest::newRow("offset field at its largest") << WithEnglishOffset(0x7FFFFFFF) << archive;
    QTest::newRow("directory end past the archive") << WithDirectoryEnd(quint32(size) + 1) << archive;
    QTest::newRow("directory end with its top bit set") << WithDirectoryEnd(0xF0000000u) << archive;
}

void TestArchive::saveVivFailsAndLeavesTheFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.viv"_s));
    // Made for each row where the system allows it, so the other rows also show that a save leaves
    // its neighbours alone. Only the row that saves to the FIFO itself is skipped without one.
    const bool fifo = fixtures::MakeFifo(path(u"pipe.viv"_s));
    if (name == "pipe.viv"_L1 && !fifo)
        QSKIP("no FIFOs here");
    if (name == "car.viv"_L1)
        QVERIFY(fixtures::WriteFile(path(name), contents));
    const QStringList entriesBefore = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QVERIFY(!SaveViv(path(name), u"eng"_s, EditedRecord()));

    if (name == "car.viv"_L1)
        QCOMPARE(fixtures::ReadFile(path(name)), contents);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
    QVERIFY(QFileInfo(path(u"folder.viv"_s)).isDir());
    // Checked on its own because QDir lists FIFOs only when asked for system files, so the listing
    // above does not cover it.
    QVERIFY(!fifo || fixtures::IsFifo(path(u"pipe.viv"_s)));
}

void TestArchive::updateVivChangesTheBytesItRead_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another program does between the read and the store
    QTest::addColumn<QString>("result");    // the step that failed, or "done"

    QTest::newRow("nothing") << QString() << u"done"_s;
    QTest::newRow("another archive put in its place") << u"replaced"_s << u"store"_s;
    // Where others can write to the file during an update, the rewrite goes through and the store
    // has to notice it. Where they are kept out, the rewrite is refused and the update completes.
    QTest::newRow("rewritten in place")
        << u"rewritten"_s << (fixtures::OthersMayWriteAStoredFile ? u"store"_s : u"done"_s);
    QTest::newRow("removed") << u"removed"_s << u"store"_s;
}

void TestArchive::updateVivChangesTheBytesItRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, result);
    if (meanwhile == "removed"_L1 && fixtures::UnderWine())
        QSKIP("Wine keeps a deleted file that is open under its name and says nothing of the deletion");

    const QString file = path(u"car.viv"_s);
    const fixtures::Archive original = fixtures::BuildArchive(fixtures::TypicalEntries());
    QVERIFY(fixtures::WriteFile(file, original.bytes));
    // The other archive has a record of its own at the same place.
    const QByteArray theirs =
        fixtures::BuildArchive(fixtures::TypicalEntries({"eng", "ger", "fre", "ita"}, [](const QByteArray
                                                                                             &language,
                                                                                         int index) {
            fixtures::HeaderValues v;
            v.identity = "THEM";
            v.serial = quint16(900 + index);
            return fixtures::Record(fixtures::Header(v), fixtures::SampleTexts(language));
        })).bytes;
    // With equal sizes the two archives cannot be told apart by length, and the update has to
    // notice the exchange in some other way.
    QCOMPARE(theirs.size(), original.bytes.size());

    // UpdateViv calls this between its read and its store, which is the moment for the other
    // program to step in. A failed check in here leaves only the lambda, so the update still goes
    // on, but the test is marked as failed.
    const std::optional<Failure> got = UpdateViv(file, u"eng"_s, [&](CarRecord &record) {
        QCOMPARE(record.identy(), QByteArray("Ceng")); // the record read, not the other one
        record.setSerialNumber(4321);
        if (meanwhile == "replaced"_L1) {
            QVERIFY(fixtures::WriteFile(path(u"other"_s), theirs));
            QVERIFY(fixtures::PutInPlace(path(u"other"_s), file));
        } else if (meanwhile == "rewritten"_L1) {
            QTest::qSleep(10);
            // Where the store keeps other writers out, the other program is refused.
            QCOMPARE(fixtures::WriteFile(file, theirs), fixtures::OthersMayWriteAStoredFile);
        } else if (meanwhile == "removed"_L1) {
            QVERIFY(QFile::remove(file));
        }
    });
    QCOMPARE(fixtures::FailedStep(got), result);

    if (result == "done"_L1) {
        // Only the serial changed: every other value is the one read.
        const QByteArray after = fixtures::ReadFile(file);
        const qint64 base = original.dataOffsets[original.indexOf("fedata.eng")];
        QCOMPARE(after.size(), original.bytes.size());
        // The serial is stored with its low byte first: 4321 is 0x10E1, hence E1 10. Comparing the
        // whole file shows that those two bytes are the only difference.
        QCOMPARE(after, fixtures::Patched(original.bytes, base + fixtures::SerialAt, "\xE1\x10"));
    } else if (meanwhile == "removed"_L1) {
        QVERIFY(!QFileInfo::exists(file));
    } else {
        // When the store fails, the other program's archive stays as that program left it.
        QCOMPARE(fixtures::ReadFile(file), theirs);
    }
    // Hidden files are listed too, so a temporary file left by the store would be seen. After a
    // removal the folder must be empty, which means the store may not bring the file back.
    QStringList left = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, meanwhile == "removed"_L1 ? QStringList() : QStringList{u"car.viv"_s});
}

void TestArchive::updateVivReadFailureWritesNothing()
{
    const QString file = path(u"car.viv"_s);
    const QByteArray bytes = fixtures::BuildArchive(fixtures::TypicalEntries({"ger"})).bytes;
    QVERIFY(fixtures::WriteFile(file, bytes));
    bool changed = false;
    const std::optional<Failure> got = UpdateViv(file, u"eng"_s, [&](CarRecord &) { changed = true; });
    QCOMPARE(fixtures::FailedStep(got), u"read"_s);
    QCOMPARE(got->cause, u"no record \"fedata.eng\" in the archive"_s);
    // When the read fails, the callback must not run at all, since there is no record to change.
    QVERIFY(!changed);
    QCOMPARE(fixtures::ReadFile(file), bytes);
}

void TestArchive::saveVivAfterTheEntryWasRemovedSinceTheOpen()
{
    const QString file = path(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, fixtures::BuildArchive(fixtures::TypicalEntries()).bytes));
    CarRecord r;
    QVERIFY(LoadViv(file, u"eng"_s, r));

    const QByteArray replacement = fixtures::BuildArchive(fixtures::TypicalEntries({"ger", "fre"})).bytes;
    QVERIFY(fixtures::WriteFile(file, replacement));
    // The save has to look the entry up again. With the offset known from the load it would write
    // a header into whatever the new archive holds at that place.
    QVERIFY(!SaveViv(file, u"eng"_s, r));
    QCOMPARE(fixtures::ReadFile(file), replacement);
}

void TestArchive::saveVivStoreFailureLeavesTheFile()
{
    const QString file = path(u"car.viv"_s);
    const QByteArray original = AllLanguages().bytes;
    QVERIFY(fixtures::WriteFile(file, original));
    // The limit below has an effect only if the archive is larger than it. A smaller one could be
    // stored in full and the save would succeed.
    QVERIFY(original.size() > 4096);

    const CarRecord edited = EditedRecord();
    // Starts as true so that the check at the end passes only if SaveViv itself has returned
    // false.
    bool saved = true;
    {
        // The limit lasts until the end of this block, so the checks after it run without it.
        const fixtures::FileSizeLimit cap(4096);
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        saved = SaveViv(file, u"eng"_s, edited);
    }
    QCOMPARE(fixtures::ReadFile(file), original);
    QVERIFY(!saved);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"car.viv"_s});
}

// The tests need no window system, so this main creates a QCoreApplication only. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestArchive)
#include "TestArchive.moc"
