/*
 * Checks that a recent-file path is shortened by its width in pixels in the menu's own font, not
 * by its number of characters. The font metrics are taken once from a QMenu before the tests run,
 * and both the expected result and the measuring function passed to ShortenPath() use them, so the
 * two sides cannot disagree about the font. One test walks a table of ever shorter forms and works
 * out which should be shown; the other sets two paths of equal length against each other.
 */
#include "core/PathShortening.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QTest>
#include <memory>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

// The recent-file captions measured in the real menu font, as the File menu shows them.
class TestRecentCaptionFont : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void shortenedInTheMenuFont_data();
    void shortenedInTheMenuFont();
    void pixelsNotCharacters();

  private:
    int width(const QString &text) const { return m_metrics->horizontalAdvance(text); }
    TextWidth measure() const
    {
        // The returned function holds a pointer to this object and reads m_metrics when called, so
        // it must not be used after the test object is gone.
        return [this](const QString &text) { return width(text); };
    }

    // Held by pointer because QFontMetrics has no default constructor; it is null until
    // initTestCase() has run, and width() dereferences it unchecked.
    std::unique_ptr<QFontMetrics> m_metrics;
};

void TestRecentCaptionFont::initTestCase()
{
    QMenu menu;
    // The metrics keep the font's data as it is now, so they stay valid after the local menu is
    // destroyed.
    m_metrics = std::make_unique<QFontMetrics>(menu.font());
}

void TestRecentCaptionFont::shortenedInTheMenuFont_data()
{
    QTest::addColumn<QStringList>("steps"); // the path, then each shorter form in turn

    QTest::newRow("short path") << QStringList{u"C:\\cars\\f40.ger"_s, u"C:\\...\\f40.ger"_s,
                                               u"...\\f40.ger"_s, u"f40.ger"_s};
    QTest::newRow("deep path") << QStringList{
        u"C:\\Program Files\\Racing Games\\Cars\\Lamborghini Diablo\\fedata.ger"_s,
        u"C:\\...\\Racing Games\\Cars\\Lamborghini Diablo\\fedata.ger"_s,
        u"C:\\...\\Cars\\Lamborghini Diablo\\fedata.ger"_s,
        u"C:\\...\\Lamborghini Diablo\\fedata.ger"_s,
        u"C:\\...\\fedata.ger"_s,
        u"...\\fedata.ger"_s,
        u"fedata.ger"_s};
    QTest::newRow("home folder") << QStringList{u"/home/someone/games/racing/cars/diablo/fedata.ger"_s,
                                                u"/.../games/racing/cars/diablo/fedata.ger"_s,
                                                u"/.../racing/cars/diablo/fedata.ger"_s,
                                                u"/.../cars/diablo/fedata.ger"_s,
                                                u"/.../diablo/fedata.ger"_s,
                                                u"/.../fedata.ger"_s,
                                                u".../fedata.ger"_s,
                                                u"fedata.ger"_s};
    QTest::newRow("file name wider than the menu") << QStringList{
        u"D:\\cars\\the name of this record file is far too long to be shown in the menu.ger"_s,
        u"D:\\...\\the name of this record file is far too long to be shown in the menu.ger"_s,
        u"...\\the name of this record file is far too long to be shown in the menu.ger"_s,
        u"the name of this record file is far too long to be shown in the menu.ger"_s};
}

void TestRecentCaptionFont::shortenedInTheMenuFont()
{
    QFETCH(QStringList, steps);

    // The first form no wider than 200 pixels, or the file name when none is.
    QString expected = steps.last();
    // The steps run from longest to shortest, so the first one that fits is the longest that fits.
    // With widths of 260, 210 and 180 pixels the third form is expected.
    for (const QString &step : steps) {
        if (width(step) <= RecentPathWidth) {
            expected = step;
            break;
        }
    }
    const QString shown = ShortenPath(steps.first(), measure());
    QCOMPARE(shown, expected);
    QVERIFY(width(shown) <= RecentPathWidth || shown == steps.last());
    // The number in front is not counted in the limit: the path is fitted on its own and "&4 " is
    // then added.
    QCOMPARE(RecentEntryCaption(4, steps.first(), measure()), u"&4 "_s + expected);
}

void TestRecentCaptionFont::pixelsNotCharacters()
{
    // Two paths of equal length: narrow letters fit in 200 pixels, wide ones do not.
    const QString narrow = u"C:\\"_s + QString(24, u'i') + u"\\fedata.ger"_s;
    const QString wide = u"C:\\"_s + QString(24, u'W') + u"\\fedata.ger"_s;
    // The two checks depend on the machine's font. They come first so that an unsuitable font is
    // reported as such and not as an error in shortening.
    QVERIFY2(width(narrow) <= RecentPathWidth, "the menu font is too wide for this case");
    QVERIFY2(width(wide) > RecentPathWidth, "the menu font is too narrow for this case");

    QCOMPARE(ShortenPath(narrow, measure()), narrow);
    QCOMPARE(ShortenPath(wide, measure()), u"C:\\...\\fedata.ger"_s);
}

QTEST_MAIN(TestRecentCaptionFont)
#include "TestRecentCaptionFont.moc"
