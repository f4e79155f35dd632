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
    QVERIFY(LoadRecordFile(file, r));
    QCOMPARE(r.identy(), QByteArray("ZR1"));
    QCOMPARE(r.serialNumber(), 4660);
    QCOMPARE(r.rating(Rating::Braking), 13);
    for (int k = 0; k < TextCount; ++k)
        QCOMPARE(r.text(k), v.texts.at(k));
    QCOMPARE(r.headerAsRead(), std::optional<QByteArray>(fixtures::Header(v)));
}

void TestRecordFile::loadFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("missing file") << u"absent.eng"_s << QByteArray();
    QTest::newRow("missing folder") << u"absent/car.eng"_s << QByteArray();
    QTest::newRow("a folder") << u"folder.eng"_s << QByteArray();
    QTest::newRow("empty file") << u"car.eng"_s << QByteArray();
    QTest::newRow("shorter than a header") << u"car.eng"_s << fixtures::Header().left(20);
    QTest::newRow("header without its offset table") << u"car.eng"_s << fixtures::Header();
}

void TestRecordFile::loadFails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.eng"_s));
    if (name == "car.eng"_L1)
        fixtures::FixtureFile(path(name), contents);
    CarRecord r;
    QVERIFY(!LoadRecordFile(path(name), r));
}

void TestRecordFile::loadCutShortLeavesTheValuesReached()
{
    // The file ends inside the offset table: the header's values are in, the texts are not.
    fixtures::RecordValues v;
    v.serial = 777;
    v.texts = fixtures::SampleTexts("eng");
    const QString file = fixtures::FixtureFile(path(u"car.eng"_s), fixtures::Record(v).left(100));

    CarRecord r;
    for (int k = 0; k < TextCount; ++k)
        r.setText(k, "previous");
    QVERIFY(!LoadRecordFile(file, r));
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
        QVERIFY(LoadRecordFile(source, r));
    }
    r.setSerialNumber(513);
    r.setText(39, "last");
    v.serial = 513;
    v.texts[39] = "last";

    const QString file = path(u"copy.fre"_s);
    if (exists)
        fixtures::FixtureFile(file, fixtures::Filler(5000));
    StoreRecordFile(file, r);
    QCOMPARE(fixtures::ReadFile(file), fixtures::Record(v));
}

void TestRecordFile::storeThatFailsLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing folder") << u"absent/car.eng"_s;
    QTest::newRow("a folder in the way") << u"folder.eng"_s;
}

void TestRecordFile::storeThatFailsLeavesTheOldFile()
{
    QFETCH(QString, name);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.eng"_s));
    fixtures::FixtureFile(path(u"folder.eng/inside"_s), "kept");
    CarRecord r;
    QVERIFY_THROWS_EXCEPTION(FileError, StoreRecordFile(path(name), r));
    QVERIFY(QFileInfo(path(u"folder.eng"_s)).isDir());
    QCOMPARE(fixtures::ReadFile(path(u"folder.eng/inside"_s)), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(path(u"absent"_s)));
}

void TestRecordFile::updateChangesTheBytesItRead_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another program does between the read and the store
    QTest::addColumn<int>("result");

    QTest::newRow("nothing") << QString() << int(EditResult::Done);
    QTest::newRow("another file put in its place") << u"replaced"_s << int(EditResult::StoreFailed);
    QTest::newRow("rewritten in place") << u"rewritten"_s << int(EditResult::StoreFailed);
    QTest::newRow("not a record") << u"unreadable"_s << int(EditResult::ReadFailed);
}

void TestRecordFile::updateChangesTheBytesItRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, result);

    fixtures::RecordValues mine;
    mine.identity = "MINE";
    mine.texts = fixtures::SampleTexts("eng");
    fixtures::RecordValues theirs = mine;
    theirs.identity = "THEM";
    const QString file = path(u"car.eng"_s);
    fixtures::FixtureFile(file,
                          meanwhile == "unreadable"_L1 ? QByteArray("no record") : fixtures::Record(mine));

    bool changed = false;
    const EditResult got = UpdateRecordFile(file, [&](CarRecord &record) {
        changed = true;
        QCOMPARE(record.identy(), QByteArray("MINE"));
        record.setSerialNumber(777);
        if (meanwhile == "replaced"_L1) {
            fixtures::FixtureFile(path(u"other"_s), fixtures::Record(theirs));
            QVERIFY(QFile::remove(file) && QFile::rename(path(u"other"_s), file));
        } else if (meanwhile == "rewritten"_L1) {
            QTest::qSleep(10);
            fixtures::FixtureFile(file, fixtures::Record(theirs));
        }
    });
    QCOMPARE(int(got), result);
    QCOMPARE(changed, meanwhile != "unreadable"_L1);

    if (meanwhile.isEmpty()) {
        mine.serial = 777;
        QCOMPARE(fixtures::ReadFile(file), fixtures::Record(mine));
    } else if (meanwhile == "unreadable"_L1) {
        QCOMPARE(fixtures::ReadFile(file), QByteArray("no record"));
    } else {
        QCOMPARE(fixtures::ReadFile(file), fixtures::Record(theirs));
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"car.eng"_s});
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "TestRecordFile.moc"
