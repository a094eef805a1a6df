// Sixteen-byte helpers shared by the x86 kernels. Included only by kernel
// sources after scan_loop.h, inside their SSE2 (or wider) sections; internal linkage, so that a
// kernel built for a wider instruction set never lends its copy to another.
#ifndef KLAVEDO_SSE2_BYTES_H
#define KLAVEDO_SSE2_BYTES_H

#include <emmintrin.h>

namespace {

inline unsigned FirstBit(unsigned mask)
{
#if defined(__GNUC__) || defined(__clang__)
    return (unsigned)__builtin_ctz(mask);
#else
    unsigned k = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        k++;
    }
    return k;
#endif
}

inline __m128i Load16(const unsigned char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// 0x20 in every byte of q that is 'A' to 'Z'; bytes from 0x80 up compare as
// negative and so are never letters.
inline __m128i LetterBits16(__m128i q)
{
    __m128i atLeastA = _mm_cmpgt_epi8(q, _mm_set1_epi8('A' - 1));
    __m128i atMostZ = _mm_cmplt_epi8(q, _mm_set1_epi8('Z' + 1));
    return _mm_and_si128(_mm_and_si128(atLeastA, atMostZ), _mm_set1_epi8(0x20));
}

// A bit for each of the sixteen text bytes that matches its (folded) pattern byte.
inline unsigned SameMask16(const unsigned char *text, const unsigned char *p)
{
    __m128i q = Load16(p);
    __m128i lower = LetterBits16(q);
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(Load16(text), lower), _mm_or_si128(q, lower)));
}

// Whether the pattern's head stands at `at`, the block going on to limit:
// sixteen bytes compared at once where they are all in the block.
inline bool HeadFits16(const Probe &probe, const unsigned char *at, const unsigned char *limit)
{
    if (limit - at < 16)
        return HeadMatches(probe, at, limit);
    return (SameMask16(at, probe.head) & probe.headMask) == probe.headMask;
}

enum : size_t { NO_START = ~(size_t)0 };

// The first of the places at + k, for each bit k of hits, where the head
// stands; NO_START when it stands at none.
inline size_t StartAmong(const Probe &probe, const unsigned char *at, unsigned hits,
                         const unsigned char *limit)
{
    for (; hits; hits &= hits - 1)
        if (HeadFits16(probe, at + FirstBit(hits), limit))
            return FirstBit(hits);
    return NO_START;
}

// A bit for each of the sixteen bytes at a that equals, after folding, the
// byte at b: a lower-case letter is made upper case on both sides.
inline unsigned FoldedSameMask16(const unsigned char *a, const unsigned char *b)
{
    const __m128i belowA = _mm_set1_epi8('a' - 1), pastZ = _mm_set1_epi8('z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    __m128i x = Load16(a), y = Load16(b);
    __m128i lowerX = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(x, belowA), _mm_cmplt_epi8(x, pastZ)), caseBit);
    __m128i lowerY = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(y, belowA), _mm_cmplt_epi8(y, pastZ)), caseBit);
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_xor_si128(x, lowerX), _mm_xor_si128(y, lowerY)));
}

}  // namespace

#endif
