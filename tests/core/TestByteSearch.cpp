#include "core/archive/ByteSearch.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace velocard;

namespace {

qsizetype plainSearch(const QByteArray &hay, const QByteArray &needle)
{
    const auto found = std::search(hay.cbegin(), hay.cend(), needle.cbegin(), needle.cend());
    return found == hay.cend() ? -1 : found - hay.cbegin();
}

} // namespace

class TestByteSearch : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void placement_data();
    void placement();
    void agreesWithPlainSearchOnNearMisses();
};

void TestByteSearch::placement_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("needle");

    const QByteArray name("fedata.eng");
    // Around the 32-byte blocks, the last block that fits both loads, and the very end.
    for (int at : {0, 1, 15, 16, 21, 22, 23, 31, 32, 33, 63, 64, 90, 100 - 10})
        QTest::newRow(qPrintable(QStringLiteral("at %1 of 100").arg(at))) << 100 << at << name;
    QTest::newRow("haystack is the needle") << 10 << 0 << name;
    QTest::newRow("shorter than the needle") << 9 << -1 << name;
    QTest::newRow("absent") << 4096 << -1 << name;
    QTest::newRow("two-byte needle at the end") << 70 << 68 << QByteArray("fe");
    QTest::newRow("one-byte needle") << 70 << 40 << QByteArray("q");
    QTest::newRow("needle with zero bytes") << 200 << 130 << QByteArray("a\0\0b", 4);
}

void TestByteSearch::placement()
{
    QFETCH(int, size);
    QFETCH(int, at);
    QFETCH(QByteArray, needle);

    QByteArray hay(size, 'x');
    if (at >= 0)
        hay.replace(at, needle.size(), needle);
    QCOMPARE(FindBytes(hay.constData(), hay.size(), needle.constData(), needle.size()), qsizetype(at));
}

void TestByteSearch::agreesWithPlainSearchOnNearMisses()
{
    // Haystacks full of the needle's first and last bytes and of partial copies, so the fast
    // filter passes many candidates that are not matches.
    const QByteArray needle("fedata.ger");
    QRandomGenerator random(1234);
    const char alphabet[] = {'f', 'r', 'e', 'd', 'a', 't', '.', 'g', 'x', '\0'};
    for (int round = 0; round < 300; ++round) {
        QByteArray hay(int(random.bounded(1, 400)), '\0');
        for (char &c : hay)
            c = alphabet[random.bounded(int(sizeof alphabet))];
        if (round % 3 == 0) {
            const int at = int(random.bounded(hay.size()));
            hay.replace(at, needle.size(), needle);
        }
        QCOMPARE(FindBytes(hay.constData(), hay.size(), needle.constData(), needle.size()),
                 plainSearch(hay, needle));
    }
}

QTEST_APPLESS_MAIN(TestByteSearch)
#include "TestByteSearch.moc"
