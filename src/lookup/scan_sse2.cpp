// The kernel for x86 processors with SSE2 (every x86-64): sixteen bytes at a time.
#include "scan.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)

#include "scan_loop.h"
#include "sse2_bytes.h"

namespace {

// The probe's three bytes, each in every byte of a vector.
struct Probe16 {
    __m128i lf, secondOr, secondIs, lastOr, lastIs;
    size_t second, last;
};

inline Probe16 MakeProbe16(const Probe &probe)
{
    Probe16 wide;
    wide.lf = _mm_set1_epi8('\n');
    wide.secondOr = _mm_set1_epi8((char)probe.secondOr);
    wide.secondIs = _mm_set1_epi8((char)probe.secondIs);
    wide.lastOr = _mm_set1_epi8((char)probe.lastOr);
    wide.lastIs = _mm_set1_epi8((char)probe.lastIs);
    wide.second = probe.second;
    wide.last = probe.last;
    return wide;
}

// All ones in each byte of the 16 places from at that the probe lets through.
inline __m128i ProbeBytes16(const Probe16 &probe, const unsigned char *at)
{
    __m128i a = _mm_cmpeq_epi8(Load16(at), probe.lf);
    __m128i b = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + probe.second), probe.secondOr), probe.secondIs);
    __m128i c = _mm_cmpeq_epi8(_mm_or_si128(Load16(at + probe.last), probe.lastOr), probe.lastIs);
    return _mm_and_si128(_mm_and_si128(a, b), c);
}

// A bit for each of them.
inline unsigned ProbeHits16(const Probe16 &probe, const unsigned char *at)
{
    return (unsigned)_mm_movemask_epi8(ProbeBytes16(probe, at));
}

// FindStart on from the first vector of places that the probe lets a start
// through in, to stop: the head is made and compared a vector of starts at a
// time. Kept out of FindStart's loop, which on a dictionary seldom comes
// here, so that the loop keeps its registers; a file that makes the probe
// let starts through all the time comes here once a FindStart. Returns the
// first start, or stop's offset when no vector holds one.
KLAVEDO_NOINLINE size_t StartsFrom16(const Probe &probe, const unsigned char *block,
                                     const unsigned char *at, const unsigned char *stop,
                                     const unsigned char *limit)
{
    const Probe16 wide = MakeProbe16(probe);
    WideHead16 head;
    MakeWideHead(probe, &head);
    for (; at != stop; at += 16) {
        // Most places of a dictionary still fail the probe alone.
        __m128i probed = ProbeBytes16(wide, at);
        if (!_mm_movemask_epi8(probed))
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

struct Sse2Ops {
    static size_t FindStart(const Probe &probe, const unsigned char *block, size_t from, size_t end)
    {
        const Probe16 wide = MakeProbe16(probe);
        const unsigned char *limit = block + end + probe.last;
        // A pointer alone steps through the block: the loop's one counter.
        const unsigned char *at = block + from;
        const unsigned char *stop = at + (end - from) / 16 * 16;
        // A probe hit is rare on a dictionary.
        while (at != stop && !KLAVEDO_RARELY(ProbeHits16(wide, at)))
            at += 16;
        if (at != stop) {
            size_t start = StartsFrom16(probe, block, at, stop, limit);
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
        for (; d + 16 <= len; d += 16) {
            unsigned mask = SameMask16(text + d, p + d);
            if (mask != 0xFFFFu)
                return d + FirstBit(~mask & 0xFFFFu);
        }
        while (d < len && ByteMatches(text[d], p[d]))
            d++;
        return d;
    }

    static size_t SameRun(const unsigned char *text, const unsigned char *earlier, size_t len)
    {
        size_t d = 0;
        for (; d + 16 <= len; d += 16) {
            unsigned mask = FoldedSameMask16(text + d, earlier + d);
            if (mask != 0xFFFFu)
                return d + FirstBit(~mask & 0xFFFFu);
        }
        while (d < len && SameFolded(text[d], earlier[d]))
            d++;
        return d;
    }
};

size_t ScanBlockSse2(const ScanPattern &pattern, const unsigned char *block, size_t count,
                     size_t *matched)
{
    return ScanBlockWith<Sse2Ops>(pattern, block, count, matched);
}

}  // namespace

const ScanKernel SCAN_BLOCK_SSE2 = ScanBlockSse2;

#else

const ScanKernel SCAN_BLOCK_SSE2 = nullptr;

#endif
