/*
 * Tests SettingsStore through its public calls: what one store writes is read by another store, by
 * QSettings or as raw bytes, names are matched without regard to letter case, and a failure has to
 * throw SettingsError and leave the file as it was. Which file the stores use is set by the static
 * SettingsStore::useFile and outlives a single store, so init points it at a fresh temporary
 * folder before a test begins. Several tests take a copy of the file's bytes, bring about a fault,
 * and then check both the file and a new store.
 */
#include "core/settings/SettingsStore.h"

#include "FileSizeLimit.h"
#include "RawSettings.h"
#include "RecordFixtures.h"
#include "TinyFileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QScopeGuard>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

using fixtures::RawSettings;

// Writes the values in Qt's own INI format, as another program would.
bool StoreRaw(const QString &file, const QList<std::pair<QString, QString>> &values)
{
    return fixtures::ChangeRawSettings(file, [&](QSettings &settings) {
        for (const auto &[name, value] : values)
            settings.setValue(name, value);
    });
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();

    void missingValueReadsEmpty();
    void valueSurvivesReopening_data();
    void valueSurvivesReopening();
    void namesMatchWithoutLetterCase();
    void exactNameIsPreferred();
    void subkeysMatchWithoutLetterCase();
    void valueThatIsNoStringThrows_data();
    void valueThatIsNoStringThrows();
    void storeThatCannotBeWritten();
    void storeThatCannotBeOpened();
    void failedWriteLeavesNothingBehind();
    void changeThatCannotBeStoredChangesNothing_data();
    void changeThatCannotBeStoredChangesNothing();
    void fileThatCannotBeReadIsLeftAsItIs_data();
    void fileThatCannotBeReadIsLeftAsItIs();
    void environmentNamesTheFileOfAProgram();
    void whatIsNoFileIsNeitherReadNorReplaced_data();
    void whatIsNoFileIsNeitherReadNorReplaced();

  private:
    // The folder zurno is not made by init. Tests that put a file there by hand create it first;
    // where a store writes first, its write has to do so.
    QString settingsFile() const { return m_dir->filePath(u"zurno/Velocard.conf"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test and again before each row of a test's table, so no row sees the file of
// another. The folder comes first because settingsFile reads m_dir.
void TestSettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SettingsStore::useFile(settingsFile());
}

void TestSettingsStore::missingValueReadsEmpty()
{
    SettingsStore store;
    QVERIFY(!store.exists(u"mrureg"_s));
    QCOMPARE(store.read(u"mrureg"_s), QString());
    QVERIFY(store.read(u"mrureg"_s).isEmpty());
    QVERIFY(store.names().isEmpty());
}

void TestSettingsStore::valueSurvivesReopening_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("empty") << QString();
    QTest::newRow("number") << u"24"_s;
    QTest::newRow("spaces around") << u"  Car  "_s;
    QTest::newRow("comma") << u"Smith, John"_s;
    QTest::newRow("semicolon") << u"a;b"_s;
    QTest::newRow("equals sign") << u"k=v"_s;
    QTest::newRow("quotes") << u"\"Le Mans\""_s;
    QTest::newRow("backslash path") << u"C:\\cars\\fedata.ger"_s;
    QTest::newRow("leading at sign") << u"@Variant(x)"_s;
    QTest::newRow("hash") << u"#1"_s;
    QTest::newRow("line break") << u"one\ntwo"_s;
    QTest::newRow("beyond Latin-1") << u"Škoda Ōsaka \u20ac"_s;
}

void TestSettingsStore::valueSurvivesReopening()
{
    QFETCH(QString, value);
    {
        SettingsStore store;
        store.write(u"1n"_s, value);
    }
    QVERIFY(QFile::exists(settingsFile()));
    // A second store, opened after the first is gone, has to find the value again. In the empty
    // row exists must be true, unlike for a missing value, though both read as an empty string.
    SettingsStore store;
    QVERIFY(store.exists(u"1n"_s));
    QCOMPARE(store.read(u"1n"_s), value);
    // Read by QSettings as well: had the comma in "Smith, John" been left unquoted, the value
    // would come back as a list and not a string.
    const QVariant raw = RawSettings(settingsFile())->value(u"1n"_s);
    QCOMPARE(raw.typeId(), QMetaType::QString);
    QCOMPARE(raw.toString(), value);
}

void TestSettingsStore::namesMatchWithoutLetterCase()
{
    QVERIFY(StoreRaw(settingsFile(), {{u"MruReg"_s, u"5"_s}}));
    {
        SettingsStore store;
        QVERIFY(store.exists(u"mrureg"_s));
        QVERIFY(store.exists(u"MRUREG"_s));
        QCOMPARE(store.read(u"mrureg"_s), u"5"_s);
        store.write(u"MRUREG"_s, u"6"_s);
        QCOMPARE(store.names(), QStringList{u"MruReg"_s});
    }
    // The value keeps the name it had; no second value appears.
    const RawSettings raw(settingsFile());
    QCOMPARE(raw->childKeys(), QStringList{u"MruReg"_s});
    QCOMPARE(raw->value(u"MruReg"_s).toString(), u"6"_s);
}

void TestSettingsStore::exactNameIsPreferred()
{
    // A hand-edited file may hold names that differ in case only (which Qt's own INI format, on
    // Windows, would not write).
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    QVERIFY(fixtures::WriteFile(settingsFile(), "[General]\nMRUREG=1\nmrureg=2\n"));
    SettingsStore store;
    // Both names fit when letter case is ignored. Capitals sort before small letters, so a lookup
    // that took the first fit in key order would give 1 for both; an exact match has to come
    // first.
    QCOMPARE(store.read(u"mrureg"_s), u"2"_s);
    QCOMPARE(store.read(u"MRUREG"_s), u"1"_s);
    store.write(u"mrureg"_s, u"3"_s);
    QCOMPARE(store.read(u"mrureg"_s), u"3"_s);
    QCOMPARE(store.read(u"MRUREG"_s), u"1"_s);
}

void TestSettingsStore::subkeysMatchWithoutLetterCase()
{
    QVERIFY(StoreRaw(settingsFile(), {{u"mrureg"_s, u"24"_s}, {u"mru items/f0"_s, u"/cars/a.eng"_s}}));
    {
        SettingsStore recent(u"MRU Items"_s);
        QCOMPARE(recent.names(), QStringList{u"f0"_s});
        QCOMPARE(recent.read(u"F0"_s), u"/cars/a.eng"_s);
        QVERIFY(!recent.exists(u"mrureg"_s));
        // The group is already there as "mru items", so F1 has to join it under that spelling; a
        // new group "MRU Items" would leave f0 alone in the old one.
        recent.write(u"F1"_s, u"/cars/b.ger"_s);
    }
    QCOMPARE(RawSettings(settingsFile(), u"mru items"_s)->childKeys(), (QStringList{u"F1"_s, u"f0"_s}));

    {
        SettingsStore root;
        QVERIFY(!root.exists(u"f0"_s));
        root.removeSubkey(u"MRU ITEMS"_s);
    }
    const RawSettings raw(settingsFile());
    QVERIFY(raw->childGroups().isEmpty());
    QCOMPARE(raw->value(u"mrureg"_s).toString(), u"24"_s);
}

void TestSettingsStore::valueThatIsNoStringThrows_data()
{
    QTest::addColumn<QByteArray>("line");

    // How other programs, or hand edits, may leave values that are not strings.
    QTest::newRow("list") << QByteArray("1n=Smith, John");
    QTest::newRow("point") << QByteArray("1n=@Point(1 2)");
    QTest::newRow("invalid") << QByteArray("1n=@Invalid()");
}

void TestSettingsStore::valueThatIsNoStringThrows()
{
    QFETCH(QByteArray, line);
    QVERIFY(QDir().mkpath(m_dir->filePath(u"zurno"_s)));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A good value stands beside the bad one: opening the store and reading mrureg have to work,
    // and the exception comes with the read of the bad value itself.
    file.write("[General]\nmrureg=2\n" + line + '\n');
    file.close();

    SettingsStore store;
    QCOMPARE(store.read(u"mrureg"_s), u"2"_s);
    QVERIFY(store.exists(u"1n"_s));
    try {
        // The file has 1n, but the message has to carry the name the caller asked for, 1N.
        store.read(u"1N"_s);
        QFAIL("a value that is no string was read");
    } catch (const SettingsError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), u"Invalid data type for '1N'"_s);
    }
}

void TestSettingsStore::storeThatCannotBeWritten()
{
    // A plain file where the store's folder should be.
    const QString blocked = m_dir->filePath(u"blocked"_s);
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SettingsStore::useFile(blocked + u"/Velocard.conf"_s);

    // A path below a plain file cannot exist, which counts as no settings yet: opening and reading
    // work, and the write is the first to fail.
    SettingsStore store;
    QCOMPARE(store.read(u"mrureg"_s), QString());
    try {
        store.write(u"mrureg"_s, u"0"_s);
        QFAIL("the write did not fail");
    } catch (const SettingsError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), u"Failed to set data for 'mrureg'"_s);
    }
    QVERIFY(!store.exists(u"mrureg"_s));
    QVERIFY(!SettingsStore().exists(u"mrureg"_s));
}

void TestSettingsStore::storeThatCannotBeOpened()
{
    // A folder where the settings file should be.
    QVERIFY(QDir().mkpath(settingsFile()));
    QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore());
}

void TestSettingsStore::failedWriteLeavesNothingBehind()
{
    {
        SettingsStore store;
        store.write(u"mrureg"_s, u"24"_s);
        store.write(u"1n"_s, u"Ferrari 355 F1"_s);
    }
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Room for a few hundred bytes more: a long value does not fit, a short one does.
    {
        // The limit is the present size plus 400. Putting 1000 characters in place of the 14 of
        // "Ferrari 355 F1" adds 986, and a new 2n line adds over 1000, so neither fits; 25 for 24
        // adds nothing and does.
        const fixtures::FileSizeLimit cap(before.size() + 400);
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        const QString longer(1000, u'x');
        QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore().write(u"1n"_s, longer));
        QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore().write(u"2n"_s, longer));
        // Nothing of the failed writes is seen by a later store, or written by its next write.
        SettingsStore store;
        QCOMPARE(store.read(u"1n"_s), u"Ferrari 355 F1"_s);
        QVERIFY(!store.exists(u"2n"_s));
        store.write(u"mrureg"_s, u"25"_s);
    }

    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected = before;
    expected.replace("mrureg=24", "mrureg=25");
    QCOMPARE(file.readAll(), expected);
    // No temporary file is left beside the settings.
    QCOMPARE(QDir(m_dir->filePath(u"zurno"_s)).entryList(QDir::Files), QStringList{u"Velocard.conf"_s});
}

void TestSettingsStore::changeThatCannotBeStoredChangesNothing_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("change");

    for (const bool fullDisk : {false, true}) {
        for (const QString &change :
             {u"write"_s, u"write several"_s, u"remove subkey"_s, u"replace subkey"_s}) {
            const QString row = (fullDisk ? u"one page free, "_s : u"file-size limit, "_s) + change;
            QTest::newRow(qPrintable(row)) << fullDisk << change;
        }
    }
}

// Runs four kinds of change against two limits, a cap on file size and a nearly full disk. In each
// case the change must throw, the file must keep its bytes, and the next change must store just
// itself.
void TestSettingsStore::changeThatCannotBeStoredChangesNothing()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, change);

    std::optional<fixtures::TinyFileSystem> disk;
    QString file = settingsFile();
    if (fullDisk) {
        disk.emplace(64 * 1024);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        file = disk->filePath(u"Velocard.conf"_s);
        SettingsStore::useFile(file);
    }
    // A register of a few pages, and a recent list: more than the one page left free, less than a
    // save file buffers, so that the failure meets only the last flush.
    {
        SettingsStore store;
        SettingsValues values;
        // Entry 100 makes the line "100n=Car number 100 of the register", 36 bytes with a one-byte
        // line end; the 300 entries come to 10584 bytes, about two and a half pages of 4096.
        for (int entry = 1; entry <= 300; ++entry)
            values.append({QString::number(entry) + u'n', u"Car number %1 of the register"_s.arg(entry)});
        values.append({u"mrureg"_s, u"301"_s});
        store.write(values);
        SettingsStore(u"MRU Items"_s).write({{u"F0"_s, u"/cars/a.eng"_s}, {u"F1"_s, u"/cars/b.viv"_s}});
    }
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray before = settings.readAll();
    settings.close();
    // Guards the sizes the test rests on: with more than two pages, one free page cannot hold the
    // file, and a size under 16 KiB keeps the failure at the last flush.
    QVERIFY(before.size() > 2 * 4096 && before.size() < 16 * 1024);

    {
        // The limit is set after the first writes, which need the room. A row has one of the two
        // in force, and the cap object goes with this block, before the write that has to succeed.
        std::optional<fixtures::FileSizeLimit> cap;
        if (fullDisk) {
            QVERIFY(disk->leaveFree(4096));
        } else {
            cap.emplace(64);
            VELOCARD_SKIP_UNLESS_ACTIVE(*cap);
        }
        SettingsStore store;
        // Removing the recent list takes away a few dozen bytes and leaves more than 10000, so
        // even the change that shrinks the file fits neither 64 bytes nor 4096.
        if (change == u"write"_s)
            QVERIFY_THROWS_EXCEPTION(SettingsError, store.write(u"1n"_s, u"Changed"_s));
        else if (change == u"write several"_s)
            QVERIFY_THROWS_EXCEPTION(SettingsError,
                                     store.write({{u"1n"_s, u"Changed"_s}, {u"mrureg"_s, u"2"_s}}));
        else if (change == u"remove subkey"_s)
            QVERIFY_THROWS_EXCEPTION(SettingsError, store.removeSubkey(u"mru items"_s));
        else
            QVERIFY_THROWS_EXCEPTION(SettingsError,
                                     store.replaceSubkey(u"MRU Items"_s, {{u"F0"_s, u"/new.eng"_s}}));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), before);
        settings.close();
    }
    // Gives the disk its space back, which the write further down needs in order to succeed.
    if (disk)
        QVERIFY(QFile::remove(disk->filePath(u"filler"_s)));

    // Nothing of the failed change is read as stored, or written by the next change that succeeds.
    SettingsStore store;
    QCOMPARE(store.read(u"1n"_s), u"Car number 1 of the register"_s);
    QCOMPARE(SettingsStore(u"MRU Items"_s).names(), (QStringList{u"F0"_s, u"F1"_s}));
    store.write(u"mrureg"_s, u"302"_s);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QByteArray expected = before;
    expected.replace("mrureg=301", "mrureg=302");
    QCOMPARE(settings.readAll(), expected);
}

void TestSettingsStore::fileThatCannotBeReadIsLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("contents");

    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 256);
    QTest::newRow("binary junk") << junk;
    // Two good values surround the bad line. The whole file is refused, since a store that skipped
    // the line would lose it on its next write.
    QTest::newRow("line without a value") << QByteArray("[General]\nmrureg=24\nnot a value\n1n=Car\n");
    QTest::newRow("section never closed") << QByteArray("mrureg=24\n[MRU Items\nF0=/cars/a.eng\n");
}

void TestSettingsStore::fileThatCannotBeReadIsLeftAsItIs()
{
    QFETCH(QByteArray, contents);
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
    file.close();

    try {
        SettingsStore store;
        store.write(u"mrureg"_s, u"0"_s);
        QFAIL("a file that cannot be read was written");
    } catch (const SettingsError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), u"The settings in %1 cannot be read"_s.arg(settingsFile()));
    }
    // A store on a subkey fails as it is opened, although the bad line may lie outside that
    // subkey.
    QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore(u"MRU Items"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

void TestSettingsStore::environmentNamesTheFileOfAProgram()
{
    // What a program started by a test sees: no file named by the program, one in the environment.
    const QString named = m_dir->filePath(u"named.conf"_s);
    // An empty name takes back the choice made in init, which would come before the environment.
    SettingsStore::useFile(QString());
    qputenv("VELOCARD_SETTINGS_FILE", QFile::encodeName(named));
    // A failed check returns from the test at once. The guard clears the variable even then, so
    // that it does not reach the tests that follow.
    const auto restore = qScopeGuard([this] {
        qunsetenv("VELOCARD_SETTINGS_FILE");
        SettingsStore::useFile(settingsFile());
    });
    SettingsStore().write(u"mrureg"_s, u"7"_s);
    QCOMPARE(RawSettings(named)->value(u"mrureg"_s).toString(), u"7"_s);
    // A file the program names itself comes first.
    SettingsStore::useFile(settingsFile());
    SettingsStore().write(u"mrureg"_s, u"8"_s);
    QCOMPARE(RawSettings(settingsFile())->value(u"mrureg"_s).toString(), u"8"_s);
    QCOMPARE(RawSettings(named)->value(u"mrureg"_s).toString(), u"7"_s);
}

void TestSettingsStore::whatIsNoFileIsNeitherReadNorReplaced_data()
{
    QTest::addColumn<bool>("fifo"); // else a device
    QTest::addColumn<bool>("afterTheRead");

    QTest::newRow("a FIFO") << true << false;
    QTest::newRow("a device") << false << false;
    QTest::newRow("a FIFO put in the file's place after the read") << true << true;
    QTest::newRow("a device put in the file's place after the read") << false << true;
}

// A FIFO would hang the program on its start; a device would be read without end, or replaced by
// a regular file on the next write.
void TestSettingsStore::whatIsNoFileIsNeitherReadNorReplaced()
{
#if !defined(Q_OS_UNIX)
    QSKIP("FIFOs and device nodes are Unix only");
#else
    QFETCH(bool, fifo);
    QFETCH(bool, afterTheRead);
    const QByteArray name = QFile::encodeName(settingsFile());
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
    const auto make = [&] {
        // The zero device's numbers, under the test's own name: read, it has no end.
        return fifo ? ::mkfifo(name.constData(), 0600) == 0
                    : ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    };
    // A reader waiting in a blocking open is let go after a while, so that a fault fails the test
    // instead of hanging it.
    std::atomic<bool> done{false};
    std::thread opener([&] {
        // At most 60 rounds of 50 ms, 3 seconds in all, after which the thread gives up by itself.
        for (int i = 0; i < 60 && !done; ++i) {
            // Without a reader, a non-blocking open of a FIFO for writing fails at once. With one
            // waiting it succeeds, which lets the reader's open return; the close then gives it
            // the end of the file. With no O_CREAT, the call does not make a file under the name.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // A failed check or a skip leaves the function early, and destroying a std::thread that is not
    // joined ends the program. done is set first, so that the join waits for about one pause of 50
    // ms, not for the whole 3 seconds.
    const auto join = qScopeGuard([&] {
        done = true;
        opener.join();
    });

    std::optional<SettingsStore> store;
    if (afterTheRead) {
        store.emplace();
        store->write(u"mrureg"_s, u"3"_s);
        // mkfifo and mknod fail on a name that is taken, so the regular file has to go first.
        QVERIFY(QFile::remove(settingsFile()));
    }
    // Making a device node as a rule takes root rights, so an ordinary run skips those rows.
    if (!make())
        QSKIP("no FIFO or device node can be made here");
    // The open store last met a regular file, so its write has to look again at what now stands
    // under the name. In the other rows the store is opened on the FIFO or device itself, and
    // either the opening or the write may throw.
    if (afterTheRead)
        QVERIFY_THROWS_EXCEPTION(SettingsError, store->write(u"mrureg"_s, u"4"_s));
    else
        QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore().write(u"mrureg"_s, u"4"_s));
    struct stat st
    {
    };
    // lstat looks at the name without opening it, so the check cannot hang on the FIFO.
    QVERIFY(::lstat(name.constData(), &st) == 0);
    QVERIFY2(fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode), "replaced by a regular file");
    QVERIFY(QFile::remove(settingsFile()));
#endif
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
