#include "scan.h"

#include <cstdlib>

uint32_t *BuildReachTable(const unsigned char *bytes, size_t length)
{
    if (length > UINT32_MAX || length > SIZE_MAX / sizeof(uint32_t))
        return nullptr;
    uint32_t *reach = static_cast<uint32_t *>(malloc(length * sizeof(uint32_t)));
    if (!reach)
        return nullptr;
    reach[0] = (uint32_t)length;
    // The prefix with period d reaches d plus the longest common prefix of the
    // pattern and its tail from d. Those prefixes are found in one pass: a
    // comparison that has already run from l to r (bytes[l, r) equal to the
    // pattern's start) tells each d inside it where to begin comparing.
    size_t l = 0, r = 0;
    for (size_t d = 1; d < length; d++) {
        size_t z = 0;
        if (d < r) {
            z = reach[d - l] - (d - l);
            if (z > r - d)
                z = r - d;
        }
        while (d + z < length && bytes[z] == bytes[d + z])
            z++;
        if (d + z > r) {
            l = d;
            r = d + z;
        }
        reach[d] = (uint32_t)(d + z);
    }
    return reach;
}
