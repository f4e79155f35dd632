#pragma once

#include <QLatin1StringView>
#include <QString>
#include <array>

namespace velocard {

inline constexpr int LanguageCount = 7;

// The language codes in their fixed order; record-file type n belongs to index n - 1.
extern const std::array<QLatin1StringView, LanguageCount> LanguageCodes;
// The record-file type names of the open and save dialogs, in the same order.
extern const std::array<QLatin1StringView, LanguageCount> LanguageTypeNames;

// The index of an exact (lower-case) code, or -1.
int LanguageIndex(const QString &code);

} // namespace velocard
