#include "core/archive/ByteSearch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velocard {

namespace {

qsizetype findTail(const char *haystack, qsizetype from, qsizetype size, const char *needle, qsizetype k)
{
    const char *end = haystack + size;
    const char *found = std::search(haystack + from, end, needle, needle + k);
    return found == end ? -1 : found - haystack;
}

} // namespace

qsizetype FindBytes(const char *haystack, qsizetype size, const char *needle, qsizetype k)
{
    if (k <= 0)
        return 0;
    if (size < k)
        return -1;
    qsizetype i = 0;
#if defined(__SSE2__)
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
            const unsigned m0 = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(f0, first), _mm_cmpeq_epi8(l0, last))));
            const unsigned m1 = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(f1, first), _mm_cmpeq_epi8(l1, last))));
            unsigned mask = m0 | (m1 << 16);
            while (mask != 0) {
                const int bit = __builtin_ctz(mask);
                if (std::memcmp(p + bit + 1, needle + 1, size_t(k - 2)) == 0)
                    return i + bit;
                mask &= mask - 1;
            }
        }
    }
#endif
    return findTail(haystack, i, size, needle, k);
}

} // namespace velocard
