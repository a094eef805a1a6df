// The kernel for ARM64 processors: sixteen bytes at a time with NEON, which
// every AArch64 processor has, so it needs no check at run time.
#include "scan.h"

#if defined(__aarch64__)

#include "scan_loop.h"

#include <arm_neon.h>

namespace {

inline uint8x16_t Load16(const unsigned char *at)
{
    return vld1q_u8(at);
}

// NEON has no byte mask like x86's movemask: narrowing each 16-bit lane by a
// shift of four leaves four bits for each byte, in byte order, in one 64-bit
// word. Of each four only the top one is kept, so that clearing the lowest
// set bit steps to the next byte.
inline uint64_t ByteBits(uint8x16_t v)
{
    uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(v), 4);
    return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888ull;
}

inline unsigned FirstByte(uint64_t bits)
{
    return (unsigned)__builtin_ctzll(bits) >> 2;
}

inline bool AllSet(uint8x16_t v)
{
    return vminvq_u8(v) == 0xFF;
}

// 0x20 in every byte of q that is 'A' to 'Z'.
inline uint8x16_t LetterBits16(uint8x16_t q)
{
    uint8x16_t letter = vandq_u8(vcgeq_u8(q, vdupq_n_u8('A')), vcleq_u8(q, vdupq_n_u8('Z')));
    return vandq_u8(letter, vdupq_n_u8(0x20));
}

// All ones in every text byte that matches its (folded) pattern byte.
inline uint8x16_t Same16(const unsigned char *text, const unsigned char *p)
{
    uint8x16_t q = Load16(p);
    uint8x16_t lower = LetterBits16(q);
    return vceqq_u8(vorrq_u8(Load16(text), lower), vorrq_u8(q, lower));
}

// Each byte with a lower-case letter made upper case.
inline uint8x16_t Folded16(uint8x16_t x)
{
    uint8x16_t lower = vandq_u8(vcgeq_u8(x, vdupq_n_u8('a')), vcleq_u8(x, vdupq_n_u8('z')));
    return veorq_u8(x, vandq_u8(lower, vdupq_n_u8(0x20)));
}

struct NeonOps {
    static size_t FindStart(const Probe &probe, const unsigned char *block, size_t from, size_t end)
    {
        const uint8x16_t lf = vdupq_n_u8('\n');
        const uint8x16_t secondOr = vdupq_n_u8(probe.secondOr), secondIs = vdupq_n_u8(probe.secondIs);
        const uint8x16_t lastOr = vdupq_n_u8(probe.lastOr), lastIs = vdupq_n_u8(probe.lastIs);
        // Ones in the bytes past the head, so that they always count as equal.
        static const unsigned char INDEX[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const uint8x16_t pastHead = vcgeq_u8(vld1q_u8(INDEX), vdupq_n_u8((uint8_t)probe.headLength));
        const unsigned char *limit = block + end + probe.last;
        size_t j = from;
        for (; j + 16 <= end; j += 16) {
            uint8x16_t a = vceqq_u8(Load16(block + j), lf);
            uint8x16_t b = vceqq_u8(vorrq_u8(Load16(block + j + probe.second), secondOr), secondIs);
            uint8x16_t c = vceqq_u8(vorrq_u8(Load16(block + j + probe.last), lastOr), lastIs);
            for (uint64_t hits = ByteBits(vandq_u8(vandq_u8(a, b), c)); hits; hits &= hits - 1) {
                const unsigned char *at = block + j + FirstByte(hits);
                if (limit - at < 16 ? HeadMatches(probe, at, limit)
                                    : AllSet(vorrq_u8(Same16(at, probe.head), pastHead)))
                    return (size_t)(at - block);
            }
        }
        for (; j < end; j++)
            if (ProbeHits(probe, block + j) && HeadMatches(probe, block + j, limit))
                return j;
        return end;
    }

    static size_t MatchRun(const unsigned char *text, const unsigned char *p, size_t len)
    {
        size_t d = 0;
        for (; d + 16 <= len; d += 16) {
            uint8x16_t same = Same16(text + d, p + d);
            if (!AllSet(same))
                return d + FirstByte(ByteBits(vmvnq_u8(same)));
        }
        while (d < len && ByteMatches(text[d], p[d]))
            d++;
        return d;
    }

    static size_t SameRun(const unsigned char *text, const unsigned char *earlier, size_t len)
    {
        size_t d = 0;
        for (; d + 16 <= len; d += 16) {
            uint8x16_t same = vceqq_u8(Folded16(Load16(text + d)), Folded16(Load16(earlier + d)));
            if (!AllSet(same))
                return d + FirstByte(ByteBits(vmvnq_u8(same)));
        }
        while (d < len && SameFolded(text[d], earlier[d]))
            d++;
        return d;
    }
};

size_t ScanBlockNeon(const ScanPattern &pattern, const unsigned char *block, size_t count,
                     size_t *matched)
{
    return ScanBlockWith<NeonOps>(pattern, block, count, matched);
}

}  // namespace

const ScanKernel SCAN_BLOCK_NEON = ScanBlockNeon;

#else

const ScanKernel SCAN_BLOCK_NEON = nullptr;

#endif
