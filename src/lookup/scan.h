// Engine internals shared by the search, the entry output and the kernels:
// the refill of the cursor, the pattern as the kernels see it and the kernels
// themselves. Not part of the public API; the tests and benchmarks use it to
// pick each kernel in turn.
#ifndef KLAVEDO_SCAN_H
#define KLAVEDO_SCAN_H

#include "lookup.h"

#include <cstddef>
#include <cstdint>

// Reads the next block into the cursor's buffer and starts it at its first
// byte. Returns what the reader returned; a failed read leaves the block empty.
long RefillBlock(BlockCursor &cursor);

// The pattern with its failure table: border[i] (1 <= i < length) is the
// length of a proper suffix of the first i bytes that is also a prefix, the
// longest one that a file byte differing from bytes[i] can extend (see
// SharpenBorders). border is null when the table could not be had; the
// fallback is then computed from the pattern alone each time it is needed.
//
// reach[d] (1 <= d < length) is the length of the longest prefix of the
// pattern that repeats with period d; reach may be null, and then a text that
// repeats is scanned like any other.
struct ScanPattern {
    const unsigned char *bytes;
    size_t length;
    const uint32_t *border;
    const uint32_t *reach;
};

// Scans one block, continuing a partial match of *matched pattern bytes carried
// over from the blocks before. Returns the index just past the first match
// (with *matched == length), or count with *matched set to the partial match
// standing at the block's end.
typedef size_t (*ScanKernel)(const ScanPattern &pattern, const unsigned char *block,
                             size_t count, size_t *matched);

size_t ScanBlockPortable(const ScanPattern &pattern, const unsigned char *block, size_t count,
                         size_t *matched);
// Null when this build has no such kernel.
extern const ScanKernel SCAN_BLOCK_SSE2;
extern const ScanKernel SCAN_BLOCK_AVX2;
extern const ScanKernel SCAN_BLOCK_NEON;

// The kernel FindPattern uses; the widest the processor runs unless
// UseScanKernel picked another.
ScanKernel ActiveScanKernel();

enum ScanKernelKind {
    SCAN_KERNEL_BEST,
    SCAN_KERNEL_PORTABLE,
    SCAN_KERNEL_SSE2,
    SCAN_KERNEL_AVX2,
    SCAN_KERNEL_NEON
};
// True when the kernel is in this build and the processor can run it.
bool ScanKernelAvailable(ScanKernelKind kind);
// Uses the kernel for the searches that follow; false, changing nothing, when
// it is not available.
bool UseScanKernel(ScanKernelKind kind);

// Allocates and fills the failure table; null when the pattern is too long for
// 32-bit entries or the memory cannot be had.
uint32_t *BuildBorderTable(const unsigned char *bytes, size_t length);
// The same value without a table, by trying each start position in turn.
size_t BorderOnDemand(const unsigned char *bytes, size_t i);
// Turns a failure table into the one the scan falls back by: a border whose
// next byte equals bytes[i] fails on the same file byte as i did, so border[i]
// passes over it to the next shorter one.
void SharpenBorders(const unsigned char *bytes, uint32_t *border, size_t length);
// Allocates and fills the reach table; null as for the failure table.
uint32_t *BuildReachTable(const unsigned char *bytes, size_t length);

#endif
