#include "app/widgets/UrlLabel.h"

#include "app/common/Dialogs.h"

#include <QAction>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QRgb>
#include <QWidget>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// '#' black, '.' white, anything else clear. The fingertip is the black pixel at column 5, row 0.
// clang-format off
constexpr const char *HandPicture[] = {
    "     ##",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..###",
    "    #..#..###",
    "    #..#..#..###",
    "    #..#..#..#..#",
    " ## #..#..#..#..#",
    "#..##...........#",
    "#...#...........#",
    " #..............#",
    "  #.............#",
    "  #.............#",
    "   #...........#",
    "   #...........#",
    "    #.........#",
    "    #.........#",
    "    ###########",
};
// clang-format on
constexpr int HandSize = 32;
constexpr int HandHotX = 5;
constexpr int HandHotY = 0;

QCursor *sharedHand = nullptr;

QCursor *DrawHand()
{
    // In a cursor bitmap a set bit is black; in its mask a set bit is drawn at all.
    QImage bits(HandSize, HandSize, QImage::Format_MonoLSB);
    QImage mask(HandSize, HandSize, QImage::Format_MonoLSB);
    // Index 1 stands for a set bit, as QBitmap reads it (black on white).
    const QList<QRgb> colors{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    bits.setColorTable(colors);
    mask.setColorTable(colors);
    bits.fill(0);
    mask.fill(0);
    int row = 0;
    for (const char *line : HandPicture) {
        for (int column = 0; line[column] != '\0'; ++column) {
            if (line[column] == '#' || line[column] == '.')
                mask.setPixel(column, row, 1);
            if (line[column] == '#')
                bits.setPixel(column, row, 1);
        }
        ++row;
    }
    return new QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), HandHotX, HandHotY);
}

} // namespace

const QCursor &TUrlLabel::handCursor()
{
    if (!sharedHand) {
        sharedHand = DrawHand();
        // Its bitmaps must go while the application that made them is still there.
        qAddPostRoutine([] {
            delete sharedHand;
            sharedHand = nullptr;
        });
    }
    return *sharedHand;
}

TUrlLabel::TUrlLabel(QWidget *owner) : QLabel(owner), m_activeColor(128, 0, 128)
{
    setCursor(handCursor());
    setFontColor(QColor(0, 0, 255));
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);

    m_popupMenu = new QMenu(this);
    QAction *copy = m_popupMenu->addAction(u"Copiar"_s);
    connect(copy, &QAction::triggered, this, &TUrlLabel::copyClick);
}

QColor TUrlLabel::fontColor() const
{
    return palette().color(foregroundRole());
}

void TUrlLabel::setFontColor(const QColor &color)
{
    QPalette changed = palette();
    changed.setColor(foregroundRole(), color);
    setPalette(changed);
}

void TUrlLabel::click()
{
    Q_EMIT clicked();
    const QString target = m_url.trimmed().isEmpty() ? text() : m_url;
    if (target.trimmed().isEmpty())
        return;
    Dialogs::current().openUrl(target);
}

void TUrlLabel::pressLeft()
{
    m_pressColor = fontColor();
    m_leftDown = true;
    setFontColor(m_activeColor);
}

void TUrlLabel::mousePressEvent(QMouseEvent *event)
{
    const bool left = event->button() == Qt::LeftButton;
    if (left) {
        pressLeft();
        m_clickArmed = true;
    }
    QLabel::mousePressEvent(event);
    // Kept here so that the release comes back to this label and not to the box behind it.
    if (left)
        event->accept();
}

void TUrlLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click colours the label but opens nothing more.
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    pressLeft();
    QLabel::mousePressEvent(event);
    event->accept();
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_leftDown) {
        const bool isClick = m_clickArmed && rect().contains(event->position().toPoint());
        m_leftDown = false;
        m_clickArmed = false;
        if (isClick)
            click();
        setFontColor(m_pressColor);
        QLabel::mouseReleaseEvent(event);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TUrlLabel::contextMenuEvent(QContextMenuEvent *event)
{
    m_popupMenu->popup(event->globalPos());
    event->accept();
}

void TUrlLabel::copyClick()
{
    Dialogs::current().setClipboardText(text());
}

} // namespace velocard
