/*
 * Checks the list of recently used files and the text shown for its entries. RecentList keeps up
 * to five paths, newest first; load() and storedValues() carry them to and from name and value
 * pairs called F0, F1 and so on, with F0 on top. ShortenPath fits a path into a width by dropping
 * folders, then the drive, and RecentEntryCaption adds the number in front. Widths come from a
 * function passed in, so the tests need no font and run without a GUI.
 */
#include "core/PathShortening.h"
#include "core/settings/RecentList.h"

#include <QTest>
#include <algorithm>
#include <functional>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

using StoredValues = QList<StoredValue>;
// QTest keeps column values as meta-type data, so load_data() needs this type known under the
// alias it uses.
Q_DECLARE_METATYPE(StoredValues)

namespace {

// Fills a list through load(), the first entry becoming F0 and so the top one. load() skips empty
// values and keeps five, so longer or partly empty input does not come back whole.
RecentList ListOf(const QStringList &entries)
{
    StoredValues values;
    for (qsizetype i = 0; i < entries.size(); ++i)
        values.append({u"F"_s + QString::number(i), entries.at(i)});
    RecentList list;
    list.load(values);
    return list;
}

// Stands in for font metrics: the width is the number of characters times pixels, so expected
// results can be counted by hand. The lambda takes pixels by value because it outlives this call.
TextWidth PerCharacter(int pixels)
{
    return [pixels](const QString &text) { return int(text.size()) * pixels; };
}

} // namespace

class TestRecentList : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void addRecent_data();
    void addRecent();
    void take_data();
    void take();
    void clearEmptiesTheList();
    void load_data();
    void load();
    void storedValuesFromTheTop();
    void storeThenLoadKeepsTheList();
    void shorten_data();
    void shorten();
    void entryCaption_data();
    void entryCaption();
};

void TestRecentList::addRecent_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("after");

    // A full list, newest first: a.eng is the oldest and the first to go.
    const QStringList five{u"C:\\e.eng"_s, u"C:\\d.eng"_s, u"C:\\c.eng"_s, u"C:\\b.eng"_s, u"C:\\a.eng"_s};

    QTest::newRow("first path") << QStringList() << u"C:\\cars\\f40.ger"_s
                                << QStringList{u"C:\\cars\\f40.ger"_s};
    QTest::newRow("newest on top") << QStringList{u"C:\\a.eng"_s} << u"C:\\b.viv"_s
                                   << QStringList{u"C:\\b.viv"_s, u"C:\\a.eng"_s};
    QTest::newRow("a sixth pushes the oldest out")
        << five << u"C:\\f.eng"_s
        << QStringList{u"C:\\f.eng"_s, u"C:\\e.eng"_s, u"C:\\d.eng"_s, u"C:\\c.eng"_s, u"C:\\b.eng"_s};
    // Paths match without regard to letter case. The entry moves to the top but keeps the spelling
    // it had, so the added capitals do not show up.
    QTest::newRow("other letter case moves the entry in its own case")
        << QStringList{u"C:\\x.ger"_s, u"C:\\cars\\fedata.eng"_s, u"C:\\y.ger"_s} << u"C:\\CARS\\FEDATA.ENG"_s
        << QStringList{u"C:\\cars\\fedata.eng"_s, u"C:\\x.ger"_s, u"C:\\y.ger"_s};
    // The list is full, but the path is already in it. Dropping the oldest before looking for a
    // match would lose the very entry that is to move up.
    QTest::newRow("the oldest of five moves up, nothing drops")
        << five << u"c:\\A.ENG"_s
        << QStringList{u"C:\\a.eng"_s, u"C:\\e.eng"_s, u"C:\\d.eng"_s, u"C:\\c.eng"_s, u"C:\\b.eng"_s};
    QTest::newRow("the top entry stays")
        << QStringList{u"/cars/a.eng"_s, u"/cars/b.eng"_s} << u"/cars/a.eng"_s
        << QStringList{u"/cars/a.eng"_s, u"/cars/b.eng"_s};
    // The match covers the whole text: a.en is the start of a.eng, yet it becomes an entry of its
    // own.
    QTest::newRow("a letter-case match is no prefix match")
        << QStringList{u"C:\\cars\\a.eng"_s} << u"C:\\cars\\a.en"_s
        << QStringList{u"C:\\cars\\a.en"_s, u"C:\\cars\\a.eng"_s};
    QTest::newRow("an empty path adds nothing")
        << QStringList{u"C:\\a.eng"_s} << QString() << QStringList{u"C:\\a.eng"_s};
}

void TestRecentList::addRecent()
{
    QFETCH(QStringList, before);
    QFETCH(QString, added);
    QFETCH(QStringList, after);

    RecentList list = ListOf(before);
    // Confirms that load() took the starting list unchanged; otherwise a mismatch after AddRecent
    // could come from the setup.
    QCOMPARE(list.entries(), before);
    list.AddRecent(added);
    QCOMPARE(list.entries(), after);
}

void TestRecentList::take_data()
{
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("top") << qsizetype(0) << u"a"_s << QStringList{u"b"_s, u"c"_s};
    QTest::newRow("middle") << qsizetype(1) << u"b"_s << QStringList{u"a"_s, u"c"_s};
    QTest::newRow("last") << qsizetype(2) << u"c"_s << QStringList{u"a"_s, u"b"_s};
    // An index outside the list gives an empty string and removes nothing, so the caller can tell
    // by the result.
    QTest::newRow("past the end") << qsizetype(3) << QString() << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("negative") << qsizetype(-1) << QString() << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestRecentList::take()
{
    QFETCH(qsizetype, index);
    QFETCH(QString, taken);
    QFETCH(QStringList, after);

    RecentList list = ListOf({u"a"_s, u"b"_s, u"c"_s});
    QCOMPARE(list.take(index), taken);
    QCOMPARE(list.entries(), after);
}

void TestRecentList::clearEmptiesTheList()
{
    RecentList list = ListOf({u"a"_s, u"b"_s});
    list.clear();
    QVERIFY(list.isEmpty());
    QVERIFY(list.storedValues().isEmpty());
    // A cleared list has to stay usable: the next path becomes its one entry.
    list.AddRecent(u"c"_s);
    QCOMPARE(list.entries(), QStringList{u"c"_s});
}

void TestRecentList::load_data()
{
    QTest::addColumn<StoredValues>("values");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("nothing stored") << StoredValues() << QStringList();
    QTest::newRow("in order") << StoredValues{{u"F0"_s, u"C:\\a.eng"_s}, {u"F1"_s, u"C:\\b.viv"_s}}
                              << QStringList{u"C:\\a.eng"_s, u"C:\\b.viv"_s};
    QTest::newRow("out of order") << StoredValues{{u"F2"_s, u"c"_s}, {u"F0"_s, u"a"_s}, {u"F1"_s, u"b"_s}}
                                  << QStringList{u"a"_s, u"b"_s, u"c"_s};

    // The order an INI file gives them back in: sorted as text.
    StoredValues twelve;
    QStringList byNumber;
    for (int i = 0; i < 12; ++i)
        byNumber << u"/cars/car%1.eng"_s.arg(i);
    // Text order puts F10 and F11 before F2. The digits after the F pick the path, so F10 carries
    // car10 although it is third in the store.
    for (const QString &name : {u"F0"_s, u"F1"_s, u"F10"_s, u"F11"_s, u"F2"_s, u"F3"_s, u"F4"_s, u"F5"_s,
                                u"F6"_s, u"F7"_s, u"F8"_s, u"F9"_s})
        twelve.append({name, byNumber.at(name.mid(1).toInt())});
    // Kept by number, the five are F0 to F4; kept as the store gives them, F10 and F11 would be in.
    QTest::newRow("F10 after F9, the five newest kept") << twelve << byNumber.mid(0, 5);

    StoredValues many;
    QStringList newest;
    // Stored from F9999 down to F0, so the five to keep come last and load() cannot stop after the
    // first five it meets.
    for (int i = 9999; i >= 0; --i)
        many.append({u"F%1"_s.arg(i), u"/cars/%1.eng"_s.arg(i)});
    for (int i = 0; i < 5; ++i)
        newest << u"/cars/%1.eng"_s.arg(i);
    QTest::newRow("ten thousand stored, the five newest kept") << many << newest;
    QTest::newRow("six stored, the oldest left out")
        << StoredValues{{u"F5"_s, u"6"_s}, {u"F0"_s, u"1"_s}, {u"F1"_s, u"2"_s},
                        {u"F2"_s, u"3"_s}, {u"F3"_s, u"4"_s}, {u"F4"_s, u"5"_s}}
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};
    // Empty values must go before the cut to five. Cutting first would keep F0 to F4, of which two
    // are empty, and leave three entries. Skipping first leaves six, and F7 drops out.
    QTest::newRow("empty values do not count towards the five")
        << StoredValues{{u"F0"_s, QString()}, {u"F1"_s, u"1"_s}, {u"F2"_s, QString()}, {u"F3"_s, u"2"_s},
                        {u"F4"_s, u"3"_s},    {u"F5"_s, u"4"_s}, {u"F6"_s, u"5"_s},    {u"F7"_s, u"6"_s}}
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};

    QTest::newRow("empty values skipped")
        << StoredValues{{u"F0"_s, QString()}, {u"F1"_s, u"b"_s}, {u"F2"_s, QString()}, {u"F3"_s, u"d"_s}}
        << QStringList{u"b"_s, u"d"_s};
    // The numbers give the order but need not be consecutive or start at 0: F3 comes before F7.
    QTest::newRow("a gap in the numbers")
        << StoredValues{{u"F7"_s, u"late"_s}, {u"F3"_s, u"early"_s}} << QStringList{u"early"_s, u"late"_s};
    QTest::newRow("name in lower case")
        << StoredValues{{u"f1"_s, u"b"_s}, {u"F0"_s, u"a"_s}} << QStringList{u"a"_s, u"b"_s};
    // Neither "F" nor "F1x" is an F followed by digits alone, so both are placed with Zed behind
    // F0 and F1, in the order in which the store gave them.
    QTest::newRow("other names after the numbered, in store order")
        << StoredValues{{u"Zed"_s, u"z"_s},
                        {u"F1"_s, u"b"_s},
                        {u"F"_s, u"f"_s},
                        {u"F0"_s, u"a"_s},
                        {u"F1x"_s, u"x"_s}}
        << QStringList{u"a"_s, u"b"_s, u"z"_s, u"f"_s, u"x"_s};
    QTest::newRow("contents kept as stored, letter case and blanks")
        << StoredValues{{u"F0"_s, u" C:\\Cars\\F40.GER"_s}} << QStringList{u" C:\\Cars\\F40.GER"_s};
}

void TestRecentList::load()
{
    QFETCH(StoredValues, values);
    QFETCH(QStringList, entries);

    // Starts with an entry so that a load() that adds to the list instead of replacing it would
    // show, above all in the row with nothing stored.
    RecentList list = ListOf({u"left over"_s});
    list.load(values);
    QCOMPARE(list.entries(), entries);
}

void TestRecentList::storedValuesFromTheTop()
{
    RecentList list;
    QVERIFY(list.storedValues().isEmpty());
    list.AddRecent(u"C:\\a.eng"_s);
    list.AddRecent(u"C:\\b.viv"_s);
    list.AddRecent(u"C:\\c.ger"_s);
    // Names are given out from the top, so the path added last becomes F0.
    const StoredValues expected{
        {u"F0"_s, u"C:\\c.ger"_s}, {u"F1"_s, u"C:\\b.viv"_s}, {u"F2"_s, u"C:\\a.eng"_s}};
    QCOMPARE(list.storedValues(), expected);
}

void TestRecentList::storeThenLoadKeepsTheList()
{
    QStringList paths;
    for (int i = 0; i < RecentList::MaxEntries; ++i)
        paths << u"C:\\cars\\car%1.ger"_s.arg(i);
    const RecentList stored = ListOf(paths);

    StoredValues values = stored.storedValues();
    // The descending sort puts F4 first and F0 last, the reverse of the list, so load() has to
    // restore the order from the names.
    std::sort(values.begin(), values.end(), std::greater<>()); // the store may give them in any order
    RecentList loaded;
    loaded.load(values);
    QCOMPARE(loaded.entries(), paths);
}

void TestRecentList::shorten_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pixelsPerCharacter");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QString>("shown");

    // The following rows narrow the width step by step. The forms tried are 24, 22, 17, 14 and 10
    // characters wide, and the first that fits is taken.
    const QString games = u"C:\\games\\cars\\fedata.ger"_s; // 24 characters
    QTest::newRow("fits") << games << 1 << 200 << games;
    QTest::newRow("exactly as wide as allowed") << games << 1 << 24 << games;
    // "games" becomes "...", which saves two characters: 24 to 22.
    QTest::newRow("first folder becomes ...") << games << 1 << 22 << u"C:\\...\\cars\\fedata.ger"_s;
    // 22 is one too wide. Dropping cars with its separator saves five more and gives 17.
    QTest::newRow("next folder goes") << games << 1 << 21 << u"C:\\...\\fedata.ger"_s;
    QTest::newRow("then the drive") << games << 1 << 16 << u"...\\fedata.ger"_s;
    QTest::newRow("then the ...") << games << 1 << 13 << u"fedata.ger"_s;
    // The name is 10 wide and stays whole even though 3 are allowed, so a result can be wider than
    // maxWidth.
    QTest::newRow("the file name is never cut") << games << 1 << 3 << u"fedata.ger"_s;

    const QString deep = u"C:\\Program Files\\Racing\\Cars\\Lamborghini Diablo\\fedata.ger"_s; // 58
    QTest::newRow("7 px: deep path loses folders one at a time")
        << deep << 7 << 200 << u"C:\\...\\fedata.ger"_s; // 17 * 7 = 119; with Diablo's folder 36 * 7 = 252
    QTest::newRow("7 px: one folder kept") << u"C:\\Program Files\\Racing\\Cars\\fedata.ger"_s << 7 << 200
                                           << u"C:\\...\\Cars\\fedata.ger"_s; // 22 * 7 = 154
    QTest::newRow("7 px: fits whole")
        << u"C:\\games\\cars\\fedata.ger"_s << 7 << 200 << u"C:\\games\\cars\\fedata.ger"_s; // 168
    // At 7 pixels a character, 200 pixels hold 28 characters: 28 * 7 = 196, but 29 * 7 = 203. This
    // row and the next stand on either side of that limit.
    QTest::newRow("7 px: 29 characters are too wide")
        << u"C:\\games\\cars\\lambo\\fedata.ge"_s << 7 << 200 << u"C:\\...\\cars\\lambo\\fedata.ge"_s;
    QTest::newRow("7 px: 28 characters fit")
        << u"C:\\games\\cars\\lambo\\fedata.g"_s << 7 << 200 << u"C:\\games\\cars\\lambo\\fedata.g"_s;
    // The name alone is 38 * 7 = 266 pixels, still too wide, and is shown whole all the same.
    QTest::newRow("7 px: a long file name alone") << u"D:\\cars\\a very long name for a record file.ger"_s
                                                  << 7 << 200 << u"a very long name for a record file.ger"_s;

    // Each folder of four letters takes five characters with its separator, so the forms are 28,
    // 27, 22, 17 and 12 wide. Each width below lies between two of them.
    const QString many = u"C:\\aaaa\\bbbb\\cccc\\dddd\\x.ger"_s; // 28
    QTest::newRow("many folders, first replaced") << many << 1 << 27 << u"C:\\...\\bbbb\\cccc\\dddd\\x.ger"_s;
    QTest::newRow("many folders, second gone") << many << 1 << 25 << u"C:\\...\\cccc\\dddd\\x.ger"_s;
    QTest::newRow("many folders, third gone") << many << 1 << 20 << u"C:\\...\\dddd\\x.ger"_s;
    QTest::newRow("many folders, all gone") << many << 1 << 15 << u"C:\\...\\x.ger"_s;

    const QString home = u"/home/u/cars/fedata.ger"_s;
    QTest::newRow("root path fits") << home << 1 << 23 << home;
    // The text before the first slash is empty and takes the drive's place, so the leading slash
    // is kept in front of the dots.
    QTest::newRow("root path: the empty root is the drive") << home << 1 << 22 << u"/.../u/cars/fedata.ger"_s;
    // With cars kept the path would be 20 wide, one too many, so u and cars both go.
    QTest::newRow("root path: folders go") << home << 1 << 19 << u"/.../fedata.ger"_s;
    QTest::newRow("root path: the root goes") << home << 1 << 14 << u".../fedata.ger"_s;
    QTest::newRow("root path: the ... goes") << home << 1 << 13 << u"fedata.ger"_s;

    QTest::newRow("forward slashes after a drive")
        << u"C:/games/cars/fedata.ger"_s << 1 << 22 << u"C:/.../cars/fedata.ger"_s;
    // A folder that turns into "..." keeps the separator behind it: "games/" becomes ".../", while
    // the backslashes stay.
    QTest::newRow("mixed separators each kept")
        << u"C:\\games/cars\\fedata.ger"_s << 1 << 22 << u"C:\\.../cars\\fedata.ger"_s;
    // The drive is "\\server\share", so cars is the first folder that can be replaced: 30
    // characters become 29.
    QTest::newRow("network path: server and share are the drive")
        << u"\\\\server\\share\\cars\\fedata.ger"_s << 1 << 29 << u"\\\\server\\share\\...\\fedata.ger"_s;
    QTest::newRow("network path: the drive goes")
        << u"\\\\server\\share\\cars\\fedata.ger"_s << 1 << 20 << u"...\\fedata.ger"_s;
    // The path is 13 wide and has no folder to replace, so no "..." appears: the drive goes and
    // the name is left.
    QTest::newRow("no folder: the name alone") << u"C:\\fedata.ger"_s << 1 << 12 << u"fedata.ger"_s;
    QTest::newRow("relative path: no drive to drop")
        << u"cars/fedata.ger"_s << 1 << 14 << u".../fedata.ger"_s;
    QTest::newRow("bare name") << u"fedata.ger"_s << 1 << 3 << u"fedata.ger"_s;
    QTest::newRow("dots in a folder are no file name")
        << u"C:\\my.cars\\v1.2\\fedata.ger"_s << 1 << 20 << u"C:\\...\\fedata.ger"_s;
}

void TestRecentList::shorten()
{
    QFETCH(QString, path);
    QFETCH(int, pixelsPerCharacter);
    QFETCH(int, maxWidth);
    QFETCH(QString, shown);

    QCOMPARE(ShortenPath(path, PerCharacter(pixelsPerCharacter), maxWidth), shown);
}

void TestRecentList::entryCaption_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");

    QTest::newRow("short path whole") << 1 << u"C:\\cars\\f40.ger"_s << u"&1 C:\\cars\\f40.ger"_s;
    // The path is 43 characters or 301 pixels. With lamborghini kept it is still 252, and without
    // it 168.
    QTest::newRow("long path shortened")
        << 5 << u"C:\\games\\cars\\lamborghini\\diablo\\fedata.ger"_s << u"&5 C:\\...\\diablo\\fedata.ger"_s;
    // Only the path is measured against 200 (28 * 7 = 196), not the "&3 " in front of it.
    QTest::newRow("28 characters fit without the number")
        << 3 << u"C:\\games\\cars\\lambo\\fedata.g"_s << u"&3 C:\\games\\cars\\lambo\\fedata.g"_s;
    // An & of the path is doubled so that it shows as one. The & in front of the number stays
    // single, as it makes the digit the access key.
    QTest::newRow("an & in the path is shown, not an access key")
        << 2 << u"C:\\Cars & Co\\f40.ger"_s << u"&2 C:\\Cars && Co\\f40.ger"_s;
}

void TestRecentList::entryCaption()
{
    QFETCH(int, number);
    QFETCH(QString, path);
    QFETCH(QString, caption);

    // The caption function sets the width limit itself, so the 7 pixels a character here decide
    // how much of a path fits.
    QCOMPARE(RecentEntryCaption(number, path, PerCharacter(7)), caption);
}

QTEST_GUILESS_MAIN(TestRecentList)
#include "TestRecentList.moc"
