#pragma once

#include <QColor>

namespace velocard {

// The contrast that readable text needs against its background (WCAG AA for normal text).
inline constexpr double ReadableContrast = 4.5;

// The contrast ratio of two colours: (L1 + 0.05) / (L2 + 0.05), L1 the lighter one's relative
// luminance (sRGB, as WCAG defines it). 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor &a, const QColor &b);

// The red of a warning on background: pure red where it reads, else the red nearest to it that
// does, darker on a light background and lighter (toward white) on a dark one.
QColor ReadableRed(const QColor &background);

// preferred where it reads on background; else fallback where that reads; else black or white,
// whichever reads better.
QColor ReadableText(const QColor &preferred, const QColor &fallback, const QColor &background);

} // namespace velocard
