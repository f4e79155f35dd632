/*
 * Runs velocard-cli as a child process against a small folder tree of car files and compares its
 * exit code, output, error text and the files it leaves behind with fixed expectations. Each test
 * gets a fresh temporary folder holding the tree, and the program is started with that tree as its
 * working folder and with a settings file of its own, so relative paths print as typed and the
 * user's own settings stay out of it. Tests with a table of cases take their rows from the
 * function of the same name ending in _data. The tests that look into the register read the file
 * the program wrote through SettingsStore in this process, a shared setting that is replaced after
 * each test. Cases that need links, user limits or a full device skip themselves where the
 * platform has none.
 */
#include "CliProcess.h"
#include "FolderFixtures.h"
#include "OtherPrograms.h"
#include "Samples.h"

#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

using Run = CliResult;

// RFC 4180: fields split at commas, quoted fields may hold commas, doubled quotes and line breaks.
QList<QStringList> ParseCsv(const QString &text)
{
    // A row is stored only when an unquoted CR LF ends it, so text after the last line end is
    // dropped and an output lacking its final line end shows up as one row too few. For example
    // a,"b,c" followed by CR LF gives one row with the two fields a and b,c.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or the first of the pair
            // would end the field. The content "a""b" yields a"b, and the extra step of i skips
            // the second quote.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(field);
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            // A lone CR or LF outside quotes lands here and becomes part of the field, so a
            // listing with plain LF line ends would not split into rows and would fail the row
            // counts.
            field += c;
        }
    }
    return rows;
}

// Eight header keys, Manufacturer, Model, then CarName.
constexpr int CarNameColumn = 2 + 10;

} // namespace

// Qt Test runs each private slot as a test, calling init() before and cleanup() after each one and
// again for each data row, so no case sees files changed by another. The private members below are
// not slots and are not run as tests.
class TestCliFolder : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void exitStatus_data();
    void exitStatus();
    void everyErrorLineNamesTheProgram_data();
    void everyErrorLineNamesTheProgram();
    void listTable();
    void pathsWithBackslashesPrintWithOneSeparator();
    void listJsonParsesBack();
    void listCsvParsesBack();
    void listCsvTextsNeverRunAsFormulas();
    void checkJsonParsesBack_data();
    void checkJsonParsesBack();
    void checkSummaryCountsAgreeInNumber_data();
    void checkSummaryCountsAgreeInNumber();
    void syncWritesTheOthersAndLeavesCarsInSync();
    void syncDryRunWritesNothing();
    void registerImportIsReadBackByTheRegisterRules();
    void twoRegisterImportsAtOnceBothLand();
    void folderCommandsWithNoThreadToSpare_data();
    void folderCommandsWithNoThreadToSpare();
    void outputThatCannotBeWrittenExitsWithOne_data();
    void outputThatCannotBeWrittenExitsWithOne();
    void checkPrintsManyProblemsInOrder();
    void controlCharactersInNamesAreShownByTheirCode_data();
    void controlCharactersInNamesAreShownByTheirCode();

  private:
    // An empty outputFile leaves standard output captured in the result; any other value sends it
    // to that file, and the result's out then holds nothing of it.
    Run run(const QStringList &arguments, const QString &outputFile = QString()) const;
    // Lies beside the tree and not in it, so no walk of the tree meets it. init() makes neither
    // the file nor its folders, which lets a test check that a dry run created nothing.
    QString settingsFile() const { return m_dir->filePath(u"config/zurno/Velocard.conf"_s); }

    // Owns the folder on the disk. It is replaced in init(), and the earlier folder is deleted at
    // that moment, not in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds paths inside m_dir, so it has to be rebuilt whenever m_dir is replaced.
    fixtures::FolderTree m_tree;
};

// Runs the program to its end and returns what it gave. The callback sets up the QProcess before
// the start, since the working folder, the environment and the output file have no effect on a
// process already running.
Run TestCliFolder::run(const QStringList &arguments, const QString &outputFile) const
{
    return RunCli(arguments, {}, [&](QProcess &process) {
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        // The tree is the working folder, so paths print as given; the settings are the test's own.
        process.setWorkingDirectory(m_tree.root);
        // setProcessEnvironment replaces the whole environment, so the system's is copied first
        // and the one variable added to it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VELOCARD_SETTINGS_FILE"_s, settingsFile());
        process.setProcessEnvironment(environment);
    });
}

// A failed QVERIFY in here makes Qt Test leave out the test function that would follow. The tree
// goes into a subfolder so that settings and further folders can be placed next to it without
// being walked.
void TestCliFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"tree"_s));
    m_tree = fixtures::BuildFolderTree(m_dir->filePath(u"tree"_s));
}

// Also runs after a test that returned early from a failed check, so a file in this test's folder
// does not stay set in SettingsStore for the tests that follow.
void TestCliFolder::cleanup()
{
    SettingsStore::useFile(QString());
}

// The rows fix the four exit codes: 0 for success, 1 when a file could not be read or used, 2 for
// a wrong command line and 3 when check found problems in files it could read.
void TestCliFolder::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what stderr must hold

    // Each line of an error starts with the program's name, and names the file as the system does.
    const auto read = [](const char *path, const char *cause) {
        // Gives two lines, a general one and one with the path and its cause. Both are matched as
        // one piece, so nothing may stand between them.
        return "velocard-cli: Error while reading file contents.\nvelocard-cli: " +
               fixtures::Shown(QString::fromUtf8(path)).toUtf8() + ": " + cause + '\n';
    };
    QTest::newRow("list") << QStringList{u"list"_s, u"good"_s} << 0 << QByteArray();
    // Collected in the order of the paths, fifo, self, short. As the pieces are joined and
    // searched as a whole, the row also proves that the errors come out in this order with no
    // other line in between.
    QByteArray unreadable;
    if (fixtures::UnixSpecials) {
        unreadable += read("bad/fifo.eng", "not a regular file") +
                      read("bad/self.ger", "Too many levels of symbolic links");
    }
    unreadable += read("bad/short.viv", "the directory end lies outside the archive");
    QTest::newRow("list with unreadable files")
        << QStringList{u"list"_s, u"good"_s, u"bad"_s} << 1 << unreadable;
    QTest::newRow("list of a missing path") << QStringList{u"list"_s, u"absent/f40.eng"_s} << 1
                                            << read("absent/f40.eng", "No such file or directory");
    // The same archive lies inside good, where the first row walks past it with no error. It is an
    // error only when named on the command line.
    QTest::newRow("list of a named archive without a record")
        << QStringList{u"list"_s, u"good/empty/car.viv"_s} << 1
        << read("good/empty/car.viv", "no record \"fedata.\" entry in the archive");
    QTest::newRow("list --json --csv") << QStringList{u"list"_s, u"good"_s, u"--json"_s, u"--csv"_s} << 2
                                       << QByteArray("exclude each other");
    QTest::newRow("list --lang of no language")
        << QStringList{u"list"_s, u"good"_s, u"--lang"_s, u"deu"_s} << 2 << QByteArray("unknown language");
    QTest::newRow("list without a path") << QStringList{u"list"_s} << 2 << QByteArray("list: missing PATH");
    QTest::newRow("check finds problems") << QStringList{u"check"_s, u"good"_s} << 3 << QByteArray();
    QTest::newRow("check without the register")
        << QStringList{u"check"_s, u"good"_s, u"--no-register"_s} << 3 << QByteArray();
    // These two cars share no serial or identity and agree with the register, so the code is 0 and
    // not the 3 that the whole folder gives.
    QTest::newRow("check finds nothing")
        << QStringList{u"check"_s, u"good/one.eng"_s, u"good/jag.viv"_s} << 0 << QByteArray();
    // The folder good alone gives 3. With unreadable files added the code is 1, as a read error
    // outranks the problems found.
    QTest::newRow("check with problems and unreadable files")
        << QStringList{u"check"_s, u"good"_s, u"bad"_s} << 1
        << read("bad/short.viv", "the directory end lies outside the archive");
    // A named link to a folder is followed; the same link met inside it is not.
    QTest::newRow("check through a loop of links")
        << QStringList{u"check"_s, u"good/loop"_s, u"--no-register"_s} << 1
        << read("good/loop/bad/fifo.eng", "not a regular file");
    QTest::newRow("check --lang is no option")
        << QStringList{u"check"_s, u"good"_s, u"--lang"_s, u"eng"_s} << 2
        << QByteArray("velocard-cli: unknown option '--lang'\nUsage: velocard-cli check PATH...");
    QTest::newRow("sync without --from")
        << QStringList{u"sync"_s, u"good"_s} << 2 << QByteArray("sync: missing --from CODE");
    QTest::newRow("sync --from no language")
        << QStringList{u"sync"_s, u"good"_s, u"--from"_s, u"xx"_s} << 2 << QByteArray("unknown language");
    QTest::newRow("sync of a car without the language")
        << QStringList{u"sync"_s, u"good/jag.viv"_s, u"--from"_s, u"ger"_s} << 1
        << read("good/jag.viv", "no record \"fedata.ger\" in the archive");
    // Changes that are still to be made do not count as a failure, so the dry run ends with 0
    // although it has two cars to report.
    QTest::newRow("sync --dry-run") << QStringList{u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s,
                                                   u"--dry-run"_s}
                                    << 0 << QByteArray();
    QTest::newRow("register alone") << QStringList{u"register"_s} << 2
                                    << QByteArray("missing list, import or export");
    QTest::newRow("register of no action")
        << QStringList{u"register"_s, u"show"_s} << 2 << QByteArray("unknown action");
    QTest::newRow("register list with a path")
        << QStringList{u"register"_s, u"list"_s, u"good"_s} << 2 << QByteArray("unexpected argument");
    // No settings file exists at this point, and listing the register is still a success.
    QTest::newRow("register list") << QStringList{u"register"_s, u"list"_s} << 0 << QByteArray();
    QTest::newRow("register import without a path")
        << QStringList{u"register"_s, u"import"_s} << 2 << QByteArray("missing PATH");
    QTest::newRow("register import with an unreadable file")
        << QStringList{u"register"_s, u"import"_s, u"bad/short.viv"_s, u"--dry-run"_s} << 1
        << read("bad/short.viv", "the directory end lies outside the archive");
}

void TestCliFolder::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    if (!fixtures::UnixSpecials && arguments.contains(u"good/loop"_s))
        QSKIP("the tree has no links here (QFile::link makes a shortcut file on Windows)");

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, status);
    // An empty expectation demands that nothing at all was printed on standard error. Otherwise
    // the text only has to occur in it, because usage lines or further errors may follow.
    if (err.isEmpty())
        QCOMPARE(result.err, QByteArray());
    else
        QVERIFY2(result.err.contains(err), result.err.constData());
}

// Every row has to fail with exit code 1 or 2 and print something, which the test itself checks. A
// command that succeeds or one that ends with 3 does not belong here.
void TestCliFolder::everyErrorLineNamesTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown command") << QStringList{u"lsit"_s, u"good"_s};
    QTest::newRow("show of a missing file") << QStringList{u"show"_s, u"absent.eng"_s};
    QTest::newRow("set of a refused value") << QStringList{u"set"_s, u"good/one.eng"_s, u"cpAccel=99"_s};
    QTest::newRow("set of a JSON file that is not there")
        << QStringList{u"set"_s, u"good/one.eng"_s, u"--json"_s, u"absent.json"_s};
    QTest::newRow("list of unreadable files") << QStringList{u"list"_s, u"bad"_s};
    QTest::newRow("check of unreadable files") << QStringList{u"check"_s, u"bad"_s, u"--no-register"_s};
    QTest::newRow("sync without --from") << QStringList{u"sync"_s, u"good"_s};
    QTest::newRow("sync of a car without the language")
        << QStringList{u"sync"_s, u"good/jag.viv"_s, u"--from"_s, u"ger"_s};
    QTest::newRow("register of no action") << QStringList{u"register"_s, u"show"_s};
    QTest::newRow("register import of a missing list")
        << QStringList{u"register"_s, u"import"_s, u"--list"_s, u"absent.csv"_s};
    QTest::newRow("renumber from no serial") << QStringList{u"renumber"_s, u"good"_s, u"--first"_s, u"0"_s};
}

// What a script's log or a terminal shows must say which program it came from, whatever the command.
void TestCliFolder::everyErrorLineNamesTheProgram()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    // Without this and the next check a row whose command stopped failing would pass, as the loop
    // would have no lines to look at.
    QVERIFY(result.exitCode == 1 || result.exitCode == 2);
    QVERIFY(!result.err.isEmpty());
    // The output ends with a line end, so the split leaves an empty last piece, which is skipped.
    for (const QByteArray &line : result.err.split('\n')) {
        if (line.isEmpty())
            continue;
        // A usage error goes on with the usage of the command concerned.
        const bool usage = line.startsWith("Usage: velocard-cli ") || line.startsWith("       velocard-cli ");
        QVERIFY2(line.startsWith("velocard-cli: ") || usage, line.constData());
    }
}

// Compares the whole text, which pins the column widths, the two spaces between columns and the
// alignment, texts to the left and numbers to the right. The rows come sorted by path although
// clone is given last on the command line, while the languages stay in the order eng, ger, fre.
void TestCliFolder::listTable()
{
    const Run result = run({u"list"_s, u"good/f40/car.viv"_s, u"good/one.eng"_s, u"good/clone"_s});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(
        QString::fromUtf8(result.out),
        u"path                   lang  Identy  Classe  CopCar  SerialNumber  cpAccel  CpTopSpeed  "
        u"cpHandling  cpBraking  CarName\n"
        u"good/clone/fedata.eng  eng   f40     B       no                40       10          11          "
        u"12         13  Clone\n"
        u"good/clone/fedata.ger  ger   f40     B       no                40       12          11          "
        u"12         13  Clone\n"
        u"good/f40/car.viv       eng   f40     B       no                40       10          11          "
        u"12         13  Ferrari F40\n"
        u"good/f40/car.viv       ger   f40     B       no                40       10          11          "
        u"12         13  Ferrari F40\n"
        u"good/f40/car.viv       fre   f40     B       no                40       10          11          "
        u"12         20  Ferrari F40\n"
        u"good/one.eng           eng   one     B       no                 1       10          11          "
        u"12         13  One Off\n"_s);

    const Run german = run({u"list"_s, u"good"_s, u"--lang"_s, u"ger"_s});
    QCOMPARE(german.exitCode, 0);
    // One header line and the four German records among the twelve in the tree.
    QCOMPARE(german.out.count('\n'), 1 + 4);
    QVERIFY(!german.out.contains(" eng "));
}

void TestCliFolder::pathsWithBackslashesPrintWithOneSeparator()
{
#if !defined(Q_OS_WIN)
    QSKIP("a backslash is a character of a name on Unix, no separator");
#else
    // Windows users type backslashes: what the walk finds beneath such a path is named as beneath
    // the same path with slashes, never with both separators in one name.
    const QStringList commands[] = {
        {u"list"_s, u"good/f40/car.viv"_s, u"good/one.eng"_s, u"good/clone"_s},
        {u"list"_s, u"good"_s, u"--json"_s},
        {u"check"_s, u"good"_s, u"--no-register"_s},
    };
    // Each command runs once as written and once with its slashes turned round, and the two runs
    // must agree in exit code and in every byte of output.
    for (const QStringList &command : commands) {
        QStringList typed = command;
        // The options hold no slash, so replacing in every argument changes only the paths.
        for (QString &argument : typed)
            argument.replace(u'/', u'\\');
        const Run slashes = run(command);
        const Run backslashes = run(typed);
        QCOMPARE(backslashes.exitCode, slashes.exitCode);
        QCOMPARE(backslashes.out, slashes.out);
        // Two equal outputs could both hold backslashes, so their absence is checked separately.
        QVERIFY2(!backslashes.out.contains('\\'), backslashes.out.constData());
    }
#endif
}

// Reads the output with Qt's parser for the values, then goes through the raw bytes for the order
// of the keys, which QJsonObject does not keep as it sorts them by name.
void TestCliFolder::listJsonParsesBack()
{
    const Run result = run({u"list"_s, u"good"_s, u"--json"_s});
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray rows = document.array();
    QCOMPARE(rows.size(), 12);

    const QStringList keys = QStringList{u"path"_s, u"lang"_s} + samples::Keys;
    // Path and language are joined into one string per row, so a single comparison covers the
    // order of files and of the records within a file. The fifth entry also shows that an archive
    // with the extension in capitals is found.
    QStringList order;
    for (const QJsonValue &row : rows)
        order.append(row[u"path"_s].toString() + u' ' + row[u"lang"_s].toString());
    QCOMPARE(order.mid(0, 5),
             (QStringList{u"good/clone/fedata.eng eng"_s, u"good/clone/fedata.ger ger"_s,
                          u"good/diablo.viv eng"_s, u"good/diablo.viv ger"_s, u"good/f355/car.VIV eng"_s}));
    // Row 8 is the third record of f40, after its eng and ger rows at 6 and 7.
    const QJsonObject french = rows[8].toObject();
    QCOMPARE(french[u"path"_s].toString(), u"good/f40/car.viv"_s);
    QCOMPARE(french[u"lang"_s].toString(), u"fre"_s);
    // Together with the search for each key further down, the equal count shows that no key is
    // missing and none was added.
    QCOMPARE(french.keys().size(), keys.size());
    QCOMPARE(french[u"cpBraking"_s].toInt(), 20);
    QCOMPARE(french[u"Classe"_s].toString(), u"B"_s);
    // The default is true, so a value that is missing or no boolean fails here and does not pass
    // for false.
    QCOMPARE(french[u"CopCar"_s].toBool(true), false);
    QCOMPARE(french[u"Hist1"_s].toString(), u"fre-23"_s);

    // The keys stand in the order show --json gives them.
    const QByteArray first = result.out.left(result.out.indexOf('}'));
    // The text up to the first closing brace is the first object. Each search starts where the key
    // before it was found, so a key out of order is not found and gives -1, which fails the check.
    // Even path is found above 0, as a bracket and a brace stand before it.
    qsizetype at = 0;
    for (const QString &key : keys) {
        const qsizetype next = first.indexOf('"' + key.toUtf8() + "\":", at);
        QVERIFY2(next > at || (at == 0 && next > 0), qPrintable(key));
        at = next;
    }
    // A folder whose only archive has no record still gives valid JSON, an empty array and not an
    // empty output.
    QCOMPARE(run({u"list"_s, u"good/empty"_s, u"--json"_s}).out, QByteArray("[]\n"));
}

// Adds a car with awkward texts to the tree and reads the listing back through ParseCsv. A quoting
// mistake would shift fields or split rows, so the number of fields is checked in each row before
// single cells are compared.
void TestCliFolder::listCsvParsesBack()
{
    // A text with a comma, quotes or a line break comes back whole.
    fixtures::CarValues awkward{"awk", 77, "Comma, Inc.", "\"Q\"", "Line\r\nbreak"};
    // The name sorts before good/clone, so the new record is the first row below the header and
    // moves all the others down by one.
    fixtures::FixtureFile(m_tree.path("good/awkward.spa"), fixtures::CarRecordBytes(awkward, "spa"));
    const Run result = run({u"list"_s, u"good"_s, u"--csv"_s});
    QCOMPARE(result.exitCode, 0);
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(result.out));
    // The header, the twelve records of the tree and the one just written.
    QCOMPARE(rows.size(), 1 + 13);
    QCOMPARE(rows[0], (QStringList{u"path"_s, u"lang"_s} + samples::Keys));
    for (const QStringList &row : rows)
        QCOMPARE(row.size(), 2 + samples::Keys.size());
    QCOMPARE(rows[1].mid(0, 3), (QStringList{u"good/awkward.spa"_s, u"spa"_s, u"awk"_s}));
    // Columns 10 to 12: the manufacturer, the model and the car name.
    QCOMPARE(rows[1].mid(CarNameColumn - 2, 3),
             (QStringList{u"Comma, Inc."_s, u"\"Q\""_s, u"Line\r\nbreak"_s}));
    // The French record of f40 is row 8 in the JSON listing; the header and the added file each
    // move it down by one, giving 10.
    QCOMPARE(rows[10].mid(0, 4), (QStringList{u"good/f40/car.viv"_s, u"fre"_s, u"f40"_s, u"B"_s}));
    // CSV shows the flag as the word no, like the table, where JSON has false.
    QCOMPARE(rows[10][4], u"no"_s);
    // Path and lang take the first two columns and cpBraking is the key with index 7, so the value
    // stands in column 9.
    QCOMPARE(rows[10][2 + 7], u"20"_s);
}

// Spreadsheets take a cell that begins with =, - or @ as a formula. The listing puts an apostrophe
// before such texts, and the test covers the three text fields as well as the path.
void TestCliFolder::listCsvTextsNeverRunAsFormulas()
{
    const fixtures::CarValues car{"frm", 77, "-Kit-", "@home", "=HYPERLINK(\"http://x\",\"y\")"};
    // The file lies directly in the tree, so its path as printed starts with the equals sign.
    // Inside good it would start with a letter and prove nothing.
    fixtures::FixtureFile(m_tree.path("=car.eng"), fixtures::CarRecordBytes(car, "eng"));
    const Run result = run({u"list"_s, u"=car.eng"_s, u"--csv"_s});
    QCOMPARE(result.exitCode, 0);
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(result.out));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][0], u"'=car.eng"_s);
    QCOMPARE(rows[1][2 + 3], u"77"_s); // a number stays a number
    QCOMPARE(rows[1].mid(CarNameColumn - 2, 3),
             (QStringList{u"'-Kit-"_s, u"'@home"_s, u"'=HYPERLINK(\"http://x\",\"y\")"_s}));
}

// Each row gives the arguments after check --json, the kinds of problem in the order reported, the
// next free serial and the number of unreadable files.
void TestCliFolder::checkJsonParsesBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("nextFree");
    QTest::addColumn<int>("errors");

    // Serial and identity are shared by clone and f40; the two entries for languages are one for
    // each of these cars. The kind register comes last, and only when the register is consulted.
    const QStringList kinds = {u"serial"_s, u"identity"_s, u"languages"_s, u"languages"_s};
    QTest::newRow("with the register")
        << QStringList{u"good"_s} << kinds + QStringList{u"register"_s} << 4 << 0;
    // Among the cars alone serial 1 is taken and 2 is the first one free. With the register 2 is
    // held there and 3 belongs to the f355, so the rows that use it expect 4.
    QTest::newRow("without the register") << QStringList{u"good"_s, u"--no-register"_s} << kinds << 2 << 0;
    QTest::newRow("with unreadable files")
        << QStringList{u"good"_s, u"bad"_s} << kinds + QStringList{u"register"_s} << 4
        << (fixtures::UnixSpecials ? 3 : 1);
}

void TestCliFolder::checkJsonParsesBack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kinds);
    QFETCH(int, nextFree);
    QFETCH(int, errors);

    const Run result = run(QStringList{u"check"_s, u"--json"_s} + arguments);
    // The problems are the same in all rows, yet one unreadable file is enough to turn the exit
    // code from 3 into 1.
    QCOMPARE(result.exitCode, errors ? 1 : 3);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(result.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Files that differ only in their language extension are one car: clone/fedata.eng and
    // clone/fedata.ger count as one car with two records. Unreadable files add to neither number,
    // so both stay the same in the row that includes bad.
    QCOMPARE(report[u"cars"_s].toInt(), 7);
    QCOMPARE(report[u"records"_s].toInt(), 12);
    QCOMPARE(report[u"nextFreeSerial"_s].toInt(), nextFree);
    const QJsonArray problems = report[u"problems"_s].toArray();
    QStringList found;
    for (const QJsonValue &p : problems)
        found.append(p[u"kind"_s].toString());
    QCOMPARE(found, kinds);

    QCOMPARE(problems[0][u"serial"_s].toInt(), 40);
    QCOMPARE(problems[0][u"cars"_s].toArray(), (QJsonArray{u"good/clone/fedata"_s, u"good/f40/car.viv"_s}));
    QCOMPARE(problems[1][u"identy"_s].toString(), u"f40"_s);
    QCOMPARE(problems[1][u"cars"_s].toArray(), problems[0][u"cars"_s].toArray());
    // Only keys whose values differ are named, each with the value of every language the car has:
    // here eng 10 against ger 12, and for f40 below 13, 13 and 20.
    QCOMPARE(problems[2][u"car"_s].toString(), u"good/clone/fedata"_s);
    QCOMPARE(problems[2][u"keys"_s].toObject(),
             (QJsonObject{{u"cpAccel"_s, QJsonObject{{u"eng"_s, 10}, {u"ger"_s, 12}}}}));
    QCOMPARE(problems[3][u"keys"_s][u"cpBraking"_s].toObject(),
             (QJsonObject{{u"eng"_s, 13}, {u"ger"_s, 13}, {u"fre"_s, 20}}));
    // Present only in the rows that use the register. The impostor carries serial 15, which the
    // register holds for another car.
    if (kinds.size() > 4) {
        const QJsonObject registered = problems[4].toObject();
        QCOMPARE(registered, (QJsonObject{{u"kind"_s, u"register"_s},
                                          {u"serial"_s, 15},
                                          {u"car"_s, u"good/impostor/car.viv"_s},
                                          {u"registeredAs"_s, u"Lamborghini Countach"_s},
                                          {u"author"_s, u""_s}}));
    }
    const QJsonArray unreadable = report[u"errors"_s].toArray();
    QCOMPARE(unreadable.size(), errors);
    if (errors) {
        // Errors are in the order of their paths, so the archive comes last whether or not the two
        // Unix entries stand before it.
        QCOMPARE(unreadable.last().toObject(),
                 (QJsonObject{{u"path"_s, u"bad/short.viv"_s},
                              {u"message"_s, u"the directory end lies outside the archive"_s}}));
    }
}

// Covers one and several of each noun and also zero problems, which takes the plural. The part
// about unreadable files is left out when there are none. For clone the next free serial is 1, as
// the only serial in use there is 40.
void TestCliFolder::checkSummaryCountsAgreeInNumber_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("summary"); // the last line of the text form

    QTest::newRow("one of each") << QStringList{u"good/clone"_s, u"bad/short.viv"_s}
                                 << u"1 car, 2 records, 1 problem; next free serial 1; 1 unreadable"_s;
    QTest::newRow("one record, no problem")
        << QStringList{u"good/one.eng"_s} << u"1 car, 1 record, 0 problems; next free serial 2"_s;
    QTest::newRow("several") << QStringList{u"good"_s, u"bad"_s}
                             << (fixtures::UnixSpecials
                                     ? u"7 cars, 12 records, 4 problems; next free serial 2; 3 unreadable"_s
                                     : u"7 cars, 12 records, 4 problems; next free serial 2; 1 unreadable"_s);
}

void TestCliFolder::checkSummaryCountsAgreeInNumber()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, summary);

    const Run result = run(QStringList{u"check"_s, u"--no-register"_s} + paths);
    QCOMPARE(QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts).last(), summary);
}

// Syncs from French and then from English on the same tree. The second run depends on the first:
// f40 has the French braking value in all its languages by then and so has nothing to take from
// eng.
void TestCliFolder::syncWritesTheOthersAndLeavesCarsInSync()
{
    const QString f355 = m_tree.path("good/f355/car.VIV");
    const QDateTime untouched = QFileInfo(f355).lastModified();
    const QByteArray f355Bytes = fixtures::ReadFile(f355);
    const QByteArray cloneGer = fixtures::ReadFile(m_tree.path("good/clone/fedata.ger"));
    // Lets the clock move on, so that a file written again would carry a different time from the
    // one noted above.
    QTest::qSleep(20);

    // Every car but f40 lacks a French record: each is an error, f40 is done all the same.
    const Run french = run({u"sync"_s, u"good"_s, u"--from"_s, u"fre"_s});
    QCOMPARE(french.exitCode, 1);
    QCOMPARE(french.out, QByteArray("good/f40/car.viv: eng, ger take cpBraking from fre\n"));
    // The tree has seven cars and only f40 has a French record, which leaves six errors.
    QCOMPARE(french.err.count("velocard-cli: Error while reading file contents.\n"), 6);
    QVERIFY(french.err.contains("velocard-cli: " + fixtures::Shown(u"good/clone/fedata"_s).toUtf8() +
                                ": no record file \"fedata.fre\"\n"));
    QVERIFY(french.err.contains("velocard-cli: " + fixtures::Shown(u"good/one"_s).toUtf8() +
                                ": no record file \"one.fre\"\n"));

    // f40 now agrees in every language.
    const Run english = run({u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s});
    QCOMPARE(english.exitCode, 0);
    QCOMPARE(english.out, QByteArray("good/clone/fedata: ger takes cpAccel from eng\n"));
    QCOMPARE(english.err, QByteArray());

    // Only the acceleration byte of the German record file moved; the car in sync was not written.
    const QByteArray after = fixtures::ReadFile(m_tree.path("good/clone/fedata.ger"));
    QCOMPARE(after.size(), cloneGer.size());
    // Patches the old bytes at the offset of the ratings with 0x0A, which is 10, the English
    // acceleration, in place of the German 12. Comparing whole files shows that no other byte
    // changed.
    QCOMPARE(after, fixtures::Patched(cloneGer, fixtures::RatingsAt, "\x0A"));
    QCOMPARE(fixtures::ReadFile(f355), f355Bytes);
    // Equal bytes do not rule out that the file was written again with the same content; the time
    // does.
    QCOMPARE(QFileInfo(f355).lastModified(), untouched);

    // Serial and identity problems are still expected, as clone and f40 go on sharing both. Only
    // the disagreements between languages must be gone.
    const Run check = run({u"check"_s, u"good"_s, u"--no-register"_s, u"--json"_s});
    for (const QJsonValue &p : QJsonDocument::fromJson(check.out).object()[u"problems"_s].toArray())
        QVERIFY(p[u"kind"_s].toString() != u"languages"_s);
    // A repeated sync finds nothing left to do and prints nothing.
    QCOMPARE(run({u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s}).out, QByteArray());
}

// Needs a tree that was never synced, so both cars with a disagreement are reported. The wording
// changes to "would take", and f40 must keep its bytes as well as its time.
void TestCliFolder::syncDryRunWritesNothing()
{
    const QString f40 = m_tree.path("good/f40/car.viv");
    const QByteArray before = fixtures::ReadFile(f40);
    const QDateTime modified = QFileInfo(f40).lastModified();
    QTest::qSleep(20);
    const Run result = run({u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s, u"--dry-run"_s});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("good/clone/fedata: ger would take cpAccel from eng\n"
                                    "good/f40/car.viv: fre would take cpBraking from eng\n"));
    QCOMPARE(fixtures::ReadFile(f40), before);
    QCOMPARE(QFileInfo(f40).lastModified(), modified);
}

void TestCliFolder::registerImportIsReadBackByTheRegisterRules()
{
    const Run dry = run({u"register"_s, u"import"_s, u"good"_s, u"--dry-run"_s});
    QCOMPARE(dry.exitCode, 0);
    // The dry run must not even create the file, as an empty one would already be a change to the
    // settings.
    QVERIFY(!QFileInfo::exists(settingsFile()));

    const Run result = run({u"register"_s, u"import"_s, u"good"_s});
    QCOMPARE(result.exitCode, 0);
    // The dry run said what the import then did.
    QCOMPARE(QString::fromUtf8(dry.out), QString::fromUtf8(result.out).replace(u"added "_s, u"would add "_s));
    // Cars are taken in the order of their paths and the first to claim a serial keeps it. Clone
    // comes before f40, so 00040 goes to Clone and f40 is skipped, just as cars are whose serial
    // the preloaded register already holds.
    QCOMPARE(QString::fromUtf8(result.out),
             u"added 00040 \"Clone\" (good/clone/fedata)\n"
             u"skipped good/diablo.viv: 00016 is registered as \"Lamborghini Diablo SV\"\n"
             u"added 00003 \"Ferrari 355 F1\" (good/f355/car.VIV)\n"
             u"skipped good/f40/car.viv: 00040 is registered as \"Clone\"\n"
             u"skipped good/impostor/car.viv: 00015 is registered as \"Lamborghini Countach\"\n"
             u"skipped good/jag.viv: 00017 is registered as \"Jaguar XJR-15\"\n"
             u"added 00001 \"One Off\" (good/one)\n"_s);

    // Read back as the window's showing loads it.
    SettingsStore::useFile(settingsFile());
    RegisterEntryRows rows(QList<RegisterEntry>(1)); // one blank row, as the grid starts
    // Made only after useFile has named the program's file.
    SettingsStore settings;
    SettingsRegisterStore store(settings);
    // The stored number is one more than the number of cars: 23 preloaded and 3 added make 26, the
    // count that register list gives below.
    QCOMPARE(store.read(u"mrureg"_s), u"27"_s);
    LoadRegister(store, rows);
    const QList<RegisterEntry> added = {
        {u"Clone"_s, u"00040"_s, {}}, {u"Ferrari 355 F1"_s, u"00003"_s, {}}, {u"One Off"_s, u"00001"_s, {}}};
    // The blank row the grid began with is gone after loading, and the new cars follow the
    // preloaded ones in the order they were imported.
    QCOMPARE(rows.rows(), PreloadedCars() + added);

    const Run list = run({u"register"_s, u"list"_s, u"--json"_s});
    QCOMPARE(list.exitCode, 0);
    const QJsonArray listed = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(listed.size(), 26);
    QCOMPARE(listed[25].toObject(),
             (QJsonObject{{u"name"_s, u"One Off"_s}, {u"serial"_s, u"00001"_s}, {u"author"_s, u""_s}}));

    // A second import finds every serial held.
    const Run again = run({u"register"_s, u"import"_s, u"good"_s});
    QVERIFY(!again.out.contains("added"));
    // The stored number has not moved, so the second import appended nothing.
    QCOMPARE(store.read(u"mrureg"_s), u"27"_s);
}

// Guards against a lost update, where both programs read the register, each adds its own cars and
// the later write wipes out the earlier one.
void TestCliFolder::twoRegisterImportsAtOnceBothLand()
{
    // Two folders of fifty cars each, no serial shared; both imports run at the same time.
    for (const int first : {100, 200}) {
        const QString folder = m_dir->filePath(u"cars%1"_s.arg(first));
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 50; ++i) {
            // Gives 100 to 149 and 200 to 249. None of these may be held by the preloaded
            // register, or cars would be skipped and the total below would be wrong.
            const quint16 serial = quint16(first + i);
            const QByteArray name = "Car " + QByteArray::number(serial);
            fixtures::FixtureFile(folder + u"/car%1.eng"_s.arg(serial),
                                  fixtures::CarRecordBytes({"car", serial, "Kit", "Car", name}, "eng"));
        }
    }
    // Whether the two runs really overlap depends on timing, so the race is tried three times. The
    // settings file is removed first, as otherwise the serials would be held already from the
    // second round on.
    for (int round = 0; round < 3; ++round) {
        QFile::remove(settingsFile());
        std::array<QProcess, 2> imports;
        // Uses QProcess directly because run() returns only once the program has ended. Both are
        // started before either is waited for, and their paths are absolute as no working folder
        // is set.
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"VELOCARD_SETTINGS_FILE"_s, settingsFile());
            imports[i].setProcessEnvironment(environment);
            imports[i].start(QStringLiteral(VELOCARD_CLI_PATH),
                             {u"register"_s, u"import"_s, m_dir->filePath(u"cars%1"_s.arg(100 * (i + 1)))});
        }
        for (QProcess &import : imports) {
            QVERIFY(import.waitForFinished(30000));
            QCOMPARE(import.exitCode(), 0);
        }
        SettingsStore::useFile(settingsFile());
        SettingsStore settings;
        const SettingsRegisterStore store(settings);
        const QList<RegisterEntry> rows = ReadRegisterView(store).rows;
        // 23 preloaded cars and 50 from each folder. A lost update would leave 73.
        QCOMPARE(rows.size(), 123);
        // Which import gets in first is open, so only the preloaded part at the front has a fixed
        // order.
        QCOMPARE(rows.mid(0, 23), PreloadedCars());
    }
}

void TestCliFolder::folderCommandsWithNoThreadToSpare_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("check") << QStringList{u"check"_s, u"good"_s};
    QTest::newRow("sync") << QStringList{u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s};
    QTest::newRow("register import") << QStringList{u"register"_s, u"import"_s, u"good"_s};
}

// Runs the command once freely and once under a limit of a single process, each on its own copy of
// the tree, and expects the same exit code, errors and output. Where no thread can be started the
// work still has to be done in full.
void TestCliFolder::folderCommandsWithNoThreadToSpare()
{
#ifndef Q_OS_UNIX
    QSKIP("the threads of a user are limited with setrlimit, on Unix only");
#else
    QFETCH(QStringList, arguments);

    // The same command on a tree of its own with no limit: what the limited run must give as well.
    QVERIFY(QDir(m_dir->path()).mkdir(u"free"_s));
    // Paths are printed relative to the working folder, so the two copies give the same text
    // although they lie in different places.
    const fixtures::FolderTree free = fixtures::BuildFolderTree(m_dir->filePath(u"free"_s));
    // A user of this run's own: the limit counts every process of the user on the machine, so another
    // run of this suite at the same moment must not share it.
    const uid_t spare = uid_t(50000 + ::getpid() % 10000);
    if (::geteuid() == 0 && !CliReachableAs(spare))
        QSKIP("an unprivileged user cannot reach the program here (a folder on its path is closed to others, "
              "as a chroot's root made by mktemp is)");
    const auto runIn = [&](const QString &root, const QString &settings, bool limited) {
        return RunCli(arguments, {}, [&](QProcess &process) {
            process.setWorkingDirectory(root);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"VELOCARD_SETTINGS_FILE"_s, settings);
            if (limited) {
                // The leak checker of a sanitizer build stops the program with a tracer task of its own,
                // which the limit refuses; the other checks stay on.
                const QString asan = environment.value(u"ASAN_OPTIONS"_s);
                // Options already set are kept and the new one is joined on with a colon.
                environment.insert(u"ASAN_OPTIONS"_s,
                                   (asan.isEmpty() ? QString() : asan + u':') + u"detect_leaks=0"_s);
            }
            process.setProcessEnvironment(environment);
            if (!limited)
                return;
            // As "ulimit -u 1" for a user of its own: the program may run no second thread. Root is
            // not held to the limit, so the child becomes an unprivileged user first.
            process.setChildProcessModifier([spare] {
                // This code runs in the child between fork and exec, where only plain system calls
                // are allowed. The groups are dropped before setuid, because afterwards the child
                // would lack the right to change them. On a failure it leaves with 125, so the
                // program is never started without the limit.
                if (::geteuid() == 0) {
                    if (::setgroups(0, nullptr) != 0 || ::setgid(spare) != 0 || ::setuid(spare) != 0)
                        ::_exit(125);
                }
                // Set after the change of user, as the count is kept per user. The hard limit is
                // lowered with the soft one, so the program cannot raise it again.
                const rlimit one{1, 1};
                if (::setrlimit(RLIMIT_NPROC, &one) != 0)
                    ::_exit(125);
            });
        });
    };
    const Run expected = runIn(free.root, m_dir->filePath(u"free.conf"_s), false);
    QVERIFY(expected.exitCode >= 0);

    // The unprivileged user owns the tree and the settings' folder, as its own files would be.
    if (::geteuid() == 0) {
        // The folder has to exist before it can be handed over, and the unprivileged user could
        // not create it inside a folder that belongs to root.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QProcess chown;
        // The same number serves as user and group, for example 51234:51234, matching the setgid
        // and setuid calls in the child.
        chown.start(u"chown"_s,
                    {u"-R"_s, u"%1:%1"_s.arg(spare), m_tree.root, QFileInfo(settingsFile()).path()});
        QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
        // QTemporaryDir creates its folder open to the owner alone, which here is root. The other
        // user needs to pass through it, and through config below, to reach the tree and the
        // settings.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir->filePath(u"config"_s)).constData(), 0755) == 0);
    }
    const Run limited = runIn(m_tree.root, settingsFile(), true);
    QCOMPARE(limited.exitCode, expected.exitCode);
    QCOMPARE(limited.err, expected.err);
    QCOMPARE(limited.out, expected.out);
#endif
}

// Each command has to print something and end with 0 or 3 when its output can be written; the test
// makes sure of that first. Both codes are covered, since a failed write has to replace either of
// them.
void TestCliFolder::outputThatCannotBeWrittenExitsWithOne_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("list") << QStringList{u"list"_s, u"good"_s};
    QTest::newRow("list --json") << QStringList{u"list"_s, u"good"_s, u"--json"_s};
    QTest::newRow("list --csv") << QStringList{u"list"_s, u"good"_s, u"--csv"_s};
    QTest::newRow("check, problems found") << QStringList{u"check"_s, u"good"_s};
    QTest::newRow("check --json") << QStringList{u"check"_s, u"good"_s, u"--json"_s};
    QTest::newRow("check, nothing found") << QStringList{u"check"_s, u"good/one.eng"_s, u"--no-register"_s};
    QTest::newRow("sync --dry-run") << QStringList{u"sync"_s, u"good"_s, u"--from"_s, u"eng"_s,
                                                   u"--dry-run"_s};
    QTest::newRow("register list") << QStringList{u"register"_s, u"list"_s};
    QTest::newRow("register list --json") << QStringList{u"register"_s, u"list"_s, u"--json"_s};
    QTest::newRow("register import --dry-run")
        << QStringList{u"register"_s, u"import"_s, u"good"_s, u"--dry-run"_s};
    QTest::newRow("--help") << QStringList{u"--help"_s};
    QTest::newRow("list --help") << QStringList{u"list"_s, u"--help"_s};
}

// A script that goes on after a listing cut short by a full disk would work on half a folder.
void TestCliFolder::outputThatCannotBeWrittenExitsWithOne()
{
    QFETCH(QStringList, arguments);
    if (!QFileInfo::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    // An ordinary run first shows that there is output to lose and that the command works, so the
    // failure afterwards can only come from the device.
    const Run written = run(arguments);
    QVERIFY2(!written.out.isEmpty(), "the command prints nothing to fail on");
    QVERIFY(written.exitCode == 0 || written.exitCode == 3);

    // Each write to /dev/full fails as if the disk were full, while opening it succeeds, so the
    // program meets the error only when it writes out its text.
    const Run full = run(arguments, u"/dev/full"_s);
    // For check with problems this also shows that 1 takes the place of 3.
    QCOMPARE(full.exitCode, 1);
    QVERIFY2(full.err.contains("velocard-cli: cannot write the output: "), full.err.constData());
}

// Makes a main() without a graphical application, so no display is needed. The moc file is
// included here because the class with Q_OBJECT is declared in a source file and not in a header;
// tests defined further down still belong to it through their declarations above.
QTEST_GUILESS_MAIN(TestCliFolder)
#include "TestCliFolder.moc"

// More problems than one piece of lines: made on several threads, printed in order.
void TestCliFolder::checkPrintsManyProblemsInOrder()
{
    // File i and file i + 700 get the same identity and serial. car0000 and car0700 share identity
    // 0000 and serial 1, and so on up to serial 700, giving 700 problems of each kind.
    constexpr int pairs = 700;
    QVERIFY(QDir(m_tree.root).mkdir(u"many"_s));
    // Padded to four digits, so that sorting by name gives the order of the numbers; otherwise
    // car10 would come before car2 and the expected lines would not match.
    const auto name = [](int i) { return u"many/car%1"_s.arg(i, 4, 10, QChar(u'0')); };
    const auto identity = [](int k) { return QByteArray::number(k).rightJustified(4, '0'); };
    for (int i = 0; i < 2 * pairs; ++i) {
        fixtures::HeaderValues v;
        v.identity = identity(i % pairs);
        v.serial = quint16(1 + i % pairs);
        QVERIFY(fixtures::WriteFile(m_tree.root + u'/' + name(i) + u".eng"_s,
                                    fixtures::Record(fixtures::Header(v), fixtures::SampleTexts("car"))));
    }
    const Run result = run({u"check"_s, u"--no-register"_s, u"many"_s});
    QCOMPARE(result.exitCode, 3);
    // All serial problems come first, by serial, then all identity problems, by identity. The
    // exact comparison of the full list catches a piece printed out of turn, lost or repeated.
    QStringList expected;
    for (int k = 0; k < pairs; ++k)
        expected.append(u"serial %1: %2, %3"_s.arg(k + 1).arg(name(k), name(k + pairs)));
    for (int k = 0; k < pairs; ++k)
        expected.append(
            u"identity \"%1\": %2, %3"_s.arg(QString::fromLatin1(identity(k)), name(k), name(k + pairs)));
    // 700 serial and 700 identity problems make 1400, and with 1 to 700 in use the next free
    // serial is 701.
    expected.append(u"1400 cars, 1400 records, 1400 problems; next free serial 701"_s);
    QCOMPARE(QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts), expected);
}

void TestCliFolder::controlCharactersInNamesAreShownByTheirCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList{u"list"_s, u"odd"_s};
    QTest::newRow("check") << QStringList{u"check"_s, u"odd"_s, u"--no-register"_s};
    QTest::newRow("sync") << QStringList{u"sync"_s, u"odd"_s, u"--from"_s, u"eng"_s, u"--dry-run"_s};
    QTest::newRow("register import") << QStringList{u"register"_s, u"import"_s, u"odd"_s, u"--dry-run"_s};
}

void TestCliFolder::controlCharactersInNamesAreShownByTheirCode()
{
    // Names on the disk are anyone's: one that holds an escape sequence must not reach the
    // terminal as one, in the listings or in the error lines.
    QFETCH(QStringList, arguments);
#ifdef Q_OS_WIN
    QSKIP("Windows file names hold no control characters");
#endif
    QVERIFY(QDir(m_tree.root).mkpath(u"odd"_s));
    // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
    // escape character followed by [2J as plain text.
    const QString stem = u"odd/car\x1b[2J"_s;
    fixtures::CarValues eng{"esc", 4661, "Esc", "Car", "Esc\x1b[31mCar"};
    fixtures::CarValues ger = eng;
    // Makes the two languages of this car disagree, 4661 against 4662, so that commands comparing
    // languages have something to say about it.
    ger.serial = 4662;
    fixtures::FixtureFile(m_tree.path((stem + u".eng"_s).toUtf8().constData()),
                          fixtures::CarRecordBytes(eng, "eng"));
    fixtures::FixtureFile(m_tree.path((stem + u".ger"_s).toUtf8().constData()),
                          fixtures::CarRecordBytes(ger, "ger"));
    // Four bytes are too few for an archive, so every command has an error to print for this file.
    // The line break in its name would split the error line if it were printed as it is.
    fixtures::FixtureFile(m_tree.path("odd/cut\nshort.viv"), QByteArray("BIGF"));
    // Shares serial and identity with the car above, which gives check a problem naming both and
    // the import a serial claimed twice.
    fixtures::FixtureFile(m_tree.path("odd/twin.eng"), fixtures::CarRecordBytes(eng, "eng"));

    const Run result = run(arguments);
    const QByteArray both = result.out + result.err;
    // The line feed is the one control character allowed. The cast matters because char may be
    // signed, and the bytes of the special brackets, all above 0x7F, would then count as negative
    // and fail.
    for (const char c : both)
        QVERIFY2(uchar(c) >= 0x20 || c == '\n', both.constData());
    // The code stands in place of the escape character alone; the rest of the sequence stays as
    // harmless text.
    QVERIFY2(both.contains("car\u27E8U+001B\u27E9[2J"_ba), both.constData());
    // Looks in the error text only, as a file that cannot be read is named there and not in the
    // listing.
    QVERIFY2(result.err.contains("odd/cut\u27E8U+000A\u27E9short.viv: "_ba), both.constData());

    // JSON keeps the name itself.
    if (arguments.first() == "list"_L1) {
        // JSON escapes control characters by its own rules, so the true name can be given without
        // the raw character reaching the terminal. After parsing it has to equal the name on the
        // disk, and car sorts before twin, which makes it the first row.
        const QJsonArray rows = QJsonDocument::fromJson(run({u"list"_s, u"odd"_s, u"--json"_s}).out).array();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first()[u"path"_s].toString(), u"odd/car\x1b[2J.eng"_s);
    }
}
