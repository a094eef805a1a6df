/*
 * Builds the search pattern: a line feed, HEAD_INDENT spaces and the text folded to upper case, so
 * "cat" becomes "\n   CAT" with length 7 and a NUL after it.
 */
#include "lookup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

QueryPattern BuildQueryPattern(const char *text, size_t length)
{
    QueryPattern pattern = {nullptr, 0};
    // The line end, the head indent, the text and a NUL.
    enum { LEAD = 1 + HEAD_INDENT };
    // Refuses a length whose buffer size would wrap around; the caller then sees null bytes.
    if (length > SIZE_MAX - LEAD - 1)
        return pattern;
    unsigned char *p = static_cast<unsigned char *>(malloc(length + LEAD + 1));
    if (!p)
        return pattern;
    p[0] = '\n';
    memset(p + 1, ' ', HEAD_INDENT);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (size_t k = 0; k < length; k++)
        p[LEAD + k] = FoldByte(t[k]);
    p[LEAD + length] = '\0';
    pattern.bytes = p;
    // The NUL is not counted.
    pattern.length = length + LEAD;
    return pattern;
}
