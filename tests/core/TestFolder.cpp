/*
 * Runs the folder functions, from walking and scanning to problem rules, header sync, register
 * import and worker threads, against real files in a temporary directory and compares what comes
 * back. A fresh fixture tree is built before each test row, so a test may overwrite cars without
 * the next one noticing. Slots ending in _data supply rows to the slot of the same name, and small
 * helpers turn result structures into lines of text so that a single comparison covers content and
 * order. Several tests compute the same answer in two ways, such as a quick reader against the
 * record codec, and require both to agree. Tests that change the working directory or the settings
 * file must put it back, since all of them share one process.
 */
#include "FileSizeLimit.h"
#include "FolderFixtures.h"

#include "core/Language.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/folder/CopyHeader.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"
#include "core/folder/FolderSync.h"
#include "core/folder/RegisterImport.h"
#include "core/folder/WorkThreads.h"
#include "core/io/MemoryImage.h"
#include "core/io/PathBytes.h"
#include "core/record/RecordFile.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <new>
#include <thread>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <poll.h>
#endif
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// "name: eng ger" per car, the languages of its records in order.
QStringList CarsOf(const ScanResult &scan)
{
    QStringList cars;
    for (const ScannedCar &car : scan.cars) {
        QStringList codes;
        // The language number indexes LanguageCodes, where 0 is eng, 1 is ger and 2 is fre. The
        // codes stay in record order, so a car read as "ger eng" does not pass for "eng ger".
        for (const RecordValues &r : car.records)
            codes.append(LanguageCodes[size_t(r.language)]);
        cars.append(car.name + u": "_s + codes.join(u' '));
    }
    return cars;
}

// Joins path and cause of each failure without sorting, so comparing the lists also checks the
// order in which the scan reports them.
QStringList ErrorsOf(const ScanResult &scan)
{
    QStringList errors;
    for (const Failure &e : scan.errors)
        errors.append(e.path + u": "_s + e.cause);
    return errors;
}

// Builds a car in memory for the rule tests, one record per pair of language number and serial.
// All its records carry the car's name as their path and the name's first four Latin-1 bytes as
// identity, so cars whose names differ within those four bytes cannot raise an identity problem by
// accident.
ScannedCar Car(const QString &name, const QList<std::pair<int, int>> &languageSerials)
{
    ScannedCar car{name, true, {}};
    for (const auto &[language, serial] : languageSerials) {
        RecordValues r;
        r.language = qint8(language);
        r.path = name;
        r.setIdenty(name.toLatin1().left(4));
        r.serialNumber = quint16(serial);
        car.records.append(r);
    }
    return car;
}

// Every value of a car's records as the folder rules see them, one line each.
QStringList ValuesText(const QList<RecordValues> &records)
{
    // The identity is written as hex so that bytes that do not print, such as the zero in "ab\0c",
    // still show in a comparison. The hasNames flag gets its own place because a record without
    // names and one with empty names would otherwise give the same line.
    QStringList lines;
    for (const RecordValues &r : records) {
        QStringList ratings;
        for (const quint8 rating : r.ratings)
            ratings << QString::number(rating);
        lines << u"%1 %2 [%3] %4 %5 %6 %7 names %8: %9 / %10"_s.arg(r.language)
                     .arg(r.path, QString::fromLatin1(r.identy().toHex()))
                     .arg(r.classe)
                     .arg(r.copCar)
                     .arg(r.serialNumber)
                     .arg(ratings.join(u','))
                     .arg(r.hasNames())
                     .arg(r.carName(), r.manufacturerModel());
    }
    return lines;
}

// What FindProblems gives, in words, so that two ways to the problems can be compared whole.
QStringList ProblemsText(const FolderProblems &p)
{
    // Problems, the cars in them and the values per language are written in the order they are
    // stored, so two results that hold the same problems in another order do not compare equal.
    // Keys appear by number, not by name.
    QStringList lines;
    for (const SerialProblem &s : p.serials)
        lines << u"serial %1: %2"_s.arg(s.serial).arg(s.cars.join(u", "_s));
    for (const IdentityProblem &i : p.identities)
        lines << u"identity %1: %2"_s.arg(QString::fromLatin1(i.identy.toHex()), i.cars.join(u", "_s));
    for (const LanguageProblem &l : p.languages) {
        QStringList keys;
        for (const KeyDisagreement &k : l.keys) {
            QStringList values;
            for (const auto &[language, value] : k.values)
                values << u"%1=%2"_s.arg(language).arg(value.toString());
            keys << u"%1 %2"_s.arg(k.key).arg(values.join(u' '));
        }
        lines << u"languages %1: %2"_s.arg(l.car, keys.join(u"; "_s));
    }
    for (const RegisterProblem &r : p.registered)
        lines << u"register %1 %2 %3 %4"_s.arg(r.serial).arg(r.car, r.registeredAs, r.author);
    // No free serial prints as -1, which cannot be mistaken for one because record serials are
    // unsigned.
    lines << u"next %1"_s.arg(p.nextFreeSerial ? *p.nextFreeSerial : -1);
    return lines;
}

// Keeps the order of the problems, so the rule test also sees whether serials come out ascending.
QList<int> SerialsOf(const QList<SerialProblem> &problems)
{
    QList<int> serials;
    for (const SerialProblem &p : problems)
        serials.append(p.serial);
    return serials;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls init before and cleanup after
// each data row, not just once per test. A new test needs its slot here, and a data slot must be
// named exactly like its test with _data added.
class TestFolder : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void scan_data();
    void scan();
    void scanReportsProgressAndStopsWhenCancelled();
    void scanKeepsTheNamesItIsAskedFor_data();
    void scanKeepsTheNamesItIsAskedFor();
    void problemsOfTheTree_data();
    void problemsOfTheTree();
    void problemRules_data();
    void problemRules();
    void syncWritesOnlyTheOwnedBytesOfTheOtherRecords_data();
    void syncWritesOnlyTheOwnedBytesOfTheOtherRecords();
    void syncOfAnArchiveIsOneStore();
    void syncWithoutTheSourceLanguage();
    void syncOfASourceChangedMeanwhileWritesNothing_data();
    void syncOfASourceChangedMeanwhileWritesNothing();
    void copyHeaderFromAFileChangedMeanwhileWritesNothing();
    void registerImportIsReadBackByTheRegisterRules();
    void walkReachesNamesThatAreNoUtf8();
    void walkSaysWhatItCannotLookAt();
    void walkOrderIsByteOrder();
    void valuesReadInOneSpanAgreeWithTheCodec_data();
    void valuesReadInOneSpanAgreeWithTheCodec();
    void checkAsFoundAgreesWithScanAndFind_data();
    void checkAsFoundAgreesWithScanAndFind();
    void manyProblemsKeepTheirOrderAndTheirCars();
    void workOnThreadsDoesEachOnceAndPassesAFailureOn();
    void aReadingThreadsOwnFileTableHoldsNoOneElsesFiles();
    void onlyAPieceThatSleptWaitedOnTheDisk_data();
    void onlyAPieceThatSleptWaitedOnTheDisk();

  private:
    // Owns the directory on disk. Assigning a new one in init destroys the previous object, and
    // with it the previous row's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Describes the tree below m_dir, so its paths hold good until the next init replaces both
    // together.
    fixtures::FolderTree m_tree;
};

// Rebuilding the tree for each row costs time but keeps rows independent: a sync row that evens
// out a car would otherwise leave the next row nothing to change. If a check fails here, Qt Test
// does not run the row's test.
void TestFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_tree = fixtures::BuildFolderTree(m_dir->path());
}

// Runs after failed tests too. The register import test points the settings at a file inside
// m_dir, which soon disappears, so the choice is taken back here and not at the end of that test,
// which a failed check would never reach.
void TestFolder::cleanup()
{
    SettingsStore::useFile(QString());
}

// Paths are relative to the tree's root, and the expected names show how a car is named: an
// archive keeps its whole file name, while record files drop the language ending and gather under
// what they share, as fedata.eng and fedata.ger do.
void TestFolder::scan_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("cars");
    QTest::addColumn<QStringList>("errors");

    // Seven cars in byte order of their names: f355 comes before f40 because '3' is below '4'. The
    // archive good/empty/car.viv is also in this folder, but without records it gives neither a
    // car nor an error when it is merely met on the walk.
    const QStringList goodCars = {u"good/clone/fedata: eng ger"_s,
                                  u"good/diablo.viv: eng ger"_s,
                                  u"good/f355/car.VIV: eng ger"_s,
                                  u"good/f40/car.viv: eng ger fre"_s,
                                  u"good/impostor/car.viv: eng"_s,
                                  u"good/jag.viv: eng"_s,
                                  u"good/one: eng"_s};
    QTest::newRow("a folder, walked") << QStringList{u"good"_s} << goodCars << QStringList();
    // The trailing slash must not show up doubled in the names, so the expected cars are the very
    // same list.
    QTest::newRow("a folder given with a slash") << QStringList{u"good/"_s} << goodCars << QStringList();
    QTest::newRow("a file reached twice counts once")
        << QStringList{u"good/jag.viv"_s, u"good"_s} << goodCars << QStringList();
    // The files are named ger first, yet the records come out eng first: their order follows the
    // language, not the arguments.
    QTest::newRow("record files named one by one are one car")
        << QStringList{u"good/clone/fedata.ger"_s, u"good/clone/fedata.eng"_s}
        << QStringList{u"good/clone/fedata: eng ger"_s} << QStringList();
    // The counterpart of the silent case in the walk: an archive asked for by name has to explain
    // why it yields no car.
    QTest::newRow("a named archive without a record entry")
        << QStringList{u"good/empty/car.viv"_s} << QStringList()
        << QStringList{u"good/empty/car.viv: no record \"fedata.\" entry in the archive"_s};
    QTest::newRow("a named archive without the language is read for its others")
        << QStringList{u"good/impostor/car.viv"_s} << QStringList{u"good/impostor/car.viv: eng"_s}
        << QStringList();
    QStringList unreadable;
    // The fifo and the link to itself are expected just where the fixtures can make them. Opening
    // a fifo could block the scan, so it has to be recognised as no regular file; the link's cause
    // is the system's own text for a link loop.
    if (fixtures::UnixSpecials) {
        unreadable << u"bad/fifo.eng: not a regular file"_s
                   << u"bad/self.ger: Too many levels of symbolic links"_s;
    }
    // Appended last because errors are expected in path order, and "short" sorts behind "fifo" and
    // "self".
    unreadable << u"bad/short.viv: the directory end lies outside the archive"_s;
    QTest::newRow("unreadable files") << QStringList{u"bad"_s} << QStringList() << unreadable;
    // A path that fails does not end the scan: the good file named after it is still read.
    QTest::newRow("a path that does not exist")
        << QStringList{u"absent"_s, u"good/one.eng"_s} << QStringList{u"good/one: eng"_s}
        << QStringList{u"absent: No such file or directory"_s};
    // Named, a file of another kind is no silent empty listing: the name may be mistyped.
    QTest::newRow("a named file that is no record file or archive")
        << QStringList{u"good/readme.txt"_s, u"good/f40/notes.eng.bak"_s, u"good/one.eng"_s}
        << QStringList{u"good/one: eng"_s}
        << QStringList{u"good/f40/notes.eng.bak: not a record file or an archive"_s,
                       u"good/readme.txt: not a record file or an archive"_s};
    // The kind is decided by what is on disk, not by the ending: a folder called folder.viv is
    // walked as a folder, and finding nothing in it is no error.
    QTest::newRow("a named folder that looks like an archive")
        << QStringList{u"bad/folder.viv"_s} << QStringList() << QStringList();
}

void TestFolder::scan()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, cars);
    QFETCH(QStringList, errors);

    // Paths as given, relative to the tree, so that what is printed is what was reached.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_tree.root));
    const ScanResult scan = ScanFolder(paths);
    // The working directory goes back before the first comparison, because a failing QCOMPARE
    // returns from the function at once and would leave later tests in the wrong directory.
    QDir::setCurrent(before);
    QCOMPARE(CarsOf(scan), cars);
    QCOMPARE(ErrorsOf(scan), errors);
    QVERIFY(!scan.cancelled);
}

// Checks the progress counts of a full scan, then cancellation from inside a progress call, then a
// scan whose cancel flag is set before it starts. In both cancelled cases the result must hold no
// cars at all, not the part read so far.
void TestFolder::scanReportsProgressAndStopsWhenCancelled()
{
    QList<ScanProgress> reports;
    ScanOptions options;
    options.threads = 3;
    // The list is filled without a lock, which relies on progress calls coming one at a time even
    // with three reading threads.
    options.progress = [&](const ScanProgress &p) { reports.append(p); };
    const ScanResult scan = ScanFolder({m_tree.good()}, options);
    QCOMPARE(scan.cars.size(), 7);
    QVERIFY(!reports.isEmpty());
    // The archive without a record is a car found and read, and then left out.
    QCOMPARE(reports.first().carsFound, 8);
    // The first report comes when finding is done and nothing is read yet, so it goes from 8 found
    // and 0 read to 8 read in the last one.
    QCOMPARE(reports.first().carsRead, 0);
    QCOMPARE(reports.last().carsRead, 8);
    // The count of cars read may stay equal between two reports but must not fall, whichever
    // thread finishes first.
    for (qsizetype i = 1; i < reports.size(); ++i)
        QVERIFY(reports[i].carsRead >= reports[i - 1].carsRead);

    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    // The first report raises the flag that the scan is watching, so the stop falls between
    // finding the cars and finishing their reading.
    options.progress = [&](const ScanProgress &) { cancel = true; };
    const ScanResult stopped = ScanFolder({m_tree.good()}, options);
    QVERIFY(stopped.cancelled);
    QVERIFY(stopped.cars.isEmpty());

    // The flag is still true from the scan above. The options are given by position here, so a
    // change to the order of the fields in ScanOptions has to be carried over to this line.
    const ScanResult before = ScanFolder({m_tree.good()}, {{}, false, 1, {}, &cancel});
    QVERIFY(before.cancelled);
    QVERIFY(before.cars.isEmpty());
}

// Which names a scan keeps of each record, for the serials asked for, the whole of such a car, and
// each car's first CarName: from an archive (its records read in one span) and from record files.
void TestFolder::scanKeepsTheNamesItIsAskedFor_data()
{
    QTest::addColumn<QSet<int>>("serials");
    QTest::addColumn<bool>("wholeCars");
    QTest::addColumn<bool>("firstCarName");
    QTest::addColumn<QStringList>("names");

    // A dash stands for a record that kept no names, while a kept name whose model was not read
    // prints as "null". The test tells these two states apart.
    const QString none = u"-"_s;
    const QString splitEng = u"Split A / Kit Eng"_s;
    const QString splitGer = u"Split B / Kit Ger"_s;
    const QString pairEng = u"Pair / Kit Eng"_s;
    const QString pairGer = u"Pair G / Kit Ger"_s;
    // Records in the order: pair eng, pair ger, plain eng, plain ger, split eng, split ger.
    QTest::newRow("none") << QSet<int>() << false << false << QStringList{none, none, none, none, none, none};
    // The first record of each car gets its CarName and nothing more: the model stays null, and
    // the car's second record keeps no names at all.
    QTest::newRow("first CarName") << QSet<int>() << false << true
                                   << QStringList{u"Pair / null"_s,    none, u"Plain / null"_s, none,
                                                  u"Split A / null"_s, none};
    // Serials 6 and 9 belong to the ger records of split and pair, so their eng records, with 5
    // and 8, stay without names.
    QTest::newRow("a serial's records")
        << QSet<int>{6, 9} << false << false << QStringList{none, pairGer, none, none, none, splitGer};
    // Asking for whole cars carries the match over to the other records: serial 6 in split ger now
    // brings in split eng with its serial 5 as well.
    QTest::newRow("the whole car of a serial")
        << QSet<int>{6, 9} << true << false << QStringList{pairEng, pairGer, none, none, splitEng, splitGer};
    // The two wishes add up. Plain has serial 7, which is not asked for, so it gets just its first
    // CarName, while the matched cars keep full names.
    QTest::newRow("the whole car of a serial, and every first CarName")
        << QSet<int>{6, 9} << true << true
        << QStringList{pairEng, pairGer, u"Plain / null"_s, none, splitEng, splitGer};
    // Both records match by themselves here, and the car must still appear with each record's
    // names once.
    QTest::newRow("a car whose records all have the serial")
        << QSet<int>{7} << true << false
        << QStringList{none, none, u"Plain / Kit Eng"_s, u"Plain / Kit Ger"_s, none, none};
}

void TestFolder::scanKeepsTheNamesItIsAskedFor()
{
    QFETCH(QSet<int>, serials);
    QFETCH(bool, wholeCars);
    QFETCH(bool, firstCarName);
    QFETCH(QStringList, names);

    using fixtures::CarValues;
    // A folder of its own, scanned instead of the fixture tree, so that exactly three cars with
    // known serials are found.
    const QString folder = m_dir->filePath(u"names"_s);
    QVERIFY(QDir().mkpath(folder));
    // The language becomes part of the model, "eng" giving "Kit Eng", so the expected text shows
    // that each record was given its own names and not those of its neighbour.
    const auto car = [](quint16 serial, const QByteArray &name, const QByteArray &language) {
        return CarValues{"car", serial, "Kit", language.left(1).toUpper() + language.mid(1), name};
    };
    // Two archives and one pair of record files, so both ways of reading are covered. Split and
    // pair have a different serial in each language (5 and 6, 8 and 9), plain has 7 in both.
    fixtures::FixtureFile(
        folder + u"/split.viv"_s,
        fixtures::CarArchive({{"eng", car(5, "Split A", "eng")}, {"ger", car(6, "Split B", "ger")}}));
    fixtures::FixtureFile(folder + u"/plain.viv"_s, fixtures::CarArchive({{"eng", car(7, "Plain", "eng")},
                                                                          {"ger", car(7, "Plain", "ger")}}));
    fixtures::FixtureFile(folder + u"/pair.eng"_s, fixtures::CarRecordBytes(car(8, "Pair", "eng"), "eng"));
    fixtures::FixtureFile(folder + u"/pair.ger"_s, fixtures::CarRecordBytes(car(9, "Pair G", "ger"), "ger"));

    ScanOptions options;
    options.namesForSerials = serials;
    options.wholeCarNames = wholeCars;
    options.firstCarName = firstCarName;
    const ScanResult scan = ScanFolder({folder}, options);
    QVERIFY(scan.errors.isEmpty());
    QStringList kept;
    for (const ScannedCar &c : scan.cars) {
        for (const RecordValues &r : c.records) {
            // The null test matters: null means the model was not read, whereas an empty string
            // would be a model that was read and has no text.
            const QString model = r.manufacturerModel().isNull() ? u"null"_s : r.manufacturerModel();
            kept << (r.hasNames() ? r.carName() + u" / "_s + model : u"-"_s);
        }
    }
    QCOMPARE(kept, names);
}

// Serials 1 and 3 are in use by cars of the tree, so without the register 2 is the next free one.
// With the register 2 is taken too, and the answer moves on to 4.
void TestFolder::problemsOfTheTree_data()
{
    QTest::addColumn<bool>("withRegister");
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<int>("nextFree");

    // The tree's cars with 16 and 17 also use registered serials, but they are the cars registered
    // there. The impostor has 15 under another name and is the one reported.
    QTest::newRow("with the register")
        << true << QStringList{u"15 impostor/car.viv Lamborghini Countach"_s} << 4;
    QTest::newRow("without the register") << false << QStringList() << 2;
}

void TestFolder::problemsOfTheTree()
{
    QFETCH(bool, withRegister);
    QFETCH(QStringList, registered);
    QFETCH(int, nextFree);

    const QList<RegisterEntry> &rows = PreloadedCars();
    ScanOptions options;
    // Names are kept for registered serials only. A record with another serial has no register row
    // to be held against, so reading its names would gain nothing.
    options.namesForSerials = RegisteredSerials(rows);
    const ScanResult scan = ScanFolder({m_tree.good()}, options);
    QCOMPARE(scan.cars.size(), 7);
    // Twelve records in seven cars: three in f40, two each in clone, diablo and f355, and one each
    // in impostor, jag and one.
    QCOMPARE(scan.recordCount(), 12);
    const FolderProblems p = FindProblems(scan.cars, withRegister ? &rows : nullptr);
    const QString g = m_tree.good() + u'/';

    // Clone and f40 share both serial 40 and identity "f40", so the same two cars must appear in
    // both kinds of problem, in name order. Serials repeated between the records of one car do not
    // add to the list.
    QCOMPARE(p.serials.size(), 1);
    QCOMPARE(p.serials[0].serial, 40);
    QCOMPARE(p.serials[0].cars, (QStringList{g + u"clone/fedata"_s, g + u"f40/car.viv"_s}));
    QCOMPARE(p.identities.size(), 1);
    QCOMPARE(p.identities[0].identy, QByteArray("f40"));
    QCOMPARE(p.identities[0].cars, p.serials[0].cars);

    QCOMPARE(p.languages.size(), 2);
    QCOMPARE(p.languages[0].car, g + u"clone/fedata"_s);
    QCOMPARE(p.languages[0].keys.size(), 1);
    // A disagreement stores the key as a number, which is an index into HeaderKeys.
    QCOMPARE(HeaderKeys[size_t(p.languages[0].keys[0].key)], "cpAccel"_L1);
    const QList<std::pair<int, QVariant>> accel = {{0, 10}, {1, 12}};
    QCOMPARE(p.languages[0].keys[0].values, accel);
    QCOMPARE(p.languages[1].car, g + u"f40/car.viv"_s);
    QCOMPARE(HeaderKeys[size_t(p.languages[1].keys[0].key)], "cpBraking"_L1);
    // The values of all the car's records are listed, those that agree included: eng and ger have
    // 13, fre has 20. The rule names no record as the wrong one.
    const QList<std::pair<int, QVariant>> braking = {{0, 13}, {1, 13}, {2, 20}};
    QCOMPARE(p.languages[1].keys[0].values, braking);

    QStringList found;
    // The folder part is cut from the car's path because it lies in a temporary directory whose
    // name changes from run to run.
    for (const RegisterProblem &r : p.registered)
        found.append(u"%1 %2 %3"_s.arg(r.serial).arg(QString(r.car).remove(g), r.registeredAs));
    QCOMPARE(found, registered);
    QCOMPARE(p.nextFreeSerial, std::optional<int>(nextFree));
}

// Cars made in memory, to try rules that the tree does not show. The third column counts cars
// whose own records disagree, not the keys they disagree on.
void TestFolder::problemRules_data()
{
    QTest::addColumn<QList<ScannedCar>>("cars");
    QTest::addColumn<QList<int>>("serials");
    QTest::addColumn<int>("languageProblems");

    QTest::newRow("records of one car sharing a serial are no collision")
        << QList<ScannedCar>{Car(u"a"_s, {{0, 5}, {1, 5}}), Car(u"b"_s, {{0, 6}})} << QList<int>() << 0;
    // Car a has serial 5 in eng and 6 in ger. It therefore collides with c over 5 and with b over
    // 6, and its own disagreement makes the one language problem.
    QTest::newRow("a car whose records disagree counts with each serial")
        << QList<ScannedCar>{Car(u"a"_s, {{0, 5}, {1, 6}}), Car(u"b"_s, {{0, 6}}), Car(u"c"_s, {{2, 5}})}
        << QList<int>{5, 6} << 1;
    QTest::newRow("three cars, one serial")
        << QList<ScannedCar>{Car(u"a"_s, {{0, 9}}), Car(u"b"_s, {{0, 9}}), Car(u"c"_s, {{0, 9}})}
        << QList<int>{9} << 0;
}

void TestFolder::problemRules()
{
    QFETCH(QList<ScannedCar>, cars);
    QFETCH(QList<int>, serials);
    QFETCH(int, languageProblems);
    const FolderProblems p = FindProblems(cars, nullptr);
    QCOMPARE(SerialsOf(p.serials), serials);
    QCOMPARE(p.languages.size(), languageProblems);
    // For the row with three cars, one problem must name all three, not one problem for each pair.
    if (serials == QList<int>{9})
        QCOMPARE(p.serials[0].cars, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

void TestFolder::syncWritesOnlyTheOwnedBytesOfTheOtherRecords_data()
{
    // The files column lists what the test compares byte by byte, including files that must stay
    // as they are. The changed column holds the plan expected from PlanSync, one line per record
    // to be written.
    QTest::addColumn<QString>("car");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("changed"); // language: keys
    QTest::addColumn<QStringList>("files");

    // In f40 eng and ger both have 13 for cpBraking and fre has 20. Copying from eng thus leaves
    // ger out of the plan, while copying from fre in the next row has to change the other two.
    QTest::newRow("archive from eng") << u"good/f40/car.viv"_s << u"eng"_s << QStringList{u"fre: cpBraking"_s}
                                      << QStringList{u"good/f40/car.viv"_s};
    QTest::newRow("archive from fre")
        << u"good/f40/car.viv"_s << u"fre"_s << QStringList{u"eng: cpBraking"_s, u"ger: cpBraking"_s}
        << QStringList{u"good/f40/car.viv"_s};
    // Here ger is the source and lies in a file of its own, so fedata.ger must come through
    // without being written at all.
    QTest::newRow("record files from ger")
        << u"good/clone/fedata.eng"_s << u"ger"_s << QStringList{u"eng: cpAccel"_s}
        << QStringList{u"good/clone/fedata.eng"_s, u"good/clone/fedata.ger"_s};
    QTest::newRow("a car in sync") << u"good/f355/car.VIV"_s << u"ger"_s << QStringList()
                                   << QStringList{u"good/f355/car.VIV"_s};
}

void TestFolder::syncWritesOnlyTheOwnedBytesOfTheOtherRecords()
{
    QFETCH(QString, car);
    QFETCH(QString, from);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, files);

    QStringList paths = {m_tree.path(car.toUtf8().constData())};
    // Both record files are named so that the scanned car has both records. The row's car column
    // names just one of them.
    if (files.size() > 1)
        paths = {m_tree.path("good/clone/fedata.eng"), m_tree.path("good/clone/fedata.ger")};
    const ScanResult scan = ScanFolder(paths);
    QCOMPARE(scan.cars.size(), 1);
    const CarSync sync = PlanSync(scan.cars.first(), LanguageIndex(from));
    // A set error means that no plan could be made; a car already in sync is no error but a plan
    // without changes.
    QVERIFY(!sync.error);
    QStringList planned;
    for (const SyncChange &c : sync.changes) {
        QStringList keys;
        for (int key : c.keys)
            keys.append(HeaderKeys[size_t(key)]);
        planned.append(LanguageCodes[size_t(c.language)] + u": "_s + keys.join(u", "_s));
    }
    QCOMPARE(planned, changed);

    QList<QByteArray> before;
    QList<QDateTime> modified;
    for (const QString &file : files) {
        before.append(fixtures::ReadFile(m_tree.path(file.toUtf8().constData())));
        modified.append(QFileInfo(m_tree.path(file.toUtf8().constData())).lastModified());
    }
    // Long enough for a write to leave a later modification time, without which the check for
    // untouched files below could pass by chance.
    QTest::qSleep(20);
    QVERIFY(ApplySync(sync).isEmpty());

    // Afterwards every record agrees, and only owned header bytes of the changed records moved.
    const ScanResult again = ScanFolder(paths);
    // Planning again from the same language finds nothing left to do, which shows that the planned
    // values really arrived in the files.
    QVERIFY(PlanSync(again.cars.first(), LanguageIndex(from)).changes.isEmpty());
    for (qsizetype f = 0; f < files.size(); ++f) {
        const QString path = m_tree.path(files[f].toUtf8().constData());
        const QByteArray after = fixtures::ReadFile(path);
        QCOMPARE(after.size(), before[f].size());
        // The start offsets of the records in this file that were allowed to change: 0 for a
        // record file, the record's place in the image for an archive. It stays empty when the
        // plan leaves the whole file alone.
        QList<qint64> bases;
        for (const RecordValues &r : again.cars.first().records) {
            // The car's records may be spread over several files, and each pass of the loop looks
            // at one file.
            if (r.path != path)
                continue;
            const bool wasChanged =
                std::any_of(sync.changes.cbegin(), sync.changes.cend(),
                            [&](const SyncChange &c) { return c.language == r.language; });
            if (!wasChanged)
                continue;
            if (!IsArchivePath(path)) {
                bases.append(0);
                continue;
            }
            MemoryImage image(after);
            bases.append(ReferenceRecordOffset(image, LanguageCodes[size_t(r.language)]));
        }
        // A byte may differ only inside the header of a changed record, at a position counted as
        // owned. For f40 from eng the single base is that of fre, so a changed byte in the ger
        // record fails here even if its value makes sense.
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] == before[f][i])
                continue;
            const bool owned = std::any_of(bases.cbegin(), bases.cend(), [&](qint64 base) {
                return i >= base && i < base + fixtures::HeaderSize && fixtures::IsOwnedHeaderByte(i - base);
            });
            QVERIFY2(owned, qPrintable(u"%1: byte %2 changed"_s.arg(files[f]).arg(i)));
        }
        // Equal bytes alone would not show it: a file rewritten with the same content passes the
        // loop above, but its modification time gives the write away.
        if (bases.isEmpty())
            QCOMPARE(QFileInfo(path).lastModified(), modified[f]); // not written at all
    }
}

// First applies a plan that cannot be stored in full and expects the old archive back byte for
// byte, then applies the same plan again with room to finish.
void TestFolder::syncOfAnArchiveIsOneStore()
{
    // Two records to change; a store that cannot complete leaves neither changed.
    const QString path = m_tree.path("good/f40/car.viv");
    const ScanResult scan = ScanFolder({path});
    const CarSync sync = PlanSync(scan.cars.first(), LanguageIndex(u"fre"_s));
    QCOMPARE(sync.changes.size(), 2);
    const QByteArray before = fixtures::ReadFile(path);
    {
        // Half the archive's size is too small to store the file again as a whole. The inner block
        // ends the limit before the archive is read back and synced again, which must not run
        // under it.
        const fixtures::FileSizeLimit limit(before.size() / 2);
        if (!limit.active())
            QSKIP("no file size limit on this system");
        // Two records were to change but one failure comes back, because the archive is stored
        // once and not once per record.
        QCOMPARE(ApplySync(sync).size(), 1);
    }
    QCOMPARE(fixtures::ReadFile(path), before);

    // The plan is still good after the failed attempt because the source record in the archive has
    // not changed since the scan.
    QVERIFY(ApplySync(sync).isEmpty());
    const QByteArray after = fixtures::ReadFile(path);
    QCOMPARE(after.size(), before.size());
    // The copy came from fre, so planning from eng finds nothing to do only if all three records
    // now agree.
    QVERIFY(PlanSync(ScanFolder({path}).cars.first(), LanguageIndex(u"eng"_s)).changes.isEmpty());
}

// The plan's error names the missing source in the terms of the car's kind: a file for record
// files, an entry for an archive.
void TestFolder::syncWithoutTheSourceLanguage()
{
    const ScanResult scan = ScanFolder({m_tree.path("good/clone/fedata.eng"), m_tree.path("good/jag.viv")});
    QCOMPARE(scan.cars.size(), 2);
    QCOMPARE(PlanSync(scan.cars[0], LanguageIndex(u"fre"_s)).error,
             std::optional<QString>(u"no record file \"fedata.fre\""_s));
    QCOMPARE(PlanSync(scan.cars[1], LanguageIndex(u"ger"_s)).error,
             std::optional<QString>(u"no record \"fedata.ger\" in the archive"_s));
}

// For record files, source and target are two files. In the archive they are the same one, so the
// test must there expect the other program's bytes to survive.
void TestFolder::syncOfASourceChangedMeanwhileWritesNothing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    QTest::newRow("record files") << u"good/clone/fedata.ger"_s << u"good/clone/fedata.eng"_s;
    QTest::newRow("archive") << u"good/f40/car.viv"_s << u"good/f40/car.viv"_s;
}

void TestFolder::syncOfASourceChangedMeanwhileWritesNothing()
{
    QFETCH(QString, source);
    QFETCH(QString, target);

    const bool archive = IsArchivePath(source);
    const QString sourcePath = m_tree.path(source.toUtf8().constData());
    const QString targetPath = m_tree.path(target.toUtf8().constData());
    // For record files the whole folder is scanned, so that the car has its ger source and its eng
    // target. An archive already holds all its records.
    const ScanResult scan = ScanFolder({archive ? sourcePath : QFileInfo(sourcePath).path()});
    // The folder scan is searched by record path, since the name of a car made of record files is
    // not the path of any one of them.
    const auto car = std::find_if(scan.cars.cbegin(), scan.cars.cend(), [&](const ScannedCar &c) {
        return std::any_of(c.records.cbegin(), c.records.cend(),
                           [&](const RecordValues &r) { return r.path == sourcePath; });
    });
    QVERIFY(car != scan.cars.cend());
    const CarSync sync = PlanSync(*car, LanguageIndex(archive ? u"eng"_s : u"ger"_s));
    QVERIFY(!sync.changes.isEmpty());

    // Between the scan and the write another program gives the source record a new serial.
    QByteArray bytes = fixtures::ReadFile(sourcePath);
    qint64 base = 0;
    if (archive) {
        MemoryImage image(bytes);
        base = ReferenceRecordOffset(image, u"eng"_s);
    }
    // Writes two bytes, low byte first: 4321 is 0x10E1 and goes in as E1 10. In an archive the
    // position counts from the start of the eng record, in a record file from the start of the
    // file.
    fixtures::PutLittleEndian(bytes, base + fixtures::SerialAt, 4321, 2);
    QVERIFY(fixtures::WriteFile(sourcePath, bytes));
    // Read after the foreign change, so that the comparison below tells what the sync did and
    // nothing else.
    const QByteArray targetBefore = fixtures::ReadFile(targetPath);

    const Failures failures = ApplySync(sync);
    QCOMPARE(failures.size(), 1);
    // An archive is reported under the car's name, record files under the source file that
    // changed.
    QCOMPARE(failures.first().path, archive ? sync.car : sourcePath);
    QCOMPARE(failures.first().cause, u"changed meanwhile"_s);
    // In the archive the foreign serial must still be there, so the sync may neither put the old
    // source back nor write the other records.
    QCOMPARE(fixtures::ReadFile(targetPath), archive ? bytes : targetBefore);
}

// CopyHeaderToCar is given the record as its caller saved it and compares this with the file. A
// difference means that someone else wrote it since, and copying would spread values the caller no
// longer knows to be current.
void TestFolder::copyHeaderFromAFileChangedMeanwhileWritesNothing()
{
    const QString eng = m_tree.path("good/clone/fedata.eng");
    const QString ger = m_tree.path("good/clone/fedata.ger");
    CarRecord record;
    // The load and store calls return a failure if there is one, so the negated result means
    // success.
    QVERIFY(!LoadRecordFile(eng, record));
    record.setSerialNumber(777);
    QVERIFY(!StoreRecordFile(eng, record));

    // Saved, then changed by another program before the copy: the other file is left alone.
    CarRecord changed = record;
    changed.setSerialNumber(778);
    QVERIFY(!StoreRecordFile(eng, changed));
    const QByteArray gerBefore = fixtures::ReadFile(ger);
    // The file now holds 778 while the record passed in still says 777, so the copy stops and
    // blames the source file, not the target.
    const Failures failures = CopyHeaderToCar(eng, record);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().path, eng);
    QCOMPARE(failures.first().cause, u"changed meanwhile"_s);
    QCOMPARE(fixtures::ReadFile(ger), gerBefore);

    // As saved, the copy goes through.
    QVERIFY(CopyHeaderToCar(eng, changed).isEmpty());
    CarRecord copied;
    QVERIFY(!LoadRecordFile(ger, copied));
    QCOMPARE(copied.serialNumber(), 778);
}

// Carries the import through the whole chain: scan, plan, store, then load by the code that fills
// the register's rows, with a second settings object in place of the first.
void TestFolder::registerImportIsReadBackByTheRegisterRules()
{
    const QString file = m_dir->filePath(u"settings.ini"_s);
    // The file must be chosen before the first SettingsStore is made, so that the test reads and
    // writes its own settings.
    SettingsStore::useFile(file);
    ScanOptions options;
    // The import enters cars by name, so names are needed for all records, not just for those with
    // registered serials.
    options.allNames = true;
    const ScanResult scan = ScanFolder({m_tree.good()}, options);
    SettingsStore settings;
    SettingsRegisterStore store(settings);
    const RegisterView view = ReadRegisterView(store);
    // With nothing stored yet, the view falls back to the preloaded rows.
    QCOMPARE(view.rows, PreloadedCars());
    QVERIFY(!settings.exists(u"mrureg"_s)); // reading stored nothing

    const RegisterImport plan = PlanRegisterImport(view, scan.cars);
    QStringList outcome;
    for (const ImportedCar &car : plan.cars)
        outcome.append(u"%1 %2 %3"_s.arg(car.added ? u"added"_s : u"skipped"_s, FormatSerial(car.serial),
                                         car.added ? car.name : car.registeredAs));
    // The outcome follows the order of the scanned cars. F40 is skipped because of Clone, which
    // this same import has just added with serial 40, so the plan must count its own additions as
    // well as the rows it began with.
    QCOMPARE(outcome, (QStringList{u"added 00040 Clone"_s, u"skipped 00016 Lamborghini Diablo SV"_s,
                                   u"added 00003 Ferrari 355 F1"_s, u"skipped 00040 Clone"_s,
                                   u"skipped 00015 Lamborghini Countach"_s, u"skipped 00017 Jaguar XJR-15"_s,
                                   u"added 00001 One Off"_s}));
    StoreRegisterRows(plan.after.rows, store);

    // What the window's showing loads from the store.
    RegisterEntryRows rows(QList<RegisterEntry>(1)); // one blank row, as the grid starts
    SettingsStore reopened;
    SettingsRegisterStore readBack(reopened);
    // The blank row that was there before is replaced, not kept: the count comes to the preloaded
    // rows plus the three added ones. The returned row is the one after the last.
    const int nextRow = LoadRegister(readBack, rows);
    QCOMPARE(rows.rows().size(), PreloadedCars().size() + 3);
    QCOMPARE(nextRow, rows.rowCount());
    QCOMPARE(rows.rows().mid(0, PreloadedCars().size()), PreloadedCars());
    QCOMPARE(rows.rows().mid(PreloadedCars().size()),
             (QList<RegisterEntry>{{u"Clone"_s, u"00040"_s, {}},
                                   {u"Ferrari 355 F1"_s, u"00003"_s, {}},
                                   {u"One Off"_s, u"00001"_s, {}}}));
    // The stored number is one more than the count of rows: the preloaded ones, three added, plus
    // one.
    QCOMPARE(reopened.read(u"mrureg"_s), QString::number(PreloadedCars().size() + 4));
}

// Names are bytes: a car whose name is no UTF-8 is read and reported like any other, and two
// names that differ only in such a byte are two cars.
void TestFolder::walkReachesNamesThatAreNoUtf8()
{
#if !defined(Q_OS_UNIX)
    QSKIP("file names are bytes only on Unix");
#else
    // EncodePath and DecodePath have to undo each other for any bytes, since the names made here
    // reach the scan as strings and must lead back to the same files.
    const QByteArray root = EncodePath(m_dir->filePath(u"bytes"_s));
    QVERIFY(::mkdir(root.constData(), 0700) == 0);
    // Set up before any file with such a name exists, so the tree is removed even when a check
    // below returns early.
    const auto removeTree = qScopeGuard([this] {
        // QDir leaves out, and so cannot remove, names that are no UTF-8; rm takes them.
        QProcess::execute(u"rm"_s, {u"-rf"_s, m_dir->filePath(u"bytes"_s)});
    });
    QVERIFY(::mkdir((root + "/sub\xFF").constData(), 0700) == 0);
    // Creates the file through the system calls, which take the bytes of the name as they are.
    // O_EXCL makes a name that already exists fail, and the file is closed even after a short
    // write because close is evaluated before the written flag.
    const auto put = [&](const QByteArray &name, const QByteArray &bytes) {
        const int fd = ::open((root + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return fd >= 0 && ::close(fd) == 0 && written;
    };
    const fixtures::CarValues latin{"caf", 7, "Kit", "Latin", "Latin"};
    const fixtures::CarValues other{"caf", 8, "Kit", "Other", "Other"};
    QVERIFY(put("caf\xE9.eng", fixtures::CarRecordBytes(latin, "eng")));
    QVERIFY(put("caf\xE8.eng", fixtures::CarRecordBytes(other, "eng")));
    QVERIFY(put("sub\xFF/x\xFE.viv", fixtures::CarArchive({{"eng", latin}, {"ger", latin}})));

    const QString folder = DecodePath(root);
    const ScanResult walked = ScanFolder({folder});
    QCOMPARE(ErrorsOf(walked), QStringList());
    const QString prefix = folder + u'/';
    // In byte order: 0xE8 before 0xE9 before "sub".
    QCOMPARE(CarsOf(walked), (QStringList{prefix + DecodePath("caf\xE8") + u": eng"_s,
                                          prefix + DecodePath("caf\xE9") + u": eng"_s,
                                          prefix + DecodePath("sub\xFF/x\xFE.viv") + u": eng ger"_s}));
    // The serials prove that the right file was opened for each name: the car from 0xE8 has 8 and
    // the one from 0xE9 has 7. Mixed-up names would still give a correct list of cars above.
    QCOMPARE(walked.cars.at(0).records.at(0).serialNumber, 8);
    QCOMPARE(walked.cars.at(1).records.at(0).serialNumber, 7);

    const ScanResult named = ScanFolder({prefix + DecodePath("caf\xE9.eng")});
    QCOMPARE(ErrorsOf(named), QStringList());
    QCOMPARE(CarsOf(named), QStringList{prefix + DecodePath("caf\xE9") + u": eng"_s});
    // Looking for the other record files of this car must not pick up the one whose name differs
    // in a single byte.
    QCOMPARE(RecordFileCar(prefix + DecodePath("caf\xE8.eng")).files.size(), 1);
#endif
}

// Deeper than the longest path the system takes: what lies there cannot be looked at by its path,
// and a car there must be reported, not missed without a word.
void TestFolder::walkSaysWhatItCannotLookAt()
{
#if !defined(Q_OS_UNIX)
    QSKIP("made with the descriptor calls of Unix");
#else
    // Names of 250 bytes stay within the limit for a single name, so it is the length of the whole
    // path that gets in the way.
    const QByteArray level(250, 'd');
    int fd = ::open(EncodePath(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QVERIFY(::mkdirat(fd, "deep", 0700) == 0);
    // The guard is in place before the deep levels are made, so an early return leaves nothing
    // behind.
    const auto removeTree = qScopeGuard([this] {
        // Too deep for QDir to remove; rm works level by level.
        QProcess::execute(u"rm"_s, {u"-rf"_s, m_dir->filePath(u"deep"_s)});
    });
    int next = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    QByteArray relative = "deep";
    // Each level adds 251 bytes with its slash, so about 17 levels pass 4200, which lies above the
    // 4096 bytes Linux allows for a path. Each folder is made and opened relative to its parent's
    // descriptor, because a call with the full path would be refused near the end.
    while (fd >= 0 && m_dir->path().size() + relative.size() < 4200) {
        QVERIFY(::mkdirat(fd, level.constData(), 0700) == 0);
        next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        relative += '/' + level;
    }
    // The loop also ends when a folder cannot be opened, and this tells that case from having
    // reached the depth.
    QVERIFY(fd >= 0);
    const QByteArray record = fixtures::CarRecordBytes(fixtures::F40(), "eng");
    const int file = ::openat(fd, "car.eng", O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, record.constData(), size_t(record.size())), record.size());
    ::close(file);
    ::close(fd);

    const ScanResult scan = ScanFolder({m_dir->filePath(u"deep"_s)});
    QCOMPARE(CarsOf(scan), QStringList());
    // One error for the place where the walk had to stop, not one for each level or for the car,
    // which the walk never gets to see.
    QCOMPARE(scan.errors.size(), 1);
    QVERIFY2(scan.errors.first().cause == u"File name too long"_s, qPrintable(ErrorsOf(scan).join(u'\n')));
    // The folder reported must lie on the way down to the car; how deep the walk gets depends on
    // the length of the temporary directory's own path.
    QVERIFY(m_dir->filePath(QString::fromLatin1(relative)).startsWith(scan.errors.first().path));
#endif
}

// Cars are sorted by their names' bytes, the names compared as a whole: a name that begins another
// comes first, and names that share a long beginning are told apart behind it.
void TestFolder::walkOrderIsByteOrder()
{
    const QString root = m_dir->filePath(u"order"_s);
    const QString shared = u"a-name-longer-than-sixteen-bytes"_s;
    // The names around x turn on neighbouring bytes: '-', '.' and '/' are 0x2D, 0x2E and 0x2F. The
    // order is therefore x, x-y/a.viv, x.viv, x/a.viv, xa.viv, which sorting folder by folder
    // would not give. Z comes before all lower-case names, and the accented name, starting with
    // 0xC3 in UTF-8, comes last.
    const QStringList files = {u"x.viv"_s,
                               u"xa.viv"_s,
                               u"x/a.viv"_s,
                               u"x-y/a.viv"_s,
                               u"x.eng"_s,
                               u"x.viv.ger"_s,
                               shared + u"B.viv"_s,
                               shared + u".viv"_s,
                               shared + u"A/c.viv"_s,
                               shared + u"Ab.eng"_s,
                               shared + u"A.eng"_s,
                               u"\u00e9t\u00e9.viv"_s,
                               u"Z.viv"_s};
    const QByteArray archive = fixtures::CarArchive({{"eng", fixtures::F40()}});
    for (const QString &file : files) {
        QDir().mkpath(QFileInfo(root + u'/' + file).path());
        fixtures::FixtureFile(root + u'/' + file, file.endsWith(u".viv"_s)
                                                      ? archive
                                                      : fixtures::CarRecordBytes(fixtures::F40(), "eng"));
    }
    // Only the walk is run here, so the order checked is its own and not the result of a later
    // step.
    const FolderWalk walk = WalkCars({root});
    QStringList names;
    // The added letter keeps the archive x.viv apart from the record file x.viv.ger, whose car is
    // also called x.viv.
    for (qsizetype i = 0; i < walk.cars.size(); ++i)
        names << walk.cars.name(i) + (walk.cars.archive(i) ? u" a"_s : u" r"_s);
    QStringList expected;
    for (const QString &file : files) {
        const QString path = root + u'/' + file;
        expected << (IsArchivePath(path) ? path + u" a"_s : StripExtension(path) + u" r"_s);
    }
    // Dropping the last two characters gives the bare name. The zero byte behind it is lower than
    // any byte a name can hold, so "x" sorts before "x-y", and after equal names the letter
    // decides, 'a' before 'r'.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        // The name's bytes, then an archive before record files of the same name.
        return EncodePath(a.chopped(2)) + '\0' + a.back().toLatin1() <
               EncodePath(b.chopped(2)) + '\0' + b.back().toLatin1();
    });
    // Record files that share a name form one car, so equal neighbours are reduced to one. This
    // works because the list has just been sorted.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QCOMPARE(names, expected);
    QCOMPARE(walk.errors, Failures());
}

void TestFolder::valuesReadInOneSpanAgreeWithTheCodec_data()
{
    QTest::addColumn<QByteArray>("archive");

    using namespace fixtures;
    // The name goes into the record's texts, so a reader that mixes up two records shows it in the
    // text and not only in the header values.
    const auto record = [](const HeaderValues &header, const QByteArray &name) {
        QList<QByteArray> texts = SampleTexts(name);
        texts[2] = name + " car";
        return Record(Header(header), texts);
    };
    HeaderValues plain;
    plain.identity = "F40";
    plain.serial = 40;
    // Other entries stand before and after the records, so the span read must begin and end inside
    // the archive.
    QList<Entry> entries = {{"body.mesh", Filler(300, 3)}};
    for (const char *language : {"eng", "ger", "fre", "swe", "ita", "spa", "bri"})
        entries.append({QByteArray("fedata.") + language, record(plain, language)});
    entries.append({"car00.tga", Filler(3000, 4)});
    QTest::newRow("seven records side by side") << BuildArchive(entries).bytes;

    // Values at and beyond the edges of the fields: serials 0 and 65535, ratings from 0 to 255, an
    // identity with a zero byte inside. The identity is given its length, since without it the
    // text would end after "ab". No expected values are stated; the two readers must simply treat
    // them alike.
    HeaderValues odd;
    odd.identity = QByteArray("ab\0c", 4);
    odd.classByte = 7;
    odd.police = 1;
    odd.serial = 0;
    odd.ratings = {0, 20, 21, 255};
    QList<Entry> oddEntries = {{"fedata.eng", record(odd, "eng")}};
    // The eng record is already built from the earlier values, so changing the header here affects
    // the ger record alone.
    odd.classByte = 0xFF;
    odd.police = 2;
    odd.identity = "ABCD";
    odd.serial = 65535;
    oddEntries.append({"fedata.ger", record(odd, "ger")});
    QTest::newRow("values the field rules bring into range") << BuildArchive(oddEntries).bytes;

    // A text far behind the records, and one in front of them (in the directory's names).
    QList<Entry> far = {{"fedata.eng", QByteArray()},
                        {"fedata.ger", record(plain, "ger")},
                        {"car00.tga", Filler(100000, 5) + "far text" + '\0'}};
    // Built once with an empty first record to learn where its data begins and where the names
    // stand in the directory. Text offsets count from the start of their record, so these places
    // have to be known before the record itself can be written.
    Archive a = BuildArchive(far);
    QList<qint32> offsets(fixtures::TextCount);
    QByteArray area;
    // Lays out short texts one behind the other: "t0" with its zero byte takes three bytes, so
    // text 1 begins at TextAreaStart + 3 and text 2 at TextAreaStart + 6.
    for (int k = 0; k < fixtures::TextCount; ++k) {
        offsets[k] = qint32(fixtures::TextAreaStart + area.size());
        area += "t" + QByteArray::number(k) + '\0';
    }
    const qint32 base = a.dataOffsets[0];
    offsets[2] = qint32(a.bytes.size() - 9 - base); // "far text"
    // The directory lies in front of the record, so this offset is negative, and a reader must
    // take it as a signed number.
    offsets[5] = qint32(a.nameIndexes[2] - base);   // "car00.tga" in the directory
    far[0].data = RecordWithOffsets(Header(plain), offsets, area);
    a = BuildArchive(far);
    QTest::newRow("texts outside the span") << a.bytes;

    // The last record's last text runs to the archive's end without its zero byte.
    QByteArray cut =
        BuildArchive({{"fedata.eng", record(plain, "eng")}, {"fedata.ger", record(plain, "ger")}}).bytes;
    cut.chop(1);
    QTest::newRow("a record cut at the end") << cut;

    // A text offset that points past the archive's end.
    offsets = QList<qint32>(fixtures::TextCount, fixtures::TextAreaStart);
    offsets[39] = 1 << 20;
    QTest::newRow("an offset past the end")
        << BuildArchive({{"fedata.eng", RecordWithOffsets(Header(plain), offsets, QByteArray("x\0", 2))},
                         {"fedata.ger", record(plain, "ger")}})
               .bytes;
}

// A car's values taken straight from the one read of its records are those the record codec gives,
// field rules and failures included, wherever the texts lie.
void TestFolder::valuesReadInOneSpanAgreeWithTheCodec()
{
    QFETCH(QByteArray, archive);
    const QString path = fixtures::FixtureFile(m_dir->filePath(u"car.viv"_s), archive);
    const CarFiles files{path, true, {{path, true, -1, true}}};
    // Without names a reader may leave the texts alone, with names it has to follow the offsets.
    // Both ways are compared for the same archive.
    for (const bool names : {false, true}) {
        ScanOptions options;
        options.allNames = names;
        Failures quickErrors;
        // ReadCarValues takes the values out of the raw bytes, while ReadCar builds full records
        // whose values ValuesOf then extracts. A new field rule has to reach both paths, or this
        // test fails.
        const ScannedCar quick = ReadCarValues(files, options, quickErrors);
        const CarRead read = ReadCar(files);
        QList<RecordValues> codec;
        for (const FullRecord &r : read.records)
            codec << ValuesOf(r.record, r.language, r.path, names);
        QCOMPARE(ValuesText(quick.records), ValuesText(codec));
        // The same failures in the same order are required, so the quick path may neither pass
        // over a damaged record nor describe it differently.
        QCOMPARE(quickErrors, read.errors);
    }
}

// Most rows reach some file twice. Since the check reads folders while the walk is still going on,
// the order of the arguments decides which of the two comes first, so both orders have their rows.
void TestFolder::checkAsFoundAgreesWithScanAndFind_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("withRegister");
    QTest::newRow("a folder") << QStringList{u"good"_s} << true;
    QTest::newRow("a folder without the register") << QStringList{u"good"_s} << false;
    QTest::newRow("an archive named before its folder") << QStringList{u"good/jag.viv"_s, u"good"_s} << true;
    QTest::newRow("an archive named after its folder") << QStringList{u"good"_s, u"good/jag.viv"_s} << true;
    // The named file gives part of the car before the folder brings both of its records, and the
    // result must be one car with two records.
    QTest::newRow("a record file named before its folder")
        << QStringList{u"good/clone/fedata.ger"_s, u"good"_s} << true;
    QTest::newRow("the first record file of a car named before its folder")
        << QStringList{u"good/clone/fedata.eng"_s, u"good"_s} << true;
    QTest::newRow("a record file named after its folder")
        << QStringList{u"good"_s, u"good/clone/fedata.eng"_s} << true;
    QTest::newRow("a folder inside another") << QStringList{u"good/f40"_s, u"good"_s} << true;
    QTest::newRow("a folder twice") << QStringList{u"good"_s, u"good/"_s} << true;
    QTest::newRow("unreadable files") << QStringList{u"bad"_s, u"absent"_s, u"good/one.eng"_s} << true;
}

// The check that reads each folder as soon as the walk has read it finds what a scan to the end
// and the rules over its cars find, when files are reached twice too.
void TestFolder::checkAsFoundAgreesWithScanAndFind()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, withRegister);
    const QList<RegisterEntry> &rows = PreloadedCars();
    ScanOptions options;
    options.namesForSerials = RegisteredSerials(rows);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_tree.root));
    // Many comparisons follow while the tree is the working directory, and any of them may return
    // early, so the way back is left to a guard.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    // The plain scan with FindProblems sets the expected result once, and the check must match it
    // for each thread count.
    const ScanResult scan = ScanFolder(paths, options);
    const FolderProblems found = FindProblems(scan.cars, withRegister ? &rows : nullptr);
    for (const int threads : {1, 3, 0}) {
        options.threads = threads;
        // Cars may be handed over from several threads at a time, so the map is filled under a
        // lock.
        QMutex mutex;
        QMap<qint64, QString> seen;
        const FolderCheck check = CheckFolder(paths, options, withRegister ? &rows : nullptr,
                                              [&](qint64 number, const ScannedCar &car) {
                                                  QMutexLocker lock(&mutex);
                                                  // A failure in here returns from the callback and
                                                  // not from the test, but Qt Test records it all the
                                                  // same. A number given to two cars would make the
                                                  // order below ambiguous.
                                                  QVERIFY(!seen.contains(number));
                                                  seen.insert(number, car.name);
                                              });
        QCOMPARE(ProblemsText(check.problems), ProblemsText(found));
        QCOMPARE(check.cars, int(scan.cars.size()));
        QCOMPARE(check.records, scan.recordCount());
        QCOMPARE(ErrorsOf({{}, check.errors, false}), ErrorsOf(scan));
        QStringList ordered;
        // Cars arrive in whatever order they are read, and check.order then lists their numbers in
        // the order of a scan. A number never handed over gives an empty name, which makes the
        // comparison fail.
        for (const qint64 number : check.order)
            ordered << seen.value(number);
        QStringList names;
        for (const ScannedCar &car : scan.cars)
            names << car.name;
        QCOMPARE(ordered, names);
        QVERIFY(!check.cancelled);
    }
}

// Enough problems to be named on several threads: every one in its place, with its own cars.
void TestFolder::manyProblemsKeepTheirOrderAndTheirCars()
{
    constexpr int pairs = 6000;
    QList<ScannedCar> cars;
    // Five digits with leading zeros, so that the byte order of the names is also their order by
    // number up to 11999.
    const auto name = [](int i) { return u"%1/car"_s.arg(i, 5, 10, QChar(u'0')); };
    for (int i = 0; i < 2 * pairs; ++i) {
        // Cars i and i + 6000 share a serial: 0 and 6000 have serial 1, 5999 and 11999 have serial
        // 6000.
        ScannedCar car = Car(name(i), {{0, 1 + i % pairs}});
        // Four bytes that only the two cars of a pair share.
        car.records[0].setIdenty(QByteArray::number(i % pairs).rightJustified(4, '0'));
        cars.append(car);
    }
    const FolderProblems p = FindProblems(cars, nullptr);
    QCOMPARE(p.serials.size(), pairs);
    QCOMPARE(p.identities.size(), pairs);
    // Checks each place by itself: a block of names put back in the wrong position shows up as a
    // wrong serial or as the cars of another pair.
    for (int k = 0; k < pairs; ++k) {
        QCOMPARE(p.serials[k].serial, k + 1);
        QCOMPARE(p.serials[k].cars, (QStringList{name(k), name(k + pairs)}));
        QCOMPARE(p.identities[k].identy, QByteArray::number(k).rightJustified(4, '0'));
        QCOMPARE(p.identities[k].cars, (QStringList{name(k), name(k + pairs)}));
    }
}

void TestFolder::workOnThreadsDoesEachOnceAndPassesAFailureOn()
{
    constexpr qsizetype count = 100000;
    // One counter per index, atomic because the threads increment them without a lock. Exactly 1
    // in each rules out both skipped and repeated work, which a single total could hide.
    std::vector<std::atomic<int>> done(count);
    ForEachOnThreads(count, [&](qsizetype i) { ++done[size_t(i)]; });
    QVERIFY(std::all_of(done.begin(), done.end(), [](const std::atomic<int> &d) { return d == 1; }));

    // Memory that runs out on one thread ends the work, and the caller hears of it.
    bool thrown = false;
    // An exception that leaves a thread's own function ends the whole process. The call therefore
    // has to catch it on the worker and throw it again on the calling thread, where this handler
    // sits.
    try {
        ForEachOnThreads(count, [](qsizetype i) {
            if (i == 77777)
                throw std::bad_alloc();
        });
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    QVERIFY(thrown);
}

// A reading thread opens and reads its files as before, and another thread's closed file is closed
// for good: the reading thread's table keeps no copy of it (one would keep a pipe from its end, and
// a file's lock past the close that gives it up).
void TestFolder::aReadingThreadsOwnFileTableHoldsNoOneElsesFiles()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a thread's own table of open files is made on Linux only");
#else
    const QString file = m_dir->filePath(u"notes.txt"_s);
    QVERIFY(fixtures::WriteFile(file, "read on its own"));
    int ends[2];
    // The pipe is made before the thread starts, so both ends are in the table the thread shares
    // at first, and a table of its own could have taken them over.
    QVERIFY(::pipe(ends) == 0);
    // Two signals hold the threads in step: ready says that the reader has its own table and has
    // read its file, and finish keeps it alive until the pipe has been tested. If it ended
    // earlier, its table would be gone and the test would prove nothing.
    std::promise<void> ready;
    std::promise<void> finish;
    QByteArray read;
    std::thread reader([&] {
        UseOwnFileTable();
        read = fixtures::ReadFile(file);
        ready.set_value();
        finish.get_future().wait();
    });
    ready.get_future().wait();
    ::close(ends[1]);
    // With the last writing end closed, poll returns at once and read gives 0 for the end of the
    // pipe. Were a copy still open in the reader's table, poll would wait out its ten seconds and
    // leave -1.
    pollfd end{ends[0], POLLIN, 0};
    char byte = 0;
    const ssize_t got = ::poll(&end, 1, 10000) == 1 ? ::read(ends[0], &byte, 1) : -1;
    // The reader is released and joined before anything is compared, because leaving the function
    // with a thread still joinable would end the process.
    finish.set_value();
    reader.join();
    ::close(ends[0]);
    QCOMPARE(read, QByteArray("read on its own"));
    QCOMPARE(got, ssize_t(0)); // the end of the pipe, while the reading thread still runs
#endif
}

void TestFolder::onlyAPieceThatSleptWaitedOnTheDisk_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<bool>("waited");
    QTest::newRow("quick") << u"quick"_s << false;
    // As a read that waits for the disk: the thread sleeps until the data is there.
    QTest::newRow("long, asleep") << u"asleep"_s << true;
    // As a busy machine or a kernel lock a thread spins on: long, yet no disk to wait for, and
    // more threads would only make it longer.
    QTest::newRow("long, busy") << u"busy"_s << false;
}

void TestFolder::onlyAPieceThatSleptWaitedOnTheDisk()
{
    QFETCH(QString, piece);
    QFETCH(bool, waited);
#if !defined(Q_OS_LINUX)
    if (piece == "busy"_L1)
        QSKIP("a thread's sleeps are counted on Linux; elsewhere a long piece counts as a wait");
#endif
    // The clock starts when it is made and is asked on the same thread, so nothing may come
    // between it and the piece being measured.
    const PieceClock clock;
    // Four times SlowRead makes both long pieces clearly slow, so length alone cannot decide
    // between them; whether the thread slept must.
    const auto length = SlowRead * 4;
    if (piece == "asleep"_L1) {
        std::this_thread::sleep_for(length);
    } else if (piece == "busy"_L1) {
        // Spins on the clock without giving up the processor of its own accord, so the time passes
        // with the thread at work. The loop's condition does all of it.
        for (const auto start = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - start < length;) {
        }
    }
    QCOMPARE(clock.waited(), waited);
}

// Supplies a main without a graphical application, so the tests run where there is no display. The
// moc file included behind it is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestFolder)
#include "TestFolder.moc"
