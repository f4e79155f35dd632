#pragma once

#include <QPixmap>

namespace velocard {

// The toolbar's pictures, drawn in code: 16 x 16 pixels, the light bulb 14 x 14.
QPixmap OpenFilePicture();  // an opening folder with a curved arrow
QPixmap SaveFilePicture();  // a diskette
QPixmap CarFrontPicture();  // a car seen from the front
QPixmap LightBulbPicture(); // a light bulb

} // namespace velocard
