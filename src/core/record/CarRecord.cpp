/*
 * Holds the record's field names and the setters that fit a value to its field before storing it.
 * Out-of-range input is adjusted and never reported, so reading a value back may give something
 * other than what was set.
 */
#include "core/record/CarRecord.h"

namespace velocard {

using namespace Qt::Literals::StringLiterals;

const std::array<QLatin1StringView, TextCount> TextFieldNames = {
    "Manufacturer"_L1, "Model"_L1,      "CarName"_L1,     "Price"_L1,      "Status"_L1, "Weight"_L1,
    "WeightDist"_L1,   "LengthEdit"_L1, "WidthEdit"_L1,   "HeightEdit"_L1, "Engine"_L1, "Displac"_L1,
    "HP"_L1,           "Torque"_L1,     "MaxSpeed"_L1,    "Brakes"_L1,     "Tires"_L1,  "TopSpeed"_L1,
    "Time60"_L1,       "Time100"_L1,    "Transmision"_L1, "Gearbox"_L1,    "Hist1"_L1,  "Hist2"_L1,
    "Hist3"_L1,        "Hist4"_L1,      "Hist5"_L1,       "Hist6"_L1,      "Hist7"_L1,  "Hist8"_L1,
    "Color1"_L1,       "Color2"_L1,     "Color3"_L1,      "Color4"_L1,     "Color5"_L1, "Color6"_L1,
    "Color7"_L1,       "Color8"_L1,     "Color9"_L1,      "Color10"_L1,
};

const std::array<QLatin1StringView, RatingCount> RatingFieldNames = {"cpAccel"_L1, "CpTopSpeed"_L1,
                                                                     "cpHandling"_L1, "cpBraking"_L1};

void CarRecord::setSerialNumber(int value)
{
    // 0 is stored as 1, and 70000 as 65535.
    m_serial = ClampSerialNumber(value);
}

void CarRecord::setIdenty(const QByteArray &bytes)
{
    m_identy = bytes.left(IdentyMaximumLength);
}

void CarRecord::setClasse(int index)
{
    // A class byte of 7 from a file is stored as 2, and a later save writes 2.
    m_classe = ClampClassIndex(index);
}

void CarRecord::setRating(Rating rating, int value)
{
    // A rating byte of 200 is stored as 20.
    m_ratings.at(size_t(rating)) = ClampRating(value);
}

} // namespace velocard
