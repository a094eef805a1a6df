// The kernel for x86 processors with AVX2: thirty-two bytes at a time. This one
// source is compiled for AVX2; it runs only when the processor says it can.
#include "scan.h"

#if defined(__AVX2__)

#include "scan_loop.h"
#include "sse2_bytes.h"

#include <immintrin.h>

namespace {

inline __m256i Load32(const unsigned char *at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// 0x20 in every byte of q that is 'A' to 'Z'; bytes from 0x80 up compare as
// negative and so are never letters.
inline __m256i LetterBits32(__m256i q)
{
    __m256i atLeastA = _mm256_cmpgt_epi8(q, _mm256_set1_epi8('A' - 1));
    __m256i atMostZ = _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), q);
    return _mm256_and_si256(_mm256_and_si256(atLeastA, atMostZ), _mm256_set1_epi8(0x20));
}

// Each byte of x with a lower-case letter made upper case.
inline __m256i Folded32(__m256i x)
{
    __m256i atLeastA = _mm256_cmpgt_epi8(x, _mm256_set1_epi8('a' - 1));
    __m256i atMostZ = _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), x);
    return _mm256_xor_si256(x, _mm256_and_si256(_mm256_and_si256(atLeastA, atMostZ), _mm256_set1_epi8(0x20)));
}

// WideHead16 and its HeadGroup for thirty-two starts.
struct WideHead32 {
    enum { ALONE = 2 };
    HeadBytes16 alone;
    __m256i oneOr, oneIs;
    size_t oneAt;
    __m256i orBits[HEAD_BYTES], is[HEAD_BYTES];
    unsigned char offset[HEAD_BYTES];
    size_t groups;
    bool whole;
};

inline void SetWideByte(WideHead32 *head, size_t n, unsigned char orBits, unsigned char is)
{
    head->orBits[n] = _mm256_set1_epi8((char)orBits);
    head->is[n] = _mm256_set1_epi8((char)is);
}

inline void SetWideOne(WideHead32 *head, unsigned char orBits, unsigned char is)
{
    head->oneOr = _mm256_set1_epi8((char)orBits);
    head->oneIs = _mm256_set1_epi8((char)is);
}


inline __m256i GroupBytes(const WideHead32 &head, const unsigned char *at, size_t g)
{
    const size_t n = 4 * g;
    __m256i a = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + head.offset[n]), head.orBits[n]), head.is[n]);
    __m256i b = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + head.offset[n + 1]), head.orBits[n + 1]), head.is[n + 1]);
    __m256i c = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + head.offset[n + 2]), head.orBits[n + 2]), head.is[n + 2]);
    __m256i d = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + head.offset[n + 3]), head.orBits[n + 3]), head.is[n + 3]);
    return _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d));
}

inline unsigned HeadGroup(const WideHead32 &head, const unsigned char *at, unsigned hits, size_t g)
{
    return hits & (unsigned)_mm256_movemask_epi8(GroupBytes(head, at, g));
}

inline unsigned FirstGroupHits(const WideHead32 &head, const unsigned char *at, __m256i probed)
{
    __m256i one = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + head.oneAt), head.oneOr), head.oneIs);
    return (unsigned)_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(probed, one), GroupBytes(head, at, 0)));
}

// The probe's three bytes, each in every byte of a vector.
struct Probe32 {
    __m256i lf, secondOr, secondIs, lastOr, lastIs;
    size_t second, last;
};

inline Probe32 MakeProbe32(const Probe &probe)
{
    Probe32 wide;
    wide.lf = _mm256_set1_epi8('\n');
    wide.secondOr = _mm256_set1_epi8((char)probe.secondOr);
    wide.secondIs = _mm256_set1_epi8((char)probe.secondIs);
    wide.lastOr = _mm256_set1_epi8((char)probe.lastOr);
    wide.lastIs = _mm256_set1_epi8((char)probe.lastIs);
    wide.second = probe.second;
    wide.last = probe.last;
    return wide;
}

// All ones in each byte of the 32 places from at that the probe lets through.
inline __m256i ProbeBytes32(const Probe32 &probe, const unsigned char *at)
{
    __m256i a = _mm256_cmpeq_epi8(Load32(at), probe.lf);
    __m256i b = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + probe.second), probe.secondOr), probe.secondIs);
    __m256i c = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(at + probe.last), probe.lastOr), probe.lastIs);
    return _mm256_and_si256(_mm256_and_si256(a, b), c);
}

// A bit for each of them.
inline unsigned ProbeHits32(const Probe32 &probe, const unsigned char *at)
{
    return (unsigned)_mm256_movemask_epi8(ProbeBytes32(probe, at));
}

// FindStart on from the first vector of places that the probe lets a start
// through in, to stop: the head is made and compared a vector of starts at a
// time. Kept out of FindStart's loop, which on a dictionary seldom comes
// here, so that the loop keeps its registers; a file that makes the probe
// let starts through all the time comes here once a FindStart. Returns the
// first start, or stop's offset when no vector holds one.
KLAVEDO_NOINLINE size_t StartsFrom32(const Probe &probe, const unsigned char *block,
                                     const unsigned char *at, const unsigned char *stop,
                                     const unsigned char *limit)
{
    const Probe32 wide = MakeProbe32(probe);
    WideHead32 head;
    MakeWideHead(probe, &head);
    for (; at != stop; at += 32) {
        // Most places of a dictionary still fail the probe alone.
        __m256i probed = ProbeBytes32(wide, at);
        if (!_mm256_movemask_epi8(probed))
            continue;
        unsigned hits = FirstGroupHits(head, at, probed);
        if (hits) {
            size_t start = FirstStart(probe, head, at, hits, limit);
            if (start != NO_START)
                return (size_t)(at - block) + start;
        }
    }
    return (size_t)(stop - block);
}

struct Avx2Ops {
    static size_t FindStart(const Probe &probe, const unsigned char *block, size_t from, size_t end)
    {
        const Probe32 wide = MakeProbe32(probe);
        const unsigned char *limit = block + end + probe.last;
        // A pointer alone steps through the block: the loop's one counter.
        const unsigned char *at = block + from;
        const unsigned char *stop = at + (end - from) / 32 * 32;
        // A probe hit is rare on a dictionary.
        while (at != stop && !KLAVEDO_RARELY(ProbeHits32(wide, at)))
            at += 32;
        if (at != stop) {
            size_t start = StartsFrom32(probe, block, at, stop, limit);
            if (start != (size_t)(stop - block))
                return start;
        }
        for (size_t j = (size_t)(stop - block); j < end; j++)
            if (ProbeHits(probe, block + j) && HeadMatches(probe, block + j, limit))
                return j;
        return end;
    }

    static size_t MatchRun(const unsigned char *text, const unsigned char *p, size_t len)
    {
        size_t d = 0;
        for (; d + 32 <= len; d += 32) {
            __m256i q = Load32(p + d);
            __m256i lower = LetterBits32(q);
            __m256i same = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(text + d), lower), _mm256_or_si256(q, lower));
            unsigned mask = (unsigned)_mm256_movemask_epi8(same);
            if (mask != 0xFFFFFFFFu)
                return d + (unsigned)__builtin_ctz(~mask);
        }
        if (d + 16 <= len) {
            unsigned mask = SameMask16(text + d, p + d);
            if (mask != 0xFFFFu)
                return d + FirstBit(~mask & 0xFFFFu);
            d += 16;
        }
        while (d < len && ByteMatches(text[d], p[d]))
            d++;
        return d;
    }

    static size_t SameRun(const unsigned char *text, const unsigned char *earlier, size_t len)
    {
        size_t d = 0;
        for (; d + 32 <= len; d += 32) {
            __m256i same = _mm256_cmpeq_epi8(Folded32(Load32(text + d)), Folded32(Load32(earlier + d)));
            unsigned mask = (unsigned)_mm256_movemask_epi8(same);
            if (mask != 0xFFFFFFFFu)
                return d + (unsigned)__builtin_ctz(~mask);
        }
        if (d + 16 <= len) {
            unsigned mask = FoldedSameMask16(text + d, earlier + d);
            if (mask != 0xFFFFu)
                return d + FirstBit(~mask & 0xFFFFu);
            d += 16;
        }
        while (d < len && SameFolded(text[d], earlier[d]))
            d++;
        return d;
    }
};

size_t ScanBlockAvx2(const ScanPattern &pattern, const unsigned char *block, size_t count,
                     size_t *matched)
{
    return ScanBlockWith<Avx2Ops>(pattern, block, count, matched);
}

}  // namespace

const ScanKernel SCAN_BLOCK_AVX2 = ScanBlockAvx2;

#else

const ScanKernel SCAN_BLOCK_AVX2 = nullptr;

#endif
