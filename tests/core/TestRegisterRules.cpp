/*
 * Checks the rules of the car register: how serials and counts turn into text and back, how the
 * list moves between a grid and a store, and how cars are added, deleted and merged. ListRows and
 * MapStore stand in for the grid and the settings, so the rules run on plain lists and maps; the
 * last test alone uses a real settings file and its lock. Two numbers run through the tests: the
 * stored count, mrureg, is one more than the number of entries it covers, and nextRow is the grid
 * row the next car goes into.
 */
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QLockFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

using Entries = QList<RegisterEntry>;
using Values = QMap<QString, QString>;

// The grid as plain rows; row 0 is the header.
class ListRows : public RegisterRows
{
  public:
    explicit ListRows(Entries rows = {{}}) : entries(std::move(rows)) {}

    Entries entries;

    // The header counts as a row, so grid row r is entries[r - 1], and two cars make three rows.
    int rowCount() const override { return int(entries.size()) + 1; }
    // The count includes the header and must be at least 1. Rows gained by growing start out
    // blank.
    void setRowCount(int count) override { entries.resize(count - 1); }
    QString cell(int row, int column) const override
    {
        // The header gives real texts, so a search that wrongly began at row 0 would find Serial
        // there and be caught.
        static const QStringList header = {u"Car Name"_s, u"Serial"_s, u"Author"_s};
        if (row == 0)
            return header.at(column);
        const RegisterEntry &entry = entries.at(row - 1);
        return column == NameColumn ? entry.name : column == SerialColumn ? entry.serial : entry.author;
    }
    void setCell(int row, int column, const QString &text) override
    {
        // Unlike cell, this has no case for the header, so the row must be 1 or higher.
        RegisterEntry &entry = entries[row - 1];
        (column == NameColumn ? entry.name : column == SerialColumn ? entry.serial : entry.author) = text;
    }
    void removeRow(int row) override { entries.removeAt(row - 1); }
};

// Exact names: the letter-case matching is the settings store's, tested with it.
class MapStore : public RegisterStore
{
  public:
    Values values;
    // Names in the order they were written, for tests that check the order or that nothing was
    // written.
    QStringList writes;
    bool failWrites = false;
    // Reading the value of this name throws, as for a value of a wrong type.
    QString unreadable;

    bool exists(const QString &name) const override { return values.contains(name); }
    QString read(const QString &name) const override
    {
        if (name == unreadable)
            throw std::runtime_error("Invalid data type");
        // A missing name reads as empty text, so only exists can tell a missing value from an
        // empty one.
        return values.value(name);
    }
    // QMap gives its keys in text order, so 10n comes before 1n. Code that needs the entries by
    // number has to sort them itself.
    QStringList names() const override { return values.keys(); }
    void write(const QList<std::pair<QString, QString>> &written) override
    {
        // Throws before the first value is inserted, so a failed write leaves the values as they
        // were.
        if (failWrites)
            throw std::runtime_error("Failed to set data");
        for (const auto &[name, value] : written) {
            writes << name;
            values.insert(name, value);
        }
    }
};

Entries TwoCars()
{
    return {{u"Alpha"_s, u"00100"_s, u"Ann"_s}, {u"Beta"_s, u"00200"_s, u"Bob"_s}};
}

// The values a store holds for these entries. The count is a text of its own, so that a test can
// make it disagree with the entries or be no number at all; the matching count for two cars is 3.
Values Stored(const Entries &entries, const QString &count)
{
    Values values;
    values.insert(u"mrureg"_s, count);
    for (int i = 0; i < entries.size(); ++i) {
        values.insert(EntryValueName(i + 1, NameColumn), entries[i].name);
        values.insert(EntryValueName(i + 1, SerialColumn), entries[i].serial);
        values.insert(EntryValueName(i + 1, AuthorColumn), entries[i].author);
    }
    return values;
}

} // namespace

class TestRegisterRules : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void preloadedCars_data();
    void preloadedCars();
    void formatSerial_data();
    void formatSerial();
    void serialBytesText_data();
    void serialBytesText();
    void parseStoredCount_data();
    void parseStoredCount();
    void entryValueNames();
    void findRegisteredRow_data();
    void findRegisteredRow();
    void canAddEntry_data();
    void canAddEntry();
    void load_data();
    void load();
    void loadFailureKeepsRows_data();
    void loadFailureKeepsRows();
    void storeWritesEveryRowThenCount();
    void storeFailureChangesNothing();
    void addRefusesListedSerial();
    void addAppends();
    void addFillsBlankRowLeftByDelete();
    void deleteRemovesRow();
    void deleteLastEntryLeavesBlankRow();
    void mergeKeepsWhatOthersStored_data();
    void mergeKeepsWhatOthersStored();
    void updateUnderAnotherProgramsLockWritesNothing();
};

void TestRegisterRules::preloadedCars_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");

    // The order is part of the check, since each car is compared with the one at its place in the
    // list. The serials have gaps, so a serial can't be worked out from the row.
    const QList<std::pair<const char *, const char *>> table = {
        {"Ferrari 355 F1", "00002"},
        {"Lamborghini Countach", "00015"},
        {"Lamborghini Diablo SV", "00016"},
        {"Jaguar XJR-15", "00017"},
        {"Mercedes CLK-GTR", "00018"},
        {"Corvette", "00019"},
        {"Mercedes SL600", "00021"},
        {"Aston Martin DB7", "00023"},
        {"Jaguar XK8", "00024"},
        {"Ferrari 456M GT", "00025"},
        {"Lister Storm", "00026"},
        {"Spectre R42", "00027"},
        {"ItalDesign Scighera", "00030"},
        {"Ferrari 550 Maranello", "00031"},
        {"Pursuit Corvette", "00032"},
        {"Army Truck", "00033"},
        {"Jaguar XKR", "00035"},
        {"Pursuit Diablo SV", "00036"},
        {"Ford Falcon GT", "00037"},
        {"HSV VT GTS", "00038"},
        {"El Nino", "00039"},
        {"98 Indy 500 Pace Car Vette", "00041"},
        {"Pursuit El Nino", "00049"},
    };
    for (int i = 0; i < table.size(); ++i) {
        // Rows are counted from 1, as in the grid, where row 0 is the header.
        QTest::addRow("row %d", i + 1)
            << i + 1 << QString::fromLatin1(table[i].first) << QString::fromLatin1(table[i].second);
    }
}

void TestRegisterRules::preloadedCars()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, serial);

    // Catches a car added at the end, which no single row of the table would notice, and keeps the
    // index below in range. Other tests rely on the 23 cars when they expect 24 as the next row.
    QCOMPARE(PreloadedCars().size(), 23);
    const RegisterEntry &entry = PreloadedCars().at(row - 1);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.serial, serial);
    QVERIFY(entry.author.isEmpty());
}

void TestRegisterRules::formatSerial_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // Five digits are a least width: shorter numbers are filled with zeros, longer ones are not
    // cut, and a minus sign comes on top of the five.
    QTest::newRow("one digit") << 2 << u"00002"_s;
    QTest::newRow("lowest serial") << 1 << u"00001"_s;
    QTest::newRow("highest serial") << 65535 << u"65535"_s;
    QTest::newRow("zero") << 0 << u"00000"_s;
    QTest::newRow("more than five digits") << 123456 << u"123456"_s;
    QTest::newRow("negative") << -5 << u"-00005"_s;
    // This number has no positive counterpart in an int, so it can't be formatted by turning its
    // sign around first.
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << u"-2147483648"_s;
}

void TestRegisterRules::formatSerial()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(FormatSerial(value), text);
}

void TestRegisterRules::serialBytesText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // 4660 is 1234 in hexadecimal: the low byte 34 is 52 and the high byte 12 is 18.
    QTest::newRow("4660, low byte first") << 4660 << u"52_18"_s;
    QTest::newRow("lowest serial") << 1 << u"1_0"_s;
    QTest::newRow("high byte only") << 256 << u"0_1"_s;
    QTest::newRow("highest serial") << 65535 << u"255_255"_s;
    QTest::newRow("zero") << 0 << u"0_0"_s;
    // Past four hexadecimal digits the text follows the leading four, not the lowest 16 bits.
    // 65536 is 10000, so the high byte is 10, or 16, and the low byte 00. 123456 in hexadecimal
    // likewise gives 12 and 34, the same text as 4660.
    QTest::newRow("typed past the range, five digits") << 65536 << u"0_16"_s;
    QTest::newRow("six digits") << 0x123456 << u"52_18"_s;
    // Negative numbers count as 32-bit two's complement: -1 is FFFFFFFF, and the lowest int is
    // 80000000, whose leading digits 80 and 00 give 128 and 0.
    QTest::newRow("typed below the range") << -1 << u"255_255"_s;
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << u"0_128"_s;
}

void TestRegisterRules::serialBytesText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(SerialBytesText(value), text);
}

void TestRegisterRules::parseStoredCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("count");

    QTest::newRow("count") << u"24"_s << true << 24;
    QTest::newRow("fresh store") << u"0"_s << true << 0;
    // Parsing takes any int, a negative one too. What such a count means is left to LoadRegister.
    QTest::newRow("negative") << u"-3"_s << true << -3;
    QTest::newRow("plus sign") << u"+5"_s << true << 5;
    QTest::newRow("spaces around") << u" 7 "_s << true << 7;
    QTest::newRow("leading zeros") << u"007"_s << true << 7;
    QTest::newRow("largest") << u"2147483647"_s << true << std::numeric_limits<int>::max();
    QTest::newRow("smallest") << u"-2147483648"_s << true << std::numeric_limits<int>::min();
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("only a sign") << u"-"_s << false << 0;
    QTest::newRow("word") << u"abc"_s << false << 0;
    QTest::newRow("fraction") << u"2.5"_s << false << 0;
    QTest::newRow("trailing letters") << u"12x"_s << false << 0;
    QTest::newRow("space inside") << u"1 2"_s << false << 0;
    QTest::newRow("hexadecimal") << u"0x10"_s << false << 0;
    // These are digits to Unicode, but only 0 to 9 count here.
    QTest::newRow("arabic-indic digits") << u"\u0661\u0662"_s << false << 0;
    // One past the largest int must fail and not wrap around to a negative count. The next row is
    // too large for 64 bits as well.
    QTest::newRow("too large") << u"2147483648"_s << false << 0;
    QTest::newRow("far too large") << u"99999999999999999999"_s << false << 0;
}

void TestRegisterRules::parseStoredCount()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, count);

    const std::optional<int> parsed = ParseStoredCount(text);
    QCOMPARE(parsed.has_value(), valid);
    // The 0 in the rows that are not valid only fills the column and is not compared.
    if (valid)
        QCOMPARE(*parsed, count);
}

void TestRegisterRules::entryValueNames()
{
    QCOMPARE(EntryValueName(1, NameColumn), u"1n"_s);
    QCOMPARE(EntryValueName(12, SerialColumn), u"12s"_s);
    QCOMPARE(EntryValueName(105, AuthorColumn), u"105a"_s);
}

void TestRegisterRules::findRegisteredRow_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");

    // The casts are needed because Qt Test wants the exact type of the column, here int, and not
    // the enum's.
    QTest::newRow("serial") << int(SerialColumn) << u"00200"_s << 2;
    QTest::newRow("car name") << int(NameColumn) << u"Alpha"_s << 1;
    QTest::newRow("author") << int(AuthorColumn) << u"Bob"_s << 2;
    QTest::newRow("first of two") << int(SerialColumn) << u"00100"_s << 1;
    QTest::newRow("letter case counts") << int(NameColumn) << u"alpha"_s << -1;
    QTest::newRow("no trimming") << int(SerialColumn) << u" 00100"_s << -1;
    QTest::newRow("short serial is other text") << int(SerialColumn) << u"100"_s << -1;
    // This is the very text in the header cell of that column, so a search from row 0 would give 0
    // and not -1.
    QTest::newRow("header is never compared") << int(SerialColumn) << u"Serial"_s << -1;
}

void TestRegisterRules::findRegisteredRow()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, row);

    Entries entries = TwoCars();
    // Gives row 3 the serial of row 1, so that a search for 00100 has two matches and must return
    // the upper one.
    entries.append({u"Gamma"_s, u"00100"_s, {}});
    QCOMPARE(FindRegisteredRow(ListRows(entries), column, text), row);
}

void TestRegisterRules::canAddEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("serial");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("name and serial") << u"Test"_s << 1 << true;
    QTest::newRow("no name") << QString() << 15 << false;
    QTest::newRow("serial 0") << u"Test"_s << 0 << false;
    QTest::newRow("negative serial") << u"Test"_s << -1 << false;
    // The range is checked at its lower end only, and a name only for being empty, so 70000 and a
    // name of one space both pass.
    QTest::newRow("serial above the range") << u"Test"_s << 70000 << true;
    QTest::newRow("name of spaces") << u" "_s << 5 << true;
}

void TestRegisterRules::canAddEntry()
{
    QFETCH(QString, name);
    QFETCH(int, serial);
    QFETCH(bool, allowed);
    QCOMPARE(CanAddEntry(name, serial), allowed);
}

void TestRegisterRules::load_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<Entries>("rows");
    QTest::addColumn<int>("nextRow");
    QTest::addColumn<QString>("countAfter");

    // A load that keeps these 23 rows returns 24, the row after the last one.
    const Entries preloaded = PreloadedCars();
    QTest::newRow("fresh store keeps the rows") << Values() << preloaded << 24 << u"0"_s;
    // A count of 0 or less means there is no stored list, even if entries are present: Alpha and
    // Beta must not show up.
    QTest::newRow("count 0 keeps the rows") << Stored(TwoCars(), u"0"_s) << preloaded << 24 << u"0"_s;
    QTest::newRow("negative count keeps the rows")
        << Stored(TwoCars(), u"-4"_s) << preloaded << 24 << u"-4"_s;
    QTest::newRow("stored list replaces the rows") << Stored(TwoCars(), u"3"_s) << TwoCars() << 3 << u"3"_s;

    Entries three = TwoCars();
    three.append({u"Gamma"_s, u"00300"_s, {}});
    // Count 3 covers the entries below 3, so Gamma, stored as entry 3, is left out.
    QTest::newRow("count 3 shows entries 1 and 2") << Stored(three, u"3"_s) << TwoCars() << 3 << u"3"_s;

    // Count 5 covers entries 1 to 4. Entry 2 has lost its name, entry 3 has no values and entry 4
    // has only a serial. Entry 3 gives no row, so entry 4 moves up to row 3 and the next row is 4.
    Values partly = Stored(TwoCars(), u"5"_s);
    partly.remove(u"2n"_s);
    partly.insert(u"4s"_s, u"00400"_s);
    QTest::newRow("missing values give empty cells")
        << partly << Entries{TwoCars().at(0), {{}, u"00200"_s, u"Bob"_s}, {{}, u"00400"_s, {}}} << 4
        << u"5"_s;
    // Trying every number up to this count would take thousands of millions of reads. The rows
    // have to come from the names that are in the store.
    QTest::newRow("entries without values give no rows")
        << Stored(TwoCars(), u"2000000000"_s) << TwoCars() << 3 << u"2000000000"_s;
    // 1999999999 is the last entry this count covers. Its author alone makes it a row, placed
    // right after Beta as row 3.
    Values far = Stored(TwoCars(), u"2000000000"_s);
    far.insert(u"1999999999a"_s, u"Far"_s);
    QTest::newRow("entry far down follows the others")
        << far << (TwoCars() << RegisterEntry{{}, {}, u"Far"_s}) << 4 << u"2000000000"_s;
    Values unlike = Stored(TwoCars(), u"3"_s);
    // A leading zero, no number, a letter that is no column, a number too large for an int, a
    // minus sign and a full-width digit. Taking 01n for 1n would rename Alpha.
    for (const QString &name : {u"01n"_s, u"n"_s, u"3x"_s, u"99999999999n"_s, u"-1n"_s, u"１n"_s})
        unlike.insert(name, u"Other"_s);
    QTest::newRow("names unlike entry values are no entries") << unlike << TwoCars() << 3 << u"3"_s;
    // The grid keeps one blank row below the header, and the next row is 1, so that the next car
    // fills it and is not put after it.
    QTest::newRow("count with no entry stored leaves a blank row")
        << Values{{u"mrureg"_s, u"2000000000"_s}} << Entries{{}} << 1 << u"2000000000"_s;
    // Here the blank row has stored values, if empty ones, so it counts as an entry and the next
    // row is 2.
    QTest::newRow("stored blank row is an entry") << Stored({{}}, u"2"_s) << Entries{{}} << 2 << u"2"_s;
    QTest::newRow("count 1 leaves a blank row to fill")
        << Stored(TwoCars(), u"1"_s) << Entries{{}} << 1 << u"1"_s;
    QTest::newRow("stored short serial kept as text")
        << Stored({{u"Old"_s, u"2"_s, {}}}, u"2"_s) << Entries{{u"Old"_s, u"2"_s, {}}} << 2 << u"2"_s;
}

void TestRegisterRules::load()
{
    QFETCH(Values, stored);
    QFETCH(Entries, rows);
    QFETCH(int, nextRow);
    QFETCH(QString, countAfter);

    MapStore store;
    store.values = stored;
    // The grid starts with the preloaded cars, so rows that were kept can be told from rows that
    // were replaced.
    ListRows grid(PreloadedCars());
    QCOMPARE(LoadRegister(store, grid), nextRow);
    QCOMPARE(grid.entries, rows);
    QCOMPARE(store.values.value(u"mrureg"_s), countAfter);
    // Only a missing count is written.
    QCOMPARE(store.writes, stored.contains(u"mrureg"_s) ? QStringList() : QStringList{u"mrureg"_s});
}

void TestRegisterRules::loadFailureKeepsRows_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<QString>("error");

    QTest::newRow("count no number") << u"abc"_s << QString() << u"'abc' is not a valid integer value"_s;
    // The count is present but empty. That is an error, while a missing count is taken as 0.
    QTest::newRow("count empty") << QString() << QString() << u"'' is not a valid integer value"_s;
    // The message quotes only the start of the text, so a huge value can't make a huge message.
    QTest::newRow("count of ten million digits")
        << QString(10'000'000, u'9') << QString()
        << u"'9999999999999999999999999999999999999999...' is not a valid integer value"_s;
    // Entry 1 can be read and entry 2 can't. For the grid to stay as it was, everything must be
    // read before the first row is changed.
    QTest::newRow("unreadable entry value") << u"3"_s << u"2s"_s << u"Invalid data type"_s;
}

void TestRegisterRules::loadFailureKeepsRows()
{
    QFETCH(QString, count);
    QFETCH(QString, unreadable);
    QFETCH(QString, error);

    MapStore store;
    store.values = Stored(TwoCars(), count);
    store.unreadable = unreadable;
    ListRows grid(PreloadedCars());
    try {
        LoadRegister(store, grid);
        QFAIL("the load did not fail");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QCOMPARE(grid.entries, PreloadedCars());
}

void TestRegisterRules::storeWritesEveryRowThenCount()
{
    Entries entries = TwoCars();
    // A blank row in the middle is written as three empty values and not skipped, so entry numbers
    // stay equal to grid rows and Beta becomes entry 3.
    entries.insert(1, RegisterEntry{});
    MapStore store;
    StoreRegister(ListRows(entries), store);

    // The count comes last, after the entries it covers: three rows give 4.
    const QStringList order = {u"1n"_s, u"1s"_s, u"1a"_s, u"2n"_s, u"2s"_s,
                               u"2a"_s, u"3n"_s, u"3s"_s, u"3a"_s, u"mrureg"_s};
    QCOMPARE(store.writes, order);
    QCOMPARE(store.values, Stored(entries, u"4"_s));
    QVERIFY(store.values.value(u"2n"_s).isEmpty());
}

void TestRegisterRules::storeFailureChangesNothing()
{
    MapStore store;
    store.values = Stored(PreloadedCars(), u"24"_s);
    const Values before = store.values;
    store.failWrites = true;
    // The store's exception has to reach the caller, which could not tell otherwise that the list
    // was not saved.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, StoreRegister(ListRows(TwoCars()), store));
    QCOMPARE(store.values, before);
}

void TestRegisterRules::addRefusesListedSerial()
{
    ListRows grid(PreloadedCars());
    // When the next row equals the row count, as here with 24, an add appends a row. When it is
    // lower, it names a blank row to fill.
    int nextRow = grid.rowCount();
    // 00015 is the serial of the second preloaded car. The name and the author differ, and the add
    // is refused all the same, with the grid and the next row untouched.
    QCOMPARE(AddEntry(grid, nextRow, {u"Test"_s, u"00015"_s, u"Me"_s}), AddOutcome::Duplicate);
    QCOMPARE(grid.entries, PreloadedCars());
    QCOMPARE(nextRow, 24);
}

void TestRegisterRules::addAppends()
{
    ListRows grid(PreloadedCars());
    int nextRow = grid.rowCount();
    const RegisterEntry test{u"Test"_s, u"00050"_s, u"Me"_s};
    QCOMPARE(AddEntry(grid, nextRow, test), AddOutcome::Added);
    QCOMPARE(grid.rowCount(), 25);
    QCOMPARE(grid.entries.at(22), PreloadedCars().at(22));
    QCOMPARE(grid.entries.at(23), test);
    QCOMPARE(nextRow, 25);

    // Only the serial counts as a duplicate.
    QCOMPARE(AddEntry(grid, nextRow, {u"Test"_s, u"00051"_s, {}}), AddOutcome::Added);
    QCOMPARE(grid.rowCount(), 26);
    // The search covers cars added a moment ago too: 00050 came in with the first add.
    QCOMPARE(AddEntry(grid, nextRow, {u"Other"_s, u"00050"_s, {}}), AddOutcome::Duplicate);
    QCOMPARE(nextRow, 26);
}

void TestRegisterRules::addFillsBlankRowLeftByDelete()
{
    ListRows grid(Entries{{u"Only"_s, u"00015"_s, {}}});
    int nextRow = grid.rowCount();
    // Deleting the only car leaves a blank row 1 and sets the next row to 1, below the row count
    // of 2. That difference makes the add below fill the row.
    DeleteEntry(grid, nextRow, 1);

    // The blank row takes the car in place, with no duplicate test.
    QCOMPARE(AddEntry(grid, nextRow, {u"Again"_s, u"00015"_s, u"Me"_s}), AddOutcome::Added);
    QCOMPARE(grid.entries, (Entries{{u"Again"_s, u"00015"_s, u"Me"_s}}));
    QCOMPARE(nextRow, 2);

    // The next row has caught up with the row count, both 2, so this car is appended and the one
    // before it stays.
    QCOMPARE(AddEntry(grid, nextRow, {u"Next"_s, u"00016"_s, {}}), AddOutcome::Added);
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.entries.at(0).name, u"Again"_s);
}

void TestRegisterRules::deleteRemovesRow()
{
    ListRows grid(TwoCars());
    int nextRow = grid.rowCount();
    DeleteEntry(grid, nextRow, 1);
    QCOMPARE(grid.entries, Entries{TwoCars().at(1)});
    QCOMPARE(nextRow, 2);

    // The next add appends after the remaining car.
    QCOMPARE(AddEntry(grid, nextRow, {u"Gamma"_s, u"00300"_s, {}}), AddOutcome::Added);
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.entries.at(0), TwoCars().at(1));

    ListRows three(PreloadedCars().mid(0, 3));
    int next = three.rowCount();
    // Three cars fill rows 1 to 3, so 99 is taken as row 3, and the next row drops from 4 to 3.
    DeleteEntry(three, next, 99); // past the end: the last row
    QCOMPARE(three.entries, PreloadedCars().mid(0, 2));
    QCOMPARE(next, 3);
}

void TestRegisterRules::deleteLastEntryLeavesBlankRow()
{
    ListRows grid(Entries{{u"Only"_s, u"00015"_s, u"Me"_s}});
    int nextRow = grid.rowCount();
    DeleteEntry(grid, nextRow, 1);
    // The grid never shrinks to the header alone: the last car's row is emptied and stays.
    QCOMPARE(grid.entries, Entries{{}});
    QCOMPARE(nextRow, 1);

    // Deleting the blank row again changes nothing.
    DeleteEntry(grid, nextRow, 1);
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(nextRow, 1);
}

// Before is the list this program started from, after is the same list with its own changes, and
// stored is what the store holds by now. The merge takes the difference between the first two and
// applies it to the third: rows gone from before are removed, new rows go to the end.
void TestRegisterRules::mergeKeepsWhatOthersStored_data()
{
    QTest::addColumn<Entries>("before");
    QTest::addColumn<Entries>("after");
    QTest::addColumn<Entries>("stored");
    QTest::addColumn<Entries>("merged");

    const RegisterEntry a{u"Alpha"_s, u"00100"_s, u"Ann"_s};
    const RegisterEntry b{u"Beta"_s, u"00200"_s, u"Bob"_s};
    const RegisterEntry c{u"Gamma"_s, u"00300"_s, {}};
    const RegisterEntry x{u"Test"_s, u"00050"_s, u"Me"_s};
    const RegisterEntry blank;

    QTest::newRow("no change of its own keeps an import")
        << Entries{a, b} << Entries{a, b} << Entries{a, b, c} << Entries{a, b, c};
    QTest::newRow("own add after the others'")
        << Entries{a, b} << Entries{a, b, x} << Entries{a, b, c} << Entries{a, b, c, x};
    QTest::newRow("own delete") << Entries{a, b} << Entries{b} << Entries{a, b, c} << Entries{b, c};
    // Alpha is in before and in after, so it is no addition of this program, and its absence from
    // the store is kept.
    QTest::newRow("a row deleted meanwhile stays deleted")
        << Entries{a, b} << Entries{a, b, x} << Entries{b} << Entries{b, x};
    // Equal rows are counted, not treated as one: two before and one after make one delete, so one
    // Alpha is left.
    QTest::newRow("one delete of a doubled row")
        << Entries{a, a} << Entries{a} << Entries{a, a, c} << Entries{a, c};
    QTest::newRow("the same row added by both is stored once")
        << Entries{a} << Entries{a, x} << Entries{a, x, c} << Entries{a, x, c};
    // Filling the blank row counts as deleting it and adding the car, so the car ends up after
    // Gamma.
    QTest::newRow("the blank row filled")
        << Entries{blank} << Entries{x} << Entries{blank, c} << Entries{c, x};
    QTest::newRow("the last row deleted leaves the blank row")
        << Entries{a} << Entries{blank} << Entries{a} << Entries{blank};
    QTest::newRow("nothing stored yet: the rows as changed")
        << PreloadedCars() << PreloadedCars().mid(1) + Entries{x} << PreloadedCars()
        << PreloadedCars().mid(1) + Entries{x};
}

void TestRegisterRules::mergeKeepsWhatOthersStored()
{
    QFETCH(Entries, before);
    QFETCH(Entries, after);
    QFETCH(Entries, stored);
    QFETCH(Entries, merged);

    QCOMPARE(MergeRegisterChanges(before, after, stored), merged);
}

void TestRegisterRules::updateUnderAnotherProgramsLockWritesNothing()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsStore::useFile(dir.filePath(u"Velocard.conf"_s));
    // A second QLockFile on the same path is refused even within one process, so this one can play
    // the other program.
    QLockFile held(SettingsStore::updateLockPath());
    QVERIFY(held.tryLock(0));

    bool changed = false;
    // The short wait keeps the test quick. The function passed in must not be run without the
    // lock, which the flag shows.
    const std::optional<Failure> failure =
        UpdateRegister([&](RegisterStore &) { changed = true; }, std::chrono::milliseconds(50));
    QVERIFY(failure);
    QCOMPARE(failure->cause, u"The register is locked by another program"_s);
    QVERIFY(!changed);

    held.unlock();
    // With the lock released the same call goes through, so it was the lock alone that stopped the
    // first one.
    const std::optional<Failure> after = UpdateRegister([&](RegisterStore &store) {
        changed = true;
        store.write({{u"mrureg"_s, u"2"_s}});
    });
    QVERIFY2(!after, qPrintable(after ? after->cause : QString()));
    QVERIFY(changed);
    QCOMPARE(SettingsStore().read(u"mrureg"_s), u"2"_s);
    SettingsStore::useFile(QString());
}

QTEST_GUILESS_MAIN(TestRegisterRules)
#include "TestRegisterRules.moc"
