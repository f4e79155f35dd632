// The car a record file belongs to: the record files beside it with the same name before the
// extension, other language extensions in any letter case.

#include "RecordFixtures.h"
#include "core/folder/FolderScan.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velocard;
using namespace velocard::fixtures;
using namespace Qt::Literals::StringLiterals;

class TestRecordFileCar : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void carOfAFile_data();
    void carOfAFile();
};

void TestRecordFileCar::carOfAFile_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QStringList>("files");

    // The folder holds: car.eng car.GER car.Fre car.bri car.txt car.eng.bak other.ger CAR.spa
    // car.ita/ (a folder) and sub/car.swe.
    const QStringList car = {u"car.eng"_s, u"car.GER"_s, u"car.Fre"_s, u"car.bri"_s};
    QTest::newRow("from the English file") << u"car.eng"_s << car;
    QTest::newRow("from a file in capitals") << u"car.GER"_s << car;
    QTest::newRow("a car of one file") << u"other.ger"_s << QStringList{u"other.ger"_s};
    QTest::newRow("the name's letter case counts") << u"CAR.spa"_s << QStringList{u"CAR.spa"_s};
    QTest::newRow("no record file, no car") << u"car.txt"_s << QStringList();
    QTest::newRow("an archive is no record file") << u"car.viv"_s << QStringList();
}

void TestRecordFileCar::carOfAFile()
{
    QFETCH(QString, open);
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    for (const char *name : {"car.eng", "car.GER", "car.Fre", "car.bri", "car.txt", "car.eng.bak",
                             "other.ger", "CAR.spa", "sub/car.swe", "car.viv"}) {
        QDir().mkpath(QFileInfo(root + QString::fromLatin1(name)).path());
        FixtureFile(root + QString::fromLatin1(name), Record(Header(), {}));
    }
    QVERIFY(QDir(root).mkdir(u"car.ita"_s));

    const CarFiles got = RecordFileCar(root + open);
    QStringList paths;
    QList<int> languages;
    for (const FoundFile &file : got.files) {
        paths << file.path.mid(root.size());
        languages << file.language;
        QVERIFY(!file.archive);
    }
    // Spelled as the path was given, in the selector's order of the languages.
    QCOMPARE(paths, files);
    QVERIFY(std::is_sorted(languages.cbegin(), languages.cend()));
    if (!files.isEmpty())
        QCOMPARE(got.name, root + open.left(open.lastIndexOf(u'.')));
}

QTEST_GUILESS_MAIN(TestRecordFileCar)
#include "TestRecordFileCar.moc"
