/*
 * Runs loading, storing and updating of record files against real files in a temporary folder. The
 * fixtures turn a set of values into the exact bytes of a record; a test lets the record code read
 * or write such a file, then compares the values, the bytes left on disk, or the path, cause and
 * step of the returned Failure. An empty optional means success throughout. Tests share only the
 * folder, which is renewed before each test function and each data row.
 */
#include "FailedStep.h"
#include "OtherPrograms.h"
#include "RecordFixtures.h"

#include "core/io/FileStore.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestRecordFile : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void loadReadsTheRecordAtTheStart();
    void loadFails_data();
    void loadFails();
    void loadCutShortLeavesTheValuesReached();
    void storeWritesTheWholeRecord_data();
    void storeWritesTheWholeRecord();
    void storeThatFailsLeavesTheOldFile_data();
    void storeThatFailsLeavesTheOldFile();
    void updateChangesTheBytesItRead_data();
    void updateChangesTheBytesItRead();

  private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Held by pointer so that init() can swap in a new folder; the old one is deleted with its
    // contents when its QTemporaryDir is destroyed. It is null until the first init(), so path()
    // must not be called before that.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecordFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRecordFile::loadReadsTheRecordAtTheStart()
{
    fixtures::RecordValues v;
    v.identity = "ZR1";
    v.serial = 4660;
    v.texts = fixtures::SampleTexts("ger");
    const QString file = fixtures::FixtureFile(path(u"car.ger"_s), fixtures::Record(v));

    CarRecord r;
    QCOMPARE(LoadRecordFile(file, r), std::nullopt);
    QCOMPARE(r.identy(), QByteArray("ZR1"));
    QCOMPARE(r.serialNumber(), 4660);
    // No rating is set above, so 13 has to come from the default values the fixture writes.
    QCOMPARE(r.rating(Rating::Braking), 13);
    for (int k = 0; k < TextCount; ++k)
        QCOMPARE(r.text(k), v.texts.at(k));
    QCOMPARE(r.headerAsRead(), std::optional<QByteArray>(fixtures::Header(v)));
}

void TestRecordFile::loadFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("cause");

    const QString header = u"the file ends inside the record's header"_s;
    QTest::newRow("missing file") << u"absent.eng"_s << QByteArray() << fixtures::NoSuchFile();
    QTest::newRow("missing folder") << u"absent/car.eng"_s << QByteArray() << fixtures::NoSuchFolder();
    QTest::newRow("a folder") << u"folder.eng"_s << QByteArray() << fixtures::IsAFolder();
    QTest::newRow("empty file") << u"car.eng"_s << QByteArray() << header;
    QTest::newRow("shorter than a header") << u"car.eng"_s << fixtures::Header().left(20) << header;
    // The file stops right after the header, so the very first table entry is missing. Messages
    // count texts from 1, while text(k) counts from 0.
    QTest::newRow("header without its offset table")
        << u"car.eng"_s << fixtures::Header()
        << u"the file ends inside the offset table, at the offset of text 1 of 40"_s;
    QByteArray pastTheEnd = fixtures::Record(fixtures::RecordValues());
    // Overwrites the last four bytes before the text area, which are the table entry of text 40.
    // In either byte order they give an offset of at least 65535. The explicit length 4 is needed
    // because the literal contains zero bytes, where QByteArray would otherwise stop.
    pastTheEnd.replace(fixtures::TextAreaStart - 4, 4, QByteArray("\xff\xff\x00\x00", 4));
    QTest::newRow("a text past the end")
        << u"car.eng"_s << pastTheEnd << u"text 40 of 40 starts past the end of the file"_s;
}

void TestRecordFile::loadFails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, cause);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.eng"_s));
    // Only the car.eng rows need a file; the other rows depend on their path being absent or a
    // folder, and ignore the contents column.
    if (name == "car.eng"_L1)
        fixtures::FixtureFile(path(name), contents);
    CarRecord r;
    const std::optional<Failure> failure = LoadRecordFile(path(name), r);
    QVERIFY(failure);
    QCOMPARE(failure->path, path(name));
    QCOMPARE(failure->cause, cause);
    QCOMPARE(failure->step, Failure::Step::Read);
}

void TestRecordFile::loadCutShortLeavesTheValuesReached()
{
    // The file ends inside the offset table: the header's values are in, the texts are not.
    fixtures::RecordValues v;
    v.serial = 777;
    v.texts = fixtures::SampleTexts("eng");
    const QString file = fixtures::FixtureFile(path(u"car.eng"_s), fixtures::Record(v).left(100));

    CarRecord r;
    // Filling the texts first shows that a failed load leaves them alone, rather than clearing
    // them.
    for (int k = 0; k < TextCount; ++k)
        r.setText(k, "previous");
    // This passes when the load fails, since a filled optional holds the Failure.
    QVERIFY(LoadRecordFile(file, r));
    QCOMPARE(r.serialNumber(), 777);
    QCOMPARE(r.identy(), QByteArray("AB"));
    QCOMPARE(r.text(0), QByteArray("previous"));
}

void TestRecordFile::storeWritesTheWholeRecord_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a longer file") << true;
}

void TestRecordFile::storeWritesTheWholeRecord()
{
    QFETCH(bool, exists);

    // Read with foreign fixed bytes, so the written header must keep them.
    fixtures::RecordValues v;
    v.foreignSeed = fixtures::ForeignSeed;
    v.texts = fixtures::SampleTexts("fre");
    CarRecord r;
    {
        const QString source = fixtures::FixtureFile(path(u"source.fre"_s), fixtures::Record(v));
        QCOMPARE(LoadRecordFile(source, r), std::nullopt);
    }
    // The same two changes go into the record and into the expected values, so both must be kept
    // in step. Index 39 is the last text.
    r.setSerialNumber(513);
    r.setText(39, "last");
    v.serial = 513;
    v.texts[39] = "last";

    const QString file = path(u"copy.fre"_s);
    // Bytes left over from the longer file would make the comparison below fail.
    if (exists)
        fixtures::FixtureFile(file, fixtures::Filler(5000));
    QCOMPARE(StoreRecordFile(file, r), std::nullopt);
    QCOMPARE(fixtures::ReadFile(file), fixtures::Record(v));
}

void TestRecordFile::storeThatFailsLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause"); // the name's own part, after the folder
    // QTest runs data functions before init(), so the folder's path is not known yet; %1 is filled
    // in by the test with the full path in native separators.
    QTest::newRow("missing folder") << u"absent/car.eng"_s << u"Cannot create file %1"_s;
    QTest::newRow("a folder in the way") << u"folder.eng"_s << u"Cannot create file %1"_s;
}

void TestRecordFile::storeThatFailsLeavesTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(QString, cause);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.eng"_s));
    // A file inside makes it visible if the store removed or replaced the folder.
    fixtures::FixtureFile(path(u"folder.eng/inside"_s), "kept");
    CarRecord r;
    const std::optional<Failure> failure = StoreRecordFile(path(name), r);
    QVERIFY(failure);
    QCOMPARE(failure->step, Failure::Step::Store);
    QCOMPARE(failure->cause, cause.arg(QDir::toNativeSeparators(path(name))));
    QVERIFY(QFileInfo(path(u"folder.eng"_s)).isDir());
    QCOMPARE(fixtures::ReadFile(path(u"folder.eng/inside"_s)), QByteArray("kept"));
    // The store must not create missing parent folders.
    QVERIFY(!QFileInfo::exists(path(u"absent"_s)));
}

void TestRecordFile::updateChangesTheBytesItRead_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another program does between the read and the store
    QTest::addColumn<QString>("result");    // the step that failed, or "done"

    QTest::newRow("nothing") << QString() << u"done"_s;
    QTest::newRow("another file put in its place") << u"replaced"_s << u"store"_s;
    // Where others may write, their rewrite succeeds and the store must refuse; elsewhere the
    // rewrite is refused and the update completes.
    QTest::newRow("rewritten in place")
        << u"rewritten"_s << (fixtures::OthersMayWriteAStoredFile ? u"store"_s : u"done"_s);
    QTest::newRow("not a record") << u"unreadable"_s << u"read"_s;
}

void TestRecordFile::updateChangesTheBytesItRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, result);

    fixtures::RecordValues mine;
    mine.identity = "MINE";
    mine.texts = fixtures::SampleTexts("eng");
    fixtures::RecordValues theirs = mine;
    theirs.identity = "THEM";
    const QString file = path(u"car.eng"_s);
    fixtures::FixtureFile(file,
                          meanwhile == "unreadable"_L1 ? QByteArray("no record") : fixtures::Record(mine));

    bool changed = false;
    const std::optional<Failure> got = UpdateRecordFile(file, [&](CarRecord &record) {
        changed = true;
        // A failing check in here returns from the lambda only, so the update still carries on,
        // although the test is marked as failed.
        QCOMPARE(record.identy(), QByteArray("MINE"));
        record.setSerialNumber(777);
        if (meanwhile == "replaced"_L1) {
            fixtures::FixtureFile(path(u"other"_s), fixtures::Record(theirs));
            QVERIFY(fixtures::PutInPlace(path(u"other"_s), file));
        } else if (meanwhile == "rewritten"_L1) {
            // Lets some time pass, so that the rewritten file's modification time can differ from
            // that of the file as read.
            QTest::qSleep(10);
            // Where the store keeps other writers out, the other program is refused.
            QCOMPARE(fixtures::WriteFile(file, fixtures::Record(theirs)),
                     fixtures::OthersMayWriteAStoredFile);
        }
    });
    QCOMPARE(fixtures::FailedStep(got), result);
    // The callback must not run when the read fails, as there is no record to change.
    QCOMPARE(changed, meanwhile != "unreadable"_L1);

    if (result == "done"_L1) {
        mine.serial = 777;
        QCOMPARE(fixtures::ReadFile(file), fixtures::Record(mine));
    } else if (meanwhile == "unreadable"_L1) {
        QCOMPARE(fixtures::ReadFile(file), QByteArray("no record"));
    } else {
        // After a refused store the other program's bytes stay complete, without the serial number
        // 777.
        QCOMPARE(fixtures::ReadFile(file), fixtures::Record(theirs));
    }
    // Neither the update nor the swap may leave an extra file behind; Hidden is included so that
    // dot files count too.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"car.eng"_s});
}

// Uses a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordFile)
#include "TestRecordFile.moc"
