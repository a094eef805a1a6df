// Head words compared as the lookup compares them, and the test of whether a
// key is the word its text is about.
#include "import/core/core.h"
#include "lookup/layout_rules.h"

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
    for (size_t k = 0; k < n; k++) {
        unsigned char x = FoldByte(a.data[k]), y = FoldByte(b.data[k]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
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
