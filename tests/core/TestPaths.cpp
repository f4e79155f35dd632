/*
 * Checks how a path is split at its extension and how a save name is built from it. StripExtension
 * and ExtensionOf cut at the last dot of the file name, so a dot in a folder name does not count,
 * and the two parts joined give the path back. IsArchivePath compares that extension with .viv in
 * any letter case. SaveAsName puts a language code in the extension's place.
 */
#include "core/Paths.h"

#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestPaths : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void extension_data();
    void extension();
    void saveAsName_data();
    void saveAsName();
};

void TestPaths::extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("archive");

    QTest::newRow("record file") << u"/cars/f40.ger"_s << u"/cars/f40"_s << u".ger"_s << false;
    QTest::newRow("archive") << u"/cars/car.viv"_s << u"/cars/car"_s << u".viv"_s << true;
    QTest::newRow("archive in capitals") << u"CAR.VIV"_s << u"CAR"_s << u".VIV"_s << true;
    QTest::newRow("archive in mixed case") << u"car.ViV"_s << u"car"_s << u".ViV"_s << true;
    QTest::newRow("only the last dot counts") << u"/a/car.viv.eng"_s << u"/a/car.viv"_s << u".eng"_s << false;
    QTest::newRow("two extensions, archive last") << u"car.eng.viv"_s << u"car.eng"_s << u".viv"_s << true;
    QTest::newRow("dot in a folder name, none in the file")
        << u"/home/me/my.cars/f40"_s << u"/home/me/my.cars/f40"_s << QString() << false;
    // The folder is called car.viv, but the file name after the last slash is data, so there is no
    // extension and no archive.
    QTest::newRow("archive folder holding a plain file")
        << u"/x/car.viv/data"_s << u"/x/car.viv/data"_s << QString() << false;
    QTest::newRow("backslash is a folder separator")
        << u"C:\\my.cars\\f40"_s << u"C:\\my.cars\\f40"_s << QString() << false;
    QTest::newRow("backslash path with an extension")
        << u"C:\\my.cars\\f40.spa"_s << u"C:\\my.cars\\f40"_s << u".spa"_s << false;
    // The colon ends the folder part just as a slash does. The name is f40 alone, and the dot
    // before the colon is not looked at.
    QTest::newRow("drive colon is a folder separator")
        << u"car.x:f40"_s << u"car.x:f40"_s << QString() << false;
    QTest::newRow("drive-relative name") << u"C:car.viv"_s << u"C:car"_s << u".viv"_s << true;
    // A lone dot counts as an extension of one character. It has to be returned, or the parts
    // would no longer join to the whole path.
    QTest::newRow("trailing dot") << u"/a/car."_s << u"/a/car"_s << u"."_s << false;
    QTest::newRow("name that is only an extension") << u"/a/.viv"_s << u"/a/"_s << u".viv"_s << true;
    QTest::newRow("no extension at all") << u"f40"_s << u"f40"_s << QString() << false;
    QTest::newRow("extension without the dot is no archive")
        << u"carviv"_s << u"carviv"_s << QString() << false;
    QTest::newRow("longer extension") << u"car.vivx"_s << u"car"_s << u".vivx"_s << false;
    QTest::newRow("empty path") << QString() << QString() << QString() << false;
}

void TestPaths::extension()
{
    QFETCH(QString, path);
    QFETCH(QString, stripped);
    QFETCH(QString, extension);
    QFETCH(bool, archive);

    QCOMPARE(StripExtension(path), stripped);
    QCOMPARE(ExtensionOf(path), extension);
    QCOMPARE(IsArchivePath(path), archive);
    // Nothing may be lost or doubled at the cut: "/a/car" and "." give "/a/car." again.
    QCOMPARE(StripExtension(path) + ExtensionOf(path), path);
}

void TestPaths::saveAsName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("dot in a folder name")
        << u"C:\\games.old\\cars\\fedata.eng"_s << u"ger"_s << u"C:\\games.old\\cars\\fedata.ger"_s;
    // Just .eng is replaced; .bak belongs to the name and stays.
    QTest::newRow("only the last extension goes")
        << u"C:\\cars\\fedata.bak.eng"_s << u"ger"_s << u"C:\\cars\\fedata.bak.ger"_s;
    QTest::newRow("no extension") << u"C:\\cars\\car"_s << u"ger"_s << u"C:\\cars\\car.ger"_s;
    QTest::newRow("typed extension of another language")
        << u"/tmp/copy.eng"_s << u"fre"_s << u"/tmp/copy.fre"_s;
    QTest::newRow("already the language's") << u"/tmp/copy.fre"_s << u"fre"_s << u"/tmp/copy.fre"_s;
    QTest::newRow("an archive's name") << u"/cars/car.viv"_s << u"eng"_s << u"/cars/car.eng"_s;
    // The trailing dot is replaced together with the empty extension, which gives car.spa and not
    // car..spa.
    QTest::newRow("trailing dot") << u"/cars/car."_s << u"spa"_s << u"/cars/car.spa"_s;
}

void TestPaths::saveAsName()
{
    QFETCH(QString, path);
    QFETCH(QString, code);
    QFETCH(QString, name);
    // The code is passed without a dot, so SaveAsName has to supply it: "ger" becomes ".ger".
    QCOMPARE(SaveAsName(path, code), name);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "TestPaths.moc"
