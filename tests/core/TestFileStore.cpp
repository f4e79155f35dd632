#include "FileSizeLimit.h"
#include "RecordFixtures.h"
#include "SpecialFiles.h"

#include "core/FileStore.h"
#include "core/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestFileStore : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void loadFileReadsTheWholeFile_data();
    void loadFileReadsTheWholeFile();
    void loadFileFails_data();
    void loadFileFails();
    void regularFileReadsAtAnOffset_data();
    void regularFileReadsAtAnOffset();
    void storeFileReplacesTheWholeFile_data();
    void storeFileReplacesTheWholeFile();
    void storeFileIntoAMissingFolderFails();
    void storeFileOverAFolderFails();
    void storeFileCutShortLeavesTheOldFile_data();
    void storeFileCutShortLeavesTheOldFile();

  private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileStore::loadFileReadsTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("bytes with zeros") << QByteArray("a\0b\0\xff", 5);
    QTest::newRow("larger than any read buffer") << fixtures::Filler(3 << 20);
}

void TestFileStore::loadFileReadsTheWholeFile()
{
    QFETCH(QByteArray, contents);
    const QString file = m_dir->filePath(u"f.eng"_s);
    QVERIFY(fixtures::WriteFile(file, contents));
    QCOMPARE(LoadFile(file), contents);
}

void TestFileStore::loadFileFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << u"absent.eng"_s;
    QTest::newRow("missing folder") << u"absent/f.eng"_s;
    QTest::newRow("a folder") << u"folder"_s;
    // Opened blocking, a FIFO without a writer would wait forever; a device would be read without end.
    QTest::newRow("a FIFO without a writer") << u"pipe.eng"_s;
    QTest::newRow("a device without end") << u"/dev/zero"_s;
    QTest::newRow("a terminal-like device") << u"/dev/null"_s;
    // Sparse: larger than memory, taking no room on the disk.
    QTest::newRow("too big for memory") << u"huge.eng"_s;
}

void TestFileStore::loadFileFails()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    if (!fixtures::MakeFifo(m_dir->filePath(u"pipe.eng"_s)) && name == "pipe.eng"_L1)
        QSKIP("no FIFO can be made here");
    if (name == "huge.eng"_L1) {
        QFile huge(m_dir->filePath(name));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        if (!huge.resize(qint64(1) << 42))
            QSKIP("the file system holds no sparse file of 4 TiB");
    }
    try {
        LoadFile(QDir(m_dir->path()).filePath(name));
        QFAIL("LoadFile returned");
    } catch (const FileError &e) {
        QVERIFY(!e.message().isEmpty());
    }
}

void TestFileStore::regularFileReadsAtAnOffset_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("some"); // what readSomeAt delivers; readAt fails unless it is count

    QTest::newRow("from the start") << qint64(0) << qint64(16) << qint64(16);
    QTest::newRow("inside") << qint64(1000) << qint64(47) << qint64(47);
    QTest::newRow("up to the last byte") << qint64(9953) << qint64(47) << qint64(47);
    QTest::newRow("over the end") << qint64(9954) << qint64(47) << qint64(46);
    QTest::newRow("at the end") << qint64(10000) << qint64(1) << qint64(0);
    QTest::newRow("far past the end") << (qint64(1) << 30) << qint64(8) << qint64(0);
    QTest::newRow("nothing") << qint64(10000) << qint64(0) << qint64(0);
}

void TestFileStore::regularFileReadsAtAnOffset()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, some);

    const QString path = m_dir->filePath(u"car.viv"_s);
    const QByteArray contents = fixtures::Filler(10000, 3);
    QVERIFY(fixtures::WriteFile(path, contents));
    const RegularFile file(path);
    QCOMPARE(file.size(), qint64(10000));

    QByteArray buffer(qsizetype(count), '?');
    QCOMPARE(file.readSomeAt(offset, buffer.data(), count), some);
    QCOMPARE(buffer.left(some), contents.mid(offset, some));
    if (some == count) {
        QCOMPARE(file.readAt(offset, count), contents.mid(offset, count));
    } else {
        QVERIFY_THROWS_EXCEPTION(FileError, file.readAt(offset, count));
    }
    // Positional: no read moved anything the next one depends on.
    QCOMPARE(file.readAll(), contents);
}

void TestFileStore::storeFileReplacesTheWholeFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << false << QByteArray() << QByteArray("new\0bytes", 9);
    QTest::newRow("longer than before") << true << QByteArray("short") << fixtures::Filler(100000);
    QTest::newRow("shorter than before leaves no tail")
        << true << fixtures::Filler(100000) << QByteArray("short");
    QTest::newRow("empty") << true << QByteArray("old") << QByteArray();
}

void TestFileStore::storeFileReplacesTheWholeFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    const QString file = m_dir->filePath(u"car.eng"_s);
    if (exists)
        QVERIFY(fixtures::WriteFile(file, before));
    StoreFile(file, after);
    QCOMPARE(fixtures::ReadFile(file), after);
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.eng"_s});
}

void TestFileStore::storeFileIntoAMissingFolderFails()
{
    const QString file = m_dir->filePath(u"absent/car.eng"_s);
    try {
        StoreFile(file, "bytes");
        QFAIL("StoreFile returned");
    } catch (const FileError &e) {
        QCOMPARE(e.message(), u"Cannot create file %1"_s.arg(QDir::toNativeSeparators(file)));
    }
    QVERIFY(Listing(m_dir->path()).isEmpty());
}

void TestFileStore::storeFileOverAFolderFails()
{
    const QString folder = m_dir->filePath(u"car.eng"_s);
    QVERIFY(QDir(m_dir->path()).mkdir(u"car.eng"_s));
    QVERIFY(fixtures::WriteFile(folder + u"/inside"_s, "kept"));

    QVERIFY_THROWS_EXCEPTION(FileError, StoreFile(folder, "bytes"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(fixtures::ReadFile(folder + u"/inside"_s), QByteArray("kept"));
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.eng"_s});
}

void TestFileStore::storeFileCutShortLeavesTheOldFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("succeeds");

    // The system refuses every byte past the limit. A record file is small enough to sit in a
    // write buffer until the very end, an archive is not.
    QTest::newRow("record, nothing can be written") << qint64(3000) << qint64(0) << false;
    QTest::newRow("record, cut after 1 byte") << qint64(3000) << qint64(1) << false;
    QTest::newRow("record, cut inside") << qint64(3000) << qint64(1000) << false;
    QTest::newRow("record, cut before the last byte") << qint64(3000) << qint64(2999) << false;
    QTest::newRow("record, room for every byte") << qint64(3000) << qint64(3000) << true;
    QTest::newRow("archive, nothing can be written") << qint64(100000) << qint64(0) << false;
    QTest::newRow("archive, cut after 1 byte") << qint64(100000) << qint64(1) << false;
    QTest::newRow("archive, cut before a page") << qint64(100000) << qint64(4095) << false;
    QTest::newRow("archive, cut at a page") << qint64(100000) << qint64(4096) << false;
    QTest::newRow("archive, cut after a page") << qint64(100000) << qint64(4097) << false;
    QTest::newRow("archive, cut at the old file's size") << qint64(100000) << qint64(5000) << false;
    QTest::newRow("archive, cut at 64 KiB") << qint64(100000) << qint64(65536) << false;
    QTest::newRow("archive, cut before the last byte") << qint64(100000) << qint64(99999) << false;
    QTest::newRow("archive, room for every byte") << qint64(100000) << qint64(100000) << true;
}

void TestFileStore::storeFileCutShortLeavesTheOldFile()
{
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    QFETCH(bool, succeeds);

    const QString file = m_dir->filePath(u"car.eng"_s);
    const QByteArray before = fixtures::Filler(5000, 11);
    const QByteArray after = fixtures::Filler(size, 12);
    QVERIFY(fixtures::WriteFile(file, before));

    int rc = -1;
    {
        const fixtures::FileSizeLimit cap(limit);
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        try {
            StoreFile(file, after);
            rc = 1;
        } catch (const FileError &e) {
            rc = e.message().isEmpty() ? 2 : 0;
        }
    }
    QCOMPARE(fixtures::ReadFile(file), succeeds ? after : before);
    QCOMPARE(rc, succeeds ? 1 : 0);
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.eng"_s});
}

QTEST_GUILESS_MAIN(TestFileStore)
#include "TestFileStore.moc"
