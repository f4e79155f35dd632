/*
 * Finds the first place of a byte string in a buffer, with three loops of different width that
 * give the same answer. FindBytes settles the trivial sizes, then takes the 64-byte loop where the
 * build and the processor have it and the haystack is long enough, else the 32-byte one. Both wide
 * loops filter start positions by the needle's first and last bytes, compare just those that pass,
 * and leave the tail that no longer fills a block to the plain search. The one thing kept between
 * calls is the answer of the processor test.
 */
#include "core/archive/ByteSearch.h"

#include <QtAlgorithms>
#include <cstring>

#if !defined(VELOCARD_PLAIN_BYTE_SEARCH) &&                                                                  \
    (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VELOCARD_SSE2_BYTE_SEARCH 1
#include <emmintrin.h>
#endif
#if !defined(VELOCARD_PLAIN_BYTE_SEARCH) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELOCARD_AVX2_DISPATCH 1
#endif

namespace velocard {

qsizetype FindBytesPlain(const char *haystack, qsizetype size, const char *needle, qsizetype k)
{
    // An empty needle is found at index 0, even in an empty haystack.
    if (k <= 0)
        return 0;
    // Each candidate starts at the next copy of the needle's first byte, found by memchr.
    const char *const end = haystack + size;
    for (const char *p = haystack; end - p >= k;) {
        // The count covers just the starts that leave room for k bytes: with 10 bytes left and k =
        // 3 it is 8, so starts 0 to 7. The loop condition keeps it at 1 or more.
        const void *first = std::memchr(p, static_cast<unsigned char>(needle[0]), size_t(end - p - k + 1));
        if (!first)
            return -1;
        p = static_cast<const char *>(first);
        if (std::memcmp(p + 1, needle + 1, size_t(k - 1)) == 0)
            return p - haystack;
        // A failed candidate moves the search on by a single byte, since the match may overlap it:
        // "aab" in "aaab" fails at 0 and is found at 1.
        ++p;
    }
    return -1;
}

namespace {

#if defined(VELOCARD_AVX2_DISPATCH)
// Twice the width of the SSE2 loop, for processors that have it: a whole-archive search then
// costs well under the read that brings the bytes in.
__attribute__((target("avx2"))) qsizetype FindWide(const char *haystack, qsizetype size, const char *needle,
                                                   qsizetype k)
{
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[k - 1]);
    // The second load of last bytes ends at i + k + 63, which must not pass size. With size 256
    // and k = 4 stop is 189: blocks start at 0, 64 and 128, and the plain search takes over at
    // 192.
    const qsizetype stop = size - k + 1 - 64;
    qsizetype i = 0;
    for (; i <= stop; i += 64) {
        const char *p = haystack + i;
        const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k - 1));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k - 1 + 32));
        const __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(f0, first), _mm256_cmpeq_epi8(l0, last));
        const __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(f1, first), _mm256_cmpeq_epi8(l1, last));
        if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1)))
            continue;
        // Bit n stands for start i + n. Each half goes through unsigned before it is widened, else
        // a set top bit in m0 would be sign-extended over the half of m1.
        quint64 mask =
            quint64(unsigned(_mm256_movemask_epi8(m0))) | (quint64(unsigned(_mm256_movemask_epi8(m1))) << 32);
        while (mask != 0) {
            const int bit = __builtin_ctzll(mask);
            if (std::memcmp(p + bit + 1, needle + 1, size_t(k - 2)) == 0)
                return i + bit;
            // Clears the lowest set bit, so candidates are tried in rising order and the first
            // that compares equal is the first occurrence.
            mask &= mask - 1;
        }
    }
    const qsizetype found = FindBytesPlain(haystack + i, size - i, needle, k);
    return found < 0 ? -1 : i + found;
}

bool HasWide()
{
    // Asked once and kept; the language makes the first initialization of a local static run once
    // even when several threads get here together.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

qsizetype FindBytesSse2(const char *haystack, qsizetype size, const char *needle, qsizetype k)
{
    if (k <= 0)
        return 0;
    if (size < k)
        return -1;
    qsizetype i = 0;
#if defined(VELOCARD_SSE2_BYTE_SEARCH)
    // A one-byte needle skips this loop: k - 2 would be -1 and become a huge length for memcmp.
    if (k >= 2) {
        // Candidates are positions whose first and last bytes both match; only those are compared.
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[k - 1]);
        const qsizetype stop = size - k + 1 - 32; // block start limit so both loads stay inside
        for (; i <= stop; i += 32) {
            const char *p = haystack + i;
            const __m128i f0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i f1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k - 1));
            const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k - 1 + 16));
            const quint32 m0 = quint32(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(f0, first), _mm_cmpeq_epi8(l0, last))));
            const quint32 m1 = quint32(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(f1, first), _mm_cmpeq_epi8(l1, last))));
            // m1 has 16 bits and fills the upper half: a hit at byte 3 of the second load is bit
            // 19, thus start i + 19.
            quint32 mask = m0 | (m1 << 16);
            while (mask != 0) {
                const qsizetype bit = qCountTrailingZeroBits(mask);
                if (std::memcmp(p + bit + 1, needle + 1, size_t(k - 2)) == 0)
                    return i + bit;
                mask &= mask - 1;
            }
        }
    }
#endif
    const qsizetype found = FindBytesPlain(haystack + i, size - i, needle, k);
    return found < 0 ? -1 : i + found;
}

qsizetype FindBytes(const char *haystack, qsizetype size, const char *needle, qsizetype k)
{
    if (k <= 0)
        return 0;
    if (size < k)
        return -1;
#if defined(VELOCARD_AVX2_DISPATCH)
    // FindWide compares the k - 2 bytes between the needle's ends, so it must not be called with k
    // below 2.
    if (k >= 2 && size >= 256 && HasWide())
        return FindWide(haystack, size, needle, k);
#endif
    return FindBytesSse2(haystack, size, needle, k);
}

} // namespace velocard
