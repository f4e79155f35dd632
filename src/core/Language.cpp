/*
 * Holds the language codes and their dialog names as parallel arrays linked only by position, so
 * reordering one means reordering the other.
 */
#include "core/Language.h"

namespace velocard {

using namespace Qt::Literals::StringLiterals;

const std::array<QLatin1StringView, LanguageCount> LanguageCodes = {"eng"_L1, "ger"_L1, "fre"_L1, "swe"_L1,
                                                                    "ita"_L1, "spa"_L1, "bri"_L1};

const std::array<QLatin1StringView, LanguageCount> LanguageTypeNames = {
    "English version"_L1, "German version"_L1,  "French version"_L1, "Swedish version"_L1,
    "Italian version"_L1, "Spanish version"_L1, "British version"_L1};

int LanguageIndex(const QString &code)
{
    // "ger" gives 1; "GER" and an empty string give -1, which must not be used as an index.
    for (int i = 0; i < LanguageCount; ++i) {
        if (code == LanguageCodes[size_t(i)])
            return i;
    }
    return -1;
}

} // namespace velocard
