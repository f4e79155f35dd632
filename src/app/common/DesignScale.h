#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;

namespace velocard {

// The windows are drawn in pixels of the 8-point design font: about 6 pixels per average
// character and 13 per line. A larger font stretches every position and size; a smaller one
// shrinks nothing.
class DesignScale
{
  public:
    enum Stretch
    {
        // One factor from the line height: the window keeps its proportions.
        KeepProportions,
        // Across by the character width, down by the line height: text that runs wider than the
        // design font's still fits its field.
        AcrossAndDown,
    };

    DesignScale(const QFont &font, Stretch stretch);
    DesignScale(double factorX, double factorY);

    int x(double pixels) const;
    int y(double pixels) const;
    QPoint point(int left, int top) const { return QPoint(x(left), y(top)); }
    QSize size(int width, int height) const { return QSize(x(width), y(height)); }
    QRect rect(int left, int top, int width, int height) const
    {
        return QRect(point(left, top), size(width, height));
    }

    double factorX() const { return m_x; }
    double factorY() const { return m_y; }

  private:
    double m_x;
    double m_y;
};

} // namespace velocard
