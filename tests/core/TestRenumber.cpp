/*
 * Checks which cars PlanRenumber gives a new serial, and which one. Cars builds scanned cars from
 * short texts, Shown turns the plan back into text, and the table compares the two. A car needs a
 * new serial when an earlier car holds one of its serials or when the register lists its serial
 * under another name; it gets the lowest one that neither the cars nor the register use.
 */
#include "core/folder/Renumber.h"

#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestRenumber : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void plan_data();
    void plan();
    void noSerialLeft();
};

namespace {

// "a:300" is car a with one record of serial 300; "a:300/301" two records that disagree.
QList<ScannedCar> Cars(const QStringList &lines)
{
    QList<ScannedCar> cars;
    for (const QString &line : lines) {
        ScannedCar car;
        car.name = line.section(u':', 0, 0);
        // One record for each serial, so 9/8 gives a car whose two records disagree.
        for (const QString &serial : line.section(u':', 1).split(u'/')) {
            RecordValues record;
            record.serialNumber = quint16(serial.toInt());
            car.records.append(record);
        }
        cars.append(car);
    }
    return cars;
}

// Puts a plan into one line, such as "b: 1 -> 2; c: 1 -> 4", in the plan's own order; no changes
// give an empty text. Cars left without a serial don't show here, so the tests check them apart.
QString Shown(const RenumberPlan &plan)
{
    QStringList lines;
    for (const SerialChange &change : plan.changes) {
        QStringList from;
        for (const int serial : change.from)
            from << QString::number(serial);
        lines << change.car + u": "_s + from.join(u'/') + u" -> "_s + QString::number(change.to);
    }
    return lines.join(u"; "_s);
}

} // namespace

void TestRenumber::plan_data()
{
    QTest::addColumn<QStringList>("cars");      // in the folder commands' order
    QTest::addColumn<QStringList>("elsewhere"); // cars whose serial the register lists under another name
    QTest::addColumn<QList<int>>("registered"); // the register's serials
    QTest::addColumn<int>("first");             // 0: not given
    QTest::addColumn<QString>("changes");

    QTest::newRow("nothing shared") << QStringList{u"a:1"_s, u"b:2"_s} << QStringList() << QList<int>() << 0
                                    << QString();
    // Car a keeps 1. Car b gets 2, and c gets 4 because d holds 3.
    QTest::newRow("the first car keeps a shared serial, the others get the lowest free")
        << QStringList{u"a:1"_s, u"b:1"_s, u"c:1"_s, u"d:3"_s} << QStringList() << QList<int>() << 0
        << u"b: 1 -> 2; c: 1 -> 4"_s;
    QTest::newRow("free skips the register's serials as well as the cars'")
        << QStringList{u"a:1"_s, u"b:1"_s} << QStringList() << QList<int>{2, 3} << 0 << u"b: 1 -> 4"_s;
    QTest::newRow("from the first serial asked for")
        << QStringList{u"a:7"_s, u"b:7"_s, u"c:7"_s} << QStringList() << QList<int>{1000} << 999
        << u"b: 7 -> 999; c: 7 -> 1001"_s;
    QTest::newRow("a car the register lists under another name gets one too")
        << QStringList{u"a:5"_s, u"b:6"_s} << QStringList{u"b"_s} << QList<int>{6} << 0 << u"b: 6 -> 1"_s;
    // Car a has to give up 5 anyway, so b is no longer second in line for it.
    QTest::newRow("when the first car is registered elsewhere, the next one keeps the serial")
        << QStringList{u"a:5"_s, u"b:5"_s} << QStringList{u"a"_s} << QList<int>{5} << 0 << u"a: 5 -> 1"_s;
    // Car b shares 8 with a and 9 with c. Once b moves, c is alone with 9 and keeps it. The old
    // serials are listed in rising order.
    QTest::newRow("a car whose languages disagree is shared by any of its serials, and gets one serial")
        << QStringList{u"a:8"_s, u"b:9/8"_s, u"c:9"_s} << QStringList() << QList<int>() << 0
        << u"b: 8/9 -> 1"_s;
    // The search starts at 2, which c holds, and so ends at 3.
    QTest::newRow("a serial given out counts as taken")
        << QStringList{u"a:1"_s, u"b:1"_s, u"c:2"_s} << QStringList() << QList<int>() << 2 << u"b: 1 -> 3"_s;
}

void TestRenumber::plan()
{
    QFETCH(QStringList, cars);
    QFETCH(QStringList, elsewhere);
    QFETCH(QList<int>, registered);
    QFETCH(int, first);
    QFETCH(QString, changes);

    FolderProblems problems;
    for (const QString &car : elsewhere)
        problems.registered.append({0, car, u"Another car"_s, QString()});
    const QSet<int> serials(registered.cbegin(), registered.cend());
    const RenumberPlan plan =
        PlanRenumber(Cars(cars), problems, serials, first == 0 ? std::nullopt : std::optional<int>(first));
    QCOMPARE(Shown(plan), changes);
    QVERIFY(plan.unassigned.isEmpty());
}

void TestRenumber::noSerialLeft()
{
    // Leaves 65535 as the only free serial. Car a keeps 9 though the register has it, since no
    // problem is reported for a; b takes the last one and c goes without.
    QSet<int> registered;
    for (int serial = SerialMinimum; serial <= SerialMaximum - 1; ++serial)
        registered.insert(serial);
    const RenumberPlan plan =
        PlanRenumber(Cars({u"a:9"_s, u"b:9"_s, u"c:9"_s}), FolderProblems(), registered, std::nullopt);
    QCOMPARE(Shown(plan), u"b: 9 -> 65535"_s);
    QCOMPARE(plan.unassigned, QStringList{u"c"_s});
}

QTEST_GUILESS_MAIN(TestRenumber)
#include "TestRenumber.moc"
