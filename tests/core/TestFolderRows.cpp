// The CSV listing that velocard-cli list --csv prints and the editor's folder window exports.

#include "core/folder/FolderRows.h"
#include "core/record/CarRecord.h"

#include "core/io/PathBytes.h"

#include <QJsonValue>
#include <QTest>
#include <QTextStream>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

// Pins the text of a folder listing: how one CSV cell is quoted and marked, what the header and a
// row hold, how a header value reads as text, and that the writers appending raw bytes agree with
// the forms built from strings and JSON values. The first tests compare against text written out
// by hand. The last one compares two routes through the library instead, so on the CSV side it
// leans on the earlier tests for what is correct. The tests share no state.
class TestFolderRows : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test pairs slots by name: csvField_data() fills the table, then csvField() runs once for
    // each of its rows. Renaming one without the other breaks the pair.
    void csvField_data();
    void csvField();
    void headerAndRow();
    void headerValues_data();
    void headerValues();
    void fastFormsAreTheListingsBytes_data();
    void fastFormsAreTheListingsBytes();
};

void TestFolderRows::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain stays") << u"Ferrari F40"_s << u"Ferrari F40"_s;
    QTest::newRow("empty stays") << QString() << QString();
    QTest::newRow("comma quoted") << u"$84,500"_s << u"\"$84,500\""_s;
    QTest::newRow("quote doubled") << u"the \"F\" car"_s << u"\"the \"\"F\"\" car\""_s;
    QTest::newRow("line feed quoted") << u"a\nb"_s << u"\"a\nb\""_s;
    QTest::newRow("carriage return quoted") << u"a\rb"_s << u"\"a\rb\""_s;
    // A spreadsheet runs a cell that starts like a formula: such a text gets the leading "'".
    QTest::newRow("formula") << u"=HYPERLINK(\"http://x\")"_s << u"\"'=HYPERLINK(\"\"http://x\"\")\""_s;
    QTest::newRow("plus") << u"+1 mph"_s << u"'+1 mph"_s;
    QTest::newRow("minus, even a number as text") << u"-5"_s << u"'-5"_s;
    QTest::newRow("at") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s;
    QTest::newRow("tab") << u"\tx"_s << u"'\tx"_s;
    // Both rules meet here: the leading carriage return calls for the apostrophe and also for the
    // quotes, and the apostrophe goes inside the quotes.
    QTest::newRow("carriage return first") << u"\rx"_s << u"\"'\rx\""_s;
    // Only the first character decides about the apostrophe, so "=" and "-" further in change
    // nothing.
    QTest::newRow("inside the text stays") << u"a=b-c"_s << u"a=b-c"_s;
    QTest::newRow("apostrophe first stays") << u"'s car"_s << u"'s car"_s;
}

void TestFolderRows::csvField()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field);
}

void TestFolderRows::headerAndRow()
{
    const QString header = ListCsvHeader();
    QVERIFY(header.startsWith(u"path,lang,Identy,Classe,CopCar,SerialNumber,cpAccel,CpTopSpeed,"
                              u"cpHandling,cpBraking,Manufacturer,Model,CarName,"_s));
    QVERIFY(header.endsWith(u",Color10\r\n"_s));
    // 49 commas separate 50 columns: path, lang, eight header values and forty texts. A new column
    // changes this count.
    QCOMPARE(header.count(u','), 49);

    FullRecord r;
    r.language = 1;
    r.path = u"cars/f40, old/car.viv"_s;
    r.record.setIdenty("f40");
    r.record.setClasse(-1);
    r.record.setCopCar(true);
    r.record.setSerialNumber(40);
    r.record.setRating(Rating::Braking, 20);
    r.record.setText(0, "Ferrari");
    r.record.setText(3, "$84,500");
    r.record.setText(4, "new\x1b");
    // Cells follow the text's index, not the order of the calls. Text 1 is never set, which gives
    // the empty cell between Ferrari and this one.
    r.record.setText(2, "=1+1");
    r.record.setText(39, "Rosso \xE9"); // a byte of the code page, decoded
    const QString row = ListCsvRow(r);
    // The numbers are numbers; a text starting like a formula is a text.
    QVERIFY2(row.startsWith(u"\"cars/f40, old/car.viv\",ger,f40,none,yes,40,0,0,0,20,Ferrari,,'=1+1,"
                            u"\"$84,500\",new\x1b,"_s),
             qPrintable(row));
    // Text 39 is the last of the forty, so it must come right before the line end.
    QVERIFY(row.endsWith(u",Rosso \u00E9\r\n"_s));
    QCOMPARE(row.count(u"\r\n"_s), 1);
}

// The key counts the columns after path and lang: 0 is Identy, 3 is SerialNumber, 7 is cpBraking.
void TestFolderRows::headerValues_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    // Unlike the CSV cell, where f40 stands bare, this form puts the identity in quotes.
    QTest::newRow("identity quoted") << 0 << QVariant(QByteArray("f40")) << u"\"f40\""_s;
    QTest::newRow("no class") << 1 << QVariant(-1) << u"none"_s;
    QTest::newRow("class B") << 1 << QVariant(1) << u"B"_s;
    QTest::newRow("police") << 2 << QVariant(true) << u"yes"_s;
    QTest::newRow("no police") << 2 << QVariant(false) << u"no"_s;
    QTest::newRow("serial") << 3 << QVariant(65535) << u"65535"_s;
    QTest::newRow("rating") << 7 << QVariant(20) << u"20"_s;
}

void TestFolderRows::headerValues()
{
    QFETCH(int, key);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(HeaderValueText(key, value), text);
}

void TestFolderRows::fastFormsAreTheListingsBytes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("identy");
    QTest::addColumn<int>("classe");
    QTest::addColumn<QList<QByteArray>>("texts");

    // Every byte of the code page in some text, some at a text's start.
    QList<QByteArray> all;
    // Steps of 16 from 1 give 16 texts: 1 to 16, 17 to 32, and so on. The last starts at 241 and
    // std::min stops it at 255, so it has 15 bytes. Zero is left out.
    for (int b = 1; b < 256; b += 16) {
        QByteArray text;
        for (int c = b; c < std::min(256, b + 16); ++c)
            text += char(c);
        all << text;
    }
    QList<QByteArray> starts;
    for (const char *first : {"=", "+", "-", "@", "\t", "\r", ",", "\"", "\n", "'", "\x81", "\xE9", "\\"})
        starts << QByteArray(first) + "x";
    QTest::newRow("every byte") << u"cars/f40/car.viv"_s << QByteArray("f40") << 1 << all;
    QTest::newRow("what a cell and a string escape first")
        << u"-cars/a,b \"c\"\nd.viv"_s << QByteArray("\x01\"\\,") << -1 << starts;
    // The byte E9 before a slash is not valid UTF-8, while the four bytes after the slash are one
    // character that QString holds as a surrogate pair.
    QTest::newRow("a name that is no UTF-8, and one beyond the first plane")
        << DecodePath("caf\xE9/\xF0\x9F\x9A\x97.viv") << QByteArray("=") << 2 << QList<QByteArray>{"\xFF"};
    QTest::newRow("empty") << u"x.eng"_s << QByteArray() << 0 << QList<QByteArray>();
    // Plain but for one character each, which the path's own form must still escape or mark.
    QTest::newRow("a plain path that begins as a formula")
        << u"=cars/f40.viv"_s << QByteArray("f") << 1 << QList<QByteArray>{"x"};
    QTest::newRow("backslashes") << u"C:\\cars\\f40.viv"_s << QByteArray("f") << 1 << QList<QByteArray>{"x"};
    QTest::newRow("a delete character")
        << u"cars/f\u007F.viv"_s << QByteArray("f") << 1 << QList<QByteArray>{"x"};
}

// The listings' rows written byte by byte are what the rows made of texts and JSON values give, as
// the command's output encodes them.
void TestFolderRows::fastFormsAreTheListingsBytes()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, identy);
    QFETCH(int, classe);
    QFETCH(QList<QByteArray>, texts);
    FullRecord r;
    r.language = 4;
    r.path = path;
    r.record.setIdenty(identy);
    r.record.setClasse(classe);
    // Classes 1 and 2 give a police car, -1 and 0 do not, so the rows cover both values.
    r.record.setCopCar(classe > 0);
    r.record.setSerialNumber(65535);
    r.record.setRating(Rating::Accel, 20);
    r.record.setRating(Rating::Handling, 7);
    for (qsizetype k = 0; k < texts.size(); ++k)
        r.record.setText(int(k), texts[k]);

    const auto encoded = [](const QString &text) {
        QByteArray bytes;
        QTextStream stream(&bytes);
        stream << text;
        // QTextStream buffers its output, so without the flush the bytes could still be missing
        // when they are returned.
        stream.flush();
        return bytes;
    };
    // The text already in the buffer shows that the row is appended and does not replace it.
    QByteArray csv = "before";
    AppendListCsvRow(csv, r);
    QCOMPARE(csv, "before" + encoded(ListCsvRow(r)));

    QByteArray json;
    // The expected object is put together by hand, since the layout counts too: eight spaces
    // before each key, four before the closing brace, no comma after the last value and no line
    // feed at the end. The lang value matches language 4 set above.
    json += "{\n        \"path\": " + JsonValueText(r.path) + ",\n        \"lang\": \"ita\"";
    for (int key = 0; key < RecordKeys().size(); ++key)
        json += ",\n        " + JsonValueText(RecordKeys().at(key)) + ": " +
                JsonValueText(RecordValue(r.record, key));
    json += "\n    }";
    QByteArray fast;
    AppendListJsonObject(fast, r);
    QCOMPARE(fast, json);
}

// The tests need no window system, so this main creates a QCoreApplication. The moc include after
// it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFolderRows)
#include "TestFolderRows.moc"
