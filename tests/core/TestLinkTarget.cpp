#include "core/LinkTarget.h"

#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestLinkTarget : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void linkUrl_data();
    void linkUrl();
};

void TestLinkTarget::linkUrl_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("url");

    QTest::newRow("bare e-mail address") << u"someone@example.org"_s << u"mailto:someone@example.org"_s;
    QTest::newRow("e-mail address with blanks around")
        << u"  someone@example.org \n"_s << u"mailto:someone@example.org"_s;
    QTest::newRow("mailto: address kept")
        << u"mailto:someone@example.org"_s << u"mailto:someone@example.org"_s;
    QTest::newRow("web address") << u"https://example.org/cars"_s << u"https://example.org/cars"_s;
    QTest::newRow("web address without a scheme") << u"www.example.org"_s << u"http://www.example.org"_s;
    QTest::newRow("user in a web address is no e-mail")
        << u"http://me@example.org/x"_s << u"http://me@example.org/x"_s;
    QTest::newRow("a path after the at sign is no e-mail")
        << u"me@example.org/page"_s << u"http://me@example.org/page"_s;
    // The expected text is what QUrl::fromUserInput makes of the same input, so the row asks for
    // Qt's own reading of it, without a mailto: put in front.
    QTest::newRow("two at signs are no e-mail") << u"a@b@c"_s << QUrl::fromUserInput(u"a@b@c"_s).toString();
}

void TestLinkTarget::linkUrl()
{
    QFETCH(QString, target);
    QFETCH(QString, url);
    QCOMPARE(LinkUrl(target).toString(), url);
}

QTEST_GUILESS_MAIN(TestLinkTarget)
#include "TestLinkTarget.moc"
