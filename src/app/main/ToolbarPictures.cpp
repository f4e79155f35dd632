/*
 * Paints small icons in memory with QPainter. Each picture function takes a transparent square
 * from Blank, paints it back to front so that later shapes cover earlier ones, ends the painter
 * and converts the image to a QPixmap. Nothing is cached, so every call paints anew. A QPixmap
 * needs a running QGuiApplication, so the functions may be called only once one exists.
 */
#include "app/main/ToolbarPictures.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QRectF>

namespace velocard {

namespace {

const QColor Outline(0, 0, 0);
const QColor FolderBack(192, 160, 0);
const QColor FolderFront(255, 224, 64);

// A new QImage holds uninitialised pixels; the fill is what makes everything left unpainted
// see-through.
QImage Blank(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QPixmap OpenFilePicture()
{
    QImage image = Blank(16);
    QPainter p(&image);
    // The back of the folder with its tab.
    p.setPen(Outline);
    p.setBrush(FolderBack);
    p.drawPolygon(
        QPolygon({QPoint(0, 4), QPoint(4, 4), QPoint(5, 5), QPoint(9, 5), QPoint(9, 14), QPoint(0, 14)}));
    // The front flap, swung open.
    p.setBrush(FolderFront);
    p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(12, 14), QPoint(0, 14)}));
    // The curved arrow out of the folder.
    p.setRenderHint(QPainter::Antialiasing);
    // Smoothing is on only from here, so the folder's edges above stay sharp.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 160), 1.2));
    QPainterPath arc;
    arc.moveTo(7.5, 6.5);
    arc.quadTo(8.5, 0.5, 13.5, 2.5);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    // The head surrounds the arc's end at (13.5, 2.5) and so hides the line's blunt end.
    p.drawPolygon(QPolygonF({QPointF(11.5, 0.0), QPointF(15.5, 3.5), QPointF(11.0, 5.0)}));
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap SaveFilePicture()
{
    QImage image = Blank(16);
    QPainter p(&image);
    p.setPen(Outline);
    // The body with its cut corner.
    p.setBrush(QColor(32, 48, 128));
    p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(13, 1), QPoint(15, 3), QPoint(15, 15), QPoint(1, 15)}));
    // The metal shutter with its slot.
    p.setBrush(QColor(200, 200, 208));
    // With a one-pixel pen the outline adds a pixel each way: 8 x 5 at (4, 1) covers columns 4 to
    // 12 and rows 1 to 6. fillRect has no outline and covers exactly 2 x 3.
    p.drawRect(4, 1, 8, 5);
    p.fillRect(9, 2, 2, 3, QColor(32, 48, 128));
    // The paper label.
    p.setBrush(Qt::white);
    p.drawRect(3, 9, 10, 6);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(5, 11, 11, 11);
    p.drawLine(5, 13, 11, 13);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap CarFrontPicture()
{
    QImage image = Blank(16);
    QPainter p(&image);
    p.setPen(Outline);
    // Windscreen and roof.
    p.setBrush(QColor(160, 208, 240));
    p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(11, 2), QPoint(13, 6), QPoint(2, 6)}));
    // The body.
    p.setBrush(QColor(208, 0, 0));
    p.drawRect(0, 6, 15, 6);
    // Headlights and grille.
    p.fillRect(1, 8, 3, 2, QColor(255, 240, 96));
    p.fillRect(12, 8, 3, 2, QColor(255, 240, 96));
    p.fillRect(6, 9, 4, 2, QColor(48, 48, 48));
    // Mirrors and wheels.
    p.fillRect(0, 4, 2, 2, QColor(208, 0, 0));
    p.fillRect(14, 4, 2, 2, QColor(208, 0, 0));
    // The body's outline ends on row 12, which leaves rows 13 to 15 for the wheels.
    p.fillRect(1, 13, 3, 3, Outline);
    p.fillRect(12, 13, 3, 3, Outline);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap LightBulbPicture()
{
    QImage image = Blank(14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass.
    p.setPen(QPen(QColor(96, 80, 0), 1.0));
    p.setBrush(QColor(255, 240, 80));
    p.drawEllipse(QRectF(2.5, 0.5, 9.0, 9.0));
    // The filament.
    p.setPen(QPen(QColor(192, 96, 0), 1.0));
    p.drawLine(QPointF(5.5, 9.0), QPointF(6.0, 5.0));
    p.drawLine(QPointF(6.0, 5.0), QPointF(8.0, 5.0));
    p.drawLine(QPointF(8.0, 5.0), QPointF(8.5, 9.0));
    p.setRenderHint(QPainter::Antialiasing, false);
    // The screw base.
    p.setPen(Outline);
    p.setBrush(QColor(160, 160, 168));
    // Painted after the filament, the base covers its lower ends at height 9.
    p.drawRect(4, 9, 5, 3);
    p.drawLine(5, 13, 8, 13);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace velocard
