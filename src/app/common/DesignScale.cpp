/*
 * Derives two stretch factors from a font's measured size and multiplies design pixels by them,
 * rounding to whole pixels. The font constructor measures, then assigns itself from the factor
 * constructor, so the lower limit of 1 is applied in one place.
 */
#include "app/common/DesignScale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>

namespace velocard {

namespace {

constexpr double DesignCharWidth = 6.0;
constexpr double DesignLineHeight = 13.0;

double AverageCharWidth(const QFontMetricsF &metrics)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return metrics.horizontalAdvance(letters) / double(letters.size());
}

} // namespace

DesignScale::DesignScale(const QFont &font, Stretch stretch) : DesignScale(1.0, 1.0)
{
    const QFontMetricsF metrics(font);
    const double down = metrics.height() / DesignLineHeight;
    // A line height of 26 gives down = 2, so y(10) is 20; a height of 10 gives 10/13, which is
    // raised to 1.
    const double across = stretch == AcrossAndDown ? AverageCharWidth(metrics) / DesignCharWidth : down;
    *this = DesignScale(across, down);
}

DesignScale::DesignScale(double factorX, double factorY)
    : m_x(std::max(1.0, factorX)), m_y(std::max(1.0, factorY))
{}

int DesignScale::x(double pixels) const
{
    return qRound(pixels * m_x);
}

int DesignScale::y(double pixels) const
{
    return qRound(pixels * m_y);
}

} // namespace velocard
