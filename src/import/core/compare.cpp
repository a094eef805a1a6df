// Head words compared as the lookup compares them, and the test of whether a
// key is the word its text is about.
#include "import/core/core.h"
#include "lookup/layout_rules.h"

#include <cstring>

static bool IsWordByte(unsigned char c)
{
    unsigned char folded = FoldByte(c);
    return (folded >= 'A' && folded <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// Head words compared as the lookup compares them: ASCII letters folded,
// every other byte as it is; a word before every longer one it begins.
int CompareFolded(ByteSpan a, ByteSpan b)
{
    size_t n = a.length < b.length ? a.length : b.length;
    size_t k = 0;
    // Bytes equal as they are are equal folded: sorted neighbours share
    // long beginnings, passed over a word at a time.
    while (k + 8 <= n && memcmp(a.data + k, b.data + k, 8) == 0)
        k += 8;
    for (; k < n; k++) {
        unsigned char x = a.data[k], y = b.data[k];
        if (x == y)
            continue;
        x = FoldByte(x);
        y = FoldByte(y);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

uint64_t FoldedPrefix(ByteSpan head)
{
    uint64_t prefix = 0;
    for (size_t k = 0; k < 8; k++)
        prefix = prefix << 8 | (k < head.length ? FoldByte(head.data[k]) : 0);
    return prefix;
}

// A key heads its text when the text's first words are the key itself (ASCII
// case aside) and no longer word goes on from it: "Take" heads "Take \Take\,
// v. t. ...", while "Taken" and "To take in hand", which point at the same
// text, do not.
bool KeyHeadsText(ByteSpan key, ByteSpan text)
{
    size_t start = 0;
    while (start < text.length && IsBlankByte(text.data[start]))
        start++;
    if (key.length == 0 || text.length - start < key.length)
        return false;
    for (size_t k = 0; k < key.length; k++) {
        if (FoldByte(key.data[k]) != FoldByte(text.data[start + k]))
            return false;
    }
    size_t next = start + key.length;
    return next == text.length || !IsWordByte(text.data[next]);
}
