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

enum : size_t { NO_START = ~(size_t)0 };

// The head as FindStart compares it once the probe has let a start through.
// Made at the first such start, not for every search: a dictionary seldom
// gives the probe a start at all.
//
// Each start alone: the file's sixteen bytes OR-ed with orBits must equal
// is, whose bytes past the head are 0xFF, as are orBits', so that they
// always match.
//
// Or a vector of starts at once, one head byte after the other: the bytes
// in WideOrder, each in every byte of a vector of its own (orBits and is
// of the wide head), in groups of four, the last group filled with bytes
// that always match (offset 0, 0xFF). A file can make every byte a start
// for the probe (a query of line ends on a file of empty lines), and one
// start at a time would cost each of them a compare of its own.
struct HeadBytes16 {
    __m128i orBits, is;
};

inline void MakeHeadBytes16(const Probe &probe, HeadBytes16 *head)
{
    unsigned char orBits[16], is[16];
    for (size_t k = 0; k < 16; k++) {
        orBits[k] = k < probe.headLength ? HeadOr(probe, k) : 0xFF;
        is[k] = k < probe.headLength ? HeadIs(probe, k) : 0xFF;
    }
    head->orBits = Load16(orBits);
    head->is = Load16(is);
}

// Whether the head stands at `at`, the block going on to limit: sixteen bytes
// compared at once where they are all in the block.
inline bool HeadFits16(const Probe &probe, const HeadBytes16 &head, const unsigned char *at,
                       const unsigned char *limit)
{
    if (limit - at < 16)
        return HeadMatches(probe, at, limit);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(Load16(at), head.orBits), head.is)) == 0xFFFF;
}

// The first of the places at + k, for each bit k of hits, where the head
// stands; NO_START when it stands at none.
inline size_t StartAmong(const Probe &probe, const HeadBytes16 &head, const unsigned char *at,
                         unsigned hits, const unsigned char *limit)
{
    for (; hits; hits &= hits - 1)
        if (HeadFits16(probe, head, at + FirstBit(hits), limit))
            return FirstBit(hits);
    return NO_START;
}

// WideOrder's bytes in groups of four, as many groups as it takes, each byte
// in every byte of a vector.
struct WideHead16 {
    enum { ALONE = 1 };
    HeadBytes16 alone;
    // The byte after the LF, compared with the probe: at offset oneAt, 1, or
    // 0 with bytes that always match when the head is shorter.
    __m128i oneOr, oneIs;
    size_t oneAt;
    __m128i orBits[HEAD_BYTES], is[HEAD_BYTES];
    unsigned char offset[HEAD_BYTES];
    size_t groups;
    bool whole;  // every head byte is compared: none runs past the block
};

inline void SetWideByte(WideHead16 *head, size_t n, unsigned char orBits, unsigned char is)
{
    head->orBits[n] = _mm_set1_epi8((char)orBits);
    head->is[n] = _mm_set1_epi8((char)is);
}

inline void SetWideOne(WideHead16 *head, unsigned char orBits, unsigned char is)
{
    head->oneOr = _mm_set1_epi8((char)orBits);
    head->oneIs = _mm_set1_epi8((char)is);
}


// Fills a kernel's wide head, each byte set by the kernel's SetWideByte.
template <typename Head>
void MakeWideHead(const Probe &probe, Head *head)
{
    MakeHeadBytes16(probe, &head->alone);
    head->oneAt = probe.headWide > 1 ? 1 : 0;
    if (head->oneAt)
        SetWideOne(head, HeadOr(probe, 1), HeadIs(probe, 1));
    else
        SetWideOne(head, 0xFF, 0xFF);
    size_t length = WideOrder(probe, head->offset);
    // One group at least: the first goes with the probe.
    head->groups = length > 4 ? (length + 3) / 4 : 1;
    for (size_t n = 0; n < head->groups * 4; n++) {
        if (n < length) {
            SetWideByte(head, n, HeadOr(probe, head->offset[n]), HeadIs(probe, head->offset[n]));
        } else {
            head->offset[n] = 0;
            SetWideByte(head, n, 0xFF, 0xFF);
        }
    }
    head->whole = probe.headWide == probe.headLength;
}

// All ones in each byte of the sixteen starts from at that hold the g-th
// group of the wide head's bytes.
inline __m128i GroupBytes(const WideHead16 &head, const unsigned char *at, size_t g)
{
    const size_t n = 4 * g;
    __m128i a = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + head.offset[n]), head.orBits[n]), head.is[n]);
    __m128i b = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + head.offset[n + 1]), head.orBits[n + 1]), head.is[n + 1]);
    __m128i c = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + head.offset[n + 2]), head.orBits[n + 2]), head.is[n + 2]);
    __m128i d = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + head.offset[n + 3]), head.orBits[n + 3]), head.is[n + 3]);
    return _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
}

// Of the starts at + k, for each bit k of hits, those that hold the g-th group.
inline unsigned HeadGroup(const WideHead16 &head, const unsigned char *at, unsigned hits, size_t g)
{
    return hits & (unsigned)_mm_movemask_epi8(GroupBytes(head, at, g));
}

// Of the probe's hits (a vector of its bytes), those where the byte after the
// LF and the wide head's first group stand too: all in one mask, so that a
// file whose every line the probe lets through but the first group turns
// down takes the same turn each time, which the processor learns.
inline unsigned FirstGroupHits(const WideHead16 &head, const unsigned char *at, __m128i probed)
{
    __m128i one = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + head.oneAt), head.oneOr), head.oneIs);
    return (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(probed, one), GroupBytes(head, at, 0)));
}

// The first start among hits, which the probe, the byte after the LF and the
// wide head's first group let through, where the head stands (as far as the
// block goes); NO_START when there is none. Up to Head::ALONE starts are compared alone, the whole head
// at once; more go on a group of the wide head's bytes at a time, for all the
// starts at once, until that many are left. (A start alone costs about what a
// group costs sixteen starts; the kernels set ALONE by what measured best.)
template <typename Head>
size_t FirstStart(const Probe &probe, const Head &head, const unsigned char *at, unsigned hits,
                  const unsigned char *limit)
{
    size_t g = 1;
    while (hits) {
        unsigned more = hits & (hits - 1);
        if (Head::ALONE > 1)
            more &= more - 1;
        if (!more)
            return StartAmong(probe, head.alone, at, hits, limit);
        if (g == head.groups)
            break;
        hits = HeadGroup(head, at, hits, g++);
    }
    if (!hits)
        return NO_START;
    if (head.whole)
        return FirstBit(hits);
    return StartAmong(probe, head.alone, at, hits, limit);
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
