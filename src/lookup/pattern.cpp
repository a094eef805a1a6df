#include "lookup.h"

#include <cstdint>
#include <cstdlib>

QueryPattern BuildQueryPattern(const char *text, size_t length)
{
    QueryPattern pattern = {nullptr, 0};
    if (length > SIZE_MAX - 5)
        return pattern;
    unsigned char *p = static_cast<unsigned char *>(malloc(length + 5));
    if (!p)
        return pattern;
    p[0] = '\n';
    p[1] = p[2] = p[3] = ' ';
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (size_t k = 0; k < length; k++)
        p[4 + k] = FoldByte(t[k]);
    p[4 + length] = '\0';
    pattern.bytes = p;
    pattern.length = length + 4;
    return pattern;
}
