/*
 * Turns colours into relative luminance, compares two of them as a ratio and picks a text colour
 * that stays readable on a given background. Both pickers test their candidates through Reads and
 * so share one threshold. ReadableRed falls back on ReadableText when its search finds nothing.
 */
#include "app/common/Contrast.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace velocard {

namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

bool Reads(const QColor &text, const QColor &background)
{
    return ContrastRatio(text, background) >= ReadableContrast;
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableRed(const QColor &background)
{
    const QColor red(255, 0, 0);
    if (Reads(red, background))
        return red;
    // Pure red is lighter than a light background can take, and darker than a dark one can.
    const bool dark = Luminance(background) < Luminance(red);
    // Small steps away from pure red, so the first hit is the nearest. On white, pure red gives
    // about 4.0; step 17, QColor(238, 0, 0), is the first to pass, with about 4.53.
    for (int step = 1; step <= 255; ++step) {
        const QColor candidate = dark ? QColor(255, step, step) : QColor(255 - step, 0, 0);
        if (Reads(candidate, background))
            return candidate;
    }
    // A background of middle grey that no red reads on.
    return ReadableText(Qt::black, Qt::white, background);
}

QColor ReadableText(const QColor &preferred, const QColor &fallback, const QColor &background)
{
    if (Reads(preferred, background))
        return preferred;
    if (Reads(fallback, background))
        return fallback;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The two ratios multiply to 21, so the larger is at least about 4.58 and the result reads on
    // any opaque background.
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

} // namespace velocard
