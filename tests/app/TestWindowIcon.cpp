// The program's icon as the window system asks for it: every built-in size, each read when it is
// first asked for, and sizes in between made from the next larger picture.

#include "app/common/WindowIcon.h"

#include <QApplication>
#include <QTest>

using namespace velocard;

class TestWindowIcon : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void pictures_data();
    void pictures();
    void availableSizesAreSquareAndIncludeTheTitleBarOnes();
};

void TestWindowIcon::pictures_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::newRow("16, built in") << QSize(16, 16);
    QTest::newRow("48, built in") << QSize(48, 48);
    QTest::newRow("128, built in") << QSize(128, 128);
    QTest::newRow("20, from a larger one") << QSize(20, 20);
    QTest::newRow("larger than any, the largest scaled") << QSize(300, 300);
}

void TestWindowIcon::pictures()
{
    QFETCH(QSize, asked);
    const QIcon icon = WindowIcon();
    QVERIFY(!icon.isNull());
    const QPixmap picture = icon.pixmap(asked);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), asked);
    // Drawn, not empty: some pixel is not fully transparent.
    const QImage image = picture.toImage();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
    }
    QVERIFY(drawn);
}

void TestWindowIcon::availableSizesAreSquareAndIncludeTheTitleBarOnes()
{
    const QList<QSize> sizes = WindowIcon().availableSizes();
    for (const int side : {16, 32, 48})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    for (const QSize &size : sizes)
        QCOMPARE(size.width(), size.height());
}

QTEST_MAIN(TestWindowIcon)
#include "TestWindowIcon.moc"
