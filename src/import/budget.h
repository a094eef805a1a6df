// What an import may cost: the output it writes and the memory it takes,
// both known before they are spent, so that a small hostile source is
// refused with a message instead of filling a disk or the memory.
#ifndef KLAVEDO_IMPORT_BUDGET_H
#define KLAVEDO_IMPORT_BUDGET_H

#include "import/import.h"

// "512M", "2G", "1500000", "64k": bytes (K, M, G, T in 1024s); false when
// the text is not such a size or it is 0.
bool ParseSize(const char *text, unsigned long long *bytes);

// A size for messages: "1.5 GiB", "300 KiB", "12 bytes".
void DescribeSize(unsigned long long bytes, char *out, size_t room);

// True when an output of size bytes is within bounds: --max-output when
// given, else 16 times the unpacked source and at least 1 GiB. Otherwise a
// problem naming the source's shape (the most keys that share one text)
// and how to proceed.
bool OutputWithinBound(const Dictionary *dictionary, unsigned long long size, const ImportOptions *options,
                       Problem *problem);


// The memory the whole import may take: every file loaded, every text made,
// every list of keys, counted against one budget (--max-memory, else a
// quarter of the machine's memory), so that a source is refused with a
// message before memory runs out, however its files are shaped.
void SetMemoryBudget(unsigned long long bytes);  // 0: a quarter of the machine's
// True, and counted, when bytes more fit in the budget.
bool TakeMemory(unsigned long long bytes);
void GiveMemory(unsigned long long bytes);
// True once the budget refused memory: a failure then names it.
bool MemoryBudgetRefused();
// "more memory than the import may take (6.0 GiB, a quarter of this
// machine's; --max-memory SIZE allows more)": why a source was refused.
void DescribeMemoryBudget(char *out, size_t room);

#endif
