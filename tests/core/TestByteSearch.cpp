#include "core/archive/ByteSearch.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace velocard;

namespace {

qsizetype PlainSearch(const QByteArray &hay, const QByteArray &needle)
{
    const auto found = std::search(hay.cbegin(), hay.cend(), needle.cbegin(), needle.cend());
    return found == hay.cend() ? -1 : found - hay.cbegin();
}

// The three searches a build can run: the one it picks for this processor, the SSE2 loop (forced
// where the processor has AVX2), and the plain one that builds without SSE2 use.
enum class SearchPath
{
    AsBuilt,
    Sse2,
    Plain,
};

qsizetype Search(SearchPath path, const QByteArray &hay, const QByteArray &needle)
{
    const auto search = path == SearchPath::Plain  ? FindBytesPlain
                        : path == SearchPath::Sse2 ? FindBytesSse2
                                                   : FindBytes;
    return search(hay.constData(), hay.size(), needle.constData(), needle.size());
}

const char *PathName(SearchPath path)
{
    return path == SearchPath::Plain ? "plain" : path == SearchPath::Sse2 ? "SSE2" : "as built";
}

const SearchPath AllPaths[] = {SearchPath::AsBuilt, SearchPath::Sse2, SearchPath::Plain};

} // namespace

Q_DECLARE_METATYPE(SearchPath)

class TestByteSearch : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void placement_data();
    void placement();
    void agreesWithPlainSearchOnNearMisses_data();
    void agreesWithPlainSearchOnNearMisses();
};

void TestByteSearch::placement_data()
{
    QTest::addColumn<SearchPath>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("needle");

    const QByteArray name("fedata.eng");
    for (const SearchPath path : AllPaths) {
        const auto row = [path](const QString &what) {
            return &QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1StringView(PathName(path)), what)));
        };
        // Around the 32-byte blocks, the last block that fits both loads, and the very end.
        for (int at : {0, 1, 15, 16, 21, 22, 23, 31, 32, 33, 63, 64, 90, 100 - 10})
            *row(QStringLiteral("at %1 of 100").arg(at)) << path << 100 << at << name;
        // The same around the 64-byte blocks of the wide loop that longer haystacks take.
        for (int at : {0, 1, 31, 32, 33, 63, 64, 65, 95, 127, 128, 500, 926, 927, 960, 990})
            *row(QStringLiteral("at %1 of 1000").arg(at)) << path << 1000 << at << name;
        *row(QStringLiteral("haystack is the needle")) << path << 10 << 0 << name;
        *row(QStringLiteral("shorter than the needle")) << path << 9 << -1 << name;
        *row(QStringLiteral("absent")) << path << 4096 << -1 << name;
        *row(QStringLiteral("two-byte needle at the end")) << path << 70 << 68 << QByteArray("fe");
        *row(QStringLiteral("one-byte needle")) << path << 70 << 40 << QByteArray("q");
        *row(QStringLiteral("one-byte needle at the end")) << path << 70 << 69 << QByteArray("q");
        *row(QStringLiteral("needle with zero bytes")) << path << 200 << 130 << QByteArray("a\0\0b", 4);
        *row(QStringLiteral("empty needle")) << path << 20 << 0 << QByteArray();
    }
}

void TestByteSearch::placement()
{
    QFETCH(SearchPath, path);
    QFETCH(int, size);
    QFETCH(int, at);
    QFETCH(QByteArray, needle);

    QByteArray hay(size, 'x');
    if (at >= 0)
        hay.replace(at, needle.size(), needle);
    QCOMPARE(Search(path, hay, needle), qsizetype(at));
}

void TestByteSearch::agreesWithPlainSearchOnNearMisses_data()
{
    QTest::addColumn<SearchPath>("path");
    for (const SearchPath path : AllPaths)
        QTest::newRow(PathName(path)) << path;
}

void TestByteSearch::agreesWithPlainSearchOnNearMisses()
{
    QFETCH(SearchPath, path);
    // Haystacks full of the needle's first and last bytes and of partial copies, so the fast
    // filter passes many candidates that are not matches.
    const QByteArray needle("fedata.ger");
    QRandomGenerator random(1234);
    const char alphabet[] = {'f', 'r', 'e', 'd', 'a', 't', '.', 'g', 'x', '\0'};
    for (int round = 0; round < 300; ++round) {
        QByteArray hay(int(random.bounded(1, round % 2 ? 400 : 3000)), '\0');
        for (char &c : hay)
            c = alphabet[random.bounded(int(sizeof alphabet))];
        if (round % 3 == 0) {
            const int at = int(random.bounded(hay.size()));
            hay.replace(at, needle.size(), needle);
        }
        QCOMPARE(Search(path, hay, needle), PlainSearch(hay, needle));
    }
}

QTEST_APPLESS_MAIN(TestByteSearch)
#include "TestByteSearch.moc"
