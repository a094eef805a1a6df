// The block scan shared by every kernel: Knuth-Morris-Pratt over one block,
// with the kernel's wide compares doing the two hot jobs, skipping to the next
// place where a match could start and extending a partial match. Included only
// by the kernel sources; everything here has internal linkage so that a kernel
// built for a wider instruction set never lends its copy to another one.
#ifndef KLAVEDO_SCAN_LOOP_H
#define KLAVEDO_SCAN_LOOP_H

#include "scan.h"

#include <cstring>

// A branch the compiler is told is rarely taken, so that the kernels' loops
// keep their common path straight.
#if defined(__GNUC__) || defined(__clang__)
#define KLAVEDO_RARELY(condition) __builtin_expect(!!(condition), 0)
#else
#define KLAVEDO_RARELY(condition) (condition)
#endif

// The rare path of a hot loop kept out of it, so that the loop keeps its
// registers for itself.
#if defined(__GNUC__) || defined(__clang__)
#define KLAVEDO_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KLAVEDO_NOINLINE __declspec(noinline)
#else
#define KLAVEDO_NOINLINE
#endif

namespace {

// Pattern bytes are folded already: a pattern letter is upper case and takes
// either case from the file; every other byte must be equal.
inline bool ByteMatches(unsigned char c, unsigned char p)
{
    unsigned char folded = (c >= 'a' && c <= 'z') ? (unsigned char)(c - ('a' - 'A')) : c;
    return folded == p;
}

// Two file bytes that every pattern byte takes alike.
inline bool SameFolded(unsigned char a, unsigned char b)
{
    return FoldByte(a) == FoldByte(b);
}

inline bool IsUpperLetter(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

// Three pattern bytes tried at once before a start is verified: the LF at 0,
// the byte at offset 4 (the query's first) and the last one. A pattern letter
// is compared as lower case with 0x20 OR-ed into the file byte; any other byte
// is compared plainly, so that '@' never meets '`', nor 0xC0 0xE0.
//
// A start the three bytes let through must also hold the pattern's head, its
// first sixteen bytes, before FindStart gives it to the scan: a file can make
// every short line a start for the three bytes, but a start that holds the
// whole head takes a line of its own sixteen bytes long, unless the head
// repeats itself, and a repeating head is what SkipRepeats passes over.
//
// The x86 kernels try the head a whole vector of starts at a time, a few head
// bytes after the others, not start by start: a file can make every byte a
// start for the three bytes (a query of line ends on a file of empty lines),
// and one start at a time would cost each of them a compare of its own. So
// each file byte is compared at most once for each head byte, and on most
// files the first four head bytes compared turn every start of the vector
// down.
enum { HEAD_BYTES = 16 };
struct Probe {
    size_t second, last;           // offsets of the second and third byte
    unsigned char secondOr, secondIs;
    unsigned char lastOr, lastIs;
    unsigned char head[HEAD_BYTES];  // the pattern's first headLength bytes, then zeros
    size_t headLength;
    // How many head bytes can be loaded a whole vector wide from every start
    // that FindStart is given with this probe: the whole head, except for the
    // starts whose last byte is past the block's end (TailProbe).
    size_t headWide;
};

inline Probe MakeProbe(const ScanPattern &pattern)
{
    Probe probe;
    const size_t m = pattern.length;
    probe.second = m > 4 ? 4 : m - 1;
    probe.last = m - 1;
    unsigned char s = pattern.bytes[probe.second];
    unsigned char l = pattern.bytes[probe.last];
    probe.secondOr = IsUpperLetter(s) ? 0x20 : 0;
    probe.secondIs = (unsigned char)(s | probe.secondOr);
    probe.lastOr = IsUpperLetter(l) ? 0x20 : 0;
    probe.lastIs = (unsigned char)(l | probe.lastOr);
    probe.headLength = m < (size_t)HEAD_BYTES ? m : (size_t)HEAD_BYTES;
    memset(probe.head, 0, sizeof probe.head);
    memcpy(probe.head, pattern.bytes, probe.headLength);
    // Up to the last byte, which is always in the block.
    probe.headWide = probe.headLength;
    return probe;
}

// The head, a byte at a time, as far as the block goes (to limit).
inline bool HeadMatches(const Probe &probe, const unsigned char *at, const unsigned char *limit)
{
    size_t n = (size_t)(limit - at) < probe.headLength ? (size_t)(limit - at) : probe.headLength;
    for (size_t k = 0; k < n; k++)
        if (!ByteMatches(at[k], probe.head[k]))
            return false;
    return true;
}

// The probe for the starts from which the pattern runs past the block's end:
// its last byte is not in the block, so the second stands in for it; the head
// is compared as far as the block goes.
inline Probe TailProbe(const Probe &probe)
{
    Probe tail = probe;
    tail.last = probe.second;
    tail.lastOr = probe.secondOr;
    tail.lastIs = probe.secondIs;
    tail.headWide = probe.headLength < probe.second + 1 ? probe.headLength : probe.second + 1;
    return tail;
}

// A head byte as the probe compares it: the file byte OR-ed with HeadOr must
// equal HeadIs.
inline unsigned char HeadOr(const Probe &probe, size_t k)
{
    return IsUpperLetter(probe.head[k]) ? 0x20 : 0;
}

inline unsigned char HeadIs(const Probe &probe, size_t k)
{
    return (unsigned char)(probe.head[k] | HeadOr(probe, k));
}

// The head bytes that FindStart compares a vector of starts at a time, in the
// order they are compared: up to headWide, those that neither the probe nor
// the byte after the LF, which goes with the probe once the probe has let
// starts through, has compared. Bytes other than LF and space go first: the
// places the probe lets through are mostly line starts, whose line ends and
// spaces fall where the query's do far more often than its letters do (a
// query "aX " on lines "   a" fails at its X). Returns how many.
inline size_t WideOrder(const Probe &probe, unsigned char order[HEAD_BYTES])
{
    size_t n = 0;
    for (int blanks = 0; blanks < 2; blanks++)
        for (size_t k = 2; k < probe.headWide; k++) {
            bool blank = probe.head[k] == '\n' || probe.head[k] == ' ';
            if (blank == (blanks == 1) && k != probe.second && k != probe.last)
                order[n++] = (unsigned char)k;
        }
    return n;
}

inline bool ProbeHits(const Probe &probe, const unsigned char *at)
{
    return at[0] == '\n' && (at[probe.second] | probe.secondOr) == probe.secondIs &&
           (at[probe.last] | probe.lastOr) == probe.lastIs;
}

inline size_t NextBorder(const ScanPattern &pattern, size_t i)
{
    return pattern.border ? pattern.border[i] : BorderOnDemand(pattern.bytes, i);
}

// Where the scan may go on after a partial match has broken off twice with
// the same number of pattern bytes matched, at lastJ and again at j (state i):
// when the file repeats itself from there, so does the scan, period after
// period, and the periods it would spend on that can be passed over at once.
//
// Why: the file from lastJ - i to j repeats with period d = j - lastJ (both
// partial matches are the pattern's first i bytes), and no match starts in the
// first d of those places. Let end be where the repetition stops. A start s
// with s + length <= end sees the same bytes as s - d, so it fails as s - d
// does. A later start with end - s beyond reach[d] would need the pattern's
// first end - s bytes to repeat with period d, which they do not. So no match
// starts before end - reach[d], and the partial match of i bytes stands again
// at every j + k * d up to end - reach[d] + i, which is at most end.
//
// sameEnd and sameD remember the repetition measured last, so that a run of
// partial matches that fails to gain enough is never measured twice.
template <typename Ops>
size_t SkipRepeats(const ScanPattern &pattern, const unsigned char *block, size_t count, size_t i,
                   size_t lastJ, size_t j, size_t *sameD, size_t *sameEnd)
{
    const size_t d = j - lastJ;
    const size_t reach = d < pattern.length ? pattern.reach[d] : pattern.length;
    // Never so when both partial matches are whole; checked all the same.
    if (reach < i)
        return j;
    // Too close to the block's end to pass over a whole period.
    if (count - j < reach - i + d)
        return j;
    size_t end;
    if (d == *sameD && j <= *sameEnd) {
        end = *sameEnd;
    } else {
        end = j + Ops::SameRun(block + j, block + lastJ, count - j);
        *sameD = d;
        *sameEnd = end;
    }
    if (end - j < reach - i + d)
        return j;
    return j + (end - reach + i - j) / d * d;
}

// Ops supplies four routines:
//   FindStart(probe, block, from, end): the first position in [from, end)
//     where the probe hits and the head matches, or end; the whole pattern
//     fits behind each of them, so the block goes on to end + probe.last.
//   MatchRun(text, pattern, len): how many of the first len bytes match.
//   SameRun(text, earlier, len): how many of the first len bytes equal, after
//     folding, the bytes at earlier.
template <typename Ops>
size_t ScanBlockWith(const ScanPattern &pattern, const unsigned char *block, size_t count,
                     size_t *matched)
{
    const unsigned char *p = pattern.bytes;
    const size_t m = pattern.length;
    const Probe probe = MakeProbe(pattern);
    // Before fitEnd the whole pattern fits inside the block, so a start that
    // fails the probe can be passed over: it can neither match nor leave a
    // partial match standing at the block's end.
    const size_t fitEnd = count >= m ? count - m + 1 : 0;
    // From fitEnd to tailEnd a start still has the pattern's second probe byte
    // in the block.
    const Probe tailProbe = TailProbe(probe);
    const size_t tailEnd = count > probe.second ? count - probe.second : 0;
    size_t i = *matched;
    size_t j = 0;
    // Where the last partial match broke off, with how many bytes matched.
    size_t lastI = 0, lastJ = 0;
    size_t sameD = 0, sameEnd = 0;
    while (j < count) {
        if (i == 0) {
            if (j < fitEnd)
                j = Ops::FindStart(probe, block, j, fitEnd);
            if (j >= fitEnd && j < tailEnd)
                j = Ops::FindStart(tailProbe, block, j, tailEnd);
            if (j >= fitEnd && j >= tailEnd) {
                // At the very end only the LF can be asked for: the match may
                // run on into the next block.
                const void *lf = memchr(block + j, '\n', count - j);
                if (!lf)
                    break;
                j = (size_t)(static_cast<const unsigned char *>(lf) - block);
            }
        } else if (!ByteMatches(block[j], p[i])) {
            // Compare the same file byte again against the shorter prefix.
            i = NextBorder(pattern, i);
            continue;
        }
        size_t room = count - j < m - i ? count - j : m - i;
        size_t run = Ops::MatchRun(block + j, p + i, room);
        i += run;
        j += run;
        if (i == m) {
            *matched = m;
            return j;
        }
        if (j < count) {
            // block[j] differs from p[i].
            if (i == lastI && pattern.reach) {
                size_t skipped = SkipRepeats<Ops>(pattern, block, count, i, lastJ, j, &sameD, &sameEnd);
                if (skipped != j) {
                    // block[skipped] may be the end of the repetition: compare it.
                    lastJ = skipped;
                    j = skipped;
                    continue;
                }
            }
            lastI = i;
            lastJ = j;
            i = NextBorder(pattern, i);
        }
    }
    *matched = i;
    return count;
}

}  // namespace

#endif
