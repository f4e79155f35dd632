#include "RecordFixtures.h"

#include "core/FileStore.h"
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

QTEST_GUILESS_MAIN(TestRecordFile)
#include "TestRecordFile.moc"
