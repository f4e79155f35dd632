/*
 * Checks the command that edits one car file, set, together with show, by comparing whole files
 * byte for byte. The data functions derive each expected file from a sample record or sample
 * archive by patching header bytes or replacing a text. The test functions write the starting file
 * into a fresh temporary folder, run the program on it and read the file back. A record file is
 * laid out anew as a whole, while in an archive just the header bytes of one record change and the
 * size stays. The later tests make the run fail: a refused edit must give exit code 2, an
 * unreadable file or a failed store 1, and the file and its folder must stay as they were.
 */
#include "CliProcess.h"
#include "FileSizeLimit.h"
#include "OtherPrograms.h"
#include "RecordFixtures.h"
#include "Samples.h"
#include "SpecialFiles.h"
#include "TinyFileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace velocard::fixtures;

namespace {

// The first of the two lines that a failure prints. The second one names the path and the cause.
const QByteArray ReadFailed = "velocard-cli: Error while reading file contents.\n";
const QByteArray WriteFailed = "velocard-cli: Error while writing file contents.\n";

// The sample record with header bytes replaced at offset.
QByteArray WithHeader(int offset, const QByteArray &bytes, HeaderValues header = samples::SampleHeader())
{
    // Patched bytes take the place of as many old ones, so nothing behind them moves. Passing
    // another header lets a row start from values that differ from the sample's.
    return Record(Patched(Header(header), offset, bytes), samples::SampleTexts());
}

// The sample record with text k replaced.
QByteArray WithText(int k, const QByteArray &text)
{
    QList<QByteArray> texts = samples::SampleTexts();
    // k counts from 0, so Color10, the last of the forty texts, is 39. The program's messages
    // count from 1 and call the same one "text 40 of 40".
    texts[k] = text;
    // Built anew and not patched: a text of another length moves the texts behind it, and with
    // them their entries in the offset table.
    return Record(Header(samples::SampleHeader()), texts);
}

} // namespace

class TestCliSet : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this before each data row too, so a row never finds the files of another.
    void init();

    void setWritesRecordFileWhole_data();
    void setWritesRecordFileWhole();
    void setTakesJsonObject_data();
    void setTakesJsonObject();
    void showJsonFedToSetGivesBackTheFile();
    void setRewritesOnlyOwnedHeaderBytesInArchive_data();
    void setRewritesOnlyOwnedHeaderBytesInArchive();
    void refusedEditsWriteNothing_data();
    void refusedEditsWriteNothing();
    void unreadableFileExitsWithOne_data();
    void unreadableFileExitsWithOne();
    void failedStoreLeavesFileIntact_data();
    void failedStoreLeavesFileIntact();
    void pathsThatAreNoUtf8PassThrough_data();
    void pathsThatAreNoUtf8PassThrough();
    void setOfAUsersReadOnlyFileIsRefused_data();
    void setOfAUsersReadOnlyFileIsRefused();
    void fileAnInterruptedSaveLeftIsRestoredFirst_data();
    void fileAnInterruptedSaveLeftIsRestoredFirst();

  private:
    QString write(const QString &name, const QByteArray &bytes);
    QStringList folderContents() const
    {
        // Hidden files are included because the journal of a write in place has a name that begins
        // with a dot. Without that flag, one left behind would go unseen.
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliSet::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestCliSet::write(const QString &name, const QByteArray &bytes)
{
    // Returns the full path of the written file, ready to go on the command line.
    return FixtureFile(m_dir->filePath(name), bytes);
}

void TestCliSet::setWritesRecordFileWhole_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray sample = samples::SampleRecord();
    // The sample car has its police byte set. The rows that switch it on start from this copy with
    // 0, since on the sample itself they would pass without any write.
    HeaderValues notPolice = samples::SampleHeader();
    notPolice.police = 0;
    const QByteArray unchecked = Record(Header(notPolice), samples::SampleTexts());

    // The unowned header bytes of the sample differ from the format's constants and must survive.
    QTest::newRow("no keys gives back a table-ordered record") << sample << QStringList() << sample;
    // In the scrambled record, text 1 reads the same bytes as text 0. Laid out in table order,
    // each gets its own copy, so the expected record holds text 0 twice.
    QList<QByteArray> shared = samples::SampleTexts();
    shared[1] = shared[0];
    QTest::newRow("no keys lays a scrambled record out in table order")
        << BackwardsRecord(Header(samples::SampleHeader()), samples::SampleTexts(), 1) << QStringList()
        << Record(Header(samples::SampleHeader()), shared);

    // The field has four bytes. A shorter value must clear the rest, or old letters would remain
    // behind "XY". The _ba literal keeps the zero bytes, which a plain C string would end at.
    QTest::newRow("Identy of two") << sample << QStringList{u"Identy=XY"_s}
                                   << WithHeader(IdentityAt, "XY\0\0"_ba);
    QTest::newRow("Identy of four") << sample << QStringList{u"Identy=WXYZ"_s}
                                    << WithHeader(IdentityAt, "WXYZ"_ba);
    QTest::newRow("Identy emptied") << sample << QStringList{u"Identy="_s}
                                    << WithHeader(IdentityAt, "\0\0\0\0"_ba);
    // In code page 1252 the A with diaeresis is C4 and the euro sign 80, so two characters fill
    // two bytes. In UTF-8 they would need five.
    QTest::newRow("Identy in the code page")
        << sample << QStringList{u"Identy=\u00C4\u20AC"_s} << WithHeader(IdentityAt, "\xC4\x80\0\0"_ba);
    // The classes are stored as 0 for A and 2 for C, with FF for none.
    QTest::newRow("Classe=A") << sample << QStringList{u"Classe=A"_s} << WithHeader(ClassAt, "\x00"_ba);
    QTest::newRow("Classe=C") << sample << QStringList{u"Classe=C"_s} << WithHeader(ClassAt, "\x02"_ba);
    QTest::newRow("Classe=none") << sample << QStringList{u"Classe=none"_s} << WithHeader(ClassAt, "\xFF"_ba);
    // Each spelling of yes must store 1, and each spelling of no in the loop below must store 0.
    for (const QString &yes : {u"yes"_s, u"true"_s, u"1"_s}) {
        QTest::addRow("CopCar=%s", qPrintable(yes))
            << unchecked << QStringList{u"CopCar="_s + yes} << WithHeader(PoliceAt, "\x01"_ba, notPolice);
    }
    for (const QString &no : {u"no"_s, u"false"_s, u"0"_s}) {
        QTest::addRow("CopCar=%s", qPrintable(no))
            << sample << QStringList{u"CopCar="_s + no} << WithHeader(PoliceAt, "\x00"_ba);
    }
    QTest::newRow("SerialNumber=1") << sample << QStringList{u"SerialNumber=1"_s}
                                    << WithHeader(SerialAt, "\x01\x00"_ba);
    // The highest serial fills both bytes. The row above shows the order: 1 is stored as 01 00,
    // low byte first.
    QTest::newRow("SerialNumber=65535")
        << sample << QStringList{u"SerialNumber=65535"_s} << WithHeader(SerialAt, "\xFF\xFF"_ba);
    // A sign and leading zeros are accepted, and the number stays decimal: 513 is 0x0201, stored
    // as 01 02. Read as octal, 0513 would be 331.
    QTest::newRow("SerialNumber=+0513 is 513")
        << sample << QStringList{u"SerialNumber=+0513"_s} << WithHeader(SerialAt, "\x01\x02"_ba);
    QTest::newRow("cpAccel=0") << sample << QStringList{u"cpAccel=0"_s} << WithHeader(RatingsAt, "\x00"_ba);
    // 20 is the highest rating allowed; 21 is among the refused edits. The four ratings are single
    // bytes in the order acceleration, top speed, handling, braking.
    QTest::newRow("CpTopSpeed=20") << sample << QStringList{u"CpTopSpeed=20"_s}
                                   << WithHeader(RatingsAt + 1, "\x14"_ba);
    QTest::newRow("cpHandling=7") << sample << QStringList{u"cpHandling=7"_s}
                                  << WithHeader(RatingsAt + 2, "\x07"_ba);
    QTest::newRow("cpBraking=3") << sample << QStringList{u"cpBraking=3"_s}
                                 << WithHeader(RatingsAt + 3, "\x03"_ba);
    QTest::newRow("text in the code page")
        << sample << QStringList{u"Model=Caf\u00E9 \u20AC"_s} << WithText(1, "Caf\xE9 \x80"_ba);
    // Code page 1252 assigns no character to the bytes 81 and 9D. They map to the control
    // characters of the same number, so such a byte in a file survives a trip through the program.
    QTest::newRow("C1 control kept as its byte")
        << sample << QStringList{u"Status=\u0081\u009D"_s} << WithText(4, "\x81\x9D"_ba);
    // Everything after the first equals sign belongs to the value, so a text may hold further
    // ones.
    QTest::newRow("split at the first =") << sample << QStringList{u"Hist1=x=y"_s} << WithText(22, "x=y"_ba);
    QTest::newRow("text emptied") << sample << QStringList{u"Manufacturer="_s} << WithText(0, ""_ba);
    // 300 characters are more than one byte could count, and the last text in the table has to
    // grow with the file.
    QTest::newRow("long text") << sample << QStringList{u"Color10="_s + QString(300, u'x')}
                               << WithText(39, QByteArray(300, 'x'));
    // WithText() goes innermost because it builds the record anew from the sample's header. The
    // header patches come after it and would otherwise be lost.
    QTest::newRow("several keys") << sample
                                  << QStringList{u"SerialNumber=2"_s, u"Transmision=automatic"_s,
                                                 u"Classe=A"_s}
                                  << Patched(Patched(WithText(20, "automatic"_ba), SerialAt, "\x02\x00"_ba),
                                             ClassAt, "\x00"_ba);
    QTest::newRow("last of a repeated key wins")
        << sample << QStringList{u"cpAccel=1"_s, u"cpAccel=2"_s} << WithHeader(RatingsAt, "\x02"_ba);
}

void TestCliSet::setWritesRecordFileWhole()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, assignments);
    QFETCH(QByteArray, expected);

    const QString path = write(u"car.eng"_s, original);
    const CliResult result = RunCli(QStringList{u"set"_s, path} + assignments);
    // Compared before the exit code, so that a failing row prints the program's own message.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // The whole file is compared, so a changed byte outside the named keys fails the row too.
    QCOMPARE(ReadFile(path), expected);
}

void TestCliSet::setTakesJsonObject_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray every = R"({"Identy": "Q", "Classe": null, "CopCar": false, "SerialNumber": 65535,
        "cpAccel": 0, "CpTopSpeed": 1, "cpHandling": 2, "cpBraking": 3, "Model": "\u00dcn\u00ef"})"_ba;
    HeaderValues header = samples::SampleHeader();
    header.identity = "Q";
    // What null must store: the same byte as "none" in the Classe rows.
    header.classByte = 0xFF;
    header.police = 0;
    header.serial = 65535;
    header.ratings = {0, 1, 2, 3};
    QList<QByteArray> texts = samples::SampleTexts();
    // The hex escape ends at the n, which is no hex digit. A letter from a to f in its place would
    // be drawn into the number.
    texts[1] = "\xDCn\xEF";
    const QByteArray everyEdited = Record(Header(header), texts);

    // The same object is given once on standard input and once as a file, and both must give the
    // same record.
    QTest::newRow("every kind of key from stdin") << every << false << QStringList() << everyEdited;
    QTest::newRow("every kind of key from a file") << every << true << QStringList() << everyEdited;
    QTest::newRow("Classe \"none\"") << R"({"Classe": "none"})"_ba << false << QStringList()
                                     << WithHeader(ClassAt, "\xFF"_ba);
    QTest::newRow("Classe \"C\"") << R"({"Classe": "C"})"_ba << false << QStringList()
                                  << WithHeader(ClassAt, "\x02"_ba);
    // JSON has one number type, so 5.0 counts as the whole number 5. A value with a real fraction,
    // 2.5, is among the refused edits.
    QTest::newRow("whole number written with a fraction part")
        << R"({"cpAccel": 5.0})"_ba << false << QStringList() << WithHeader(RatingsAt, "\x05"_ba);
    QTest::newRow("escapes decoded") << R"({"Hist2": "a\tb \u20ac"})"_ba << false << QStringList()
                                     << WithText(23, "a\tb \x80"_ba);
    // An object without keys is a valid edit that changes nothing, not an error.
    QTest::newRow("empty object") << "{}"_ba << false << QStringList() << samples::SampleRecord();
    // The argument wins for Model alone. cpAccel, named just in the object, keeps its 9 from
    // there.
    QTest::newRow("arguments override the object")
        << R"({"Model": "json", "cpAccel": 9})"_ba << false << QStringList{u"Model=argument"_s}
        << Patched(WithText(1, "argument"_ba), RatingsAt, "\x09"_ba);
}

void TestCliSet::setTakesJsonObject()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fromFile);
    QFETCH(QStringList, assignments);
    QFETCH(QByteArray, expected);

    const QString path = write(u"car.eng"_s, samples::SampleRecord());
    // "-" makes the program read the object from its standard input, which RunCli() fills below in
    // that case.
    const QString source = fromFile ? write(u"edits.json"_s, json) : u"-"_s;
    const CliResult result = RunCli(QStringList{u"set"_s, path, u"--json"_s, source} + assignments,
                                    fromFile ? QByteArray() : json);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFile(path), expected);
}

void TestCliSet::showJsonFedToSetGivesBackTheFile()
{
    const QByteArray original = samples::SampleRecord();
    const QString path = write(u"car.eng"_s, original);
    const CliResult shown = RunCli({u"show"_s, path, u"--json"_s});
    QCOMPARE(shown.exitCode, 0);

    // Start from another record, so that only the printed values can make the file the sample again.
    const QString other = write(u"other.eng"_s, WithText(5, "changed"_ba));
    // The output goes in without any change, so set has to accept each key that show prints, and
    // each value in the form it is printed.
    const CliResult set = RunCli({u"set"_s, other, u"--json"_s, u"-"_s}, shown.out);
    QCOMPARE(set.err, QByteArray());
    QCOMPARE(set.exitCode, 0);
    // Equal bytes mean that no text lost anything in the code page and that the header bytes no
    // key names match as well.
    QCOMPARE(ReadFile(other), original);
}

void TestCliSet::setRewritesOnlyOwnedHeaderBytesInArchive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");

    const Archive archive = samples::SampleArchive();
    // The place of each language's record within the archive. A header field lies at that place
    // plus the field's offset within the record.
    const qint32 english = archive.dataOffsets.at(samples::English);
    const qint32 german = archive.dataOffsets.at(samples::German);
    const qint32 british = archive.dataOffsets.at(samples::British);

    QTest::newRow("no keys") << QStringList() << QByteArray() << archive.bytes;
    // The expected archive is the old one with a few bytes patched. Any other difference, such as
    // a moved record or a rewritten text, fails the comparison.
    QByteArray edited = archive.bytes;
    edited = Patched(edited, english + IdentityAt, "ZZ\0\0"_ba);
    edited = Patched(edited, english + ClassAt, "\x02"_ba);
    edited = Patched(edited, english + PoliceAt, "\x00"_ba);
    edited = Patched(edited, english + SerialAt, "\x07\x00"_ba);
    edited = Patched(edited, english + RatingsAt + 3, "\x00"_ba);
    QTest::newRow("eng by default") << QStringList{u"Identy=ZZ"_s, u"Classe=C"_s, u"CopCar=no"_s,
                                                   u"SerialNumber=7"_s, u"cpBraking=0"_s}
                                    << QByteArray() << edited;
    // Just the German record may change. The English one, which is the default without --lang,
    // must keep its serial.
    QTest::newRow("ger") << QStringList{u"--lang"_s, u"ger"_s, u"SerialNumber=65535"_s, u"CopCar=yes"_s}
                         << QByteArray()
                         << Patched(Patched(archive.bytes, german + SerialAt, "\xFF\xFF"_ba),
                                    german + PoliceAt, "\x01"_ba);
    // Language and values arrive by different ways here, an option and standard input. 20 is 0x14,
    // and null stores FF as in a record file.
    QTest::newRow("bri from JSON") << QStringList{u"--lang=bri"_s, u"--json"_s, u"-"_s}
                                   << R"({"cpHandling": 20, "Identy": "BRIT", "Classe": null})"_ba
                                   << Patched(
                                          Patched(Patched(archive.bytes, british + RatingsAt + 2, "\x14"_ba),
                                                  british + IdentityAt, "BRIT"_ba),
                                          british + ClassAt, "\xFF"_ba);
}

void TestCliSet::setRewritesOnlyOwnedHeaderBytesInArchive()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);

    const QByteArray original = samples::SampleArchive().bytes;
    const QString path = write(u"car.viv"_s, original);
    const CliResult result = RunCli(QStringList{u"set"_s, path} + arguments, json);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QByteArray after = ReadFile(path);
    // Compared first because a change of size says more than the first differing byte: the records
    // would have been moved and not edited in place.
    QCOMPARE(after.size(), original.size());
    QCOMPARE(after, expected);
}

void TestCliSet::refusedEditsWriteNothing_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("json"); // given on stdin through --json -
    QTest::addColumn<QString>("named");   // what the message must name

    QTest::newRow("unknown key") << false << QStringList{u"Colour1=red"_s} << QByteArray() << u"Colour1"_s;
    QTest::newRow("keys are case-sensitive")
        << false << QStringList{u"identy=AB"_s} << QByteArray() << u"identy"_s;
    QTest::newRow("no = sign") << false << QStringList{u"Model"_s} << QByteArray() << u"Model"_s;
    QTest::newRow("SerialNumber=0") << false << QStringList{u"SerialNumber=0"_s} << QByteArray()
                                    << u"SerialNumber"_s;
    QTest::newRow("SerialNumber=65536")
        << false << QStringList{u"SerialNumber=65536"_s} << QByteArray() << u"SerialNumber"_s;
    // 99999999999999999999 is above the largest unsigned 64-bit number, 18446744073709551615. It
    // must be refused and not wrap round to a serial that fits.
    QTest::newRow("SerialNumber beyond 64 bits")
        << false << QStringList{u"SerialNumber=99999999999999999999"_s} << QByteArray() << u"SerialNumber"_s;
    QTest::newRow("cpAccel=21") << false << QStringList{u"cpAccel=21"_s} << QByteArray() << u"cpAccel"_s;
    QTest::newRow("cpBraking=-1") << false << QStringList{u"cpBraking=-1"_s} << QByteArray()
                                  << u"cpBraking"_s;
    QTest::newRow("number with letters")
        << false << QStringList{u"CpTopSpeed=1x"_s} << QByteArray() << u"CpTopSpeed"_s;
    QTest::newRow("number with a fraction")
        << false << QStringList{u"cpHandling=1.5"_s} << QByteArray() << u"cpHandling"_s;
    // The blank is not trimmed off, although the 5 behind it would be in range.
    QTest::newRow("number with a blank")
        << false << QStringList{u"cpHandling= 5"_s} << QByteArray() << u"cpHandling"_s;
    // An empty value is fine for a text or for Identy, but a number has to have digits.
    QTest::newRow("empty number") << false << QStringList{u"SerialNumber="_s} << QByteArray()
                                  << u"SerialNumber"_s;
    QTest::newRow("Identy of five") << false << QStringList{u"Identy=ABCDE"_s} << QByteArray() << u"Identy"_s;
    QTest::newRow("Classe=D") << false << QStringList{u"Classe=D"_s} << QByteArray() << u"Classe"_s;
    QTest::newRow("Classe in lower case")
        << false << QStringList{u"Classe=a"_s} << QByteArray() << u"Classe"_s;
    QTest::newRow("CopCar=maybe") << false << QStringList{u"CopCar=maybe"_s} << QByteArray() << u"CopCar"_s;
    QTest::newRow("text outside the code page")
        << false << QStringList{u"Model=snow \u2603"_s} << QByteArray() << u"Model"_s;
    // The letter omega has no place in code page 1252. It is refused and not replaced by a
    // question mark or the like.
    QTest::newRow("Identy outside the code page")
        << false << QStringList{u"Identy=\u03A9"_s} << QByteArray() << u"Identy"_s;
    // The two good assignments come first. They must not be written when the third one fails, so
    // all have to be checked before the store.
    QTest::newRow("one bad value among good ones")
        << false << QStringList{u"Model=fine"_s, u"SerialNumber=2"_s, u"cpAccel=99"_s} << QByteArray()
        << u"cpAccel"_s;

    QTest::newRow("malformed JSON") << false << QStringList() << R"({"Model": )"_ba << u"JSON"_s;
    // Well-formed JSON, but set needs an object, since an array has no keys to name.
    QTest::newRow("JSON array") << false << QStringList() << "[1, 2]"_ba << u"JSON"_s;
    QTest::newRow("JSON unknown key") << false << QStringList() << R"({"Foo": 1})"_ba << u"Foo"_s;
    // On the command line each value is text, while in JSON the type counts: the string "5" is
    // refused where the number 5 is taken.
    QTest::newRow("JSON serial as a string")
        << false << QStringList() << R"({"SerialNumber": "5"})"_ba << u"SerialNumber"_s;
    QTest::newRow("JSON serial negative")
        << false << QStringList() << R"({"SerialNumber": -3})"_ba << u"SerialNumber"_s;
    // 1e300 is a whole number but fits no integer type, so its range has to be checked before any
    // conversion.
    QTest::newRow("JSON serial huge")
        << false << QStringList() << R"({"SerialNumber": 1e300})"_ba << u"SerialNumber"_s;
    QTest::newRow("JSON rating with a fraction")
        << false << QStringList() << R"({"cpAccel": 2.5})"_ba << u"cpAccel"_s;
    QTest::newRow("JSON rating 21") << false << QStringList() << R"({"cpAccel": 21})"_ba << u"cpAccel"_s;
    // CopCar=1 is allowed as an argument, whereas JSON has true and false for it, so the number is
    // refused.
    QTest::newRow("JSON CopCar as a number")
        << false << QStringList() << R"({"CopCar": 1})"_ba << u"CopCar"_s;
    QTest::newRow("JSON Classe D") << false << QStringList() << R"({"Classe": "D"})"_ba << u"Classe"_s;
    QTest::newRow("JSON Classe true") << false << QStringList() << R"({"Classe": true})"_ba << u"Classe"_s;
    QTest::newRow("JSON text as a number") << false << QStringList() << R"({"Model": 5})"_ba << u"Model"_s;
    // Texts in the file end at a zero byte. Storing this one would cut it to "a" when it is read
    // again.
    QTest::newRow("JSON text with a zero character")
        << false << QStringList() << R"({"Hist3": "a\u0000b"})"_ba << u"Hist3"_s;
    QTest::newRow("JSON Identy of five")
        << false << QStringList() << R"({"Identy": "ABCDE"})"_ba << u"Identy"_s;
    // The object is checked even when arguments follow that would be valid alone.
    QTest::newRow("bad JSON with good arguments")
        << false << QStringList{u"Model=x"_s} << R"({"Bogus": 1})"_ba << u"Bogus"_s;
    // The option stands in the arguments and the json column stays empty, so
    // refusedEditsWriteNothing() does not add a second --json.
    QTest::newRow("JSON file that cannot be read")
        << false << QStringList{u"--json"_s, u"/nonexistent-folder/edits.json"_s} << QByteArray()
        << u"edits.json"_s;
    // An input without end stops at the limit instead of filling memory.
    QTest::newRow("JSON from a device without end")
        << false << QStringList{u"--json"_s, u"/dev/zero"_s} << QByteArray() << u"larger than 16 MiB"_s;
    // 16 MiB of x plus the 13 bytes around them, so the input passes the limit by a little. It is
    // well-formed JSON, which leaves the size as the sole reason to refuse it.
    QTest::newRow("JSON input past the limit")
        << false << QStringList() << QByteArray("{\"Model\": \"") + QByteArray(16 << 20, 'x') + "\"}"
        << u"larger than 16 MiB"_s;

    // An archive takes header keys alone, since a text of another length would not fit in its
    // place.
    QTest::newRow("text key in an archive")
        << true << QStringList{u"Model=x"_s} << QByteArray() << u"Model"_s;
    // Emptying a text is a text edit as well, and the valid serial beside it must not be stored on
    // its own.
    QTest::newRow("text key among header keys in an archive")
        << true << QStringList{u"SerialNumber=5"_s, u"Color10="_s} << QByteArray() << u"Color10"_s;
    QTest::newRow("JSON text key in an archive")
        << true << QStringList() << R"({"cpAccel": 1, "Hist8": "x"})"_ba << u"Hist8"_s;
    QTest::newRow("range in an archive")
        << true << QStringList{u"SerialNumber=70000"_s} << QByteArray() << u"SerialNumber"_s;
}

void TestCliSet::refusedEditsWriteNothing()
{
    QFETCH(bool, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, json);
    QFETCH(QString, named);

    const QByteArray original = archive ? samples::SampleArchive().bytes : samples::SampleRecord();
    const QString path = write(archive ? u"car.viv"_s : u"car.eng"_s, original);
    QStringList command = {u"set"_s, path};
    // Rows without JSON leave the option out. With it, an empty input would be read as malformed
    // JSON and hide the error under test.
    if (!json.isEmpty())
        command += {u"--json"_s, u"-"_s};
    // Taken after the file is written and before the run, so a temporary file left behind shows as
    // a difference.
    const QStringList before = folderContents();

    const CliResult result = RunCli(command + arguments, json);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    // Only the name is looked for, so the wording of the messages may change as long as they tell
    // the user which key or input was wrong.
    QVERIFY2(QString::fromUtf8(result.err).contains(named), result.err.constData());
    QCOMPARE(ReadFile(path), original);
    QCOMPARE(folderContents(), before);
}

void TestCliSet::unreadableFileExitsWithOne_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kind");  // what stands at the path when it is no file of bytes
    QTest::addColumn<QString>("cause"); // the second line: "path: cause"

    const QByteArray sample = samples::SampleRecord();
    const QString notRegular = u"Not a regular file"_s;
    QTest::newRow("no such file") << u"car.eng"_s << QByteArray() << QStringList() << QString()
                                  << NoSuchFile();
    // Not regular files: each is refused at once, never waited on, read without end or replaced.
    QTest::newRow("record FIFO") << u"car.eng"_s << QByteArray() << QStringList() << u"fifo"_s << notRegular;
    QTest::newRow("archive FIFO") << u"car.viv"_s << QByteArray() << QStringList() << u"fifo"_s << notRegular;
    QTest::newRow("device without end")
        << u"/dev/zero"_s << QByteArray() << QStringList() << u"device"_s << notRegular;
    QTest::newRow("archive that leads to a device")
        << u"zero.viv"_s << QByteArray() << QStringList() << u"device"_s << notRegular;
    QTest::newRow("a folder") << u"car.eng"_s << QByteArray() << QStringList() << u"folder"_s << IsAFolder();
    QTest::newRow("no permission") << u"car.eng"_s << sample << QStringList() << u"unprivileged"_s
                                   << u"Permission denied"_s;
    // The sparse file of 4 TiB is made in unreadableFileExitsWithOne(). A record file is read
    // whole, so the program has to report the lack of memory and not crash.
    QTest::newRow("record file too big for memory") << u"car.eng"_s << QByteArray() << QStringList()
                                                    << u"huge"_s << u"Not enough memory to read the file"_s;
    // The archive is read by position: only its directory, never the whole.
    QTest::newRow("sparse archive of zeros") << u"car.viv"_s << QByteArray() << QStringList() << u"huge"_s
                                             << u"no record \"fedata.eng\" in the archive"_s;
    // An empty literal is not null, so this row does create a file, of no bytes. A default
    // QByteArray() is null and means that none is written.
    QTest::newRow("empty file") << u"car.eng"_s << ""_ba << QStringList() << QString()
                                << u"the file ends inside the record's header"_s;
    // The first 206 bytes end within the last of the forty 4-byte offsets, so text 40 is the one
    // named.
    QTest::newRow("shorter than the offset table")
        << u"car.eng"_s << sample.left(206) << QStringList() << QString()
        << u"the file ends inside the offset table, at the offset of text 40 of 40"_s;
    // Entry 5 of the offset table belongs to the text the messages call 6. The bytes A0 86 01 00
    // are 100000, low byte first, far past the end of the sample.
    QTest::newRow("text offset past the end")
        << u"car.eng"_s << Patched(sample, HeaderSize + 4 * 5, "\xA0\x86\x01\x00"_ba) << QStringList()
        << QString() << u"text 6 of 40 starts past the end of the file"_s;
    // Four bytes of FF read as the signed number -1, hence a cause of its own and not the one for
    // an offset past the end.
    QTest::newRow("negative text offset")
        << u"car.eng"_s << Patched(sample, HeaderSize + 4 * 5, "\xFF\xFF\xFF\xFF"_ba) << QStringList()
        << QString() << u"text 6 of 40 has an offset that points before the start of the file"_s;
    // Cutting one byte off the file takes the zero that ends the last text. Reading on to find it
    // would leave the file's bytes.
    QTest::newRow("last text without its zero byte")
        << u"car.eng"_s << sample.chopped(1) << QStringList() << QString()
        << u"text 40 of 40 has no closing zero byte before the end of the file"_s;

    const Archive archive = samples::SampleArchive();
    QTest::newRow("archive without the language")
        << u"car.viv"_s << archive.bytes << QStringList{u"--lang"_s, u"spa"_s} << QString()
        << u"no record \"fedata.spa\" in the archive"_s;
    // The four bytes at 12 tell where the archive's directory ends. This value lies outside any
    // archive of the sample's size.
    QTest::newRow("archive whose directory ends past its end")
        << u"car.viv"_s << Patched(archive.bytes, 12, "\x7F\xFF\xFF\xFF"_ba) << QStringList() << QString()
        << u"the directory end lies outside the archive"_s;
    const qsizetype englishName = archive.bytes.indexOf("fedata.eng");
    // An entry holds its offset and its size, four bytes each, ahead of its name, so the offset
    // begins 8 bytes before the name. An entry with offset 0 counts as absent.
    QTest::newRow("archive entry with offset 0")
        << u"car.viv"_s << Patched(archive.bytes, englishName - 8, "\0\0\0\0"_ba) << QStringList()
        << QString() << u"no record \"fedata.eng\" in the archive"_s;
    // 100 bytes into the British record hold its header, thirteen whole offsets and a part of the
    // fourteenth. The end of the file counts here, not what the directory says of the record's
    // size.
    QTest::newRow("archive record cut short")
        << u"car.viv"_s << archive.bytes.left(archive.dataOffsets.at(samples::British) + 100)
        << QStringList{u"--lang"_s, u"bri"_s} << QString()
        << u"the file ends inside the offset table, at the offset of text 14 of 40"_s;
    // Six bytes hold the archive's mark but end long before the field at 12, so the file has to be
    // measured before that field is read.
    QTest::newRow("archive shorter than its directory end field")
        << u"car.viv"_s << "BIGF\0\0"_ba << QStringList() << QString()
        << u"the file is too short to hold an archive's directory"_s;
}

void TestCliSet::unreadableFileExitsWithOne()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(QString, kind);
    QFETCH(QString, cause);

    const bool absolute = QDir::isAbsolutePath(fileName);
    // Three cases: an absolute name is used as it stands, null bytes give a path where nothing is
    // written yet, and other bytes, even none, are written to a file.
    QString path = absolute ? fileName : bytes.isNull() ? m_dir->filePath(fileName) : write(fileName, bytes);
    if (kind == "fifo"_L1 && !MakeFifo(path))
        QSKIP("no FIFO can be made here");
    if (kind == "device"_L1) {
        if (!QFileInfo::exists(u"/dev/zero"_s))
            QSKIP("no /dev/zero here");
        // The row with an absolute name opens the device itself. The other goes through a link
        // that ends in .viv, so that the archive's way of reading meets the device too.
        if (!absolute)
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }
    if (kind == "folder"_L1)
        QVERIFY(QDir().mkdir(path));
    if (kind == "huge"_L1) {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 1 << 42 bytes are 4 TiB, and resize() sets that length without writing data. The cast
        // comes first because the shift would overflow an int.
        if (!huge.resize(qint64(1) << 42))
            QSKIP("the file system holds no sparse file of 4 TiB");
    }
    // Root reads every file: the program runs as nobody, who cannot enter the test's folder.
    QString program;
    if (kind == "unprivileged"_L1) {
#if defined(Q_OS_LINUX)
        if (::geteuid() == 0)
            program = QStandardPaths::findExecutable(u"setpriv"_s);
#endif
        // The name of setpriv stays empty when the test does not run as root, when the tool is
        // missing and on other systems, so the one check covers them all.
        if (program.isEmpty())
            QSKIP("needs root and setpriv to run the program as another user");
    }
    const QStringList before = folderContents();
    // Both forms of show and a set must fail in the same way, as the file has to be read before it
    // can be edited.
    for (const QStringList &command :
         {QStringList{u"show"_s, path}, QStringList{u"show"_s, path, u"--json"_s},
          QStringList{u"set"_s, path, u"SerialNumber=9"_s}}) {
        const CliResult result =
            program.isEmpty() ? RunCli(command + options) : RunCli({}, {}, [&](QProcess &process) {
                // The hook puts setpriv in the program's place and passes the real command behind
                // its options. Clearing the groups matters as well, for root's groups could still
                // grant access.
                process.setProgram(program);
                process.setArguments(QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                                 QStringLiteral(VELOCARD_CLI_PATH)} +
                                     command + options);
            });
        QCOMPARE(result.exitCode, 1);
        // An address sanitizer, where the tool is built with one, warns of the refused allocation.
        QByteArray message = result.err;
        static const QRegularExpression sanitizer(
            u"^==\\d+==WARNING: AddressSanitizer failed to allocate [^\n]*\n"_s);
        // Just the sanitizer's line is taken out, and what remains must be exactly the two
        // expected lines.
        message = QString::fromUtf8(message).remove(sanitizer).toUtf8();
        QCOMPARE(message,
                 ReadFailed + "velocard-cli: " + Shown(path).toUtf8() + ": " + cause.toUtf8() + '\n');
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(folderContents(), before);
        // The other kinds are left out because there are no bytes to compare: a device has no end,
        // and the huge file would not fit in memory.
        if (kind.isEmpty() || kind == "unprivileged"_L1) {
            QCOMPARE(QFile::exists(path), !bytes.isNull());
            // ReadFile() runs in the test's own process. For a missing file it is expected to give
            // the value Unreadable, which stays distinct from the bytes of an empty file.
            QCOMPARE(ReadFile(path), bytes.isNull() ? Unreadable : bytes);
        } else if (kind == "fifo"_L1) {
            QVERIFY2(IsFifo(path), "the FIFO was replaced");
        }
    }
}

void TestCliSet::failedStoreLeavesFileIntact_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("assignments");
    // Above 0 the value is the largest file, in bytes, that the program may write.
    QTest::addColumn<int>("fileSizeLimit"); // 0: a full disk instead
    QTest::addColumn<QString>("cause");

    const QByteArray sample = samples::SampleRecord();
    const QByteArray archive = samples::SampleArchive().bytes;
    const QString tooLarge = u"File too large"_s;
    const QString full = u"No space left on device"_s;
    // 64 bytes are less than a record's header and offset table take, so the store fails early.
    QTest::newRow("record file") << u"car.eng"_s << sample << QStringList{u"SerialNumber=9"_s} << 64
                                 << tooLarge;
    // The limit leaves room for the old record and 10 bytes more, while the new text has 300. The
    // store therefore gets past the old length before it fails.
    QTest::newRow("record file that grows past the limit")
        << u"car.eng"_s << sample << QStringList{u"Color10="_s + QString(300, u'x')}
        << int(sample.size()) + 10 << tooLarge;
    QTest::newRow("archive") << u"car.viv"_s << archive << QStringList{u"SerialNumber=9"_s} << 256
                             << tooLarge;
    QTest::newRow("record file on a full disk")
        << u"car.eng"_s << sample << QStringList{u"SerialNumber=9"_s} << 0 << full;
    QTest::newRow("archive on a full disk")
        << u"car.viv"_s << archive << QStringList{u"SerialNumber=9"_s} << 0 << full;
}

void TestCliSet::failedStoreLeavesFileIntact()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, original);
    QFETCH(QStringList, assignments);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, cause);

    // Filled just for the rows with a full disk. It lives until the end of the test because the
    // second run below uses the same disk.
    std::optional<TinyFileSystem> disk;
    QString path;
    if (fileSizeLimit == 0) {
        disk.emplace(64 * 1024);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        // The file goes onto the disk first and the rest is filled up afterwards. In the other
        // order there would be no room for the file itself.
        path = FixtureFile(disk->filePath(fileName), original);
        QVERIFY(disk->leaveFree(0));
    } else {
        path = write(fileName, original);
    }
    // The folder is taken from the path, since the file lies on the small disk in some rows and in
    // m_dir in the others.
    const QDir folder = QFileInfo(path).dir();
    const auto contents = [&] {
        return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = contents();
    const QStringList command = QStringList{u"set"_s, path} + assignments;

    CliResult failed;
    if (disk) {
        failed = RunCli(command);
    } else {
        // The limit belongs to this block. It has to end before the command runs a second time,
        // which is expected to store.
        const FileSizeLimit limit(fileSizeLimit);
        VELOCARD_SKIP_UNLESS_ACTIVE(limit);
#ifdef SIGXFSZ
        // The program starts with the signal's default action, which would end it without a word:
        // it must ignore the signal itself.
        const auto ignored = std::signal(SIGXFSZ, SIG_DFL);
        failed = RunCli(command);
        std::signal(SIGXFSZ, ignored);
#endif
    }
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.err, WriteFailed + "velocard-cli: " + path.toUtf8() + ": " + cause.toUtf8() + '\n');
    QCOMPARE(ReadFile(path), original);
    // Nothing may be left beside the file, neither a half-written copy nor a journal.
    QCOMPARE(contents(), before);

    // With room and without the limit the same command stores, so that was what made it fail.
    if (disk)
        QVERIFY(QFile::remove(disk->filePath(u"filler"_s)));
    const CliResult stored = RunCli(command);
    QCOMPARE(stored.exitCode, 0);
    // Without a real change here, the check above that the file stayed intact would prove little.
    QVERIFY(ReadFile(path) != original);
}

void TestCliSet::pathsThatAreNoUtf8PassThrough_data()
{
    QTest::addColumn<QByteArray>("name"); // as the file system holds it
    QTest::addColumn<QByteArray>("locale");

    // E9 is a letter in Latin-1, but in UTF-8 it opens a sequence that the following dot does not
    // continue. Decoding the name to text would lose the byte.
    QTest::newRow("Latin-1 byte, UTF-8 locale") << "caf\xE9.eng"_ba
                                                << "C.UTF-8"_ba;
    QTest::newRow("Latin-1 byte, C locale") << "caf\xE9.eng"_ba
                                            << "C"_ba;
    // E2 82 are the first two bytes of a three-byte sequence, so the name breaks off within a
    // character.
    QTest::newRow("cut UTF-8 sequence") << "\xE2\x82.eng"_ba
                                        << "C.UTF-8"_ba;
    QTest::newRow("valid UTF-8 beside a stray byte") << "\xC3\xA9\xFF.viv"_ba
                                                     << "C.UTF-8"_ba;
    // The name is valid here and the locale is not a UTF-8 one, so the program may not depend on
    // the locale to pass it on.
    QTest::newRow("valid UTF-8") << "\xC3\xA9t\xC3\xA9.eng"_ba
                                 << "C"_ba;
}

void TestCliSet::pathsThatAreNoUtf8PassThrough()
{
#if !defined(Q_OS_UNIX)
    QSKIP("file names are bytes only on Unix");
#else
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, locale);

    const bool archive = name.endsWith(".viv");
    const QByteArray original = archive ? samples::SampleArchive().bytes : samples::SampleRecord();
    // The path is kept as bytes and the file is made with system calls, because a QString could
    // not carry the stray byte there and back.
    const QByteArray path = QFile::encodeName(m_dir->path()) + '/' + name;
    {
        // O_EXCL makes the call fail if the file exists, so the test is sure to start from its
        // own.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        const bool written = ::write(fd, original.constData(), size_t(original.size())) == original.size();
        ::close(fd);
        QVERIFY(written);
    }
    // Qt cannot remove such a name with the folder; the system can.
    const auto removed = qScopeGuard([&] { ::unlink(path.constData()); });

    // The shell hands the name's bytes over as they are; QProcess would hand over UTF-8.
    auto run = [&](const QByteArray &arguments) {
        QProcess process;
        QStringList environment = QProcess::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables, so the row's locale holds whatever the
        // machine has set.
        environment.append(u"LC_ALL="_s + QString::fromLatin1(locale));
        process.setEnvironment(environment);
        process.setWorkingDirectory(m_dir->path());
        // With sh -c, the first argument after the script becomes $0, here the path of the
        // program. exec puts the program in the shell's place, so the exit code is its own.
        const QByteArray script = "exec \"$0\" " + arguments;
        process.start(u"/bin/sh"_s,
                      {u"-c"_s, QString::fromLatin1(script), QStringLiteral(VELOCARD_CLI_PATH)});
        process.waitForFinished(30000);
        // A program ended by a signal gives -1, which matches none of the expected codes.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QByteArray octal;
    // Each byte becomes an octal escape, E9 for instance \351, so the script is plain ASCII and
    // the shell's printf turns it back into bytes. A short escape such as \56 for the dot is
    // unambiguous, since a backslash or the end follows it.
    for (const char c : name)
        octal += '\\' + QByteArray::number(quint8(c), 8);
    const QByteArray quoted = "\"$(printf '" + octal + "')\"";

    QCOMPARE(run("show " + quoted), 0);
    // set runs after show on the same name, so both reading and storing under that name are
    // covered.
    QCOMPARE(run("set " + quoted + " SerialNumber=4242"), 0);
    QStringList names;
    // The folder is read with system calls for the same reason, and the names are compared in hex,
    // which also keeps a failure message readable.
    if (DIR *folder = ::opendir(QFile::encodeName(m_dir->path()).constData())) {
        while (const dirent *entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QString::fromLatin1(QByteArray(entry->d_name).toHex()));
        }
        ::closedir(folder);
    }
    // Exactly one entry with the same bytes: the store neither created a second file under a
    // converted name nor left a temporary one.
    QCOMPARE(names, QStringList{QString::fromLatin1(name.toHex())});
    const int fd = ::open(path.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    // One byte more than the old size, so a file that has grown gives a larger n and not a match
    // by accident.
    QByteArray after(original.size() + 1, '\0');
    const ssize_t n = ::read(fd, after.data(), size_t(after.size()));
    ::close(fd);
    QCOMPARE(n, original.size());
    after.truncate(n);
    QVERIFY(after != original);
    // In a record file the header starts at 0, in the archive at the place of the English record,
    // which set edits by default.
    const qsizetype base = archive ? samples::SampleArchive().dataOffsets.at(samples::English) : 0;
    // 4242 is 0x1092, so the low byte 92 comes first.
    QCOMPARE(after.mid(base + SerialAt, 2), "\x92\x10"_ba); // 4242
#endif
}

void TestCliSet::setOfAUsersReadOnlyFileIsRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("original");

    QTest::newRow("record file") << u"car.eng"_s << samples::SampleRecord();
    QTest::newRow("archive") << u"car.viv"_s << samples::SampleArchive().bytes;
}

void TestCliSet::setOfAUsersReadOnlyFileIsRefused()
{
#if !defined(Q_OS_LINUX)
    QSKIP("run as another user on Linux");
#else
    QFETCH(QString, fileName);
    QFETCH(QByteArray, original);

    // The user's own file, made read-only (0444), in the user's own folder: as the shell's ">"
    // says, it may not be written. The program runs as that user.
    if (geteuid() != 0)
        QSKIP("a file of another user's is made by root");
    constexpr uid_t user = 65534;
    // Without this check, a program that cannot be started at all would look like a failure of
    // set.
    if (!CliReachableAs(user))
        QSKIP(
            "an unprivileged user cannot reach the program here (a folder on its path is closed to others)");
    const QString path = write(fileName, original);
    // The folder belongs to the user too, so creating or renaming files in it would be allowed.
    // That leaves the file's own mode as the reason to refuse, and replacing the file by a new one
    // would not respect it.
    QVERIFY(chown(QFile::encodeName(m_dir->path()).constData(), user, user) == 0);
    QVERIFY(chown(QFile::encodeName(path).constData(), user, user) == 0);
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0444) == 0);
    const QStringList before = folderContents();

    const CliResult result = RunCli({u"set"_s, path, u"SerialNumber=9"_s}, {}, [](QProcess &process) {
        // This runs in the child between fork and exec. The groups go first and the user last,
        // because after setuid() the process may no longer change the others. _exit() ends the
        // child without running the exit handlers copied from the test.
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
                _exit(125);
        });
    });
    QCOMPARE(result.exitCode, 1);
    // The refusal counts as a failed store and not as a failed read, as mode 0444 still lets the
    // user read the file.
    QCOMPARE(result.err, WriteFailed + "velocard-cli: " + path.toUtf8() + ": Permission denied\n");
    QCOMPARE(ReadFile(path), original);
    QCOMPARE(folderContents(), before);
#endif
}

void TestCliSet::fileAnInterruptedSaveLeftIsRestoredFirst_data()
{
    QTest::addColumn<QStringList>("command"); // the path goes second

    QTest::newRow("show") << QStringList{u"show"_s};
    QTest::newRow("set") << QStringList{u"set"_s, u"SerialNumber=9"_s};
}

void TestCliSet::fileAnInterruptedSaveLeftIsRestoredFirst()
{
#if !defined(Q_OS_UNIX)
    QSKIP("the journal of a write in place is kept on Unix");
#else
    QFETCH(QStringList, command);

    // As a kill in the middle of a write in place leaves it: the file half new, its old bytes in
    // its journal, which is named after its inode.
    const QByteArray original = samples::SampleRecord();
    const QString path = write(u"car.eng"_s, original);
    struct stat st
    {
    };
    // The inode number is needed for the journal's name, so the file has to exist before the
    // journal can be made.
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The journal stands in the same folder as the file, under a hidden name made of .vcbak- and
    // the inode in decimal.
    const QString journal = m_dir->filePath(u".vcbak-%1"_s.arg(quint64(st.st_ino)));
    QVERIFY(WriteFile(journal, original));
    {
        // ReadWrite opens the file without cutting it, so length and inode stay and the journal
        // still belongs to it. WriteOnly alone would empty the file.
        QFile half(path);
        QVERIFY(half.open(QIODevice::ReadWrite));
        // The first half becomes X, which destroys the header. Without the journal the record
        // could not be read properly.
        QVERIFY(half.write(QByteArray(original.size() / 2, 'X')) == original.size() / 2);
    }

    QStringList arguments = command;
    // The path goes behind the command's name, giving for instance "set PATH SerialNumber=9".
    arguments.insert(1, path);
    const CliResult result = RunCli(arguments);
    QCOMPARE(result.exitCode, 0);
    // The restoring is told on the error output, although the exit code is 0, so the normal output
    // stays as it would be without it.
    QCOMPARE(result.err,
             "velocard-cli: " + path.toUtf8() + ": restored as it was before a save that was interrupted\n");
    // The journal must be gone. If it stayed, a later run could put the old bytes back over newer
    // ones.
    QCOMPARE(folderContents(), QStringList{u"car.eng"_s});
    if (command.first() == "show"_L1) {
        // Even show, which otherwise just reads, has to write the old bytes back to the file and
        // not merely print them.
        QCOMPARE(ReadFile(path), original);
        // 4660 is the sample's serial, so the output comes from the restored record and not from
        // the half-written one.
        QVERIFY(result.out.contains("SerialNumber: 4660\n"));
    } else {
        // The edit applies to the restored bytes: the result is the sample with its serial set to
        // 9, stored as 09 00, and no X is left anywhere.
        QCOMPARE(ReadFile(path), WithHeader(SerialAt, LittleEndian(9, 2)));
    }
#endif
}

QTEST_GUILESS_MAIN(TestCliSet)
#include "TestCliSet.moc"
