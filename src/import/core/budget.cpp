// The bounds of an import: sizes read from the command line, and the
// output's size checked against the source's before anything is written.
#include "import/core/core.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const unsigned long long GIB = 1ULL << 30;
enum { OUTPUT_FACTOR = 16 };

// The same size parser: "512M" gives 512 << 20 = 536870912, and "0" or "" is refused.
bool ParseSize(const char *text, unsigned long long *bytes)
{
    unsigned long long value = 0;
    const char *p = text;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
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
    double value = (double)bytes / 1024;
    int unit = 0;
    // The loop stops at TiB, the last of the four units.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        unit++;
    }
    snprintf(out, room, value < 10 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
}

// One import runs at a time in a process.
static unsigned long long memoryLimit, memoryTaken;
// All budget functions share this state, and only SetMemoryBudget resets it.
static bool limitGiven, memoryRefused;

bool MemoryBudgetRefused()
{
    return memoryRefused;
}

// After an import that gives back everything it took, this is 0.
unsigned long long MemoryTaken()
{
    return memoryTaken;
}

void SetMemoryBudget(unsigned long long bytes)
{
    limitGiven = bytes != 0;
    memoryTaken = 0;
    memoryRefused = false;
    if (!bytes) {
        // The default is a quarter of the machine's memory, so a 16 GiB machine gives a 4 GiB
        // limit.
        bytes = MachineMemory() / 4;
        if (!bytes)  // not told: as on a small machine
            bytes = GIB;
    }
    memoryLimit = bytes;
}

bool TakeMemory(unsigned long long bytes)
{
    if (!memoryLimit)
        SetMemoryBudget(0);
    // A refused request sets the flag and leaves the count unchanged, so a failure can name the
    // budget afterwards.
    if (bytes > memoryLimit - memoryTaken) {
        memoryRefused = true;
        return false;
    }
    memoryTaken += bytes;
    return true;
}

void GiveMemory(unsigned long long bytes)
{
    // The count is clamped at zero.
    memoryTaken = bytes < memoryTaken ? memoryTaken - bytes : 0;
}

void DescribeMemoryBudget(char *out, size_t room)
{
    // Installing the default here makes the message name the real limit even before any memory was
    // taken.
    if (!memoryLimit)
        SetMemoryBudget(0);
    char limit[32];
    DescribeSize(memoryLimit, limit, sizeof limit);
    snprintf(out, room, "more memory than the import may take (%s%s; --max-memory SIZE allows more)", limit,
             limitGiven ? ", as --max-memory says" : ", a quarter of this machine's");
}
