/*
 * Checks that storing or patching a file either puts the new bytes there whole or leaves the old
 * file as it was, with nothing left beside it. A typical test writes a file in the fresh folder
 * from init, saves through StoreFile, PatchFile or a FileUpdate held open, and compares the bytes
 * and the folder's listing. Failures are brought about with a size limit, child processes that are
 * killed or change user, and writers that take no lock. A second name for the file forces the
 * write in place, and many tests run on Linux only.
 */
#include "FatThroughFuse.h"
#include "FileSizeLimit.h"
#include "OtherPrograms.h"
#include "RecordFixtures.h"
#include "SpecialFiles.h"

#include "core/io/FileStore.h"
#include "core/io/PathBytes.h"
#include "core/io/RegularFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

#include <QScopeGuard>

#if defined(Q_OS_WIN)
#include <atomic>
#include <string>
#include <windows.h>
#endif

#if defined(Q_OS_LINUX)
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Hidden and system entries are included, so temporaries whose names start with a dot, and entries
// such as FIFOs, show up. Comparing this with an exact list is how the tests prove that a save
// left nothing behind. QDir sorts by name unless told otherwise, so expected lists are written in
// that order.
QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Owners, modes, attributes, links and processes as Linux has them.
#if defined(Q_OS_LINUX)
QByteArray Name(const QString &path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a symbolic link is described itself and not its target; the test with a link to a
// device depends on that. If the call fails the inode is 0, which no existing file is expected to
// have.
struct stat StatOf(const QString &path)
{
    struct stat st
    {
    };
    if (lstat(Name(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// The value of an extended attribute, or a null array when it is not there.
QByteArray Attribute(const QString &path, const char *name)
{
    // A value longer than 4096 bytes makes getxattr fail with ERANGE and so comes back null too.
    // Comparing two null results is how a test shows that an attribute was absent before and is
    // still absent.
    QByteArray value(4096, '\0');
    const ssize_t n = getxattr(Name(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// An access ACL in the kernel's form: the owner rw-, user 4242 r--, the group r--, mask r--, others ---.
QByteArray AccessAcl()
{
    QByteArray acl;
    // Appends one entry of 8 bytes, each field with its lowest byte first: the id 4242 is 0x1092
    // and becomes 92 10 00 00.
    auto add = [&](quint16 tag, quint16 perm, quint32 id) {
        for (int i = 0; i < 2; ++i)
            acl += char((tag >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            acl += char((perm >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            acl += char((id >> (8 * i)) & 0xFF);
    };
    acl += QByteArray("\x02\x00\x00\x00", 4); // version 2
    // The kernel accepts the entries only in this order of tags. Entries that name no particular
    // user or group carry the id 0xFFFFFFFF.
    add(0x01, 6, 0xFFFFFFFF);                 // owner
    add(0x02, 4, 4242);                       // a named user
    add(0x04, 4, 0xFFFFFFFF);                 // the group
    add(0x10, 4, 0xFFFFFFFF);                 // mask
    add(0x20, 0, 0xFFFFFFFF);                 // others
    return acl;
}

// Runs body in a child process; its result, or -1 when the child did not end by itself.
int InChild(const std::function<int()> &body)
{
    const pid_t pid = fork();
    // A fork that failed gives -2, to tell it apart from a child that was killed.
    if (pid < 0)
        return -2;
    if (pid == 0) {
        // 97 means that the body threw; the bodies in this file return other numbers, so the
        // parent can tell from the code what went wrong.
        int rc = 98;
        try {
            rc = body();
        } catch (...) {
            rc = 97;
        }
        // Leaves without running destructors or exit handlers. A normal exit could flush output
        // buffers copied from the parent a second time or clean up things that the parent still
        // uses.
        _exit(rc);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and status
    // would still be 0, which reads as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in the folder that a store leaves only while it runs or when it is killed.
QStringList StoreLeftovers(const QString &folder)
{
    // The prefix covers the named temporaries as well as the journals of writes in place, whose
    // names contain ".vcbak-".
    QStringList left;
    for (const QString &name : Listing(folder)) {
        if (name.startsWith(u".vc"_s))
            left << name;
    }
    return left;
}

// Kill rounds of the kill properties; VELOCARD_KILL_ROUNDS asks for more (the long proof).
int KillRounds(int inSuite)
{
    // An unset variable, or one that is not a number, reads as 0, so the number given by the
    // caller applies.
    const int asked = qEnvironmentVariableIntValue("VELOCARD_KILL_ROUNDS");
    return asked > 0 ? asked : inSuite;
}

// The named temporaries of the store for a target: ".vc", a hash of the target's name, "-", the
// owner's process id, "-" and a count. Made by hand here as a killed store leaves them.
QString TemporaryFor(const QString &folder, const QString &target, qint64 pid)
{
    // This is 32-bit FNV-1a over the encoded name: xor with the byte, then multiply, wrapping at
    // 32 bits. It has to match the store's own hash, or the leftovers made here would not be
    // recognized and the listing at the end of the test would differ.
    quint32 hash = 2166136261u;
    for (const char c : QFile::encodeName(target)) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    // The hash is padded to eight hex digits. A hash of 0xab and process 1234 give
    // ".vc000000ab-1234-7".
    return folder + u"/.vc"_s + QString::number(hash, 16).rightJustified(8, u'0') + u'-' +
           QString::number(pid) + u"-7"_s;
}

#endif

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
    void pathBytesSurviveTheRoundTrip_data();
    void pathBytesSurviveTheRoundTrip();
    void regularFileReadsAtAnOffset_data();
    void regularFileReadsAtAnOffset();
    void storeFileReplacesTheWholeFile_data();
    void storeFileReplacesTheWholeFile();
    void streamedStoreIsThePiecesHandedOut_data();
    void streamedStoreIsThePiecesHandedOut();
    void storeFileIntoAMissingFolderFails();
    void storeFileOverAFolderFails();
    void storeFileCutShortLeavesTheOldFile_data();
    void storeFileCutShortLeavesTheOldFile();
    void storeKeepsEverythingButTheBytes_data();
    void storeKeepsEverythingButTheBytes();
    void inPlaceWriteThatFailsIsUndone_data();
    void inPlaceWriteThatFailsIsUndone();
    void storeTakesTheLongestNames_data();
    void storeTakesTheLongestNames();
    void storeNeverReplacesWhatIsNotAFile_data();
    void storeNeverReplacesWhatIsNotAFile();
    void patchFileWritesOverACopy_data();
    void patchFileWritesOverACopy();
    void patchFileKeepsTheHoles_data();
    void patchFileKeepsTheHoles();
    void patchFileCutShortLeavesTheOldFile_data();
    void patchFileCutShortLeavesTheOldFile();
    void storeFailsWhenTheFileChangedMeanwhile_data();
    void storeFailsWhenTheFileChangedMeanwhile();
    void writersQueue();
    void killedSavesLeaveTheOldOrTheNewFile();
    void killedInPlaceSavesAreRestoredFromTheirJournal();
    void storeWritesOnlyWhatTheCallerMayOpenForWriting_data();
    void storeWritesOnlyWhatTheCallerMayOpenForWriting();
    void lockHeldByAnotherProgramFailsTheStoreAfterAWhile();
    void storeWithoutProcUsesTheNamedTemporary();
    void storeOnFatThroughFuse();
    void windowsRefusals_data();
    void windowsRefusals();
    void windowsNames_data();
    void windowsNames();

  private:
    // Owned here and replaced by init; letting go of the old object removes its folder with all
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileStore::init()
{
    // QTest calls init before every data row, so each row starts with an empty folder and an exact
    // listing can be expected at its end.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileStore::loadFileReadsTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("bytes with zeros") << QByteArray("a\0b\0\xff", 5);
    // 3 << 20 is 3 MiB.
    QTest::newRow("larger than any read buffer") << fixtures::Filler(3 << 20);
}

// The middle row has zeros inside and 0xff at the end, so a read that took the contents for a C
// string or for text would be noticed.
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

// All special entries are made for each row, and the row's name picks the one to load.
void TestFileStore::loadFileFails()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    // A system without FIFOs skips only the row that needs one; the others go on.
    if (!fixtures::MakeFifo(m_dir->filePath(u"pipe.eng"_s)) && name == "pipe.eng"_L1)
        QSKIP("no FIFO can be made here");
    if (name == "huge.eng"_L1) {
        // Resizing an empty file to 1 << 42 bytes, which is 4 TiB, makes one long hole. The size
        // is therefore huge while hardly anything is allocated.
        QFile huge(m_dir->filePath(name));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        if (!huge.resize(qint64(1) << 42))
            QSKIP("the file system holds no sparse file of 4 TiB");
    }
    try {
        // filePath returns an absolute path unchanged, so the rows with /dev reach the device and
        // not a name inside the folder.
        LoadFile(QDir(m_dir->path()).filePath(name));
        QFAIL("LoadFile returned");
    } catch (const FileError &e) {
        // Only FileError is caught. An allocation failure for the huge file that came out as
        // std::bad_alloc would leave the test and fail it.
        QVERIFY(!e.message().isEmpty());
    }
}

void TestFileStore::pathBytesSurviveTheRoundTrip_data()
{
    // The second column says whether the bytes are well-formed UTF-8, which decides what the
    // decoded path is compared with.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("ASCII") << "cars/f40.eng"_ba << true;
    QTest::newRow("UTF-8 of two, three and four bytes") << "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x97"_ba << true;
    QTest::newRow("Latin-1 byte") << "caf\xE9.eng"_ba << false;
    // E2 82 begins a sequence of three bytes, and the third is missing.
    QTest::newRow("cut sequence at the end") << "a\xE2\x82"_ba << false;
    QTest::newRow("continuation byte alone") << "\x80x"_ba << false;
    // C0 AF would be a slash written in two bytes. Decoded as a slash it would split the name into
    // folders and could not be turned back into the same bytes.
    QTest::newRow("overlong slash") << "\xC0\xAF"_ba << false;
    // These three bytes would give U+DCFF, a lone surrogate, which well-formed UTF-8 does not
    // contain.
    QTest::newRow("encoded surrogate") << "\xED\xB3\xBF"_ba << false;
    // These four bytes would give U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << "\xF4\x90\x80\x80"_ba << false;
    // Starts at 1, since a Unix path cannot contain a zero byte.
    QTest::newRow("every byte") << [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all += char(b);
        return all;
    }() << false;
}

void TestFileStore::pathBytesSurviveTheRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
#ifdef Q_OS_WIN
    QSKIP("file names are bytes only on Unix; Windows names them in UTF-16");
#endif

    // The bytes must come back the same in every row, whether they are valid UTF-8 or not.
    const QString path = DecodePath(bytes);
    QCOMPARE(EncodePath(path), bytes);
    // Valid names must decode just as Qt decodes them, so a path from here equals the same path
    // from a Qt call. The other branch checks the row itself: it has to be a name that a round
    // trip through Qt alone would change.
    if (utf8)
        QCOMPARE(path, QFile::decodeName(bytes));
    else
        QVERIFY(QFile::encodeName(QFile::decodeName(bytes)) != bytes); // what Qt alone would lose
}

void TestFileStore::regularFileReadsAtAnOffset_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("some"); // what readSomeAt delivers; readAt fails unless it is count

    QTest::newRow("from the start") << qint64(0) << qint64(16) << qint64(16);
    QTest::newRow("inside") << qint64(1000) << qint64(47) << qint64(47);
    // 9953 + 47 is 10000, the size of the file. The next row starts one byte later, so one of its
    // 47 bytes is missing and 46 are delivered.
    QTest::newRow("up to the last byte") << qint64(9953) << qint64(47) << qint64(47);
    QTest::newRow("over the end") << qint64(9954) << qint64(47) << qint64(46);
    QTest::newRow("at the end") << qint64(10000) << qint64(1) << qint64(0);
    QTest::newRow("far past the end") << (qint64(1) << 30) << qint64(8) << qint64(0);
    // Asking for nothing succeeds even at the end of the file: some equals count, so readAt must
    // return an empty array and not throw.
    QTest::newRow("nothing") << qint64(10000) << qint64(0) << qint64(0);
}

// Tries the same range through both calls: readSomeAt may deliver fewer bytes and tells how many,
// while readAt gives all of them or throws.
void TestFileStore::regularFileReadsAtAnOffset()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, some);

    const QString path = m_dir->filePath(u"car.viv"_s);
    const QByteArray contents = fixtures::Filler(10000, 3);
    QVERIFY(fixtures::WriteFile(path, contents));
    // The file object is const throughout, so the reads have to work without changing it.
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
    // Storing no bytes must leave an empty file, not the old contents and not a missing file.
    QTest::newRow("empty") << true << QByteArray("old") << QByteArray();
}

// Reads the file back and lists the folder, since a store that left its temporary beside a correct
// file has to fail here too.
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

void TestFileStore::streamedStoreIsThePiecesHandedOut_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("linked"); // a second name: the file is written in place
    QTest::addColumn<bool>("fails");  // the pieces stop with an error part way
    QTest::newRow("new file") << false << false << false;
    QTest::newRow("replaced") << true << false << false;
    QTest::newRow("in place") << true << true << false;
    QTest::newRow("replaced, the pieces fail") << true << false << true;
    QTest::newRow("in place, the pieces fail") << true << true << true;
}

// A long file handed to the store in pieces is stored as one atomic store of all of them; pieces
// that fail part way leave the old file as it was, and nothing beside it.
void TestFileStore::streamedStoreIsThePiecesHandedOut()
{
    QFETCH(bool, exists);
    QFETCH(bool, linked);
    QFETCH(bool, fails);
#if !defined(Q_OS_UNIX)
    if (linked)
        QSKIP("a second name is made with the calls of Unix");
#endif
    const QString file = m_dir->filePath(u"cars.csv"_s);
    const QByteArray before = fixtures::Filler(3000, 41);
    // Grows by the second name when there is one, so the listing at the end allows for the link
    // and for nothing else.
    QStringList names{u"cars.csv"_s};
    if (exists)
        QVERIFY(fixtures::WriteFile(file, before));
#ifdef Q_OS_UNIX
    if (linked) {
        QVERIFY(link(Name(file).constData(), Name(m_dir->filePath(u"linked.csv"_s)).constData()) == 0);
        names << u"linked.csv"_s;
    }
#endif
    QByteArray whole;
    int runs = 0;
    // The store may call this more than once, up to the two runs allowed below. For that reason
    // whole is cleared at the start, so it holds the bytes of the last run and not those of two
    // runs joined.
    const auto write = [&](const FileUpdate::ByteSink &sink) {
        ++runs;
        whole.clear();
        for (int piece = 0; piece < 40; ++piece) {
            // Twenty pieces have gone out by then, 200190 bytes in all, far more than the 3000 of
            // the old file. A store that wrote over the old file as it went could not pass unless
            // it put the old bytes back.
            if (fails && piece == 20)
                throw FileError(u"the pieces ran out"_s);
            // The pieces are 10000 to 10039 bytes long, 400780 in all, so their ends do not fall
            // on regular block borders.
            const QByteArray bytes = fixtures::Filler(10000 + piece, quint32(piece));
            whole += bytes;
            sink(bytes.constData(), bytes.size());
        }
    };
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(FileError, StoreFileStreamed(file, write));
        QCOMPARE(fixtures::ReadFile(file), before);
    } else {
        StoreFileStreamed(file, write);
        QCOMPARE(fixtures::ReadFile(file), whole);
        QVERIFY(runs <= 2);
    }
    // If the store had put a new file in place, the second name would still show the old bytes;
    // equal contents show that both were written. After a failure both must hold the old ones.
    if (linked)
        QCOMPARE(fixtures::ReadFile(m_dir->filePath(u"linked.csv"_s)), fixtures::ReadFile(file));
    QCOMPARE(Listing(m_dir->path()), names);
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
    // The store must not create the missing folder either.
    QVERIFY(Listing(m_dir->path()).isEmpty());
}

void TestFileStore::storeFileOverAFolderFails()
{
    const QString folder = m_dir->filePath(u"car.eng"_s);
    QVERIFY(QDir(m_dir->path()).mkdir(u"car.eng"_s));
    // With something inside, the folder must survive together with its contents, not just as a
    // name.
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
    // The limit equals the size, so the last byte still fits; one less, as in the row above, and
    // it does not.
    QTest::newRow("record, room for every byte") << qint64(3000) << qint64(3000) << true;
    QTest::newRow("archive, nothing can be written") << qint64(100000) << qint64(0) << false;
    QTest::newRow("archive, cut after 1 byte") << qint64(100000) << qint64(1) << false;
    QTest::newRow("archive, cut before a page") << qint64(100000) << qint64(4095) << false;
    QTest::newRow("archive, cut at a page") << qint64(100000) << qint64(4096) << false;
    QTest::newRow("archive, cut after a page") << qint64(100000) << qint64(4097) << false;
    // The old file is 5000 bytes long, so the limit falls just where a write over it would begin
    // to extend it.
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

    // Collects the outcome: 0 for a FileError with a reason, 1 for a store that went through, 2
    // for an error without a reason. It stays -1 if neither was reached.
    int rc = -1;
    {
        // The limit is held in a block of its own, so the comparisons after it, and whatever QTest
        // writes for them, run without it.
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

// Each property is tried with a store and with a patch, since both have to carry it over to the
// saved file.
void TestFileStore::storeKeepsEverythingButTheBytes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("patch"); // PatchFile, else StoreFile

    for (bool patch : {false, true}) {
        const char *how = patch ? "patch: " : "store: ";
        QTest::addRow("%sread-only mode 0444", how) << u"mode 0444"_s << patch;
        QTest::addRow("%smode 0604", how) << u"mode 0604"_s << patch;
        QTest::addRow("%sset-group-ID mode 2750", how) << u"mode 2750"_s << patch;
        QTest::addRow("%sowner and group of another user", how) << u"owner"_s << patch;
        QTest::addRow("%suser attribute", how) << u"attribute"_s << patch;
        QTest::addRow("%saccess ACL", how) << u"acl"_s << patch;
        QTest::addRow("%sa folder's default ACL the file lacks", how) << u"default acl"_s << patch;
        QTest::addRow("%sa second name", how) << u"hard link"_s << patch;
        QTest::addRow("%sowner the process cannot give away", how) << u"foreign owner"_s << patch;
    }
}

void TestFileStore::storeKeepsEverythingButTheBytes()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(QString, kind);
    QFETCH(bool, patch);

    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(200000, 21);
    // The patch below writes the same ten bytes at 1000, so both ways of saving are expected to
    // give one and the same result.
    const QByteArray after = fixtures::Patched(before, 1000, "NEW HEADER");
    QVERIFY(fixtures::WriteFile(file, before));
    const QByteArray name = Name(file);
    QStringList listing{u"car.viv"_s};

    const bool root = geteuid() == 0;
    // Drops the five characters of "mode " and reads the rest as octal, so "mode 2750" sets 02750.
    if (kind.startsWith("mode "_L1))
        QVERIFY(chmod(name.constData(), mode_t(kind.mid(5).toInt(nullptr, 8))) == 0);
    if (kind == "owner"_L1 || kind == "foreign owner"_L1) {
        if (!root)
            QSKIP("only root can give a file to another user");
        // The ids need no account behind them; they only have to differ from those of the process.
        QVERIFY(chown(name.constData(), 4242, 4343) == 0);
        // Open to everyone, so that the other user of the foreign owner row may write the file.
        QVERIFY(chmod(name.constData(), 0666) == 0);
    }
    if (kind == "attribute"_L1 && setxattr(name.constData(), "user.velocard.origin", "modder", 6, 0) != 0)
        QSKIP("this file system keeps no user attributes");
    if (kind == "acl"_L1) {
        const QByteArray acl = AccessAcl();
        if (setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) !=
            0)
            QSKIP("this file system keeps no ACLs");
    }
    if (kind == "default acl"_L1) {
        // A new file in the folder would get an access ACL from it; the saved file must not.
        QByteArray acl = AccessAcl();
        if (setxattr(Name(m_dir->path()).constData(), "system.posix_acl_default", acl.constData(),
                     size_t(acl.size()), 0) != 0)
            QSKIP("this file system keeps no ACLs");
    }
    const QString other = m_dir->filePath(u"same-car.viv"_s);
    if (kind == "hard link"_L1) {
        QVERIFY(link(name.constData(), Name(other).constData()) == 0);
        listing = QStringList{u"car.viv"_s, u"same-car.viv"_s};
    }
    // Taken after the whole setup and just before the save, so the comparisons are against what
    // the save found.
    const struct stat old = StatOf(file);
    // Null in the default ACL row, because the file was made before the folder got its ACL. The
    // comparison below then demands that the saved file has none either.
    const QByteArray oldAcl = Attribute(file, "system.posix_acl_access");
    const QByteArray oldAttribute = Attribute(file, "user.velocard.origin");

    // Both test paths below, in this process and in the child, save through this one function.
    auto save = [&] {
        if (patch)
            PatchFile(file, {{1000, "NEW HEADER"}});
        else
            StoreFile(file, after);
    };
    if (kind == "foreign owner"_L1) {
        // A user who may write the file but cannot give a new one to its owner.
        QVERIFY(chmod(m_dir->path().toLocal8Bit().constData(), 0777) == 0);
        // The group goes first, since after setuid the process is no longer root and setgid would
        // fail. A failure to change user gives 90, and an exception from the save becomes 97 in
        // InChild.
        const int rc = InChild([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 90;
            save();
            return 0;
        });
        QCOMPARE(rc, 0);
    } else {
        save();
    }

    QCOMPARE(fixtures::ReadFile(file), after);
    QCOMPARE(Listing(m_dir->path()), listing);
    const struct stat now = StatOf(file);
    // In the foreign owner row the file was written by user 65534, yet it must still belong to
    // 4242 and 4343. A new file made by that user would not.
    QCOMPARE(now.st_mode, old.st_mode);
    QCOMPARE(now.st_uid, old.st_uid);
    QCOMPARE(now.st_gid, old.st_gid);
    QCOMPARE(Attribute(file, "system.posix_acl_access"), oldAcl);
    QCOMPARE(Attribute(file, "user.velocard.origin"), oldAttribute);
    if (kind == "hard link"_L1) {
        QCOMPARE(fixtures::ReadFile(other), after);
        // Equal bytes alone could be two copies. The same inode and a link count of 2 show that
        // both names still lead to one file.
        QCOMPARE(StatOf(other).st_ino, now.st_ino);
        QCOMPARE(now.st_nlink, nlink_t(2));
    }
#endif
}

void TestFileStore::inPlaceWriteThatFailsIsUndone_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("patch");

    // The second name makes the store write in place; the limit stops the write part way.
    QTest::newRow("store, cut at the old size") << qint64(5000) << false;
    // Here the file may have grown to 7000 bytes, so the undo also has to cut it back to 5000.
    QTest::newRow("store, cut past the old size") << qint64(7000) << false;
    QTest::newRow("store, cut before the last byte") << qint64(9999) << false;
    // The patch covers 4990 to 10000. Its first 10 bytes fall inside the old file and may go
    // through before the limit stops the rest, so they have to be restored.
    QTest::newRow("patch past the end, cut at the old size") << qint64(5000) << true;
}

void TestFileStore::inPlaceWriteThatFailsIsUndone()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(qint64, limit);
    QFETCH(bool, patch);

    const QString file = m_dir->filePath(u"car.eng"_s);
    const QString other = m_dir->filePath(u"linked.eng"_s);
    const QByteArray before = fixtures::Filler(5000, 31);
    QVERIFY(fixtures::WriteFile(file, before));
    QVERIFY(link(Name(file).constData(), Name(other).constData()) == 0);

    // 0 is a FileError with a reason, 1 a save that went through and 2 an error without a reason.
    int rc = -1;
    {
        const fixtures::FileSizeLimit cap(limit);
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        try {
            if (patch)
                PatchFile(file, {{4990, fixtures::Filler(5010, 33)}});
            else
                StoreFile(file, fixtures::Filler(10000, 32));
            rc = 1;
        } catch (const FileError &e) {
            rc = e.message().isEmpty() ? 2 : 0;
        }
    }
    QCOMPARE(rc, 0);
    QCOMPARE(fixtures::ReadFile(file), before);
    QCOMPARE(fixtures::ReadFile(other), before);
    // The old bytes must be back in the same file. Restoring them through a new file would leave
    // the two names with different inodes.
    QCOMPARE(StatOf(file).st_ino, StatOf(other).st_ino);
    QCOMPARE(Listing(m_dir->path()), (QStringList{u"car.eng"_s, u"linked.eng"_s}));
#endif
}

void TestFileStore::storeTakesTheLongestNames_data()
{
    // A negative length asks for a second name as well; its absolute value is the length in bytes.
    QTest::addColumn<int>("length");
    QTest::newRow("249 bytes") << 249;
    QTest::newRow("254 bytes") << 254;
    // With 255 bytes used there is no room for a suffix, so a temporary named after the target
    // with something added could not be created.
    QTest::newRow("255 bytes, the most a name can have") << 255;
    QTest::newRow("255 bytes with a second name") << -255;
}

void TestFileStore::storeTakesTheLongestNames()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(int, length);
    const bool linked = length < 0;
    // ".eng" takes 4 of the bytes: a length of 255 gives 251 times n and the ending.
    const QString name = QString(std::abs(length) - 4, u'n') + u".eng"_s;
    const QString file = m_dir->filePath(name);
    QVERIFY(fixtures::WriteFile(file, "old bytes"));
    QStringList listing{name};
    if (linked) {
        QVERIFY(link(Name(file).constData(), Name(m_dir->filePath(u"x.eng"_s)).constData()) == 0);
        listing.prepend(u"x.eng"_s);
        listing.sort();
    }

    StoreFile(file, "new bytes");
    QCOMPARE(fixtures::ReadFile(file), QByteArray("new bytes"));
    // Patches what the store has just written, so the two calls have to work one after the other
    // on such a name.
    PatchFile(file, {{0, "NEW"}});
    QCOMPARE(fixtures::ReadFile(file), QByteArray("NEW bytes"));
    QStringList now = Listing(m_dir->path());
    now.sort();
    QCOMPARE(now, listing);
#endif
}

void TestFileStore::storeNeverReplacesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    // A write through the link would seem to succeed, as /dev/null takes any bytes, and a
    // replacement would put a plain file where the link was. The save must do neither.
    QTest::newRow("link to a device") << u"device"_s;
    QTest::newRow("folder") << u"folder"_s;
}

void TestFileStore::storeNeverReplacesWhatIsNotAFile()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(QString, kind);
    const QString path = m_dir->filePath(u"car.viv"_s);
    if (kind == "fifo"_L1)
        QVERIFY(mkfifo(Name(path).constData(), 0600) == 0);
    if (kind == "device"_L1)
        QVERIFY(symlink("/dev/null", Name(path).constData()) == 0);
    if (kind == "folder"_L1)
        QVERIFY(QDir(m_dir->path()).mkdir(u"car.viv"_s));
    // Describes the link and not the device, so a link that was replaced shows up as another inode
    // or mode.
    const struct stat before = StatOf(path);

    QVERIFY_THROWS_EXCEPTION(FileError, StoreFile(path, "bytes"));
    QVERIFY_THROWS_EXCEPTION(FileError, PatchFile(path, {{0, "bytes"}}));
    const struct stat after = StatOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
#endif
}

void TestFileStore::patchFileWritesOverACopy_data()
{
    QTest::addColumn<QList<qint64>>("offsets");
    QTest::addColumn<QList<QByteArray>>("bytes");

    QTest::newRow("one header") << QList<qint64>{70000} << QList<QByteArray>{fixtures::Filler(47, 2)};
    QTest::newRow("at the start") << QList<qint64>{0} << QList<QByteArray>{"BIGF"};
    QTest::newRow("the last bytes") << QList<qint64>{199996} << QList<QByteArray>{"tail"};
    // Patches apply in the order of the list: "bbbb" at 5000 and then "CC" at 5002 leave "bbCC".
    QTest::newRow("several, one over another")
        << QList<qint64>{10, 5000, 5002} << QList<QByteArray>{"a", "bbbb", "CC"};
    QTest::newRow("nothing") << QList<qint64>() << QList<QByteArray>();
    // Five bytes from 199998 end at 200003, so the file grows by 3.
    QTest::newRow("past the end grows the file") << QList<qint64>{199998} << QList<QByteArray>{"grown"};
}

void TestFileStore::patchFileWritesOverACopy()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(QList<qint64>, offsets);
    QFETCH(QList<QByteArray>, bytes);

    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(200000, 41);
    QVERIFY(fixtures::WriteFile(file, before));
    QByteArray expected = before;
    QList<Patch> patches;
    // Builds the expected bytes in memory by the same rules, later patches over earlier ones.
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        patches.append({offsets[i], bytes[i]});
        // Grown before the replace, so that the bytes past the old end are there to be
        // overwritten.
        if (offsets[i] + bytes[i].size() > expected.size())
            expected.resize(offsets[i] + bytes[i].size());
        expected.replace(offsets[i], bytes[i].size(), bytes[i]);
    }
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number. The check below covers the row without patches too: an empty list still stores a new
    // copy.
    const ino_t oldInode = StatOf(file).st_ino;

    PatchFile(file, patches);
    QCOMPARE(fixtures::ReadFile(file), expected);
    QVERIFY(StatOf(file).st_ino != oldInode); // a new file took the old one's place
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
#endif
}

void TestFileStore::patchFileKeepsTheHoles_data()
{
    QTest::addColumn<qint64>("patchAt");
    QTest::newRow("in the data at the start") << qint64(100);
    // 16 MiB lies between the first data, which ends at 64 KiB, and the second, which starts at 32
    // MiB.
    QTest::newRow("in a hole") << qint64(16 << 20);
    // The seven bytes of the patch fit into the last ten, so the size stays 64 MiB.
    QTest::newRow("in the hole at the end") << qint64((64 << 20) - 10);
}

// A sparse archive stays sparse when its header is stored, and reads the same.
void TestFileStore::patchFileKeepsTheHoles()
{
#if !defined(Q_OS_LINUX)
    QSKIP("allocated sizes are read through stat on Linux");
#else
    QFETCH(qint64, patchAt);

    const QString file = m_dir->filePath(u"car.viv"_s);
    const qint64 size = qint64(64) << 20;
    const QByteArray head = fixtures::Filler(65536, 61);
    const QByteArray middle = fixtures::Filler(65536, 62);
    {
        // The block closes the file, so its data is handed over before the allocated size is read.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(head) == head.size());
        // Seeking past the end and writing there leaves a hole in between; the resize below adds
        // another after the second data.
        QVERIFY(out.seek(32 << 20));
        QVERIFY(out.write(middle) == middle.size());
        QVERIFY(out.resize(size));
    }
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    const qint64 allocatedBefore = qint64(StatOf(file).st_blocks) * 512;
    // Only 128 KiB of data were written. If more than 32 MiB are allocated, the holes were filled
    // in and there is nothing to test.
    if (allocatedBefore > size / 2)
        QSKIP("the file system keeps no holes");

    PatchFile(file, {{patchAt, "patched"}});

    // Holes read as zeros, so the expected contents start as zeros with the data and then the
    // patch laid over them.
    QByteArray expected(size, '\0');
    expected.replace(0, head.size(), head);
    expected.replace(32 << 20, middle.size(), middle);
    expected.replace(patchAt, 7, "patched");
    QVERIFY(fixtures::ReadFile(file) == expected);
    // The two blocks of data and the patch's block, never the 64 MiB the holes stand for.
    const qint64 allocatedAfter = qint64(StatOf(file).st_blocks) * 512;
    // The 64 KiB of slack leave room for the one block that the patch may fill in a hole, even
    // where blocks are large.
    QVERIFY2(allocatedAfter <= allocatedBefore + 65536,
             qPrintable(u"%1 bytes allocated, %2 before"_s.arg(allocatedAfter).arg(allocatedBefore)));
#endif
}

void TestFileStore::patchFileCutShortLeavesTheOldFile_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("nothing can be written") << qint64(0) << false;
    QTest::newRow("cut at a page") << qint64(4096) << false;
    // The patch touches only bytes 500 to 506, yet this limit must fail it, because the store
    // writes a full copy of the 100000 bytes.
    QTest::newRow("cut before the last byte") << qint64(99999) << false;
    QTest::newRow("room for every byte") << qint64(100000) << true;
}

void TestFileStore::patchFileCutShortLeavesTheOldFile()
{
    QFETCH(qint64, limit);
    QFETCH(bool, succeeds);

    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(100000, 51);
    QVERIFY(fixtures::WriteFile(file, before));
    // 0 is a FileError with a reason, 1 a patch that went through and 2 an error without a reason.
    int rc = -1;
    {
        const fixtures::FileSizeLimit cap(limit);
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        try {
            PatchFile(file, {{500, "patched"}});
            rc = 1;
        } catch (const FileError &e) {
            rc = e.message().isEmpty() ? 2 : 0;
        }
    }
    QCOMPARE(rc, succeeds ? 1 : 0);
    QCOMPARE(fixtures::ReadFile(file), succeeds ? fixtures::Patched(before, 500, "patched") : before);
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
}

void TestFileStore::storeFailsWhenTheFileChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("patch");
    for (bool patch : {false, true}) {
        const char *how = patch ? "patch: " : "store: ";
        QTest::addRow("%sanother file put in its place", how) << u"replaced"_s << patch;
        QTest::addRow("%swritten in place", how) << u"written"_s << patch;
        QTest::addRow("%sremoved", how) << u"removed"_s << patch;
    }
}

void TestFileStore::storeFailsWhenTheFileChangedMeanwhile()
{
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(QString, change);
    QFETCH(bool, patch);
    if (change == "removed"_L1 && fixtures::UnderWine())
        QSKIP("Wine keeps a deleted file that is open under its name and says nothing of the deletion");
    if (change == "written"_L1 && !fixtures::OthersMayWriteAStoredFile)
        QSKIP("no other program may write a file the store holds here (windowsRefusals)");

    const QString file = m_dir->filePath(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, fixtures::Filler(5000, 61)));
    // As long as the file it takes the place of, so the size alone does not give the change away.
    const QByteArray theirs = fixtures::Filler(5000, 62);

    // Opened before the change, so the update knows the file as it was. It sits in an optional so
    // that it can be ended before the folder is read.
    std::optional<FileUpdate> update(std::in_place, file);
    QVERIFY(update->file());
    // Another program that takes no lock.
    if (change == "replaced"_L1) {
        // This name goes away when the file is moved over car.viv, so the listing at the end still
        // has one entry.
        const QString other = m_dir->filePath(u"other"_s);
        QVERIFY(fixtures::WriteFile(other, theirs));
        QVERIFY(fixtures::PutInPlace(other, file));
    } else if (change == "written"_L1) {
        QTest::qSleep(10); // a coarse clock would not see the change
        QVERIFY(fixtures::WriteFile(file, theirs));
    } else {
        QVERIFY(QFile::remove(file));
    }

    // The update has to notice the change by itself, since the other program took no lock, and
    // must not write over the other program's bytes.
    if (patch)
        QVERIFY_THROWS_EXCEPTION(FileError, update->patch({{0, "mine"}}));
    else
        QVERIFY_THROWS_EXCEPTION(FileError, update->store("mine"));
    // What Windows deletes while the file is open goes with the last handle.
    update.reset();
    // After a removal the file must stay gone: the failed save may not bring it back, with old
    // bytes or new.
    QCOMPARE(fixtures::ReadFile(file), change == "removed"_L1 ? fixtures::Unreadable : theirs);
    QCOMPARE(Listing(m_dir->path()), change == "removed"_L1 ? QStringList() : QStringList{u"car.viv"_s});
#endif
}

void TestFileStore::writersQueue()
{
#if defined(Q_OS_WIN)
    // A byte-range lock belongs to its handle, so a second writer on a thread of its own waits for
    // the first as one in another program would; it goes on once the first is done, and gives up
    // with the reason when the first holds on past the wait.
    const QString file = m_dir->filePath(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, fixtures::Filler(5000, 71)));
    const QByteArray mine = fixtures::Filler(5000, 72);
    // The first round lets go while the second writer waits; the other holds on until it has given
    // up.
    for (const bool holdOn : {false, true}) {
        std::optional<FileUpdate> update(std::in_place, file);
        // -1 while the second writer is still at work, 0 once it has patched, 1 once it was
        // refused.
        std::atomic<int> second{-1};
        std::atomic<bool> started{false};
        QString why;
        std::thread other([&] {
            started = true;
            try {
                PatchFile(file, {{0, "second"}});
                second = 0;
            } catch (const FileError &e) {
                why = e.message();
                second = 1;
            }
        });
        if (holdOn) {
            // Held until the other gives up, however late it started.
            QElapsedTimer held;
            held.start();
            // The bound of a minute keeps a second writer that never ends its wait from hanging
            // the loop.
            while (second == -1 && held.elapsed() < 60000)
                QTest::qSleep(50);
        } else {
            // On a loaded machine the thread may start late: the first writer holds on until the
            // second is on its way to the lock.
            QElapsedTimer held;
            held.start();
            while (!started && held.elapsed() < 60000)
                QTest::qSleep(10);
            // Time for the second writer to get from the start of its thread to the lock. It has
            // to be shorter than the lock wait, or that writer would give up here.
            QTest::qSleep(300);
        }
        // Read before the lock is let go; a second writer that did not wait would already show 0.
        const int whileHeld = second;
        update->store(mine);
        update.reset();
        // Both the reason and the file are read only after the join, when the thread can no longer
        // touch them.
        other.join();
        if (holdOn) {
            QCOMPARE(whileHeld, 1);
            QCOMPARE(why, u"The file is locked by another program"_s);
            QCOMPARE(fixtures::ReadFile(file), mine);
        } else {
            QVERIFY2(whileHeld == -1, "the second writer did not wait for the lock");
            QVERIFY2(second.load() == 0, qPrintable(why));
            // The patch must lie over the bytes of the first writer. Had the second used the file
            // as it was before, the rest of them would be missing.
            QCOMPARE(fixtures::ReadFile(file), fixtures::Patched(mine, 0, "second"));
        }
        QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
    }
#elif !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    const QString file = m_dir->filePath(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, fixtures::Filler(5000, 71)));
    const QByteArray mine = fixtures::Filler(5000, 72);

    // The second writer starts before the first takes its lock (a child shares the descriptors
    // open at the fork, and with them the lock), and goes at the first one's word.
    int go[2];
    // The pipe carries the word to start: the child blocks in its read until the parent writes one
    // byte.
    QVERIFY(pipe(go) == 0);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The child gives up its copy of the writing end. With that copy open, its read would
        // never see the end of the pipe if the parent went away without a word.
        char c;
        ::close(go[1]);
        if (::read(go[0], &c, 1) != 1)
            _exit(2);
        // Waits for the first writer, then patches what the first stored.
        try {
            // The child ends through _exit on every path, so it never returns into the test or
            // cleans up the parent's folder.
            PatchFile(file, {{0, "second"}});
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    ::close(go[0]);
    std::optional<FileUpdate> update(std::in_place, file);
    // Sent only once the update above exists and holds the lock, so the child is sure to find it
    // taken.
    QVERIFY(::write(go[1], "g", 1) == 1);
    ::close(go[1]);
    // Gives the child time to reach the lock; a child that does not wait would be done by then.
    QTest::qSleep(200);
    int status = 0;
    // With WNOHANG the call returns 0 as long as the child is still running.
    const bool waiting = waitpid(pid, &status, WNOHANG) == 0;
    update->store(mine);
    update.reset();
    // If the child had already ended, the call above has reaped it and filled status. This one
    // then fails with ECHILD, the loop ends and status keeps its value.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Checked only after the child is reaped, so a failure leaves no process behind.
    QVERIFY2(waiting, "the second writer did not wait for the lock");
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(fixtures::ReadFile(file), fixtures::Patched(mine, 0, "second"));
    QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
#endif
}

void TestFileStore::killedSavesLeaveTheOldOrTheNewFile()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray first = fixtures::Filler(300000, 81);
    // The two versions differ only in 47 bytes at 150000, so the patch leads from the first to the
    // second and the store leads back.
    const QByteArray second = fixtures::Patched(first, 150000, fixtures::Filler(47, 82));
    QVERIFY(fixtures::WriteFile(file, first));

    // A saver that goes back and forth between the two versions, whole and by a patch, killed at
    // random moments; each kill must leave one version whole and nothing else in the folder.
    // Children the saver leaves behind become this process's, so that it can wait for them.
    QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    // Being the reaper holds for the whole process, so it is turned off again for the tests that
    // follow, even when a check ends this one early.
    const auto reaper = qScopeGuard([] { prctl(PR_SET_CHILD_SUBREAPER, 0); });
    // The seed is fixed, so each run draws the same delays; where a kill lands in the save still
    // depends on the machine.
    QRandomGenerator random(20261224);
    constexpr int kills = 1000;
    int mixed = 0;
    int leftovers = 0;
    for (int kill = 0; kill < kills; ++kill) {
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // Starts with the patch, then alternates. A killed round may leave either version, and
            // the next saver works from both: the patch gives the second version over either one.
            for (int i = 0;; ++i) {
                try {
                    if (i % 2)
                        StoreFile(file, first);
                    else
                        PatchFile(file, {{150000, second.mid(150000, 47)}});
                } catch (...) {
                    _exit(1);
                }
            }
        }
        // The delay is 200 to 3999 microseconds, since the upper bound is left out.
        usleep(useconds_t(random.bounded(200, 4000)));
        ::kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The saver loops forever, so the only other way it can end is the exit after an
        // exception.
        QVERIFY2(WIFSIGNALED(status), "the saver failed by itself");
        // What the saver started and left running ends too (the last step of a commit runs in a
        // child of its own, which a kill of the saver does not stop).
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        const QByteArray now = fixtures::ReadFile(file);
        // Any other contents, including a file that cannot be read or is cut short, count as
        // mixed.
        if (now != first && now != second)
            ++mixed;
        const QStringList listing = Listing(m_dir->path());
        if (listing != QStringList{u"car.viv"_s}) {
            ++leftovers;
            qWarning("left behind: %s", qPrintable(listing.join(u' ')));
            // Cleared away after being counted, so that one leftover is not counted again in every
            // later round.
            for (const QString &name : listing) {
                if (name != "car.viv"_L1)
                    QFile::remove(m_dir->filePath(name));
            }
        }
    }
    QCOMPARE(mixed, 0);
    QCOMPARE(leftovers, 0);
#endif
}

void TestFileStore::windowsRefusals_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only attribute") << u"read-only"_s;
    QTest::newRow("open in a program that lets no one write") << u"reader sharing no writes"_s;
    QTest::newRow("open in a program that lets no one delete or rename it") << u"reader sharing no deletes"_s;
    // The only row whose saves go through: here it is the other writer that must be refused.
    QTest::newRow("written by another program while the store holds it") << u"writer meanwhile"_s;
}

// Windows' own refusals: each store and patch fails with the system's reason and leaves the file
// and the folder as they were.
void TestFileStore::windowsRefusals()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' own rules for writing a file");
#else
    QFETCH(QString, how);
    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(5000, 91);
    QVERIFY(fixtures::WriteFile(file, before));
    const std::wstring name = QDir::toNativeSeparators(file).toStdWString();
    HANDLE other = INVALID_HANDLE_VALUE;
    // The handle is closed and the read-only attribute cleared on every way out, since either
    // could keep the temporary folder from being deleted on Windows.
    const auto close = qScopeGuard([&] {
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    });
    QString reason;
    if (how == "read-only"_L1) {
        QVERIFY(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
        reason = fixtures::WindowsReason(ERROR_ACCESS_DENIED);
    } else if (how == "reader sharing no writes"_L1) {
        // Waited for as another writer's lock is, then refused.
        other = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        reason = u"The file is locked by another program"_s;
    } else if (how == "reader sharing no deletes"_L1) {
        other = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        reason = u"The file is locked by another program"_s;
    }
    // The rows that rely on another open handle must really have got one, or the refusal would
    // come from something else.
    QVERIFY(how == "read-only"_L1 || how == "writer meanwhile"_L1 || other != INVALID_HANDLE_VALUE);

    // The refusals must leave everything as it was, so the patch round meets the same file as the
    // store round before it.
    for (const bool patch : {false, true}) {
        QString message;
        try {
            FileUpdate update(file);
            if (how == "writer meanwhile"_L1) {
                // Refused, so the bytes the store checked are the bytes it replaces.
                QFile writer(file);
                // Opened for reading and writing, which the handles of the update must not allow
                // as long as it is alive.
                QVERIFY(!writer.open(QIODevice::ReadWrite));
            }
            if (patch)
                update.patch({{0, "mine"}});
            else
                update.store("mine");
            // No refusal is expected in this row, so it skips the checks below; its bytes are
            // checked after the loop.
            if (how == "writer meanwhile"_L1)
                continue;
            QFAIL("the store went through");
        } catch (const FileError &e) {
            message = e.message();
        }
        QVERIFY(!message.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(message, reason);
        QCOMPARE(fixtures::ReadFile(file), before);
        QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
    }
    // The store leaves "mine", and the patch then writes the same four bytes at the start, so both
    // rounds end with this text.
    if (how == "writer meanwhile"_L1)
        QCOMPARE(fixtures::ReadFile(file), QByteArray("mine"));
    // The save must not have cleared the attribute in order to get its way.
    if (how == "read-only"_L1)
        QVERIFY(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY);
#endif
}

void TestFileStore::windowsNames_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("names that differ only in letter case are one file") << u"letter case"_s;
    QTest::newRow("a path longer than 260 characters") << u"long path"_s;
    QTest::newRow("backslashes") << u"backslashes"_s;
    QTest::newRow("a reserved name is refused") << u"reserved"_s;
    QTest::newRow("renamed and deleted by another program while open") << u"rename while open"_s;
}

void TestFileStore::windowsNames()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' own rules for names");
#else
    QFETCH(QString, how);
    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(5000, 93);
    QVERIFY(fixtures::WriteFile(file, before));

    if (how == "letter case"_L1) {
        // Stored and patched under two other spellings, then read under the first. The single
        // entry in the listing shows that no second file was made.
        StoreFile(m_dir->filePath(u"CAR.VIV"_s), "new");
        PatchFile(m_dir->filePath(u"Car.Viv"_s), {{0, "N"}});
        QCOMPARE(fixtures::ReadFile(file), QByteArray("New"));
        QCOMPARE(Listing(m_dir->path()).size(), 1);
    } else if (how == "long path"_L1) {
        QString folder = m_dir->path();
        // Adds folders until the path has at least 300 characters, past the classic limit of 260.
        while (folder.size() < 300)
            folder += u"/a folder with a long name"_s;
        QVERIFY(QDir().mkpath(folder));
        const QString deep = folder + u"/car.viv"_s;
        QVERIFY(deep.size() > 300);
        StoreFile(deep, before);
        PatchFile(deep, {{1, "patched"}});
        QCOMPARE(LoadFile(deep), fixtures::Patched(before, 1, "patched"));
        QCOMPARE(Listing(folder), QStringList{u"car.viv"_s});
    } else if (how == "backslashes"_L1) {
        const QString native = QDir::toNativeSeparators(file);
        QVERIFY(native.contains(u'\\'));
        PatchFile(native, {{0, "back"}});
        QCOMPARE(LoadFile(native), fixtures::Patched(before, 0, "back"));
    } else if (how == "reserved"_L1) {
        try {
            // Windows reserves the name aux whatever extension follows it.
            StoreFile(m_dir->filePath(u"aux.eng"_s), "bytes");
            QFAIL("a reserved name was stored");
        } catch (const FileError &e) {
            QVERIFY(!e.message().isEmpty());
        }
        QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
    } else {
        // The open file may be renamed, then the name it had deleted, as on Unix.
        FileUpdate update(file);
        // The update and this reader are both open during the rename and the removal, so both have
        // to share the file for deletion.
        const RegularFile reader(file);
        QVERIFY(QFile::rename(file, m_dir->filePath(u"moved.viv"_s)));
        QVERIFY(QFile::remove(m_dir->filePath(u"moved.viv"_s)));
        QCOMPARE(reader.readAt(0, 4), before.left(4));
        // The name is gone, so the file has changed since the update was opened and the store must
        // not create it again.
        QVERIFY_THROWS_EXCEPTION(FileError, update.store("mine"));
    }
#endif
}

void TestFileStore::killedInPlaceSavesAreRestoredFromTheirJournal()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    // A second name makes every save a write in place.
    const QString file = m_dir->filePath(u"car.viv"_s);
    // The saver's patches, the restore and the expected notice go through this name and its stores
    // through the other, so the journal has to be found from either.
    const QString link = m_dir->filePath(u"same-car.viv"_s);
    const QByteArray first = fixtures::Filler(2 << 20, 91);
    const QByteArray second = fixtures::Filler(2 << 20, 92);
    QVERIFY(fixtures::WriteFile(file, first));
    QVERIFY(::link(Name(file).constData(), Name(link).constData()) == 0);
    const QStringList names{u"car.viv"_s, u"same-car.viv"_s};

    QStringList restored;
    // The notice collects one path for each file restored. It refers to a local list, so the guard
    // has to clear it before that list goes away.
    SetRestoredNotice([&](const QString &path) { restored << path; });
    const auto noticeEnds = qScopeGuard([] { SetRestoredNotice({}); });
    QRandomGenerator random(20261225);
    // 60 rounds unless the environment asks for another number.
    const int kills = KillRounds(60);
    int mixedBeforeRestore = 0;
    int journals = 0;
    int mixed = 0;
    int tooManyJournals = 0;
    int leftovers = 0;
    for (int round = 0; round < kills; ++round) {
        // Every tenth saver saves once and ends by itself: a save that completed leaves no journal.
        const bool completes = round % 10 == 9;
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // Even turns patch the whole 2 MiB with the second version through one name, odd turns
            // store the first version through the other.
            for (int i = 0;; ++i) {
                try {
                    if (i % 2)
                        StoreFile(file, first);
                    else
                        PatchFile(link, {{0, second}});
                } catch (...) {
                    _exit(1);
                }
                if (completes)
                    _exit(0);
            }
        }
        if (!completes) {
            // The delay is 500 to 39999 microseconds.
            usleep(useconds_t(random.bounded(500, 40000)));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A round that completes must end with code 0, any other by the signal. An exit with 1
        // means that a save threw.
        QVERIFY2(completes ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : WIFSIGNALED(status),
                 "the saver failed by itself");
        QStringList left = StoreLeftovers(m_dir->path());
        const qsizetype journal = left.filter(u".vcbak-"_s).size();
        if (completes)
            QVERIFY2(journal == 0, "a completed save left its journal");
        // Adds one for each round that left a journal; more than one journal at a time is counted
        // apart and must not happen.
        journals += journal > 0;
        tooManyJournals += journal > 1;
        const QByteArray raw = fixtures::ReadFile(file);
        // Only reported and never required to be 0, because a kill during a write in place can
        // leave a mixture. After the restore no mixture may be left.
        mixedBeforeRestore += raw != first && raw != second;

        // The next open finds the journal and restores the file from it first.
        RestoreInterruptedSave(link);
        // Read after the restore, which may bring back the old version but must give one version
        // whole, and the same one through both names.
        const QByteArray now = fixtures::ReadFile(file);
        mixed += now != first && now != second;
        QCOMPARE(fixtures::ReadFile(link), now);
        left = StoreLeftovers(m_dir->path());
        // The second condition catches entries that do not begin with ".vc": apart from the two
        // names, the folder may hold only what left already lists.
        if (!left.isEmpty() || Listing(m_dir->path()).size() != names.size() + left.size()) {
            ++leftovers;
            qWarning("left behind: %s", qPrintable(left.join(u' ')));
            for (const QString &name : left)
                QFile::remove(m_dir->filePath(name));
        }
    }
    qInfo("%d kills: %d journals found, %d files mixed before the restore, %d after, %d restored", kills,
          journals, mixedBeforeRestore, mixed, int(restored.size()));
    QCOMPARE(mixed, 0);
    QCOMPARE(tooManyJournals, 0);
    QCOMPARE(leftovers, 0);
    // Each journal found must lead to exactly one notice, and a round without a journal to none.
    QCOMPARE(int(restored.size()), journals);
    // The notice gives the path as the caller passed it, not the other name of the same file.
    QVERIFY(restored.isEmpty() || restored.first() == link);
    // The restores must have written into the file itself, as a replacement would have parted the
    // two names.
    QCOMPARE(StatOf(file).st_nlink, nlink_t(2));
#endif
}

// Covers both ways of writing. A replacement needs rights on the folder alone, so it is there that
// the file's own mode could be passed over.
void TestFileStore::storeWritesOnlyWhatTheCallerMayOpenForWriting_data()
{
    QTest::addColumn<bool>("patch");
    QTest::addColumn<bool>("linked"); // a second name: the write in place

    QTest::newRow("store") << false << false;
    QTest::newRow("patch") << true << false;
    QTest::newRow("store in place") << false << true;
    QTest::newRow("patch in place") << true << true;
}

void TestFileStore::storeWritesOnlyWhatTheCallerMayOpenForWriting()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    QFETCH(bool, patch);
    QFETCH(bool, linked);

    // A user's own file, read-only (0444), in a folder the user may write: as the shell's ">", the
    // store refuses it, by the kernel's rule that an open for writing follows.
    if (geteuid() != 0)
        QSKIP("a file of another user's is made by root");
    // An unprivileged id; root ignores the mode bits, so the refusal can only be seen as another
    // user.
    const uid_t user = 65534;
    const QString file = m_dir->filePath(u"car.eng"_s);
    const QByteArray before = fixtures::Filler(5000, 95);
    QVERIFY(fixtures::WriteFile(file, before));
    if (linked)
        QVERIFY(::link(Name(file).constData(), Name(m_dir->filePath(u"linked.eng"_s)).constData()) == 0);
    QVERIFY(chown(Name(file).constData(), user, user) == 0);
    QVERIFY(chmod(Name(file).constData(), 0444) == 0);
    // The folder belongs to the user too, so creating and renaming files in it is allowed. The
    // refusal can then come only from the mode of the file.
    QVERIFY(chown(Name(m_dir->path()).constData(), user, user) == 0);
    const QStringList listing = Listing(m_dir->path());

    const int rc = InChild([&] {
        // The group is changed while the process is still root, because setuid takes that right
        // away.
        if (setgid(user) != 0 || setuid(user) != 0)
            return 90;
        try {
            if (patch)
                PatchFile(file, {{10, "NEW"}});
            else
                StoreFile(file, fixtures::Filler(6000, 96));
        } catch (const FileError &e) {
            // 0 for the refusal with the expected reason, 2 for any other reason; a save that goes
            // through ends in 1.
            return e.message() == u"Permission denied"_s ? 0 : 2;
        }
        return 1;
    });
    QCOMPARE(rc, 0);
    QCOMPARE(fixtures::ReadFile(file), before);
    QCOMPARE(Listing(m_dir->path()), listing);
    // 07777 keeps the permission and set-id bits and leaves out the file type.
    QCOMPARE(StatOf(file).st_mode & 07777, mode_t(0444));

    // Root may open it for writing, so root's store writes it, as root's ">" would.
    PatchFile(file, {{10, "NEW"}});
    QCOMPARE(fixtures::ReadFile(file), fixtures::Patched(before, 10, "NEW"));
#endif
}

void TestFileStore::lockHeldByAnotherProgramFailsTheStoreAfterAWhile()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    const QString file = m_dir->filePath(u"car.viv"_s);
    const QByteArray before = fixtures::Filler(5000, 97);
    QVERIFY(fixtures::WriteFile(file, before));

    // Another program, which may only read the file, holds a lock on it and keeps it.
    int ready[2];
    // Through this pipe the child reports that it holds the lock, so the saves below cannot start
    // too early.
    QVERIFY(pipe(ready) == 0);
    const pid_t holder = fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        // flock needs no right to write, so a program that may only read the file can hold even an
        // exclusive lock.
        const int fd = ::open(Name(file).constData(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        if (::write(ready[1], "l", 1) != 1)
            _exit(1);
        // Keeps the process, and with it the lock, until the guard kills it.
        pause();
        _exit(0);
    }
    char c = 0;
    QVERIFY(::read(ready[0], &c, 1) == 1);
    // Ends and reaps the holder on every way out and puts the usual wait back, since the wait set
    // below would otherwise stay in force for later tests.
    const auto holderEnds = qScopeGuard([&] {
        ::kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        SetLockWait(DefaultLockWait);
    });

    // Shortened for this test, because both the store and the patch have to wait it out before
    // they are refused.
    SetLockWait(std::chrono::milliseconds(100));
    for (bool patch : {false, true}) {
        // Stays empty if the save goes through, so the comparison below fails in that case too.
        QString message;
        try {
            if (patch)
                PatchFile(file, {{10, "NEW"}});
            else
                StoreFile(file, fixtures::Filler(6000, 98));
        } catch (const FileError &e) {
            message = e.message();
        }
        QCOMPARE(message, u"The file is locked by another program"_s);
        QCOMPARE(fixtures::ReadFile(file), before);
        QCOMPARE(Listing(m_dir->path()), QStringList{u"car.viv"_s});
    }
#endif
}

void TestFileStore::storeWithoutProcUsesTheNamedTemporary()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    const QString file = m_dir->filePath(u"car.viv"_s);
    QVERIFY(fixtures::WriteFile(file, fixtures::Filler(5000, 99)));
    const QByteArray after = fixtures::Filler(6000, 100);

    // What killed stores left for this target and for another, by a process that has ended and by
    // one that runs: only the first is a dead process's leftover for this target.
    const pid_t ended = fork();
    // Ends at once and is reaped below, so its id no longer belongs to a process when the store
    // looks at the leftovers.
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    // Lives until the guard kills it, so a temporary under its id has to be taken for a store
    // still at work.
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    const auto runningEnds = qScopeGuard([&] {
        ::kill(running, SIGKILL);
        waitpid(running, nullptr, 0);
    });
    // Three leftovers that differ in one respect each: dead has the right target and an ended
    // process, live a running process, other another target.
    const QString dead = TemporaryFor(m_dir->path(), u"car.viv"_s, ended);
    const QString live = TemporaryFor(m_dir->path(), u"car.viv"_s, running);
    const QString other = TemporaryFor(m_dir->path(), u"other.viv"_s, ended);
    for (const QString &temporary : {dead, live, other})
        QVERIFY(fixtures::WriteFile(temporary, "half a store"));

    // A sandbox without /proc: a mount namespace of the child's own, a tmpfs over /proc.
    const int rc = InChild([&] {
        // Mounts are made private first, so the tmpfs over /proc stays in this child and does not
        // reach the rest of the system. If any of the three calls is not allowed, 90 makes the
        // parent skip.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
            return 90;
        // Makes sure that /proc is really hidden; otherwise the store could take its usual way and
        // the test would show nothing.
        if (::access("/proc/self/fd", F_OK) == 0)
            return 91;
        try {
            // A store and then a patch, so both have to manage without /proc, and the patch also
            // works on a file that was just replaced.
            StoreFile(file, after);
            PatchFile(file, {{10, "NEW"}});
        } catch (const FileError &e) {
            qWarning("%s", qPrintable(e.message()));
            return 1;
        }
        return 0;
    });
    if (rc == 90)
        QSKIP("no mount namespace of its own here to hide /proc in");
    QCOMPARE(rc, 0);
    QCOMPARE(fixtures::ReadFile(file), fixtures::Patched(after, 10, "NEW"));
    // The live and the other temporary must still be there; only dead may be gone, and the child's
    // saves may add none of their own.
    QStringList expected{u"car.viv"_s, QFileInfo(live).fileName(), QFileInfo(other).fileName()};
    expected.sort();
    QStringList listing = Listing(m_dir->path());
    listing.sort();
    QCOMPARE(listing, expected);
#endif
}

void TestFileStore::storeOnFatThroughFuse()
{
#if !defined(Q_OS_LINUX)
    QSKIP("owners, attributes, links and processes are tested on Linux");
#else
    const fixtures::FatThroughFuse fat;
    // The fixture says itself why it could not mount, for instance when a tool is not there, and
    // the test is then skipped with that reason.
    if (!fat.mounted())
        QSKIP(qPrintable(fat.whyNot()));
    const QString file = fat.path() + u"/car.viv"_s;
    const QByteArray first = fixtures::Filler(1 << 20, 101);
    // The patch below writes the same ten bytes at 5000, so this is the expected result and also
    // the second version for the savers.
    const QByteArray second = fixtures::Patched(first, 5000, "NEW HEADER");

    // No mode, no owner, no unnamed file: the store goes on with what the file system holds.
    StoreFile(file, first);
    PatchFile(file, {{5000, "NEW HEADER"}});
    QCOMPARE(fixtures::ReadFile(file), second);
    QCOMPARE(Listing(fat.path()), QStringList{u"car.viv"_s});

    // Savers killed part way leave named temporaries; the next store removes those of the dead.
    QRandomGenerator random(20261226);
    int leftBehind = 0;
    int leftAfter = 0;
    int mixed = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                try {
                    // The two versions take turns, so a kill can fall on a change in either
                    // direction.
                    StoreFile(file, i % 2 ? first : second);
                } catch (...) {
                    _exit(1);
                }
            }
        }
        // 2000 to 59999 microseconds, longer than in the other kill tests.
        usleep(useconds_t(random.bounded(2000, 60000)));
        ::kill(pid, SIGKILL);
        // The wait has to come before the next store: until it is reaped, the killed saver still
        // holds its process id and could pass for a running one.
        waitpid(pid, nullptr, 0);
        // Only reported, since a kill between two stores leaves no temporary.
        leftBehind += !StoreLeftovers(fat.path()).isEmpty();
        // Read before the next store, which would cover up a mixture by writing the file anew.
        const QByteArray now = fixtures::ReadFile(file);
        mixed += now != first && now != second;
        // This store has to do two things: write the second version and clear away what the killed
        // saver left for this target.
        StoreFile(file, second);
        leftAfter += !StoreLeftovers(fat.path()).isEmpty();
    }
    qInfo("12 kills on FAT through FUSE: %d left a temporary, %d after the next store", leftBehind,
          leftAfter);
    QCOMPARE(mixed, 0);
    QCOMPARE(leftAfter, 0);
    QCOMPARE(fixtures::ReadFile(file), second);
#endif
}

QTEST_GUILESS_MAIN(TestFileStore)
#include "TestFileStore.moc"
