#pragma once

#include <QtGlobal>

namespace velocard {

// The index of the first occurrence of needle in haystack, or -1. Exact bytes, zero bytes included.
// Where the compiler targets SSE2 (every x86-64 build, GCC, Clang and MSVC alike) candidates are
// filtered 32 bytes at a time, which scans a large archive about as fast as it is read from a
// warm cache (bench/Bench.cpp, x86-64 Linux); elsewhere the plain search below is used, and how
// fast that is depends on the C library's memchr.
qsizetype FindBytes(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

// The search without vector instructions: what FindBytes is on targets without SSE2, or in a
// build configured with VELOCARD_PLAIN_BYTE_SEARCH. Declared here so that it is tested on its own.
qsizetype FindBytesPlain(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

} // namespace velocard
