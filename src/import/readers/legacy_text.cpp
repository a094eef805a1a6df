// Text from before UTF-8: databases that carry no mark of their character set
// and hold bytes that are not UTF-8. Such bytes are read as Windows-1252, the
// set those texts were typed in (its typographic quotes and dashes at
// 0x80-0x9F, Latin-1 above); runs that are already UTF-8 stay as they are, so
// a text mostly UTF-8 with a stray quote keeps its good characters.
#include "import/readers/readers.h"

#include <cstring>

// 0x80-0x9F in Windows-1252; the five bytes it leaves unassigned keep their
// Latin-1 code points, as the system's own conversion does.
static const unsigned short LOW_HALF[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes the UTF-8 form of a lone byte takes, written to out when not null.
static size_t EncodeByte(unsigned char c, unsigned char *out)
{
    unsigned code = (c >= 0x80 && c <= 0x9F) ? LOW_HALF[c - 0x80] : c;
    if (code < 0x80) {
        if (out)
            out[0] = (unsigned char)code;
        return 1;
    }
    if (code < 0x800) {
        if (out) {
            out[0] = (unsigned char)(0xC0 | (code >> 6));
            out[1] = (unsigned char)(0x80 | (code & 0x3F));
        }
        return 2;
    }
    if (out) {
        out[0] = (unsigned char)(0xE0 | (code >> 12));
        out[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (code & 0x3F));
    }
    return 3;
}

bool LegacyToUtf8(ByteSpan source, Dictionary *dictionary, ByteSpan *converted)
{
    // First the size, then the text.
    size_t size = 0;
    size_t k = 0;
    while (k < source.length) {
        size_t good;
        if (ValidUtf8(source.data + k, source.length - k, &good))
            good = source.length - k;
        size += good;
        k += good;
        if (k < source.length) {
            size += EncodeByte(source.data[k], nullptr);
            k++;
        }
    }
    unsigned char *text = StoreBytes(dictionary, size ? size : 1);
    if (!text)
        return false;
    size_t written = 0;
    k = 0;
    while (k < source.length) {
        size_t good;
        if (ValidUtf8(source.data + k, source.length - k, &good))
            good = source.length - k;
        memcpy(text + written, source.data + k, good);
        written += good;
        k += good;
        if (k < source.length) {
            written += EncodeByte(source.data[k], text + written);
            k++;
        }
    }
    converted->data = text;
    converted->length = written;
    return true;
}
