/*
 * Shows a fixed-size About box with a painted banner, author and version labels, links and an OK
 * button. The child widgets are made in the constructor or, if that was put off, at the first
 * show, and the banner is painted once and then cached. Building creates the children before
 * laying them out, since the layout measures their texts and derives some places from widgets
 * already placed. Layout coordinates are design units scaled with the font, while the banner keeps
 * its own pixel size.
 */
#include "app/about/About.h"

#include "app/common/DesignScale.h"
#include "app/widgets/UrlLabel.h"
#include "core/Version.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// These are real pixels, used both for painting the picture and for the label that holds it, so
// the two always agree.
constexpr int BannerWidth = 200;
constexpr int BannerHeight = 95;
// The box was laid out for an 8-point font 13 pixels high; places grow with the platform's font.
constexpr int DesignClientWidth = 211;
constexpr int DesignClientHeight = 264;

QLabel *MakeLabel(QWidget *owner, const QString &name, const QString &caption)
{
    auto *label = new QLabel(caption, owner);
    label->setObjectName(name);
    return label;
}

TUrlLabel *MakeUrlLabel(QWidget *owner, const QString &name, const QString &caption, const QString &url)
{
    auto *label = new TUrlLabel(owner);
    label->setObjectName(name);
    label->setText(caption);
    label->setURL(url);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget *parent, Contents contents)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"AboutForm"_s);
    setWindowTitle(u"About"_s);
    // With any other choice the dialog stays empty until setVisible finds no Image1 and builds the
    // contents then.
    if (contents == Contents::BuiltNow)
        buildContents();
}

void TAboutForm::buildContents()
{
    // Sibling widgets stack in creation order, so Image1 has to be created before Label4, or the
    // picture would cover the version text.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // The picture is drawn when the box is first shown.
    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);

    Button1 = new QPushButton(u"OK"_s, this);
    Button1->setObjectName(u"Button1"_s);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    Bevel2 = new QFrame(this);
    Bevel2->setObjectName(u"Bevel2"_s);
    Bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Label1 = MakeLabel(this, u"Label1"_s, u"Velocard"_s);
    Label2 = MakeLabel(this, u"Label2"_s, QString::fromUtf16(AuthorName));
    Label2->setAlignment(Qt::AlignCenter);
    Label3 = MakeLabel(this, u"Label3"_s, u"Bugs and Questions"_s);
    UrlLabel1 = MakeUrlLabel(this, u"UrlLabel1"_s, QString::fromUtf16(AuthorMail), QString());
    Label4 = MakeLabel(this, u"Label4"_s, u"Version "_s + ProjectVersion.toString());
    QPalette grey = Label4->palette();
    grey.setColor(Label4->foregroundRole(), QColor(128, 128, 128));
    Label4->setPalette(grey);
    Label4->setAutoFillBackground(false); // the picture shows through
    Label5 = MakeLabel(this, u"Label5"_s, u"Updates"_s);
    UrlLabel3 = MakeUrlLabel(this, u"UrlLabel3"_s, u"Home"_s, QString::fromUtf16(HomePage));

    // Only the button takes the focus.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != Button1)
            child->setFocusPolicy(Qt::NoFocus);
    }
    Button1->setFocus();

    layOut();
    FormCreate();
}

// Replaces the bare name given to Label2 during building with the full line of name and nick.
void TAboutForm::FormCreate()
{
    Label2->setText(u"By "_s + QString::fromUtf16(AuthorName) + u" - "_s + QString::fromUtf16(AuthorNick));
}

void TAboutForm::layOut()
{
    const DesignScale scale(font(), DesignScale::KeepProportions);
    setFixedSize(scale.size(DesignClientWidth, DesignClientHeight));

    Bevel1->setGeometry(scale.rect(4, 4, 203, 97));
    // The picture keeps its own size, centred in its frame.
    const QRect frame = Bevel1->geometry();
    // At design scale the frame is 203 by 97 at (4, 4), so the picture lands at 4 + 3 / 2 = 5
    // across and 4 + 2 / 2 = 5 down.
    Image1->setGeometry(frame.x() + (frame.width() - BannerWidth) / 2,
                        frame.y() + (frame.height() - BannerHeight) / 2, BannerWidth, BannerHeight);

    // Labels size themselves to their text around the centre they were designed with.
    const auto place = [&](QLabel *label, int x, int y, int width) {
        // At design scale Label1 has its centre at 52 + 108 / 2 = 106, so a text 60 pixels wide
        // starts at 76. A wider font spreads evenly to both sides.
        const QSize text = label->sizeHint();
        const int centre = scale.x(x) + scale.x(width) / 2;
        label->setGeometry(centre - text.width() / 2, scale.y(y), text.width(),
                           std::max(text.height(), scale.y(13)));
    };
    place(Label1, 52, 115, 108);
    place(Label3, 58, 155, 95);
    place(UrlLabel1, 68, 168, 76);
    place(Label5, 85, 191, 40);
    place(UrlLabel3, 91, 209, 28);

    // This label spans the box and centres its own text, so the longer line that FormCreate sets
    // after the layout needs no second pass.
    Label2->setGeometry(scale.x(1), scale.y(132), scale.x(211),
                        std::max(Label2->sizeHint().height(), scale.y(13)));

    // The version keeps to the lower right corner of the picture, 1 pixel in from its right
    // and 2 up from its bottom, however wide the text.
    const QSize version = Label4->sizeHint();
    // QRect::right() and bottom() name the last pixel inside. For a picture at (5, 5) right() is
    // 204, so a text 40 wide starts at 164 and ends at 203, one pixel short of the edge.
    const QRect picture = Image1->geometry();
    Label4->setGeometry(picture.right() - version.width(), picture.bottom() - 1 - version.height(),
                        version.width(), version.height());

    // The rule stays 2 pixels high at every scale; only its place and length grow.
    Bevel2->setGeometry(scale.x(4), scale.y(229), scale.x(203), 2);
    Button1->setGeometry(scale.x(68), scale.y(238), scale.x(75),
                         std::max(scale.y(23), Button1->sizeHint().height()));
}

// Paints on the first call and returns the cached image afterwards. The reference points into the
// dialog and must not outlive it.
const QImage &TAboutForm::banner() const
{
    if (m_banner.isNull())
        m_banner = drawBanner();
    return m_banner;
}

// Prepares the box before the base class shows it: the contents come first because the picture
// needs Image1, and the move comes before showing so that the box does not jump.
void TAboutForm::setVisible(bool visible)
{
    if (visible && !Image1)
        buildContents();
    if (visible && Image1->pixmap().isNull())
        Image1->setPixmap(QPixmap::fromImage(banner()));
    // Centres only when going from hidden to visible, so a repeated show leaves a box the user has
    // moved where it is. In an area of 1920 by 1040 at the origin, a box of 211 by 264 goes to
    // (854, 388). Adding the area's own origin keeps this right on a second screen.
    if (visible && !isVisible()) {
        if (const QScreen *shown = screen()) {
            const QRect area = shown->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
    QDialog::setVisible(visible);
}

QImage TAboutForm::drawBanner()
{
    // QPainter cannot paint on an Indexed8 image, so the drawing is done in 32 bits and converted
    // at the end.
    QImage picture(BannerWidth, BannerHeight, QImage::Format_RGB32);
    QPainter painter(&picture);
    // Hard edges and banded gradients keep the picture within the 256 colours it is kept in.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);

    constexpr int horizon = 76;
    constexpr int bands = 19;
    for (int band = 0; band < bands; ++band) {
        // Runs from 0 at the top band to exactly 1 at the last, giving (18, 24, 86) at the top and
        // (236, 132, 58) at the horizon.
        const double t = double(band) / (bands - 1);
        const QColor sky(int(18 + t * (236 - 18)), int(24 + t * (132 - 24)), int(86 + t * (58 - 86)));
        const int top = band * horizon / bands;
        // Each band ends where the next begins, so no gap can open between them. With 76 rows and
        // 19 bands each is 4 rows high.
        const int bottom = (band + 1) * horizon / bands;
        painter.fillRect(0, top, BannerWidth, bottom - top, sky);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(252, 214, 92));
    painter.drawEllipse(QPoint(162, 56), 17, 17);

    painter.fillRect(0, horizon, BannerWidth, BannerHeight - horizon, QColor(44, 44, 52));
    painter.fillRect(0, horizon, BannerWidth, 2, QColor(112, 112, 120));
    // Road dashes of 14 pixels with gaps of 12; the last starts at 186 and ends exactly at the
    // right edge, 200.
    for (int x = 4; x < BannerWidth; x += 26)
        painter.fillRect(x, 87, 14, 2, QColor(236, 236, 236));

    // Speed streaks behind the car.
    painter.setBrush(QColor(255, 244, 220));
    for (const QRect &streak : {QRect(4, 55, 20, 2), QRect(10, 62, 16, 2), QRect(2, 69, 22, 2)})
        painter.drawRect(streak);

    // A low wedge of a car running to the right.
    QPainterPath body;
    body.moveTo(28, 78);
    body.lineTo(30, 66);
    body.lineTo(62, 60);
    body.lineTo(86, 48);
    body.lineTo(124, 47);
    body.lineTo(148, 58);
    body.lineTo(172, 62);
    body.lineTo(176, 72);
    body.lineTo(174, 78);
    body.closeSubpath();
    painter.setPen(QPen(QColor(64, 0, 0), 1));
    painter.setBrush(QColor(200, 16, 24));
    painter.drawPath(body);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 64, 56));
    painter.drawRect(34, 64, 136, 3);

    QPainterPath glass;
    glass.moveTo(70, 60);
    glass.lineTo(90, 51);
    glass.lineTo(120, 50);
    glass.lineTo(138, 59);
    glass.closeSubpath();
    painter.setBrush(QColor(120, 176, 216));
    painter.drawPath(glass);
    painter.setPen(QPen(QColor(200, 16, 24), 2));
    // A pillar in the body colour, drawn over the glass to split it into two windows.
    painter.drawLine(104, 50, 104, 60);

    painter.setPen(Qt::NoPen);
    // The wheels come after the body so that they cover its lower edge; the hubs sit on that edge,
    // at 78.
    for (const QPoint &hub : {QPoint(60, 78), QPoint(146, 78)}) {
        painter.setBrush(QColor(16, 16, 16));
        painter.drawEllipse(hub, 10, 10);
        painter.setBrush(QColor(168, 168, 176));
        painter.drawEllipse(hub, 5, 5);
    }

    QFont title(u"DejaVu Sans"_s);
    // A size in pixels keeps the title in proportion to the picture whatever the screen's
    // resolution.
    title.setPixelSize(30);
    title.setBold(true);
    title.setItalic(true);
    title.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(title);
    const QRect titleBox(0, 4, BannerWidth, 36);
    painter.setPen(QColor(8, 8, 24));
    // The dark copy, shifted by 2 pixels, is the shadow and has to be drawn before the white text
    // that partly covers it.
    painter.drawText(titleBox.translated(2, 2), Qt::AlignCenter, u"Velocard"_s);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(titleBox, Qt::AlignCenter, u"Velocard"_s);
    painter.end();

    // Threshold mode takes the closest palette colour instead of mixing neighbouring ones, which
    // would speckle the flat areas.
    return picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace velocard
