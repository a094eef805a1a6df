#include "lookup.h"
#include "scan.h"

#include <cstdlib>

SearchResult FindPattern(const QueryPattern &pattern, BlockCursor &cursor)
{
    ScanKernel scan = ActiveScanKernel();
    // The failure table is built once from the pattern; without it each
    // fallback would be worked out anew, at a cost that grows with the square
    // of the query's length.
    uint32_t *border = BuildBorderTable(pattern.bytes, pattern.length);
    if (border)
        SharpenBorders(pattern.bytes, border, pattern.length);
    // Only the speed on a file that repeats itself depends on this one.
    uint32_t *reach = BuildReachTable(pattern.bytes, pattern.length);
    const ScanPattern scanPattern = {pattern.bytes, pattern.length, border, reach};
    const size_t m = pattern.length;
    size_t matched = 0;  // pattern bytes matched; the only state kept across reads
    SearchResult result;
    for (;;) {
        long n = RefillBlock(cursor);
        if (n < 0) {
            result = SEARCH_READ_ERROR;
            break;
        }
        size_t j = m > 0 ? scan(scanPattern, cursor.buffer, cursor.count, &matched) : 0;
        if (matched == m) {
            cursor.next = j;
            result = SEARCH_FOUND;
            break;
        }
        if (n == 0) {
            result = SEARCH_NOT_FOUND;
            break;
        }
    }
    free(reach);
    free(border);
    return result;
}
