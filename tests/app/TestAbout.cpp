/*
 * Shows the About box in a window, sends it mouse and key events and checks its layout, texts,
 * link labels and closing. init() puts up a scripted dialogs object and then a new form; a click
 * on a link label ends up in the opened URLs or clipboard text kept by that object, and the tests
 * read them there. cleanup() takes the two down in reverse order, so the dialogs object outlives
 * the form. Functions ending in _data supply rows for the test of the same name.
 */
#include "ScriptedDialogs.h"
#include "app/about/About.h"
#include "app/widgets/UrlLabel.h"
#include "core/Version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Mouse events go in through the window, as the desktop delivers them: the button grab, the
// context-menu event and the widget under the pointer all come from Qt itself.
QPoint InWindow(QWidget *widget, QPoint local)
{
    // The events go to the window, so the point must be in window coordinates: (5, 5) in a label
    // placed at (60, 200) becomes (65, 205). The point may lie outside the widget, as the release
    // in pressColour() does.
    return widget->mapTo(widget->window(), local);
}

void Press(QWidget *widget, Qt::MouseButton button, QPoint local)
{
    // windowHandle() is null until the native window has been created, so the form must be shown
    // before these helpers are used; init() sees to that.
    QTest::mousePress(widget->window()->windowHandle(), button, {}, InWindow(widget, local));
}

void Release(QWidget *widget, Qt::MouseButton button, QPoint local)
{
    QTest::mouseRelease(widget->window()->windowHandle(), button, {}, InWindow(widget, local));
}

void Click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(widget->window()->windowHandle(), button, {},
                      InWindow(widget, widget->rect().center()));
}

// The colour the link labels are expected to have at rest.
const QColor Blue(0, 0, 255);

// A set bit of a bitmap reads back as black.
bool IsSet(const QImage &bitmap, int x, int y)
{
    // Compares the colour and not the pixel index, so the answer does not depend on the order of
    // the image's colour table.
    return bitmap.pixelColor(x, y) == QColor(Qt::black);
}
// The expected active colour of a link label that has not been given another: it shows while the
// left button is held down.
const QColor Purple(128, 0, 128);

} // namespace

// Qt Test finds the tests as private slots and runs init() and cleanup() around each one, and
// around each row where a _data slot supplies several. No state passes from one row to the next
// through the form.
class TestAbout : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void boxFrameAndPlace();
    void controlsInDeclaredOrder();
    void bannerIsA256ColourPicture();
    void versionOverThePicturesCorner();
    void textsAndCreditLine();
    void onlyOkTakesTheFocus();
    void okClosesAccepted();

    void linkLabelLook();
    void handPointer();

    void homeOpensItsUrl();
    void mailLabelHandsItsCaption();
    void clickTarget_data();
    void clickTarget();
    void ownClickEventRunsFirst();
    void doubleClickOpensOnce();
    void pressColour_data();
    void pressColour();
    void rightClickOffersCopiar();
    void copiarCopiesTheCaption();

  private:
    // Declared before m_form because members are destroyed in reverse order: the form goes first
    // here too, should cleanup() not have run to its end.
    std::unique_ptr<test::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TAboutForm> m_form;
};

void TestAbout::init()
{
    // Created before the form, so it is already there for whatever the form does from its
    // constructor on.
    m_dialogs = std::make_unique<test::ScriptedDialogs>();
    m_form = std::make_unique<TAboutForm>();
    m_form->show();
    // Until the window is exposed its place on the screen is not settled, and mouse events sent to
    // it could be lost.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestAbout::cleanup()
{
    // rightClickOffersCopiar() ends with its menu still open. An open popup takes the mouse
    // events, so it is closed before the form goes.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    // The form goes before the check below, so a dialog asked for during its destruction is
    // counted as well.
    m_form.reset();
    QVERIFY(m_dialogs->unexpected.isEmpty());
    m_dialogs.reset();
}

void TestAbout::boxFrameAndPlace()
{
    TAboutForm &form = *m_form;
    QCOMPARE(form.objectName(), u"AboutForm"_s);
    QCOMPARE(form.windowTitle(), u"About"_s);

    // Minimum and maximum equal to the current size mean that the user cannot resize the box.
    QCOMPARE(form.minimumSize(), form.size());
    QCOMPARE(form.maximumSize(), form.size());
    // The box may be larger than 211 by 264 but must keep that shape. 422 by 528 passes with the
    // same ratio, about 0.799; 211 by 270 gives about 0.781 and fails.
    QVERIFY(form.width() >= 211);
    QVERIFY(form.height() >= 264);
    QVERIFY(qAbs(double(form.width()) / form.height() - 211.0 / 264.0) < 0.01);

    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    // The available geometry leaves out task bars and the like, and the frame geometry takes in
    // the title bar. The distance is the sum of both axes: 2 across and 2 down passes, 3 and 2
    // fails.
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    const QPoint formCentre = form.frameGeometry().center();
    QVERIFY2((screenCentre - formCentre).manhattanLength() <= 4,
             qPrintable(u"form centred at %1,%2"_s.arg(formCentre.x()).arg(formCentre.y())));
}

void TestAbout::controlsInDeclaredOrder()
{
    QStringList names;
    // children() keeps the order of creation unless a widget is raised or lowered, so this checks
    // the stacking order as well, with later widgets on top. Children that are not widgets are
    // passed over.
    for (const QObject *child : m_form->children()) {
        if (child->isWidgetType())
            names << child->objectName();
    }
    const QStringList declared{u"Bevel1"_s, u"Image1"_s, u"Button1"_s,  u"Bevel2"_s,
                               u"Label1"_s, u"Label2"_s, u"Label3"_s,   u"UrlLabel1"_s,
                               u"Label4"_s, u"Label5"_s, u"UrlLabel3"_s};
    QCOMPARE(names, declared);
    // qobject_cast gives null both for a missing child and for one of another class, so one check
    // covers both.
    QVERIFY(qobject_cast<TUrlLabel *>(m_form->findChild<QWidget *>(u"UrlLabel1"_s)));
    QVERIFY(qobject_cast<TUrlLabel *>(m_form->findChild<QWidget *>(u"UrlLabel3"_s)));

    // Everything lies inside the client area, top to bottom as designed.
    const QRect client = m_form->rect();
    // Just the direct children: geometry() is relative to the parent, so a deeper widget's could
    // not be compared with the form's rectangle.
    for (QWidget *w : m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w != m_form->Label2) // designed one pixel wider than the box
            QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
    }
    const QList<QWidget *> downwards{m_form->Bevel1,    m_form->Label1,    m_form->Label2,
                                     m_form->Label3,    m_form->UrlLabel1, m_form->Label5,
                                     m_form->UrlLabel3, m_form->Bevel2,    m_form->Button1};
    // bottom() is the last row inside a rectangle, so neighbours may touch: one ending at row 99
    // and the next starting at row 100 pass, while a shared row fails.
    for (qsizetype i = 1; i < downwards.size(); ++i)
        QVERIFY2(downwards.at(i - 1)->geometry().bottom() < downwards.at(i)->geometry().top(),
                 qPrintable(downwards.at(i)->objectName()));
    QVERIFY(m_form->Bevel1->geometry().contains(m_form->Image1->geometry()));
    QCOMPARE(m_form->Bevel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(m_form->Bevel2->frameShape(), QFrame::HLine);
}

void TestAbout::bannerIsA256ColourPicture()
{
    const QImage &banner = m_form->banner();
    QCOMPARE(banner.size(), QSize(200, 95));
    // An 8-bit indexed image holds a palette number per pixel, which is what limits it to 256
    // colours.
    QCOMPARE(banner.format(), QImage::Format_Indexed8);
    QVERIFY(banner.colorCount() <= 256);
    QVERIFY2(banner.colorCount() >= 16, "a picture, not a blank");
    // The label and its pixmap both have the picture's own size, so it is shown neither scaled nor
    // cut.
    QCOMPARE(m_form->Image1->size(), QSize(200, 95));
    QCOMPARE(m_form->Image1->pixmap().size(), QSize(200, 95));
}

void TestAbout::versionOverThePicturesCorner()
{
    QLabel *version = m_form->Label4;
    QCOMPARE(version->text(), u"Version "_s + ProjectVersion.toString());
    // Asks for the role the label really paints its text with, so the check holds whichever
    // palette role the form coloured.
    QCOMPARE(version->palette().color(version->foregroundRole()), QColor(128, 128, 128));
    // With a filled background the label would cover part of the picture with a box.
    QVERIFY(!version->autoFillBackground());

    const QRect picture = m_form->Image1->geometry();
    const QRect label = version->geometry();
    QVERIFY(picture.contains(label));
    // The label lies inside the picture, so these bounds pin it to the corner: with the picture's
    // right edge at 205, the label's must be from 202 to 205.
    QVERIFY(label.right() >= picture.right() - 3);
    QVERIFY(label.bottom() >= picture.bottom() - 4);
    // Stacked over the picture, so it is what a click there reaches.
    QCOMPARE(m_form->childAt(label.center()), version);
}

void TestAbout::textsAndCreditLine()
{
    QCOMPARE(m_form->Label1->text(), u"Velocard"_s);
    QCOMPARE(m_form->Label3->text(), u"Bugs and Questions"_s);
    QCOMPARE(m_form->Label5->text(), u"Updates"_s);
    QCOMPARE(m_form->Button1->text(), u"OK"_s);

    QCOMPARE(m_form->UrlLabel1->text(), QString::fromUtf16(TAboutForm::AuthorMail));
    // The empty URL matters: it makes a click hand over the caption, which
    // mailLabelHandsItsCaption() relies on.
    QVERIFY(m_form->UrlLabel1->URL().isEmpty());
    QVERIFY(m_form->UrlLabel1->text().endsWith(u"@example.org"_s));
    QCOMPARE(m_form->UrlLabel3->text(), u"Home"_s);
    QVERIFY(m_form->UrlLabel3->URL().startsWith(u"https://"_s));
    QVERIFY(m_form->UrlLabel3->URL().contains(u"example"_s));

    const QString credit = m_form->Label2->text();
    QCOMPARE(credit, u"By Zeno Carvel - zurno"_s);
    QCOMPARE(m_form->Label2->alignment(), Qt::AlignCenter);
    // Over the full width, so that any name stays centred on the box.
    QVERIFY(m_form->Label2->x() <= 2);
    QVERIFY(m_form->Label2->width() >= m_form->width());

    // Each label stands centred where it was designed: on the box's middle.
    const int middle = m_form->width() / 2;
    // The casts give the list one element type; with QLabel and TUrlLabel pointers mixed, the loop
    // would not compile.
    for (QLabel *label : {m_form->Label1, m_form->Label3, static_cast<QLabel *>(m_form->UrlLabel1),
                          m_form->Label5, static_cast<QLabel *>(m_form->UrlLabel3)})
        QVERIFY2(qAbs(label->geometry().center().x() - middle) <= 3, qPrintable(label->objectName()));
}

void TestAbout::onlyOkTakesTheFocus()
{
    // This search goes down through all levels and so can meet popup menus, which are left out
    // because a menu needs the keyboard while it is open.
    for (QWidget *w : m_form->findChildren<QWidget *>()) {
        if (w != m_form->Button1 && !qobject_cast<QMenu *>(w))
            QVERIFY2(w->focusPolicy() == Qt::NoFocus, qPrintable(w->objectName()));
    }
    QVERIFY(m_form->Button1->focusPolicy() != Qt::NoFocus);
    // No widget has the focus until the window is active, and activation may arrive later through
    // the event loop, hence the retrying compare.
    QApplication::setActiveWindow(m_form.get());
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Button1);
    // Tab moves to the next widget that accepts the focus. With OK the sole candidate it comes
    // round to OK again.
    QTest::keyClick(m_form.get(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_form->Button1);
}

void TestAbout::okClosesAccepted()
{
    // exec() shows the form itself, as a modal dialog, so the one init() has shown is hidden
    // first.
    m_form->hide();
    bool clicked = false;
    // exec() does not return until the box closes, so the click is queued beforehand and runs once
    // the dialog's own event loop has started.
    QTimer::singleShot(0, m_form.get(), [&] {
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        clicked = true;
    });
    QCOMPARE(m_form->exec(), int(QDialog::Accepted));
    // Shows that the box was closed by the click and did not return from exec() by itself.
    QVERIFY(clicked);
    QVERIFY(!m_form->isVisible());

    // Shown again, it is the same box with the credit line still set.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->Label2->text(), u"By Zeno Carvel - zurno"_s);
}

void TestAbout::linkLabelLook()
{
    for (TUrlLabel *label : {m_form->UrlLabel1, m_form->UrlLabel3}) {
        QCOMPARE(label->fontColor(), Blue);
        QVERIFY(label->font().underline());
        QCOMPARE(label->ActiveColor(), Purple);
    }
    // A label outside the form shows the defaults of the class, not values the form has set.
    TUrlLabel fresh;
    QVERIFY(fresh.URL().isEmpty());
    QCOMPARE(fresh.ActiveColor(), Purple);
    QCOMPARE(fresh.property("URL").toString(), QString());
    // Goes through the property system. Were URL not a declared property, setProperty() would just
    // add a dynamic one and URL() would stay empty.
    fresh.setProperty("URL", u"https://velocard.example.org/"_s);
    QCOMPARE(fresh.URL(), u"https://velocard.example.org/"_s);
}

void TestAbout::handPointer()
{
    const QCursor pointer = m_form->UrlLabel3->cursor();
    QCOMPARE(pointer.shape(), Qt::BitmapCursor);
    QCOMPARE(pointer.hotSpot(), QPoint(5, 0));
    const QImage bits = pointer.bitmap().toImage();
    const QImage mask = pointer.mask().toImage();
    QCOMPARE(bits.size(), QSize(32, 32));
    QCOMPARE(mask.size(), QSize(32, 32));
    QCOMPARE(pointer.bitmap().depth(), 1);

    // The fingertip is drawn, and black.
    QVERIFY(IsSet(mask, 5, 0));
    // In a Qt cursor a pixel set in both mask and bitmap is black, one set in the mask alone is
    // white, and one clear in both is transparent.
    QVERIFY(IsSet(bits, 5, 0));
    // The corners stay clear.
    QVERIFY(!IsSet(mask, 0, 0));
    QVERIFY(!IsSet(mask, 31, 31));
    // Both colours occur inside the hand.
    int black = 0;
    int white = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The mask picks the pixels that belong to the hand; the bitmap then decides which of
            // the two counters goes up.
            if (IsSet(mask, x, y))
                ++(IsSet(bits, x, y) ? black : white);
        }
    }
    // More than 20 of each colour rules out a hand that is one solid blot.
    QVERIFY(black > 20);
    QVERIFY(white > 20);

    // One pointer for every label.
    QCOMPARE(m_form->UrlLabel1->cursor().bitmap().toImage(), bits);
    // Equal addresses show that handCursor() returns a reference to one shared object.
    QCOMPARE(&TUrlLabel::handCursor(), &TUrlLabel::handCursor());
}

void TestAbout::homeOpensItsUrl()
{
    Click(m_form->UrlLabel3);
    // Comparing the whole list also shows that the click opened exactly one URL.
    QCOMPARE(m_dialogs->openedUrls, QStringList{QString::fromUtf16(TAboutForm::HomePage)});
}

void TestAbout::mailLabelHandsItsCaption()
{
    Click(m_form->UrlLabel1);
    // The caption goes out as it stands, with no "mailto:" put before it.
    QCOMPARE(m_dialogs->openedUrls, QStringList{u"zurno@example.org"_s});
}

void TestAbout::clickTarget_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("url");
    // An empty list means that the click must open nothing.
    QTest::addColumn<QStringList>("opened");

    QTest::newRow("URL wins over the caption")
        << u"Home"_s << u"https://velocard.example.org/"_s << QStringList{u"https://velocard.example.org/"_s};
    // Blanks decide whether a text counts as empty, but they are not cut from the text that is
    // handed over, as the two untrimmed rows show.
    QTest::newRow("blank URL: the caption")
        << u"zurno@example.org"_s << u"   "_s << QStringList{u"zurno@example.org"_s};
    QTest::newRow("URL handed untrimmed") << u"Home"_s << u" https://velocard.example.org/ "_s
                                          << QStringList{u" https://velocard.example.org/ "_s};
    QTest::newRow("caption handed untrimmed")
        << u" zurno@example.org "_s << QString() << QStringList{u" zurno@example.org "_s};
    QTest::newRow("blank caption, no URL: nothing") << u"  "_s << QString() << QStringList();
    QTest::newRow("blank caption, blank URL: nothing") << u" "_s << u"\t "_s << QStringList();
}

void TestAbout::clickTarget()
{
    QFETCH(QString, caption);
    QFETCH(QString, url);
    QFETCH(QStringList, opened);

    // The box's own link label, given other settings; its size stays, so a blank caption is hit too.
    TUrlLabel *label = m_form->UrlLabel3;
    label->setText(caption);
    label->setURL(url);
    Click(label);
    QCOMPARE(m_dialogs->openedUrls, opened);
}

void TestAbout::ownClickEventRunsFirst()
{
    // Starts at -1, so a signal that never arrives cannot be taken for the expected 0.
    qsizetype openedBefore = -1;
    // The lambda runs while the signal is being emitted. Finding 0 URLs then and 1 afterwards
    // proves that the label opens its target after the connected handlers.
    connect(m_form->UrlLabel3, &TUrlLabel::clicked, this,
            [&] { openedBefore = m_dialogs->openedUrls.size(); });
    Click(m_form->UrlLabel3);
    QCOMPARE(openedBefore, qsizetype(0));
    QCOMPARE(m_dialogs->openedUrls.size(), qsizetype(1));
}

void TestAbout::doubleClickOpensOnce()
{
    // A double click brings two presses and two releases, and just one URL may come of them.
    QTest::mouseDClick(m_form->windowHandle(), Qt::LeftButton, {},
                       InWindow(m_form->UrlLabel3, m_form->UrlLabel3->rect().center()));
    QCOMPARE(m_dialogs->openedUrls.size(), qsizetype(1));
    QCOMPARE(m_form->UrlLabel3->fontColor(), Blue);
}

void TestAbout::pressColour_data()
{
    QTest::addColumn<QColor>("before");
    QTest::addColumn<QColor>("active");
    QTest::addColumn<bool>("releaseOnLabel");

    QTest::newRow("released on the label") << Blue << Purple << true;
    QTest::newRow("released off the label") << Blue << Purple << false;
    // Shows that the label goes back to the colour it had before the press and not to a fixed
    // blue.
    QTest::newRow("another colour comes back") << QColor(0, 128, 0) << Purple << true;
    QTest::newRow("another active colour") << Blue << QColor(255, 0, 0) << false;
}

void TestAbout::pressColour()
{
    QFETCH(QColor, before);
    QFETCH(QColor, active);
    QFETCH(bool, releaseOnLabel);

    TUrlLabel *label = m_form->UrlLabel3;
    label->setFontColor(before);
    label->setActiveColor(active);

    Press(label, Qt::LeftButton, label->rect().center());
    QCOMPARE(label->fontColor(), active);
    // The press alone opens nothing; that waits for a release on the label.
    QVERIFY(m_dialogs->openedUrls.isEmpty());

    // Off the label means over the OK button: the release still comes back to the label.
    const QPoint off = label->mapFrom(m_form.get(), m_form->Button1->geometry().center());
    // Guards the test itself: were this point inside the label, the rows that release elsewhere
    // would prove nothing.
    QVERIFY(!label->rect().contains(off));
    Release(label, Qt::LeftButton, releaseOnLabel ? label->rect().center() : off);
    QCOMPARE(label->fontColor(), before);
    QCOMPARE(m_dialogs->openedUrls.size(), qsizetype(releaseOnLabel ? 1 : 0));
    // The form is still open, so the OK button under the pointer did not act on the release.
    QVERIFY(m_form->isVisible());
}

void TestAbout::rightClickOffersCopiar()
{
    TUrlLabel *label = m_form->UrlLabel3;
    Press(label, Qt::RightButton, label->rect().center());
    QCOMPARE(label->fontColor(), Blue);
    Release(label, Qt::RightButton, label->rect().center());
    QCOMPARE(label->fontColor(), Blue);
    QVERIFY(m_dialogs->openedUrls.isEmpty());

    QMenu *menu = label->popupMenu();
    // The check is retried while events are processed, as the menu may open with a delay.
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), menu);
    QCOMPARE(menu->actions().size(), qsizetype(1));
    QCOMPARE(menu->actions().first()->text(), u"Copiar"_s);
    // Opening the menu copies nothing yet; that takes a click on its entry.
    QVERIFY(m_dialogs->clipboard.isEmpty());
}

void TestAbout::copiarCopiesTheCaption()
{
    // The mail label comes last, so its caption is what the clipboard must hold after the loop.
    for (TUrlLabel *label : {m_form->UrlLabel3, m_form->UrlLabel1}) {
        Click(label, Qt::RightButton);
        QMenu *menu = label->popupMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction *copiar = menu->actions().first();
        // The menu is a window of its own, so the click is sent to it directly, in its own
        // coordinates.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copiar).center());
        // The menu has to be gone before the next round, or it would receive the right click meant
        // for the other label.
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(m_dialogs->clipboard, label->text());
    }
    QCOMPARE(m_dialogs->clipboard, u"zurno@example.org"_s);
    QVERIFY(m_dialogs->openedUrls.isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included below; without it the program does not link.
QTEST_MAIN(TestAbout)
#include "TestAbout.moc"
