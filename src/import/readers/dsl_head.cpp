// A DSL head line as shown and as keys: {unsorted} parts are shown but no
// part of a key, (optional) parts make a key with them and one without.
#include "import/readers/readers.h"

#include <cstring>

struct DslHeadOut {
    unsigned char *bytes;
    size_t length;
    bool space;  // a blank is owed before the next byte: blanks run together
};

static void DslHeadPut(DslHeadOut *out, unsigned char c)
{
    if (c == ' ' || c == '\t') {
        out->space = out->length > 0;
        return;
    }
    if (out->space)
        out->bytes[out->length++] = ' ';
    out->space = false;
    out->bytes[out->length++] = c;
}

// The top-level optional parts: '(' outside braces and not escaped.
static size_t DslOptionalParts(ByteSpan line)
{
    size_t parts = 0;
    int depth = 0;
    bool brace = false;
    for (size_t k = 0; k < line.length; k++) {
        unsigned char c = line.data[k];
        if (c == '\\')
            k++;
        else if (c == '{')
            brace = true;
        else if (c == '}')
            brace = false;
        else if (!brace && c == '(')
            parts += depth++ == 0;
        else if (!brace && c == ')' && depth > 0)
            depth--;
    }
    return parts;
}

size_t DslKeyVariants(ByteSpan line)
{
    size_t parts = DslOptionalParts(line);
    return parts == 0 ? 1 : parts <= DSL_MAX_OPTIONAL ? (size_t)1 << parts : 2;
}

// One walk for both: shown (variant ignored) or the key of variant.
static size_t DslWalkHead(ByteSpan line, bool shown, size_t variant, unsigned char *bytes)
{
    size_t parts = DslOptionalParts(line);
    DslHeadOut out = {bytes, 0, false};
    int depth = 0;
    size_t part = 0;    // the optional part we are in, counted from 1
    bool brace = false;
    for (size_t k = 0; k < line.length; k++) {
        unsigned char c = line.data[k];
        if (c == '\\' && k + 1 < line.length) {
            c = line.data[++k];  // itself, whatever it is
        } else if (c == '{' && k + 1 < line.length && line.data[k + 1] == '{') {
            // A comment: gone from both.
            size_t end = k + 2;
            while (end + 1 < line.length && !(line.data[end] == '}' && line.data[end + 1] == '}'))
                end++;
            k = end + 1;
            continue;
        } else if (c == '{' || c == '}') {
            brace = c == '{';
            continue;
        } else if (brace && c == '[') {
            // Tags such as the stress mark live inside braces: never shown.
            const unsigned char *close =
                (const unsigned char *)memchr(line.data + k, ']', line.length - k);
            if (close) {
                k = (size_t)(close - line.data);
                continue;
            }
        } else if (!brace && c == '(') {
            if (depth++ == 0)
                part++;
            if (!shown)
                continue;
        } else if (!brace && c == ')' && depth > 0) {
            depth--;
            if (!shown)
                continue;
        }
        if (!shown) {
            if (brace)
                continue;
            if (depth > 0) {
                // Variant 0 has every part in; with more parts than counted,
                // variant 1 has them all out.
                bool in = parts <= DSL_MAX_OPTIONAL ? !((variant >> (part - 1)) & 1) : variant == 0;
                if (!in)
                    continue;
            }
        }
        DslHeadPut(&out, c);
    }
    return out.length;
}

size_t DslShownHead(ByteSpan line, unsigned char *out)
{
    return DslWalkHead(line, true, 0, out);
}

size_t DslKey(ByteSpan line, size_t k, unsigned char *out)
{
    return DslWalkHead(line, false, k, out);
}
