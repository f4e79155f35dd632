/*
 * Checks that one call to EditCarHeaders changes a header field in every language of a car, kept
 * as one archive or as separate record files, while the other values of each language stay as they
 * were. WriteCar puts the car on disk and returns the paths with the bytes it wrote. The test
 * scans the folder, may write a second version after the scan, edits, and compares the disk with
 * those bytes. The scan has to come before that second write, or there would be no change to
 * notice.
 */
#include "FolderFixtures.h"

#include "core/folder/CarEdit.h"
#include "core/record/CarRecord.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestCarEdit : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void editsEveryLanguageFromWhatIsThere_data();
    void editsEveryLanguageFromWhatIsThere();
};

namespace {

// The two lists run in parallel: bytes.at(i) is what was written to files.at(i), one entry for an
// archive and three for record files.
struct Car
{
    QStringList files;
    QList<QByteArray> bytes;
};

// The car as an archive of eng, ger and fre, or as those three record files; ger's serial and fre's
// acceleration may be set apart.
Car WriteCar(const QString &dir, bool archive, quint16 gerSerial, quint8 freAccel)
{
    fixtures::CarValues eng = fixtures::F40();
    fixtures::CarValues ger = eng;
    ger.serial = gerSerial;
    // Copied from eng and not from ger, so fre keeps the common serial whatever gerSerial is.
    fixtures::CarValues fre = eng;
    fre.ratings[0] = freAccel;
    Car car;
    if (archive) {
        car.files = {dir + u"/car.viv"_s};
        car.bytes = {fixtures::CarArchive({{"eng", eng}, {"ger", ger}, {"fre", fre}})};
    } else {
        car.files = {dir + u"/car.eng"_s, dir + u"/car.ger"_s, dir + u"/car.fre"_s};
        car.bytes = {fixtures::CarRecordBytes(eng, "eng"), fixtures::CarRecordBytes(ger, "ger"),
                     fixtures::CarRecordBytes(fre, "fre")};
    }
    for (qsizetype i = 0; i < car.files.size(); ++i)
        fixtures::FixtureFile(car.files.at(i), car.bytes.at(i));
    return car;
}

// Counts over the shorter of the two lengths, so a caller has to compare the sizes as well.
int DifferingBytes(const QByteArray &a, const QByteArray &b)
{
    int n = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a.at(i) != b.at(i);
    return n;
}

} // namespace

void TestCarEdit::editsEveryLanguageFromWhatIsThere_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("meanwhile"); // another program changes the German record after the scan

    QTest::newRow("archive") << true << false;
    QTest::newRow("record files") << false << false;
    QTest::newRow("archive changed meanwhile") << true << true;
    QTest::newRow("record files changed meanwhile") << false << true;
}

void TestCarEdit::editsEveryLanguageFromWhatIsThere()
{
    QFETCH(bool, archive);
    QFETCH(bool, meanwhile);

    QTemporaryDir dir;
    const Car before = WriteCar(dir.path(), archive, 40, 7);
    const ScanResult scan = ScanFolder({dir.path()});
    QCOMPARE(scan.cars.size(), 1);
    const ScannedCar &car = scan.cars.first();
    QCOMPARE(car.records.size(), 3);

    const Car changed = meanwhile ? WriteCar(dir.path(), archive, 41, 7) : before;
    QList<int> languages;
    const Failures failures = EditCarHeaders(car, [&](int language, CarRecord &header) {
        languages.append(language);
        header.setSerialNumber(999);
    });

    if (meanwhile) {
        // The failure names the file that holds ger: the archive, or the second of the record
        // files.
        const QString ger = archive ? before.files.first() : before.files.at(1);
        QCOMPARE(failures, (Failures{{ger, u"changed meanwhile"_s, Failure::Step::Store}}));
        // Nothing may be edited at all, so eng and fre keep their bytes too although only ger
        // changed.
        for (qsizetype i = 0; i < before.files.size(); ++i)
            QCOMPARE(fixtures::ReadFile(before.files.at(i)), changed.bytes.at(i));
        return;
    }
    QCOMPARE(failures, Failures());
    QCOMPARE(languages, (QList<int>{0, 1, 2}));
    // Only the two serial bytes of each record changed; fre keeps its own acceleration.
    for (qsizetype i = 0; i < before.files.size(); ++i) {
        const QByteArray after = fixtures::ReadFile(before.files.at(i));
        QCOMPARE(after.size(), before.bytes.at(i).size());
        // For ger the serial goes from 40 (0x0028) to 999 (0x03E7), so both bytes differ; three
        // records in one archive make 6.
        QCOMPARE(DifferingBytes(after, before.bytes.at(i)), archive ? 6 : 2);
    }
    const ScanResult again = ScanFolder({dir.path()});
    for (const RecordValues &record : again.cars.first().records) {
        QCOMPARE(record.serialNumber, 999);
        QCOMPARE(record.ratings[0], record.language == 2 ? 7 : 10);
    }
}

QTEST_GUILESS_MAIN(TestCarEdit)
#include "TestCarEdit.moc"
