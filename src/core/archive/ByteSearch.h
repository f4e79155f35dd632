#pragma once

#include <QtGlobal>

namespace velocard {

// The index of the first occurrence of needle in haystack, or -1. Exact bytes, zero bytes included.
// Fast enough to scan a whole large archive about as quickly as it is read.
qsizetype FindBytes(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

} // namespace velocard
