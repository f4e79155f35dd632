/*
 * Checks the way of the register's cars out to a shared CSV or JSON file and back. SharedSerials
 * picks the rows fit to share, a writer turns them into bytes, ReadSharedSerials turns bytes into
 * rows or a failure that names its place, and PlanSharedImport sorts the rows read into added,
 * skipped and conflicting. A slot ending in _data fills a table, and Qt Test runs the slot it is
 * named after once for each row of it.
 */
#include "core/folder/RegisterExchange.h"

#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestRegisterExchange : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void sharedRowsAreTheMatchedOnes();
    void writtenFilesReadBack_data();
    void writtenFilesReadBack();
    void readsFilesOfOtherHands_data();
    void readsFilesOfOtherHands();
    void wrongFilesSayWhere_data();
    void wrongFilesSayWhere();
    void importSkipsAddsAndRefuses();
};

void TestRegisterExchange::sharedRowsAreTheMatchedOnes()
{
    const QList<RegisterEntry> rows = {{u"Alpha"_s, u"00300"_s, u"me"_s},
                                       {u"Not five digits"_s, u"300"_s, QString()},
                                       {QString(), u"00301"_s, QString()},
                                       {u"Beta"_s, u"65535"_s, QString()},
                                       {u"Words"_s, u"abcde"_s, QString()}};
    // The serial's text turns into a number, 00300 into 300. The rows left out fail in one way
    // each: 300 has three digits, 00301 has no name, abcde is no number.
    QCOMPARE(SharedSerials(rows), (QList<SharedSerial>{{300, u"Alpha"_s}, {65535, u"Beta"_s}}));
}

void TestRegisterExchange::writtenFilesReadBack_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("csv") << false;
    QTest::newRow("json") << true;
}

void TestRegisterExchange::writtenFilesReadBack()
{
    QFETCH(bool, json);
    // Names with the characters CSV quotes, one a spreadsheet would run, and one beyond Latin-1.
    const QList<SharedSerial> rows = {{1, u"Plain"_s},
                                      {300, u"Comma, \"quoted\"\nand a line break"_s},
                                      {301, u"=HYPERLINK(\"x\")"_s},
                                      {65535, u"Ĉevrolet ☃"_s}};
    const QByteArray bytes = json ? SharedSerialsJson(rows) : SharedSerialsCsv(rows);
    // The reader is not told the format, so it has to find it out from the bytes.
    const SharedSerialsRead read = ReadSharedSerials(bytes);
    QCOMPARE(read.failure, std::nullopt);
    QCOMPARE(read.rows, rows);
}

void TestRegisterExchange::readsFilesOfOtherHands_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<SharedSerial>>("rows");

    const QList<SharedSerial> two = {{300, u"Alpha"_s}, {7, u"Beta"_s}};
    QTest::newRow("csv without a header, LF line ends") << QByteArray("300,Alpha\n00007,Beta\n") << two;
    // The three mark bytes must not stick to the word Serial, and the last row counts without a
    // line end.
    QTest::newRow("csv with a byte-order mark and a header in capitals")
        << QByteArray("\xEF\xBB\xBFSerial,Name\r\n300,Alpha\r\n7,Beta") << two;
    QTest::newRow("csv with more columns and blank lines")
        << QByteArray("serial,name,author\n\n300,Alpha,me\n7,Beta,\n") << two;
    QTest::newRow("json with serials as text and other members")
        << QByteArray(R"( [{"name":"Alpha","serial":"300","author":"me"},{"serial":7,"name":"Beta"}])")
        << two;
    QTest::newRow("empty") << QByteArray() << QList<SharedSerial>();
}

void TestRegisterExchange::readsFilesOfOtherHands()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<SharedSerial>, rows);
    const SharedSerialsRead read = ReadSharedSerials(bytes);
    QCOMPARE(read.failure, std::nullopt);
    QCOMPARE(read.rows, rows);
}

void TestRegisterExchange::wrongFilesSayWhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cause");

    QTest::newRow("a serial past 65535") << QByteArray("serial,name\n300,A\n65536,B\n")
                                         << u"line 3: the serial is no number from 1 to 65535"_s;
    QTest::newRow("serial 0") << QByteArray("0,A\n") << u"line 1: the serial is no number from 1 to 65535"_s;
    QTest::newRow("no name") << QByteArray("300,A\n301, \n") << u"line 2: the row names no car"_s;
    QTest::newRow("one column") << QByteArray("300\n") << u"line 1: a row needs a serial and a name"_s;
    QTest::newRow("an open quote") << QByteArray("300,A\n301,\"B\n302,C\n")
                                   << u"line 2: a quoted cell is never closed"_s;
    QTest::newRow("a fraction in json") << QByteArray(R"([{"serial":3.5,"name":"A"}])")
                                        << u"row 1: the serial is no number from 1 to 65535"_s;
    QTest::newRow("json that is no array")
        << QByteArray(R"({"serial":3,"name":"A"})") << u"the file: it holds no array of rows"_s;
}

void TestRegisterExchange::wrongFilesSayWhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cause);
    const SharedSerialsRead read = ReadSharedSerials(bytes);
    // QVERIFY leaves the slot when there is no failure, so the next line never reads an empty
    // optional.
    QVERIFY(read.failure);
    QCOMPARE(read.failure->cause, cause);
}

void TestRegisterExchange::importSkipsAddsAndRefuses()
{
    const QList<RegisterEntry> rows = {{u"Alpha"_s, u"00300"_s, u"me"_s}, {u"Beta"_s, u"00301"_s, QString()}};
    // Serial 300 is Alpha's once outer spaces and letter case are ignored, so it is skipped. 301
    // is Beta's, so Gamma conflicts. The first 302 is added and from then on counts as registered:
    // the second Delta is skipped and Epsilon conflicts with Delta.
    const SharedImport plan = PlanSharedImport(
        rows,
        {{300, u" alpha "_s}, {301, u"Gamma"_s}, {302, u"Delta"_s}, {302, u"Delta"_s}, {302, u"Epsilon"_s}});
    QCOMPARE(plan.added, (QList<SharedSerial>{{302, u"Delta"_s}}));
    QCOMPARE(plan.skipped, (QList<SharedSerial>{{300, u" alpha "_s}, {302, u"Delta"_s}}));
    QCOMPARE(plan.conflicts.size(), 2);
    QCOMPARE(plan.conflicts.at(0).row, (SharedSerial{301, u"Gamma"_s}));
    QCOMPARE(plan.conflicts.at(0).registeredAs, u"Beta"_s);
    QCOMPARE(plan.conflicts.at(1).registeredAs, u"Delta"_s);
    // The added row goes to the end in the register's own form, 302 as 00302, with no author.
    QCOMPARE(plan.after, rows + QList<RegisterEntry>({{u"Delta"_s, u"00302"_s, QString()}}));
}

QTEST_GUILESS_MAIN(TestRegisterExchange)
#include "TestRegisterExchange.moc"
