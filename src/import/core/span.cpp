// Small questions asked of spans and names by every room: written once here.
#include "import/core/core.h"

#include <cstring>

// Small checks on byte spans and file names: exact and prefix matches against a C string, blank
// trimming, line splitting and name endings. A span is not NUL-terminated, so every match compares
// lengths and bytes and never reads past span.length.
bool SpanIs(ByteSpan span, const char *text)
{
    size_t n = strlen(text);
    return span.length == n && memcmp(span.data, text, n) == 0;
}

bool SpanStartsWith(ByteSpan span, const char *text)
{
    size_t n = strlen(text);
    return span.length >= n && memcmp(span.data, text, n) == 0;
}

bool IsBlankByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

ByteSpan Trimmed(ByteSpan span)
{
    // Blanks are only space, tab, CR and LF; an all-blank span comes out empty, its data moved to
    // where it ended.
    while (span.length && IsBlankByte(span.data[0])) {
        span.data++;
        span.length--;
    }
    while (span.length && IsBlankByte(span.data[span.length - 1]))
        span.length--;
    return span;
}

// Example: "ab\r\ncd" gives "ab" with at 4, then "cd" with at 6, then false; a final LF adds no
// empty line.
bool NextLine(ByteSpan text, size_t *at, ByteSpan *line)
{
    if (*at >= text.length)
        return false;
    const unsigned char *start = text.data + *at;
    size_t left = text.length - *at;
    const unsigned char *end = (const unsigned char *)memchr(start, '\n', left);
    size_t length = end ? (size_t)(end - start) : left;
    *at += end ? length + 1 : left;
    if (length > 0 && start[length - 1] == '\r')
        length--;
    line->data = start;
    line->length = length;
    return true;
}

bool NameEndsWith(const char *name, const char *tail, bool anyCase)
{
    size_t n = strlen(name), m = strlen(tail);
    if (n <= m)  // a name that is only the ending has no name before it
        return false;
    for (size_t k = 0; k < m; k++) {
        char a = name[n - m + k], b = tail[k];
        // ASCII-only folding: bytes outside A to Z are compared as they are.
        if (anyCase) {
            a = a >= 'A' && a <= 'Z' ? (char)(a + 32) : a;
            b = b >= 'A' && b <= 'Z' ? (char)(b + 32) : b;
        }
        if (a != b)
            return false;
    }
    return true;
}

const char *FileNameOf(const char *path)
{
    const char *name = path;
    // Both slash kinds count, so a path ending in one gives an empty name.
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}
