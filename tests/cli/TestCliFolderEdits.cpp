/*
 * Runs the command-line program on a tree of car files and checks the commands that touch several
 * records or the register: renumber, set with --all or --header-only, register export and register
 * import. init() builds a new tree and temporary folder before each test function and each data
 * row, so no edit carries over. run() starts the program inside that tree with its own settings
 * file, which is why the expected output can name paths such as good/f40/car.viv. The tests
 * compare exit code, output and error text, and then look at the files again, through serials(),
 * raw bytes or a second run of the program. The exit codes expected here are 0 for done, 1 for a
 * file that failed, 2 for wrong usage and 3 for an import with a conflict.
 */
#include "CliProcess.h"
#include "FolderFixtures.h"
#include "OtherPrograms.h"

#include "core/folder/FolderScan.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestCliFolderEdits : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void usageErrors_data();
    void usageErrors();
    void renumberGivesEachCollidingCarAFreeSerial();
    void renumberDryRunWritesNothing();
    void renumberFromAndAsJson();
    void renumberGoesOnPastAnUnreadableFile();
    void setAllWritesEveryLanguage_data();
    void setAllWritesEveryLanguage();
    void setHeaderOnlyCopiesOneCarsHeaderToAnother();
    void registerExportWritesTheRegister_data();
    void registerExportWritesTheRegister();
    void registerImportListAddsSkipsAndRefuses();
    void registerImportListOfAWrongFile_data();
    void registerImportListOfAWrongFile();

  private:
    // The input goes to the program's standard input, which the commands read where "-" stands for
    // a file.
    CliResult run(const QStringList &arguments, const QByteArray &input = {}) const;
    // Every record's serial under path, by record path and language ("good/f40/car.viv:ger").
    QMap<QString, int> serials(const QString &path) const;

    // Replacing this in init() deletes the folder of the test before. m_tree.root lies inside it,
    // so m_tree is valid just as long as this folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    fixtures::FolderTree m_tree;
};

CliResult TestCliFolderEdits::run(const QStringList &arguments, const QByteArray &input) const
{
    // The hook receives the process so that it can be set up. Qt takes a working directory and an
    // environment into account when the process starts, so both belong here and not after
    // RunCli().
    return RunCli(arguments, input, [&](QProcess &process) {
        process.setWorkingDirectory(m_tree.root);
        // setProcessEnvironment() replaces the whole environment. Starting from the system's keeps
        // variables such as PATH, and one entry is added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The settings file stands beside the tree and not in it, so a scan of the tree does not
        // meet it. init() does not create it: the import tests use its absence as proof that
        // nothing was stored.
        environment.insert(u"VELOCARD_SETTINGS_FILE"_s, m_dir->filePath(u"settings.conf"_s));
        process.setProcessEnvironment(environment);
    });
}

QMap<QString, int> TestCliFolderEdits::serials(const QString &path) const
{
    // Reads the records through ScanFolder() and not through the program, so a wrong serial on
    // disk shows even where the program's own output claims success.
    QMap<QString, int> found;
    for (const ScannedCar &car : ScanFolder({m_tree.path(path.toUtf8().constData())}).cars) {
        for (const RecordValues &r : car.records) {
            // Relative to the tree's root and not to the scanned path, so serials("good/impostor")
            // still gives keys that begin with "good/impostor/".
            const QString name = QDir(m_tree.root).relativeFilePath(r.path);
            // The language goes into the key as its number: 0 is eng, 1 is ger and 2 is fre, as
            // setAllWritesEveryLanguage() maps them. The German record of the F40 archive becomes
            // "good/f40/car.viv:1".
            found.insert(name + u':' + QString::number(r.language), r.serialNumber);
        }
    }
    return found;
}

void TestCliFolderEdits::init()
{
    // The new folder is made before the assignment deletes the old one, so the two never share a
    // path.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The tree gets a folder of its own, which leaves room beside it for settings.conf and the
    // lists that the register tests write.
    QVERIFY(QDir(m_dir->path()).mkdir(u"tree"_s));
    m_tree = fixtures::BuildFolderTree(m_dir->filePath(u"tree"_s));
}

void TestCliFolderEdits::usageErrors_data()
{
    // Each row holds a full command line and a piece of the message it must cause. The usage text
    // is checked for all rows in usageErrors().
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("renumber without a path") << QStringList{u"renumber"_s} << QByteArray("missing PATH");
    // 0 and, in the next row, 65536 are the nearest values outside the allowed 1 to 65535. The two
    // rows also cover both spellings, "--first N" and "--first=N".
    QTest::newRow("renumber --first 0") << QStringList{u"renumber"_s, u"good"_s, u"--first"_s, u"0"_s}
                                        << QByteArray("--first takes a serial from 1 to 65535, not \"0\"");
    QTest::newRow("renumber --first past the last serial")
        << QStringList{u"renumber"_s, u"good"_s, u"--first=65536"_s} << QByteArray("not \"65536\"");
    // The key is valid and so is the file. It is the pairing of a text key with --all that is
    // refused.
    QTest::newRow("set --all with a text")
        << QStringList{u"set"_s, u"good/f40/car.viv"_s, u"--all"_s, u"CarName=X"_s}
        << QByteArray("CarName: --all writes header keys only");
    QTest::newRow("set --header-only without --json")
        << QStringList{u"set"_s, u"good/one.eng"_s, u"--header-only"_s}
        << QByteArray("--header-only goes with --json");
    QTest::newRow("register export --csv --json")
        << QStringList{u"register"_s, u"export"_s, u"--csv"_s, u"--json"_s}
        << QByteArray("exclude each other");
}

void TestCliFolderEdits::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);
    // This archive is the witness that nothing was written: a renumber of good would change its
    // serial from 40, and the set row names it directly.
    const QByteArray before = fixtures::ReadFile(m_tree.path("good/f40/car.viv"));
    const CliResult result = run(arguments);
    // 2 sets a wrong command line apart from 1, which stands for a file that could not be read or
    // written.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(err), result.err.constData());
    QVERIFY(result.err.contains("Usage: velocard-cli "));
    QCOMPARE(fixtures::ReadFile(m_tree.path("good/f40/car.viv")), before);
}

void TestCliFolderEdits::renumberGivesEachCollidingCarAFreeSerial()
{
    // clone and f40 share 40 (clone comes first), and the register lists 15 as another car. The
    // lowest free serial is the one check names (4); the preloaded register holds 5 no more than 4.
    const CliResult before = run({u"check"_s, u"good"_s, u"--json"_s});
    // The program's own prediction is checked first, so that the 4 expected below is tied to what
    // check tells a user.
    QCOMPARE(QJsonDocument::fromJson(before.out).object()[u"nextFreeSerial"_s].toInt(), 4);
    const CliResult result = run({u"renumber"_s, u"good"_s});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // The lines come in scan order and the serials are given out in the same order: f40 takes 4,
    // which leaves 5 for impostor. A change of either order changes this text.
    QCOMPARE(result.out, QByteArray("good/f40/car.viv: 40 -> 4\ngood/impostor/car.viv: 15 -> 5\n"));

    const QMap<QString, int> after = serials(u"good"_s);
    // The archive holds three records of one car. All must move together, or the car would carry
    // different serials in different languages.
    for (const char *language : {":0", ":1", ":2"})
        QCOMPARE(after.value(u"good/f40/car.viv"_s + QLatin1StringView(language)), 4);
    QCOMPARE(after.value(u"good/impostor/car.viv:0"_s), 5);
    // Of the two cars that share 40, the first keeps it. Giving both a new serial would also end
    // the collision, but would change a file without need.
    QCOMPARE(after.value(u"good/clone/fedata.eng:0"_s), 40);
    QCOMPARE(after.value(u"good/clone/fedata.ger:1"_s), 40);

    const CliResult check = run({u"check"_s, u"good"_s, u"--json"_s});
    // Other kinds of problem may remain in the fixture tree, so the loop rejects just the two
    // kinds that renumbering has to clear.
    for (const QJsonValue &p : QJsonDocument::fromJson(check.out).object()[u"problems"_s].toArray())
        QVERIFY2(p[u"kind"_s].toString() != u"serial"_s && p[u"kind"_s].toString() != u"register"_s,
                 check.out.constData());
    // Nothing is left to do.
    const CliResult again = run({u"renumber"_s, u"good"_s});
    // A second run must find no collision left. If it printed a change here, repeated runs would
    // keep moving serials.
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray());
}

void TestCliFolderEdits::renumberDryRunWritesNothing()
{
    // Taken before the run. The serials cover the records under good, while the raw bytes of one
    // archive also show a rewrite that leaves the serials equal.
    const QMap<QString, int> before = serials(u"good"_s);
    const QByteArray f40 = fixtures::ReadFile(m_tree.path("good/f40/car.viv"));
    const CliResult result = run({u"renumber"_s, u"good"_s, u"--dry-run"_s});
    QCOMPARE(result.exitCode, 0);
    // The serials are the ones a real run gives, so the second car's 5 shows that the dry run
    // counts the 4 it merely proposed as taken.
    QCOMPARE(result.out, QByteArray("would renumber good/f40/car.viv: 40 -> 4\n"
                                    "would renumber good/impostor/car.viv: 15 -> 5\n"));
    QCOMPARE(serials(u"good"_s), before);
    QCOMPARE(fixtures::ReadFile(m_tree.path("good/f40/car.viv")), f40);
}

void TestCliFolderEdits::renumberFromAndAsJson()
{
    // The register's own serials stay taken above N as below it.
    const CliResult result = run({u"renumber"_s, u"good"_s, u"--first"_s, u"1000"_s, u"--json"_s});
    QCOMPARE(result.exitCode, 0);
    const QJsonArray changes = QJsonDocument::fromJson(result.out).array();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0)[u"path"_s].toString(), u"good/f40/car.viv"_s);
    // "from" is a list and "to" a single number. The three records of this archive yield one
    // entry, 40, and not one for each language.
    QCOMPARE(changes.at(0)[u"from"_s].toArray(), QJsonArray{40});
    QCOMPARE(changes.at(0)[u"to"_s].toInt(), 1000);
    QCOMPARE(changes.at(1)[u"path"_s].toString(), u"good/impostor/car.viv"_s);
    QCOMPARE(changes.at(1)[u"to"_s].toInt(), 1001);
    // The JSON output could be right with nothing written, so one serial is read back from disk.
    QCOMPARE(serials(u"good/impostor"_s).value(u"good/impostor/car.viv:0"_s), 1001);
}

void TestCliFolderEdits::renumberGoesOnPastAnUnreadableFile()
{
    // The unreadable file is named together with a good folder. Its failure must show in the exit
    // code without holding up the rest.
    const CliResult result = run({u"renumber"_s, u"good"_s, u"bad/short.viv"_s});
    QCOMPARE(result.exitCode, 1);
    // The error has two lines: the general kind of failure, then the path with its cause.
    QVERIFY2(result.err.contains("velocard-cli: Error while reading file contents.\nvelocard-cli: " +
                                 fixtures::Shown(u"bad/short.viv"_s).toUtf8() +
                                 ": the directory end lies outside the archive\n"),
             result.err.constData());
    // Exactly the lines of a run without the bad file, so the failure neither stops the work nor
    // changes which serials are given out.
    QCOMPARE(result.out, QByteArray("good/f40/car.viv: 40 -> 4\ngood/impostor/car.viv: 15 -> 5\n"));
}

void TestCliFolderEdits::setAllWritesEveryLanguage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("records"); // every record of the car, as serials() names them

    // Here the languages are records inside one file. In the next row they are separate files, and
    // naming fedata.ger must reach fedata.eng as well.
    QTest::newRow("an archive") << u"good/f40/car.viv"_s
                                << QStringList{u"good/f40/car.viv:0"_s, u"good/f40/car.viv:1"_s,
                                               u"good/f40/car.viv:2"_s};
    QTest::newRow("a record file and its languages beside it")
        << u"good/clone/fedata.ger"_s
        << QStringList{u"good/clone/fedata.eng:0"_s, u"good/clone/fedata.ger:1"_s};
}

void TestCliFolderEdits::setAllWritesEveryLanguage()
{
    QFETCH(QString, path);
    QFETCH(QStringList, records);

    // Two keys of different kinds, a number and a yes/no value, must both arrive in every record.
    const CliResult result = run({u"set"_s, path, u"--all"_s, u"SerialNumber=777"_s, u"CopCar=yes"_s});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QMap<QString, int> after = serials(u"good"_s);
    for (const QString &record : records)
        QCOMPARE(after.value(record), 777);
    // The other car that shared serial 40 is left alone.
    QCOMPARE(
        after.value(path.startsWith(u"good/f40"_s) ? u"good/clone/fedata.eng:0"_s : u"good/f40/car.viv:0"_s),
        40);
    // serials() knows nothing of CopCar, so each record is shown once more in its own language to
    // read it.
    for (const QString &record : records) {
        // For "good/clone/fedata.ger:1" the part before the colon is the file and the part after
        // it is 1, which picks "ger" from the list below.
        const QString file = record.section(u':', 0, 0);
        const int language = record.section(u':', 1).toInt();
        const CliResult shown = run({u"show"_s, file, u"--json"_s, u"--lang"_s,
                                     QString::fromLatin1(QByteArrayList{"eng", "ger", "fre"}.at(language))});
        QCOMPARE(QJsonDocument::fromJson(shown.out).object()[u"CopCar"_s].toBool(), true);
    }
}

void TestCliFolderEdits::setHeaderOnlyCopiesOneCarsHeaderToAnother()
{
    // The printed JSON is handed on unchanged as the input of set. It is the whole record, so it
    // is up to --header-only to leave the texts out.
    const CliResult source = run({u"show"_s, u"good/jag.viv"_s, u"--json"_s});
    QCOMPARE(source.exitCode, 0);
    const CliResult copy = run(
        {u"set"_s, u"good/f40/car.viv"_s, u"--json"_s, u"-"_s, u"--header-only"_s, u"--all"_s}, source.out);
    QCOMPARE(copy.err, QByteArray());
    QCOMPARE(copy.exitCode, 0);
    const QJsonObject jag = QJsonDocument::fromJson(source.out).object();
    // --all has to bring the header to all three records. Without the loop, a copy into one
    // language alone would pass.
    for (const char *language : {"eng", "ger", "fre"}) {
        const QJsonObject f40 = QJsonDocument::fromJson(run({u"show"_s, u"good/f40/car.viv"_s, u"--json"_s,
                                                             u"--lang"_s, QString::fromLatin1(language)})
                                                            .out)
                                    .object();
        // These eight are the header keys. They are compared as JSON values, so a null or a number
        // must match in type as well.
        for (const char *key : {"Identy", "Classe", "CopCar", "SerialNumber", "cpAccel", "CpTopSpeed",
                                "cpHandling", "cpBraking"})
            QCOMPARE(f40[QLatin1StringView(key)], jag[QLatin1StringView(key)]);
        // The texts are f40's own.
        QCOMPARE(f40[u"CarName"_s].toString(), u"Ferrari F40"_s);
    }
}

void TestCliFolderEdits::registerExportWritesTheRegister_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("json");
    // CSV needs no option, so this row runs the bare command and fixes the default.
    QTest::newRow("csv, the default") << QStringList() << false;
    QTest::newRow("json") << QStringList{u"--json"_s} << true;
}

void TestCliFolderEdits::registerExportWritesTheRegister()
{
    QFETCH(QStringList, options);
    QFETCH(bool, json);

    // The preloaded register: 23 cars, the first of them in the window's order.
    const CliResult out = run(QStringList{u"register"_s, u"export"_s} + options);
    QCOMPARE(out.exitCode, 0);
    // The expected values come from the library's own list, so the test follows along when the
    // preloaded cars change.
    const RegisterEntry first = PreloadedCars().first();
    if (json) {
        const QJsonArray rows = QJsonDocument::fromJson(out.out).array();
        QCOMPARE(rows.size(), PreloadedCars().size());
        // The export gives the serial as a JSON number. toInt() would return 0 for a string, so a
        // text such as "01001" would not match here, unlike in register list --json.
        QCOMPARE(rows.first()[u"serial"_s].toInt(), first.serial.toInt());
        QCOMPARE(rows.first()[u"name"_s].toString(), first.name);
    } else {
        const QList<QByteArray> lines = out.out.split('\n');
        // Splitting at "\n" leaves the "\r" on the line, which shows that lines end in CR LF.
        QCOMPARE(lines.first(), QByteArray("serial,name\r"));
        QCOMPARE(lines.size(), PreloadedCars().size() + 2); // the header, then a last line end
        // toInt() drops leading zeros, so the row must begin with the plain number and a comma.
        QVERIFY(lines.at(1).startsWith(QByteArray::number(first.serial.toInt()) + ','));
    }

    // To a file, the same bytes; a folder in the file's place is a failed store.
    const QString file = m_dir->filePath(u"shared.list"_s);
    QCOMPARE(run(QStringList{u"register"_s, u"export"_s, file} + options).exitCode, 0);
    QCOMPARE(fixtures::ReadFile(file), out.out);
    // A folder under the target's name makes the store fail without any change of permissions,
    // which would not stop a test run as root.
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.list"_s));
    const CliResult refused = run(QStringList{u"register"_s, u"export"_s, m_dir->filePath(u"folder.list"_s)});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("velocard-cli: Error while writing file contents.\nvelocard-cli: "),
             refused.err.constData());
    QVERIFY(refused.err.contains("Cannot create file"));
}

void TestCliFolderEdits::registerImportListAddsSkipsAndRefuses()
{
    // 01001 is new; the first preloaded car's serial comes once under its own name in other letter
    // case, once under another name.
    const RegisterEntry first = PreloadedCars().first();
    // The file has a header line and three cars. The name "New, Car" is quoted because of its
    // comma and must come out without the quotes.
    const QString list = fixtures::FixtureFile(
        m_dir->filePath(u"shared.csv"_s), "serial,name\r\n1001,\"New, Car\"\r\n" + first.serial.toUtf8() +
                                              "," + first.name.toUpper().toUtf8() + "\r\n" +
                                              first.serial.toUtf8() + ",Somebody Else\r\n");
    const QString added = u"added 01001 \"New, Car\"\n"_s;
    // One arg() call fills all the places at once, so a per cent sign in a car's name would not be
    // taken for another place. The two lines stand in the order of the list's rows.
    const QString rest =
        u"skipped %1 \"%2\": registered already\nconflict %1 \"Somebody Else\": registered as \"%3\"\n"_s.arg(
            first.serial, first.name.toUpper(), first.name);

    // A conflict gives exit code 3 in a dry run too, so a script can learn of it before anything
    // is stored.
    const CliResult dry = run({u"register"_s, u"import"_s, u"--list"_s, list, u"--dry-run"_s});
    QCOMPARE(dry.exitCode, 3);
    QCOMPARE(QString::fromUtf8(dry.out), u"would add 01001 \"New, Car\"\n"_s + rest);
    // The settings file did not exist before. Its absence shows that the dry run did not store
    // even an unchanged register.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"settings.conf"_s)));

    const CliResult stored = run({u"register"_s, u"import"_s, u"--list"_s, list});
    QCOMPARE(stored.err, QByteArray());
    // Still 3, although the new car was stored: the conflicting row is reported and left out, and
    // the other rows are carried out.
    QCOMPARE(stored.exitCode, 3);
    QCOMPARE(QString::fromUtf8(stored.out), added + rest);
    const QJsonArray rows = QJsonDocument::fromJson(run({u"register"_s, u"list"_s, u"--json"_s}).out).array();
    // One row more than the preloaded cars: neither the skipped row nor the conflict added an
    // entry or replaced one.
    QCOMPARE(rows.size(), PreloadedCars().size() + 1);
    QCOMPARE(rows.last()[u"serial"_s].toString(), u"01001"_s);
    QCOMPARE(rows.last()[u"name"_s].toString(), u"New, Car"_s);

    // What one register exports, another imports: nothing is new any more.
    const CliResult exported = run({u"register"_s, u"export"_s, u"--json"_s});
    const QString json = fixtures::FixtureFile(m_dir->filePath(u"shared.json"_s), exported.out);
    const CliResult again = run({u"register"_s, u"import"_s, u"--list"_s, json});
    // Entries that are registered already under the same name are no conflict, so the exit code is
    // 0 and not 3.
    QCOMPARE(again.exitCode, 0);
    QVERIFY(!again.out.contains("added"));
}

void TestCliFolderEdits::registerImportListOfAWrongFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("cause");
    QTest::newRow("a serial past 65535")
        << QByteArray("70000,Too High\n") << QByteArray("line 1: the serial is no number from 1 to 65535");
    QTest::newRow("broken json") << QByteArray("[{\"serial\": 3,") << QByteArray("offset");
    // Empty contents tell the test to create no file at all.
    QTest::newRow("missing file") << QByteArray() << fixtures::NoSuchFile().toUtf8();
}

void TestCliFolderEdits::registerImportListOfAWrongFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, cause);
    // The same name serves the CSV and the JSON row, so its ending gives the program no hint which
    // of the two formats it holds.
    const QString list = m_dir->filePath(u"shared.list"_s);
    if (!contents.isEmpty())
        fixtures::FixtureFile(list, contents);
    const CliResult result = run({u"register"_s, u"import"_s, u"--list"_s, list});
    QCOMPARE(result.exitCode, 1);
    // startsWith() and not contains(): no other message may come before this one. The cause is
    // checked apart, because its wording differs from row to row.
    QVERIFY2(result.err.startsWith("velocard-cli: Error while reading file contents.\nvelocard-cli: " +
                                   fixtures::Shown(list).toUtf8() + ": "),
             result.err.constData());
    QVERIFY2(result.err.contains(cause), result.err.constData());
    // A list that cannot be read leaves no trace: the settings file is not even created.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"settings.conf"_s)));
}

// The tests need an event loop but no display, so a QCoreApplication is enough. The .moc below has
// to be included because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliFolderEdits)
#include "TestCliFolderEdits.moc"
