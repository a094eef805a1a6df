// The bounds of an import: sizes read from the command line, and the
// output's size checked against the source's before anything is written.
#include "import/budget.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The default output bound never falls below this, and it is the memory limit when the machine's
// memory cannot be learned.
static const unsigned long long GIB = 1ULL << 30;
enum { OUTPUT_FACTOR = 16 };

// Digits, then at most one unit letter (K, M, G, T), then an optional 'i' and an optional 'b' that
// count only after a unit letter, so "12b" is refused. For example, "64KiB" gives 64 << 10 =
// 65536.
bool ParseSize(const char *text, unsigned long long *bytes)
{
    unsigned long long value = 0;
    const char *p = text;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        // The value is refused before value * 10 + 9 could pass the largest unsigned long long.
        if (value > (~0ULL - 9) / 10)
            return false;
        value = value * 10 + (unsigned)(*p - '0');
    }
    int shift = 0;
    switch (*p) {
    case 'k': case 'K': shift = 10; p++; break;
    case 'm': case 'M': shift = 20; p++; break;
    case 'g': case 'G': shift = 30; p++; break;
    case 't': case 'T': shift = 40; p++; break;
    default: break;
    }
    if (shift && (*p == 'i' || *p == 'I'))
        p++;
    if (shift && (*p == 'b' || *p == 'B'))
        p++;
    // The value is refused when anything is left over ("1.5G" stops at '.'), when it is zero, or
    // when the shift would push high bits out. For example, "2T" needs value <= ~0 >> 40.
    if (*p || value == 0 || (shift && value > (~0ULL >> shift)))
        return false;
    *bytes = value << shift;
    return true;
}

void DescribeSize(unsigned long long bytes, char *out, size_t room)
{
    static const char *const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        snprintf(out, room, "%llu bytes", bytes);
        return;
    }
    // Example: 1610612736 bytes / 1024 = 1572864, then 1536, then 1.5 at unit 2, which prints "1.5
    // GiB".
    double value = (double)bytes / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        unit++;
    }
    // One decimal below 10 ("1.5 GiB"), whole numbers above it ("300 KiB"). TiB is the last unit,
    // so larger sizes print as many TiB.
    snprintf(out, room, value < 10 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
}

// The text most keys share, by its place: keys of one text point at the
// same bytes. *keys is 0 when no text has two keys.
static void LargestSharedText(const Dictionary *dictionary, size_t *keys, size_t *length)
{
    *keys = 0;
    *length = 0;
    size_t count = dictionary->entries.count;
    // At least one slot, so malloc is never asked for zero bytes. If it fails, *keys stays 0 and
    // the message has no shape.
    ByteSpan *bodies = (ByteSpan *)malloc((count ? count : 1) * sizeof(ByteSpan));
    if (!bodies)
        return;
    size_t used = 0;
    for (size_t k = 0; k < count; k++) {
        const ImportEntry *entry = &dictionary->entries.items[k];
        // Entries with no head data or an empty body are not counted.
        if (entry->head.data && entry->body.length)
            bodies[used++] = entry->body;
    }
    // Sorting by address, then length, puts the keys that point at the same bytes next to each
    // other.
    std::sort(bodies, bodies + used, [](const ByteSpan &a, const ByteSpan &b) {
        return a.data != b.data ? a.data < b.data : a.length < b.length;
    });
    unsigned long long worst = 0;
    for (size_t first = 0; first < used;) {
        size_t last = first + 1;
        while (last < used && bodies[last].data == bodies[first].data && bodies[last].length == bodies[first].length)
            last++;
        // A group's cost is keys times length, so 3 keys sharing 1000 bytes (3000) outrank 2 keys
        // sharing 1200 (2400). A group of one key is never chosen.
        unsigned long long cost = (unsigned long long)(last - first) * bodies[first].length;
        if (last - first > 1 && cost > worst) {
            worst = cost;
            *keys = last - first;
            *length = bodies[first].length;
        }
        first = last;
    }
    free(bodies);
}

bool OutputWithinBound(const Dictionary *dictionary, unsigned long long size, const ImportOptions *options,
                       Problem *problem)
{
    // The source size is the sum of the kept files' lengths as loaded.
    unsigned long long source = 0;
    for (size_t k = 0; k < dictionary->fileCount; k++)
        source += dictionary->files[k].length;
    unsigned long long bound = options->maxOutput;
    // A 100 MiB source allows 1.6 GiB, while a 10 MiB source would allow 160 MiB and is raised to
    // 1 GiB.
    if (!bound)
        bound = std::max(source * OUTPUT_FACTOR, GIB);
    if (size <= bound)
        return true;
    char output[32], unpacked[32], limit[32], text[32], shape[128], reason[PROBLEM_SIZE / 2];
    DescribeSize(size, output, sizeof output);
    DescribeSize(source, unpacked, sizeof unpacked);
    DescribeSize(bound, limit, sizeof limit);
    size_t keys, length;
    LargestSharedText(dictionary, &keys, &length);
    DescribeSize(length, text, sizeof text);
    if (keys)
        snprintf(shape, sizeof shape, ": %zu keys share one text of %s", keys, text);
    else
        shape[0] = '\0';
    // A given --max-output is named as the limit. The default message names the factor and the
    // unpacked source instead.
    if (options->maxOutput)
        snprintf(reason, sizeof reason,
                 "the dictionary would be %s, more than --max-output allows (%s)%s; "
                 "import with --keys=main, or allow it with a larger --max-output SIZE",
                 output, limit, shape);
    else
        snprintf(reason, sizeof reason,
                 "the dictionary would be %s, more than %d times the source (%s) and 1 GiB%s; "
                 "import with --keys=main to write each text under its own head word, "
                 "or allow it with --max-output SIZE",
                 output, OUTPUT_FACTOR, unpacked, shape);
    // The message is filed under "output" with no WHERE part, and reason is cut by snprintf when
    // it is longer than its buffer.
    SetProblem(problem, "output", nullptr, reason);
    return false;
}

// One import runs at a time in a process.
static unsigned long long memoryLimit, memoryTaken;
// limitGiven picks the wording of DescribeMemoryBudget. memoryRefused is set only by TakeMemory
// and cleared only by SetMemoryBudget.
static bool limitGiven, memoryRefused;

bool MemoryBudgetRefused()
{
    return memoryRefused;
}

void SetMemoryBudget(unsigned long long bytes)
{
    // Resets the count and the refusal, so it belongs at the start of an import. A later call
    // forgets whatever was taken.
    limitGiven = bytes != 0;
    memoryTaken = 0;
    memoryRefused = false;
    if (!bytes) {
        bytes = MachineMemory() / 4;
        if (!bytes)  // not told: as on a small machine
            bytes = GIB;
    }
    memoryLimit = bytes;
}

bool TakeMemory(unsigned long long bytes)
{
    // Any use before SetMemoryBudget installs the default budget.
    if (!memoryLimit)
        SetMemoryBudget(0);
    // Compared against the room left rather than taken + bytes. memoryTaken only grows when a
    // request fits, so it never passes memoryLimit and the subtraction cannot wrap.
    if (bytes > memoryLimit - memoryTaken) {
        memoryRefused = true;
        return false;
    }
    memoryTaken += bytes;
    return true;
}

void GiveMemory(unsigned long long bytes)
{
    // Giving back more than was taken leaves the count at 0, not a wrapped value.
    memoryTaken = bytes < memoryTaken ? memoryTaken - bytes : 0;
}

void DescribeMemoryBudget(char *out, size_t room)
{
    if (!memoryLimit)
        SetMemoryBudget(0);
    char limit[32];
    DescribeSize(memoryLimit, limit, sizeof limit);
    // Example: "more memory than the import may take (4.0 GiB, a quarter of this machine's;
    // --max-memory SIZE allows more)".
    snprintf(out, room, "more memory than the import may take (%s%s; --max-memory SIZE allows more)", limit,
             limitGiven ? ", as --max-memory says" : ", a quarter of this machine's");
}
