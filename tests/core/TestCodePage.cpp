/*
 * Checks the one-byte text encoding in both directions: DecodeText turns bytes into characters,
 * EncodeText and EncodeChar turn them back or refuse. One test runs through the byte values 1 to
 * 255, one pins single pairs of byte and character, and one checks refusals together with the
 * index EncodeText reports.
 */
#include "core/CodePage.h"

#include <QSet>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestCodePage : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void everyByteRoundTrips();
    void knownCharacters_data();
    void knownCharacters();
    void refusesWhatTheCodePageCannotHold_data();
    void refusesWhatTheCodePageCannotHold();
};

void TestCodePage::everyByteRoundTrips()
{
    QByteArray all;
    // Zero is left out because EncodeText refuses the zero character.
    for (int b = 1; b <= 0xFF; ++b)
        all += char(b);

    const QString text = DecodeText(all);
    QCOMPARE(text.size(), all.size());
    // Distinct bytes give distinct characters, or a round trip could not hold.
    QSet<QChar> seen(text.cbegin(), text.cend());
    QCOMPARE(seen.size(), all.size());

    const std::optional<QByteArray> back = EncodeText(text);
    QVERIFY(back.has_value());
    QCOMPARE(*back, all);

    for (int b = 1; b <= 0xFF; ++b) {
        // The array starts at byte 1, so byte b sits at index b - 1.
        const QChar c = text.at(b - 1);
        const std::optional<char> one = EncodeChar(c);
        QVERIFY2(one.has_value(), qPrintable(u"byte %1"_s.arg(b, 2, 16)));
        // A plain char may be signed, which would turn 0x80 into -128; both sides are compared as
        // 0 to 255.
        QCOMPARE(quint8(*one), quint8(b));
    }
}

void TestCodePage::knownCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");

    QTest::newRow("letter") << 0x41 << 0x41;
    QTest::newRow("control byte") << 0x01 << 0x01;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    // Windows-1252 leaves 81, 8D, 8F, 90 and 9D undefined; each must map to the character of the
    // same number, so that no byte is lost.
    QTest::newRow("undefined 81") << 0x81 << 0x81;
    QTest::newRow("undefined 8D") << 0x8D << 0x8D;
    QTest::newRow("undefined 8F") << 0x8F << 0x8F;
    QTest::newRow("undefined 90") << 0x90 << 0x90;
    QTest::newRow("undefined 9D") << 0x9D << 0x9D;
    QTest::newRow("left single quote") << 0x91 << 0x2018;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("e acute") << 0xE9 << 0xE9;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
}

void TestCodePage::knownCharacters()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);

    QCOMPARE(DecodeText(QByteArray(1, char(byte))), QString(QChar(char16_t(unicode))));
    const std::optional<char> b = EncodeChar(QChar(char16_t(unicode)));
    QVERIFY(b.has_value());
    QCOMPARE(quint8(*b), quint8(byte));
}

void TestCodePage::refusesWhatTheCodePageCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("firstBad");

    QTest::newRow("zero character") << QString(QChar(u'\0')) << qsizetype(0);
    QTest::newRow("C1 control the code page uses for the euro")
        << QString(QChar(char16_t(0x80))) << qsizetype(0);
    QTest::newRow("C1 control for a defined byte") << QString(QChar(char16_t(0x9E))) << qsizetype(0);
    // The accepted text takes indexes 0 to 4, so the refused character is at 5.
    QTest::newRow("Latin Extended-A after accepted text") << u"Caf\u00e9 \u0100"_s << qsizetype(5);
    QTest::newRow("Cyrillic") << u"\u0416"_s << qsizetype(0);
    QTest::newRow("CJK in the middle") << u"ab\u3042cd"_s << qsizetype(2);
    // Two UTF-16 units follow the x; the index names the first of them, at 1.
    QTest::newRow("character outside the basic plane") << u"x\U0001F600"_s << qsizetype(1);
    QTest::newRow("replacement character") << u"\uFFFD"_s << qsizetype(0);
    // The euro sign is accepted as 0x80, so the first refusal is at 1 and the one at 2 goes
    // unreported.
    QTest::newRow("only the first refusal is named") << u"\u20AC\u2126\u2127"_s << qsizetype(1);
}

void TestCodePage::refusesWhatTheCodePageCannotHold()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, firstBad);

    // No row expects -1, so a refusal that leaves the index unset fails the comparison.
    qsizetype bad = -1;
    QVERIFY(!EncodeText(text, &bad).has_value());
    QCOMPARE(bad, firstBad);
    QVERIFY(!EncodeChar(text.at(firstBad)).has_value());
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "TestCodePage.moc"
