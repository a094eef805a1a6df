// Text from before UTF-8: databases that carry no mark of their character set
// and hold bytes that are not UTF-8. Such bytes are read as Windows-1252, the
// set those texts were typed in (its typographic quotes and dashes at
// 0x80-0x9F, Latin-1 above); runs that are already UTF-8 stay as they are, so
// a text mostly UTF-8 with a stray quote keeps its good characters.
#include "import/dictd.h"

#include <cstdlib>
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

bool LegacyToUtf8(ByteSpan source, Dictionary *dictionary, LegacyText *converted)
{
    converted->text.data = nullptr;
    converted->text.length = 0;
    converted->shifts = nullptr;
    converted->count = 0;
    // First the size and the number of bytes converted, then the text.
    size_t size = 0, lone = 0;
    size_t k = 0;
    while (k < source.length) {
        size_t good;
        if (ValidUtf8(source.data + k, source.length - k, &good))
            good = source.length - k;
        size += good;
        k += good;
        if (k < source.length) {
            size += EncodeByte(source.data[k], nullptr);
            lone++;
            k++;
        }
    }
    if (lone > (size_t)-1 / sizeof(TextShift))
        return false;
    unsigned char *text = StoreBytes(dictionary, size ? size : 1);
    TextShift *shifts = (TextShift *)malloc((lone ? lone : 1) * sizeof(TextShift));
    if (!text || !shifts) {
        free(shifts);
        return false;
    }
    size_t written = 0, extra = 0, count = 0;
    k = 0;
    while (k < source.length) {
        size_t good;
        if (ValidUtf8(source.data + k, source.length - k, &good))
            good = source.length - k;
        memcpy(text + written, source.data + k, good);
        written += good;
        k += good;
        if (k < source.length) {
            size_t length = EncodeByte(source.data[k], text + written);
            written += length;
            extra += length - 1;
            shifts[count].at = k;
            shifts[count].extra = extra;
            count++;
            k++;
        }
    }
    converted->text.data = text;
    converted->text.length = written;
    converted->shifts = shifts;
    converted->count = count;
    return true;
}

uint64_t MovedOffset(const LegacyText *converted, uint64_t offset)
{
    // The last converted byte before offset says how far offset moved.
    size_t low = 0, high = converted->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (converted->shifts[middle].at < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return offset + (low ? converted->shifts[low - 1].extra : 0);
}

void FreeLegacyText(LegacyText *converted)
{
    free(converted->shifts);
    converted->shifts = nullptr;
    converted->count = 0;
}
