/*
 * Pins the bounds rules of MemoryImage, a byte array with a read and write position. read() is all
 * or nothing and throws ImageReadError, readSome() hands over what is there, and write() grows the
 * image and fills a gap with zeros. A seek outside the image is accepted, so the rules take effect
 * in the call that follows it. A successful transfer moves the position by the bytes moved.
 */
#include "core/io/MemoryImage.h"

#include <QTest>

using namespace velocard;

class TestMemoryImage : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // QTest pairs the two by name: read_data() fills the rows, then read() runs once for each.
    // Renaming one alone breaks the pair.
    void read_data();
    void read();
    void readSomeStopsAtTheEnd_data();
    void readSomeStopsAtTheEnd();
    void write_data();
    void write();
    void writeBeforeTheStartThrows();
};

void TestMemoryImage::read_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("inside") << qint64(1) << qint64(3) << false << QByteArray("bcd");
    QTest::newRow("up to the end") << qint64(3) << qint64(3) << false << QByteArray("def");
    QTest::newRow("nothing at the end") << qint64(6) << qint64(0) << false << QByteArray();
    QTest::newRow("one byte past the end") << qint64(4) << qint64(3) << true << QByteArray();
    QTest::newRow("starting at the end") << qint64(6) << qint64(1) << true << QByteArray();
    // Even a read of no bytes needs a position within 0 to 6: at 6 it succeeds, at 7 it throws.
    QTest::newRow("starting past the end") << qint64(7) << qint64(0) << true << QByteArray();
    QTest::newRow("negative position") << qint64(-1) << qint64(1) << true << QByteArray();
    QTest::newRow("negative position, nothing read") << qint64(-1) << qint64(0) << true << QByteArray();
    QTest::newRow("negative count") << qint64(0) << qint64(-1) << true << QByteArray();
    // Adding position and count would overflow here, as 1 plus the largest qint64 does not fit.
    // The count has to be held against the 5 bytes left.
    QTest::newRow("count larger than any image")
        << qint64(1) << std::numeric_limits<qint64>::max() << true << QByteArray();
}

void TestMemoryImage::read()
{
    QFETCH(qint64, position);
    QFETCH(qint64, count);
    QFETCH(bool, fails);
    QFETCH(QByteArray, expected);

    MemoryImage image(QByteArray("abcdef"));
    image.seek(position);
    // The x bytes show whether a failed read touched the buffer. Reading 3 bytes at 4 must not
    // leave "ef" behind, although those two exist.
    QByteArray out(8, 'x');
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImageReadError, image.read(out.data(), count));
        QCOMPARE(image.position(), position);
        QCOMPARE(out, QByteArray(8, 'x'));
    } else {
        image.read(out.data(), count);
        QCOMPARE(out.left(count), expected);
        QCOMPARE(image.position(), position + count);
    }
    QCOMPARE(image.bytes(), QByteArray("abcdef"));
}

void TestMemoryImage::readSomeStopsAtTheEnd_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("all there") << qint64(0) << qint64(4) << QByteArray("abcd");
    QTest::newRow("fewer at the end") << qint64(4) << qint64(4) << QByteArray("ef");
    QTest::newRow("none at the end") << qint64(6) << qint64(4) << QByteArray();
    QTest::newRow("none past the end") << qint64(9) << qint64(4) << QByteArray();
    QTest::newRow("none at a negative position") << qint64(-2) << qint64(4) << QByteArray();
}

void TestMemoryImage::readSomeStopsAtTheEnd()
{
    QFETCH(qint64, position);
    QFETCH(qint64, count);
    QFETCH(QByteArray, expected);

    MemoryImage image(QByteArray("abcdef"));
    image.seek(position);
    QByteArray out(8, 'x');
    // From 4, asking for 4 gives n = 2 and position 6; from 9 or -2, n is 0 and the position
    // stays.
    const qint64 n = image.readSome(out.data(), count);
    QCOMPARE(out.left(n), expected);
    QCOMPARE(image.position(), position + n);
}

void TestMemoryImage::write_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("into an empty image") << QByteArray() << qint64(0) << QByteArray("xy") << QByteArray("xy");
    QTest::newRow("over the middle keeps the size")
        << QByteArray("abcdef") << qint64(2) << QByteArray("XY") << QByteArray("abXYef");
    QTest::newRow("across the end grows")
        << QByteArray("abcdef") << qint64(5) << QByteArray("XYZ") << QByteArray("abcdeXYZ");
    QTest::newRow("at the end appends")
        << QByteArray("abc") << qint64(3) << QByteArray("de") << QByteArray("abcde");
    // The length 6 is given because the literal holds zero bytes, at which the one-argument
    // constructor would stop.
    QTest::newRow("past the end fills the gap with zeros")
        << QByteArray("ab") << qint64(5) << QByteArray("Z") << QByteArray("ab\0\0\0Z", 6);
    QTest::newRow("nothing written past the end does not grow")
        << QByteArray("ab") << qint64(5) << QByteArray() << QByteArray("ab");
}

void TestMemoryImage::write()
{
    QFETCH(QByteArray, initial);
    QFETCH(qint64, position);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    MemoryImage image(initial);
    image.seek(position);
    image.write(data.constData(), data.size());
    QCOMPARE(image.bytes(), expected);
    QCOMPARE(image.position(), position + data.size());

    // The empty row leaves the position at 5 in an image of 2 bytes, where even a read of no bytes
    // throws, so there is nothing to read back.
    if (data.isEmpty())
        return;
    // What was written reads back from where it went.
    image.seek(position);
    QByteArray back(data.size(), '\0');
    image.read(back.data(), back.size());
    QCOMPARE(back, data);
}

void TestMemoryImage::writeBeforeTheStartThrows()
{
    MemoryImage image(QByteArray("abc"));
    image.seek(-1);
    QVERIFY_THROWS_EXCEPTION(std::exception, image.writeByte(1));
    // The failed write must leave the bytes as they were, neither shifted nor grown at the front.
    QCOMPARE(image.bytes(), QByteArray("abc"));
}

QTEST_GUILESS_MAIN(TestMemoryImage)
#include "TestMemoryImage.moc"
