// The output's size checked against the source's before anything is
// written: keys that each repeat one long text are refused with their shape.
#include "import/writer/writer.h"

#include <algorithm>
#include <cstdio>

static const unsigned long long GIB = 1ULL << 30;
enum { OUTPUT_FACTOR = 16 };

// The text most keys share, by its place: keys of one text point at the
// same bytes. *keys is 0 when no text has two keys.
static void LargestSharedText(const Dictionary *dictionary, size_t *keys, size_t *length)
{
    *keys = 0;
    *length = 0;
    size_t count = dictionary->entries.size();
    OwnedList<ByteSpan> list;
    if (!list.Reserve(count))
        return;  // the shape goes untold; the bound holds all the same
    for (size_t k = 0; k < count; k++) {
        const ImportEntry *entry = &dictionary->entries[k];
        if (entry->head.data && entry->body.length)
            list.Push(entry->body);  // within the room reserved
    }
    ByteSpan *bodies = list.items();
    size_t used = list.size();
    std::sort(bodies, bodies + used, [](const ByteSpan &a, const ByteSpan &b) {
        return a.data != b.data ? a.data < b.data : a.length < b.length;
    });
    unsigned long long worst = 0;
    for (size_t first = 0; first < used;) {
        size_t last = first + 1;
        while (last < used && bodies[last].data == bodies[first].data && bodies[last].length == bodies[first].length)
            last++;
        unsigned long long cost = (unsigned long long)(last - first) * bodies[first].length;
        if (last - first > 1 && cost > worst) {
            worst = cost;
            *keys = last - first;
            *length = bodies[first].length;
        }
        first = last;
    }
}

bool OutputWithinBound(const Dictionary *dictionary, unsigned long long size, const ImportOptions *options,
                       Problem *problem)
{
    unsigned long long source = 0;
    for (size_t k = 0; k < dictionary->fileCount; k++)
        source += dictionary->files[k].size();
    unsigned long long bound = options->maxOutput;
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
    SetProblem(problem, "output", nullptr, reason);
    return false;
}

