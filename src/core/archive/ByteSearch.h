#pragma once

#include <QtGlobal>

namespace velocard {

// The index of the first occurrence of needle in haystack, or -1. Exact bytes, zero bytes included.
// Where the compiler targets SSE2 (every x86-64 build, GCC, Clang and MSVC alike) candidates are
// filtered 32 bytes at a time, which scans a large archive about as fast as it is read from a
// warm cache (bench/Bench.cpp, x86-64 Linux); on an x86-64 processor with AVX2, in a GCC or Clang
// build, a haystack of 256 bytes or more is filtered 64 bytes at a time instead. Elsewhere the
// plain search below is used, and how fast that is depends on the C library's memchr.
qsizetype FindBytes(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

// The search without the AVX2 loop: what FindBytes is on a processor without AVX2 (the SSE2 loop,
// or the plain search where the build has no SSE2). Declared here so that the SSE2 loop is tested
// on machines where FindBytes takes the AVX2 one.
qsizetype FindBytesSse2(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

// The search without vector instructions: what FindBytes is on targets without SSE2, or in a
// build configured with VELOCARD_PLAIN_BYTE_SEARCH. Declared here so that it is tested on its own.
qsizetype FindBytesPlain(const char *haystack, qsizetype size, const char *needle, qsizetype needleSize);

} // namespace velocard
