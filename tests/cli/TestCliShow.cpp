/*
 * Runs the velocard-cli program as a separate process and checks its exit code, standard output
 * and standard error, for the show command and for the usage, help and memory failures it shares
 * with other commands. A test builds a record or archive in memory, usually writes it to a
 * temporary folder, hands the path to the program, and compares the lines or the parsed JSON with
 * the expected values. The tests rely on three exit codes: 0 for success, 1 when reading or
 * writing fails, 2 when the command line is refused. Test functions share no state apart from the
 * temporary folder, which is replaced before each run, so they may run in any order.
 */
#include "AddressSpaceLimit.h"
#include "CliProcess.h"
#include "RecordFixtures.h"
#include "Samples.h"
#include "core/Version.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace velocard::fixtures;

// Qt Test finds the private slots by name and runs them in the order they are declared. A slot
// named like a test plus "_data" fills the table for that test, which then runs once per row, so
// the two names must stay in step. The helpers stand outside the slots section, since a private
// slot without parameters would be run as a test.
class TestCliShow : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();

    void showPrintsOneLinePerKeyInOrder();
    void showJsonPrintsOneObjectInKeyOrder();
    void showAppliesFieldRules_data();
    void showAppliesFieldRules();
    void showFindsLanguageInArchive_data();
    void showFindsLanguageInArchive();
    void showEscapesControlCharacters_data();
    void showEscapesControlCharacters();
    void showReadsStandardInput_data();
    void showReadsStandardInput();
    void argumentsAfterDoubleDashAreNoOptions();
    void showFailsWhenItsOutputCannotBeWritten_data();
    void showFailsWhenItsOutputCannotBeWritten();
    void usageErrorsExitWithTwo_data();
    void usageErrorsExitWithTwo();
    void helpPrintsUsage_data();
    void helpPrintsUsage();
    void memoryRunningOutIsTheReadFailure_data();
    void memoryRunningOutIsTheReadFailure();

  private:
    QString write(const QString &name, const QByteArray &bytes);
    static QJsonObject parseObject(const QByteArray &json);

    // Holds the files of the current run only. Replacing the pointer destroys the previous folder
    // object, which removes its folder from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again before each data row. Rows can therefore
// reuse a name such as car.eng without seeing what an earlier row left behind. If the check fails,
// the test function itself is not run.
void TestCliShow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestCliShow::write(const QString &name, const QByteArray &bytes)
{
    return FixtureFile(m_dir->filePath(name), bytes);
}

// Returns an empty object both for malformed JSON and for a document that is not an object.
// Looking up a key in it gives an undefined value, which differs from JSON null, so even the row
// that expects null cannot pass on broken output.
QJsonObject TestCliShow::parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

void TestCliShow::showPrintsOneLinePerKeyInOrder()
{
    const QString path = write(u"car.eng"_s, samples::SampleRecord());
    const CliResult result = RunCli({u"show"_s, path});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());

    // The eight header fields come first, in the order the program must print them. The serial
    // number 4660 is 0x1234 in decimal, the value the archive test writes in hexadecimal.
    QStringList expected = {u"Identy: AB"_s, u"Classe: B"_s,     u"CopCar: yes"_s,    u"SerialNumber: 4660"_s,
                            u"cpAccel: 5"_s, u"CpTopSpeed: 0"_s, u"cpHandling: 12"_s, u"cpBraking: 20"_s};
    const QStringList texts = samples::DecodedSampleTexts();
    for (int k = 0; k < TextCount; ++k) {
        // The sample's one control character (byte 81) is shown by its code.
        const QString shown = QString(texts.at(k)).replace(QChar(0x81), u"\u27E8U+0081\u27E9"_s);
        // The first eight entries of Keys name the header fields, so text number k belongs to key
        // 8 + k; the first text, for example, pairs with the ninth key.
        expected.append(samples::Keys.at(8 + k) + ": "_L1 + shown);
    }
    // Output that ends in a newline splits into one more, empty piece, which the added empty
    // string matches. Comparing whole lists makes a missing, extra or misplaced line fail, as well
    // as a lost final newline.
    QCOMPARE(QString::fromUtf8(result.out).split(u'\n'), expected + QStringList{QString()});
}

void TestCliShow::showJsonPrintsOneObjectInKeyOrder()
{
    const QString path = write(u"car.eng"_s, samples::SampleRecord());
    const CliResult result = RunCli({u"show"_s, path, u"--json"_s});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());

    QJsonObject expected = {
        {u"Identy"_s, u"AB"_s}, {u"Classe"_s, u"B"_s}, {u"CopCar"_s, true},   {u"SerialNumber"_s, 4660},
        {u"cpAccel"_s, 5},      {u"CpTopSpeed"_s, 0},  {u"cpHandling"_s, 12}, {u"cpBraking"_s, 20},
    };
    const QStringList texts = samples::DecodedSampleTexts();
    // The texts go in as decoded, without the bracketed code that the plain output uses: in JSON,
    // character 0x81 has to come back as itself.
    for (int k = 0; k < TextCount; ++k)
        expected.insert(samples::Keys.at(8 + k), texts.at(k));
    // Comparing objects checks the keys and values but says nothing about their order, because
    // QJsonObject keeps its keys sorted. The order is therefore read from the raw output below.
    QCOMPARE(parseObject(result.out), expected);

    // The object is printed in key order, not sorted as QJsonObject would have it.
    static const QRegularExpression keyPattern(u"^\\s*\"(\\w+)\":"_s, QRegularExpression::MultilineOption);
    // Collects the quoted word that starts each line, which works because each member is printed
    // on a line of its own. A text value cannot add a false match, since a newline inside a JSON
    // string is escaped and so never starts a new line.
    QStringList order;
    for (auto it = keyPattern.globalMatch(QString::fromUtf8(result.out)); it.hasNext();)
        order.append(it.next().captured(1));
    QCOMPARE(order, samples::Keys);
    // Numbers are printed as integers.
    QVERIFY(result.out.contains("\"SerialNumber\": 4660,\n"));
}

// Each row overwrites some header bytes of the sample record at the given offset and names the one
// key to look at, with its expected JSON value and its expected line of plain output.
void TestCliShow::showAppliesFieldRules_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<QString>("line");

    // A class of FF has no letter, so JSON carries null while the plain output says "none". The
    // other class rows give A for 0 and C for 2, 3 and FE; B is covered by the unchanged sample
    // record.
    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("class FF is none") << ClassAt << "\xFF"_ba << u"Classe"_s << null << u"Classe: none"_s;
    // The _ba suffix builds the array from the literal's full length, so this is one zero byte.
    // Built from a plain C string, it would be empty and the patch would change nothing.
    QTest::newRow("class 0 is A") << ClassAt << "\x00"_ba << u"Classe"_s << QJsonValue(u"A"_s)
                                  << u"Classe: A"_s;
    QTest::newRow("class 2 is C") << ClassAt << "\x02"_ba << u"Classe"_s << QJsonValue(u"C"_s)
                                  << u"Classe: C"_s;
    QTest::newRow("class 3 is C") << ClassAt << "\x03"_ba << u"Classe"_s << QJsonValue(u"C"_s)
                                  << u"Classe: C"_s;
    QTest::newRow("class FE is C") << ClassAt << "\xFE"_ba << u"Classe"_s << QJsonValue(u"C"_s)
                                   << u"Classe: C"_s;
    QTest::newRow("police 2 is no") << PoliceAt << "\x02"_ba << u"CopCar"_s << QJsonValue(false)
                                    << u"CopCar: no"_s;
    QTest::newRow("police 0 is no") << PoliceAt << "\x00"_ba << u"CopCar"_s << QJsonValue(false)
                                    << u"CopCar: no"_s;
    QTest::newRow("serial 0 reads as 1")
        << SerialAt << "\x00\x00"_ba << u"SerialNumber"_s << QJsonValue(1) << u"SerialNumber: 1"_s;
    QTest::newRow("serial FFFF") << SerialAt << "\xFF\xFF"_ba << u"SerialNumber"_s << QJsonValue(65535)
                                 << u"SerialNumber: 65535"_s;
    // Hexadecimal 15 is 21, one above the highest rating, and is read as 20. The next row does the
    // same with 255 and adds 3 to the offset, because braking is the fourth rating after
    // acceleration, top speed and handling.
    QTest::newRow("rating 21 reads as 20")
        << RatingsAt << "\x15"_ba << u"cpAccel"_s << QJsonValue(20) << u"cpAccel: 20"_s;
    QTest::newRow("braking FF reads as 20")
        << RatingsAt + 3 << "\xFF"_ba << u"cpBraking"_s << QJsonValue(20) << u"cpBraking: 20"_s;
    // The literal is split after the zero byte because a hexadecimal escape takes in all
    // hexadecimal digits that follow, and C and D are such digits. The four stored bytes are A, 0,
    // C, D, and only the A may be shown.
    QTest::newRow("identity ends at its first zero") << IdentityAt
                                                     << "A\x00"
                                                        "CD"_ba
                                                     << u"Identy"_s << QJsonValue(u"A"_s) << u"Identy: A"_s;
    QTest::newRow("identity of four")
        << IdentityAt << "ABCD"_ba << u"Identy"_s << QJsonValue(u"ABCD"_s) << u"Identy: ABCD"_s;
    // Byte 80 must come out as U+20AC. Read as Latin-1 it would be the control character U+0080,
    // so this row tells the two decodings apart.
    QTest::newRow("identity decoded through the code page")
        << IdentityAt << "\xC4\x80\x00\x00"_ba << u"Identy"_s << QJsonValue(u"\u00C4\u20AC"_s)
        << u"Identy: \u00C4\u20AC"_s;
}

void TestCliShow::showAppliesFieldRules()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, stored);
    QFETCH(QString, key);
    QFETCH(QJsonValue, json);
    QFETCH(QString, line);

    // The patch is applied to the finished header bytes, so a row can store values that are
    // outside the field's normal range, such as a rating of 255.
    const QByteArray header = Patched(Header(samples::SampleHeader()), offset, stored);
    const QString path = write(u"car.ger"_s, Record(header, samples::SampleTexts()));

    // Here the option stands before the path, while other tests put it after; both orders have to
    // work.
    const CliResult asJson = RunCli({u"show"_s, u"--json"_s, path});
    QCOMPARE(asJson.exitCode, 0);
    QCOMPARE(parseObject(asJson.out).value(key), json);

    const CliResult asText = RunCli({u"show"_s, path});
    QCOMPARE(asText.exitCode, 0);
    QVERIFY2(QString::fromUtf8(asText.out).split(u'\n').contains(line), asText.out.constData());
}

// Each row picks one language of the same archive and lists three values that differ between its
// entries, so reading the wrong entry cannot pass. The rows use both spellings of the option,
// "--lang ger" and "--lang=fre".
void TestCliShow::showFindsLanguageInArchive_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("identy");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("manufacturer");

    QTest::newRow("eng by default") << u"car.viv"_s << QStringList() << u"AB"_s << 0x1234 << u"Ford"_s;
    QTest::newRow("ger") << u"car.viv"_s << QStringList{u"--lang"_s, u"ger"_s} << u"GER1"_s << 0x0201
                         << u"Deutsch"_s;
    QTest::newRow("fre, after the English one")
        << u"car.viv"_s << QStringList{u"--lang=fre"_s} << u"FR"_s << 0x0302 << u"Fran\u00E7ais"_s;
    QTest::newRow("bri, the last entry")
        << u"car.viv"_s << QStringList{u"--lang"_s, u"bri"_s} << u"UK"_s << 0x0403 << u"Brit"_s;
    QTest::newRow("extension in upper case")
        << u"CAR.VIV"_s << QStringList{u"--lang"_s, u"ger"_s} << u"GER1"_s << 0x0201 << u"Deutsch"_s;
}

void TestCliShow::showFindsLanguageInArchive()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QFETCH(QString, identy);
    QFETCH(int, serial);
    QFETCH(QString, manufacturer);

    const QString path = write(fileName, samples::SampleArchive().bytes);

    const CliResult asJson = RunCli(QStringList{u"show"_s, path, u"--json"_s} + options);
    QCOMPARE(asJson.exitCode, 0);
    const QJsonObject object = parseObject(asJson.out);
    QCOMPARE(object.value(u"Identy"_s).toString(), identy);
    QCOMPARE(object.value(u"SerialNumber"_s).toInt(), serial);
    QCOMPARE(object.value(u"Manufacturer"_s).toString(), manufacturer);
    // The car name is expected to be the same in every language, so it does not tell the entries
    // apart; it checks that a later text of the chosen entry is read properly too.
    QCOMPARE(object.value(u"CarName"_s).toString(), samples::DecodedSampleTexts().at(2));

    const CliResult asText = RunCli(QStringList{u"show"_s, path} + options);
    QCOMPARE(asText.exitCode, 0);
    const QStringList lines = QString::fromUtf8(asText.out).split(u'\n');
    QVERIFY(lines.contains(u"Identy: "_s + identy));
    QVERIFY(lines.contains(u"Manufacturer: "_s + manufacturer));
}

void TestCliShow::showEscapesControlCharacters_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text"); // as JSON carries it
    QTest::addColumn<QString>("line");

    const QString lt = QString(QChar(0x27E8)) + u"U+"_s;
    const QString gt = QString(QChar(0x27E9));
    // Builds the form in which plain output shows a control character: code 000A becomes U+000A
    // between the brackets U+27E8 and U+27E9.
    auto shown = [&](const QString &code) { return lt + code + gt; };
    QTest::newRow("newline") << "two\nlines"_ba << u"two\nlines"_s
                             << u"Model: two"_s + shown(u"000A"_s) + u"lines"_s;
    QTest::newRow("escape sequence") << "\x1B[2Jgone"_ba << u"\x1B[2Jgone"_s
                                     << u"Model: "_s + shown(u"001B"_s) + u"[2Jgone"_s;
    QTest::newRow("carriage return and tab")
        << "a\rb\tc"_ba << u"a\rb\tc"_s
        << u"Model: a"_s + shown(u"000D"_s) + u"b"_s + shown(u"0009"_s) + u"c"_s;
    QTest::newRow("delete") << "x\x7F"_ba << u"x\x7F"_s << u"Model: x"_s + shown(u"007F"_s);
    QTest::newRow("C1 controls the code page leaves undefined")
        << "\x81\x8D\x8F\x90\x9D"_ba << u"\u0081\u008D\u008F\u0090\u009D"_s
        << u"Model: "_s + shown(u"0081"_s) + shown(u"008D"_s) + shown(u"008F"_s) + shown(u"0090"_s) +
               shown(u"009D"_s);
    // What counts is the decoded character, not the stored byte. Byte 9B would be a control
    // character if taken as a code point, but it decodes to U+203A, which is printable and must
    // stay as it is.
    QTest::newRow("printable upper half unchanged")
        << "\x80\x9B\xA0\xFF"_ba << u"\u20AC\u203A\u00A0\u00FF"_s << u"Model: \u20AC\u203A\u00A0\u00FF"_s;
    // The stored text is a backslash followed by the letter n, not a newline. It is printed
    // unchanged, so it cannot be confused with a real newline, which gets the bracketed code.
    QTest::newRow("backslash unchanged") << "a\\nb"_ba << u"a\\nb"_s << u"Model: a\\nb"_s;
}

void TestCliShow::showEscapesControlCharacters()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QFETCH(QString, line);

    QList<QByteArray> texts = samples::SampleTexts();
    texts[1] = stored; // Model
    const QByteArray record = Record(Header(samples::SampleHeader()), texts);
    const QString path = write(u"car.eng"_s, record);

    const CliResult asText = RunCli({u"show"_s, path});
    QCOMPARE(asText.exitCode, 0);
    const QStringList lines = QString::fromUtf8(asText.out).split(u'\n');
    // One line per key plus the empty piece after the last newline. If the newline inside the text
    // of the first row were printed raw, there would be one line more and this count would fail.
    QCOMPARE(lines.size(), samples::Keys.size() + 1);
    QVERIFY2(lines.contains(line), asText.out.constData());

    const CliResult asJson = RunCli({u"show"_s, path, u"--json"_s});
    QCOMPARE(parseObject(asJson.out).value(u"Model"_s).toString(), text);

    // The shown form, handed back to set, is refused rather than stored as some other text.
    if (line.contains(QChar(0x27E8))) {
        // Turning "Model: " into "Model=" makes the printed line an edit in the KEY=VALUE form of
        // the set command. Exit code 2 and the unchanged file together show that nothing was
        // stored.
        const CliResult refused = RunCli({u"set"_s, path, QString(line).replace(u"Model: "_s, u"Model="_s)});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(ReadFile(path), record);
    }
}

void TestCliShow::showReadsStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("cause"); // empty: the input is a record

    const QByteArray sample = samples::SampleRecord();
    // Rows with an empty cause must succeed and match what the same bytes give when read from a
    // file. The others must fail with exactly the cause given.
    QTest::newRow("text") << sample << QStringList() << QString();
    QTest::newRow("JSON") << sample << QStringList{u"--json"_s} << QString();
    // A record file has no language to look up.
    QTest::newRow("--lang changes nothing") << sample << QStringList{u"--lang=ger"_s} << QString();
    QTest::newRow("nothing") << QByteArray() << QStringList()
                             << u"the file ends inside the record's header"_s;
    // Dropping one byte removes the zero that closes the last text, so the failure must name text
    // 40 of 40.
    QTest::newRow("cut inside a text")
        << sample.chopped(1) << QStringList()
        << u"text 40 of 40 has no closing zero byte before the end of the file"_s;
    // 16 << 20 is 16777216 bytes, exactly 16 MiB; the appended character makes the input a single
    // byte larger than the limit.
    QTest::newRow("past the limit") << QByteArray(16 << 20, 'x') + 'x' << QStringList()
                                    << u"the input is larger than 16 MiB"_s;
}

void TestCliShow::showReadsStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(QString, cause);

    const CliResult result = RunCli(QStringList{u"show"_s, u"-"_s} + options, input);
    // A read failure must leave standard output empty, so that a consumer never gets part of a
    // record. The second line of the message says "standard input" where a file's name would
    // stand.
    if (!cause.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(QString::fromUtf8(result.err),
                 u"velocard-cli: Error while reading file contents.\nvelocard-cli: standard input: "_s +
                     cause + u'\n');
        return;
    }
    // The error text is compared before the exit code. The first failing check ends the function,
    // so an unexpected failure is reported with the program's own message and not just a number.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // The same as the file gives.
    const QString path = write(u"car.eng"_s, input);
    // The file is read without the language option, so for that row the comparison shows that the
    // option had no effect on standard input.
    options.removeAll(u"--lang=ger"_s);
    QCOMPARE(result.out, RunCli(QStringList{u"show"_s, path} + options).out);
}

void TestCliShow::argumentsAfterDoubleDashAreNoOptions()
{
    write(u"-car.eng"_s, samples::SampleRecord());
    // The name has to begin with a dash to look like an option, which an absolute path would not.
    // The program is therefore started inside the temporary folder and given the bare file name.
    const auto inFolder = [&](QProcess &process) { process.setWorkingDirectory(m_dir->path()); };
    const CliResult result = RunCli({u"show"_s, u"--json"_s, u"--"_s, u"-car.eng"_s}, {}, inFolder);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(parseObject(result.out).value(u"Identy"_s).toString(), u"AB"_s);

    // Without the double dash the same name is taken as an option and refused, although a file of
    // that name exists. The message names the whole word.
    const CliResult refused = RunCli({u"show"_s, u"-car.eng"_s}, {}, inFolder);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.startsWith("velocard-cli: unknown option '-car.eng'\n"), refused.err.constData());
}

void TestCliShow::showFailsWhenItsOutputCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("text") << QStringList();
    QTest::newRow("JSON") << QStringList{u"--json"_s};
}

void TestCliShow::showFailsWhenItsOutputCannotBeWritten()
{
    QFETCH(QStringList, options);
    // Writing to this device always fails as if the disk were full. It exists on Linux but not on
    // every Unix, hence the check for the file and not for the platform.
    if (!QFileInfo::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    const QString path = write(u"car.eng"_s, samples::SampleRecord());

    // The process is started directly because its standard output has to be connected to the
    // device instead of being collected.
    QProcess process;
    process.setStandardOutputFile(u"/dev/full"_s);
    process.start(QStringLiteral(VELOCARD_CLI_PATH), QStringList{u"show"_s, path} + options);
    QVERIFY(process.waitForFinished(30000));
    // A process that crashed has no meaningful exit code, so the normal end is checked before the
    // code is compared.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(process.readAllStandardError().startsWith("velocard-cli: cannot write the output: "),
             "no message");
}

void TestCliShow::usageErrorsExitWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 stands for an existing record file
    QTest::addColumn<QString>("message");       // the first line, after the program's name
    QTest::addColumn<QString>("usage");         // what follows it: the failing command's usage line

    const QString show = u"Usage: velocard-cli show PATH [--lang CODE] [--json]\n"_s;
    const QString set =
        u"Usage: velocard-cli set PATH [--lang CODE | --all] [--json FILE|- [--header-only]] [KEY=VALUE...]\n"_s;
    // Errors found before a command is recognised are followed by this full list. Once the command
    // is known, only its own usage line follows.
    const QString all =
        u"Usage: velocard-cli show PATH [--lang CODE] [--json]\n"
        u"       velocard-cli set PATH [--lang CODE | --all] [--json FILE|- [--header-only]] [KEY=VALUE...]\n"
        u"       velocard-cli list PATH... [--lang CODE] [--json | --csv]\n"
        u"       velocard-cli check PATH... [--json] [--no-register]\n"
        u"       velocard-cli sync PATH... --from CODE [--dry-run]\n"
        u"       velocard-cli register list [--json]\n"
        u"       velocard-cli register import PATH... | --list FILE [--dry-run]\n"
        u"       velocard-cli register export [--csv | --json] [FILE]\n"
        u"       velocard-cli renumber PATH... [--first N] [--dry-run] [--json]\n"_s;
    const QString languages = u"; expected one of eng, ger, fre, swe, ita, spa, bri"_s;

    QTest::newRow("no arguments") << QStringList() << u"missing command"_s << all;
    QTest::newRow("unknown command") << QStringList{u"print"_s, u"%1"_s} << u"unknown command \"print\""_s
                                     << all;
    QTest::newRow("unknown option before a command")
        << QStringList{u"--bogus"_s} << u"unknown option '--bogus'"_s << all;
    QTest::newRow("no --help-all") << QStringList{u"--help-all"_s} << u"unknown option '--help-all'"_s << all;
    QTest::newRow("option before the command")
        << QStringList{u"--json"_s, u"show"_s, u"%1"_s}
        << u"'--json' is an option of a command; give the command first"_s << all;
    QTest::newRow("show without PATH") << QStringList{u"show"_s} << u"show: missing PATH"_s << show;
    QTest::newRow("set without PATH")
        << QStringList{u"set"_s, u"--json"_s, u"-"_s} << u"set: missing PATH"_s << set;
    // The show command accepts "-" as standard input, but set has to write its result back, so it
    // refuses the same argument.
    QTest::newRow("set of standard input")
        << QStringList{u"set"_s, u"-"_s, u"cpAccel=1"_s}
        << u"set: \"-\" would be standard input, which cannot be stored; name the file"_s << set;
    QTest::newRow("show with a second path")
        << QStringList{u"show"_s, u"%1"_s, u"%1"_s} << u"show: unexpected argument \"%1\""_s << show;
    QTest::newRow("language in upper case") << QStringList{u"show"_s, u"%1"_s, u"--lang"_s, u"ENG"_s}
                                            << u"--lang: unknown language \"ENG\""_s + languages << show;
    QTest::newRow("unknown language") << QStringList{u"set"_s, u"%1"_s, u"--lang"_s, u"por"_s, u"cpAccel=1"_s}
                                      << u"--lang: unknown language \"por\""_s + languages << set;
    QTest::newRow("empty language") << QStringList{u"show"_s, u"%1"_s, u"--lang="_s}
                                    << u"--lang: unknown language \"\""_s + languages << show;
    QTest::newRow("unknown option") << QStringList{u"show"_s, u"%1"_s, u"--xml"_s}
                                    << u"unknown option '--xml'"_s << show;
    QTest::newRow("unknown option with a value")
        << QStringList{u"set"_s, u"%1"_s, u"--bogus=1"_s} << u"unknown option '--bogus'"_s << set;
    QTest::newRow("a word after one dash is one option")
        << QStringList{u"show"_s, u"-dash"_s, u"%1"_s} << u"unknown option '-dash'"_s << show;
    QTest::newRow("no --help-all of a command")
        << QStringList{u"show"_s, u"%1"_s, u"--help-all"_s} << u"unknown option '--help-all'"_s << show;
    // The same option name is a plain switch for show and takes a file for set. This row gives it
    // a value where none is allowed, and the last row leaves out a value that is required.
    QTest::newRow("show --json takes no value") << QStringList{u"show"_s, u"%1"_s, u"--json=edits.json"_s}
                                                << u"option '--json' takes no value"_s << show;
    QTest::newRow("set --json without FILE")
        << QStringList{u"set"_s, u"%1"_s, u"--json"_s} << u"option '--json' needs a value: FILE|-"_s << set;
}

void TestCliShow::usageErrorsExitWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, usage);
    const QByteArray original = samples::SampleRecord();
    const QString path = write(u"car.eng"_s, original);
    // The temporary path is not known when the table is built, so the placeholder is filled in
    // here, and again below in the expected message.
    arguments.replaceInStrings(u"%1"_s, path);

    const CliResult result = RunCli(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(QString::fromUtf8(result.err),
             u"velocard-cli: "_s + QString(message).replace(u"%1"_s, path) + u'\n' + usage);
    // One row carries a valid edit, cpAccel=1, beside an unknown language. The file must still be
    // untouched: a bad command line may not be carried out in part.
    QCOMPARE(ReadFile(path), original);
}

void TestCliShow::helpPrintsUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mentions");

    // Each entry only has to occur somewhere in the output. The option lines include their final
    // newline, so a command added to or dropped from the end of such a list makes the test fail.
    // There are two lines for --json because only set gives it a value.
    const QStringList general = {
        u"Usage: velocard-cli"_s, u"show PATH"_s, u"set PATH"_s, u"cpBraking"_s, u"Color10"_s,
        // every option, with the commands that take it
        u"  --lang CODE    show, set, list\n"_s,
        u"  --json         show, list, check, register list, register export, renumber\n"_s,
        u"  --json FILE|-  set\n"_s, u"  --all          set\n"_s, u"  --header-only  set\n"_s,
        u"  --csv          list, register export\n"_s, u"  --no-register  check\n"_s,
        u"  --from CODE    sync\n"_s, u"  --dry-run      sync, register import, renumber\n"_s,
        u"  --first N      renumber\n"_s};
    QTest::newRow("--help") << QStringList{u"--help"_s} << general;
    QTest::newRow("-h") << QStringList{u"-h"_s} << general;
    QTest::newRow("show --help") << QStringList{u"show"_s, u"--help"_s}
                                 << QStringList{u"Usage: velocard-cli show PATH [--lang CODE] [--json]\n"_s,
                                                u"--json"_s};
    QTest::newRow("set --help")
        << QStringList{u"set"_s, u"--help"_s}
        << QStringList{
               u"Usage: velocard-cli set PATH [--lang CODE | --all] [--json FILE|- [--header-only]] [KEY=VALUE...]\n"_s,
               u"--json FILE|-"_s};
    QTest::newRow("register --help")
        << QStringList{u"register"_s, u"--help"_s}
        << QStringList{u"Usage: velocard-cli register list [--json]\n"
                       u"       velocard-cli register import PATH... | --list FILE [--dry-run]\n"
                       u"       velocard-cli register export [--csv | --json] [FILE]\n"_s};
    QTest::newRow("register import -h")
        << QStringList{u"register"_s, u"import"_s, u"-h"_s}
        << QStringList{u"Usage: velocard-cli register import PATH... | --list FILE [--dry-run]\n"_s,
                       u"--dry-run"_s};
    // The command line lacks --from and names a folder the test never creates, yet help must be
    // printed with exit code 0. The request for help is thus answered before the other arguments
    // are checked.
    QTest::newRow("help after an argument") << QStringList{u"sync"_s, u"folder"_s, u"--help"_s}
                                            << QStringList{u"Usage: velocard-cli sync PATH... --from CODE"_s};
    QTest::newRow("--version") << QStringList{u"--version"_s}
                               << QStringList{u"velocard-cli "_s + velocard::ProjectVersion.toString() +
                                              u"\n"_s};
}

void TestCliShow::helpPrintsUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mentions);

    const CliResult result = RunCli(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    const QString out = QString::fromUtf8(result.out);
    for (const QString &mention : mentions)
        QVERIFY2(out.contains(mention), qPrintable(mention));
}

void TestCliShow::memoryRunningOutIsTheReadFailure_data()
{
    QTest::addColumn<QStringList>("command"); // the path follows
    QTest::addColumn<bool>("oneRecord");      // its output is all or nothing, its failure names the file

    QTest::newRow("show") << QStringList{u"show"_s} << true;
    QTest::newRow("show --json") << QStringList{u"show"_s, u"--json"_s} << true;
    QTest::newRow("list --csv") << QStringList{u"list"_s, u"--csv"_s} << false;
}

void TestCliShow::memoryRunningOutIsTheReadFailure()
{
#ifndef Q_OS_UNIX
    QSKIP("the program's address space is limited with setrlimit, on Unix only");
#else
    // The sanitizer reserves a huge range of virtual addresses for its own bookkeeping, far more
    // than the limits used below.
    if (VELOCARD_UNDER_ASAN)
        QSKIP("the address sanitizer cannot run under an address-space limit");
    QFETCH(QStringList, command);
    QFETCH(bool, oneRecord);

    // One text of 10 MiB: read, converted and printed it needs a few times that.
    QList<QByteArray> texts = SampleTexts("eng");
    texts[3] = QByteArray(10 << 20, 'A');
    const QString huge = write(u"huge.eng"_s, Record(Header(), texts));
    const QString small = write(u"small.eng"_s, samples::SampleRecord());
    // This run without a limit gives the complete output that every successful limited run is
    // compared with.
    const CliResult whole = RunCli(command + QStringList{huge});
    QCOMPARE(whole.exitCode, 0);

    // From too little to start at all up to enough: every run prints the record whole or fails as
    // a read fails, and never ends by a signal.
    int ran = 0;
    int failed = 0;
    // The limits run from 40 to 360 MiB in steps of 32, which makes eleven runs per row, the last
    // at exactly 360. The large record must fail at one of them at least.
    for (qint64 limit = 40 << 20; limit <= qint64(360) << 20; limit += 32 << 20) {
        const auto capped = [limit](QProcess &process) {
            // The modifier runs in the child process before the program is started, so the limit
            // binds the program and not the test. It copies the limit, since it is called later
            // than the line that sets it up.
            process.setChildProcessModifier([limit] {
                // The soft and the hard limit get the same value, so the program, run without
                // special rights, cannot raise its own limit again.
                const rlimit space{rlim_t(limit), rlim_t(limit)};
                ::setrlimit(RLIMIT_AS, &space);
            });
        };
        // A larger limit lets the small record be shown too, once a smaller one did.
        if (ran == 0 && RunCli(command + QStringList{small}, {}, capped).exitCode != 0)
            continue;
        // From here on the program is known to start and to show a small record at this limit, so
        // a failure with the large one comes from the record's size.
        ++ran;
        const CliResult result = RunCli(command + QStringList{huge}, {}, capped);
        const QString at = u"%1 MiB: exit %2, %3"_s.arg(limit >> 20)
                               .arg(result.exitCode)
                               .arg(QString::fromUtf8(result.err.left(300)));
        // Only success and the read failure are allowed. The label built above gives the limit,
        // the exit code and the first 300 bytes of the error output, so a failed check tells at
        // which limit it happened.
        QVERIFY2(result.exitCode == 0 || result.exitCode == 1, qPrintable(at));
        if (result.exitCode == 0) {
            QVERIFY2(result.out == whole.out, qPrintable(at));
            continue;
        }
        ++failed;
        // A single record is printed whole or not at all. The list command is exempt, as some of
        // its output may already be written when memory runs out.
        QVERIFY2(!oneRecord || result.out.isEmpty(), qPrintable(at));
        // For show the second line must go on with the path of the large file. For list the
        // comparison stops after the program's name, so a message without a path is accepted.
        QVERIFY2(result.err.startsWith("velocard-cli: Error while reading file contents.\nvelocard-cli: " +
                                       (oneRecord ? huge.toUtf8() + ": " : QByteArray())),
                 qPrintable(at));
        QVERIFY2(result.err.contains("memory"), qPrintable(at));
    }
    // Both counters guard against a loop that proves nothing: without a start no limit was tested,
    // and without a failure memory never ran out. If the program's own memory use changes much,
    // the range of limits has to be adjusted.
    QVERIFY(ran > 0);
    QVERIFY(failed > 0);
#endif
}

// The tests need an event-driven core application for their processes but no display, so the
// variant without a GUI is enough. The generated moc file is included after it because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliShow)
#include "TestCliShow.moc"
