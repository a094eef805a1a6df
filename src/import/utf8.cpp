// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#include "import/import.h"

// True when every byte belongs to a well-formed sequence. Otherwise *bad is the offset of the
// offending sequence's lead byte: "A\xC0\x80" gives 1, since C0 can only start an overlong form.
bool ValidUtf8(const unsigned char *bytes, size_t length, size_t *bad)
{
    size_t k = 0;
    while (k < length) {
        unsigned char c = bytes[k];
        if (c < 0x80) {
            k++;
            continue;
        }
        size_t need;
        // E0 and F0 need a higher second byte (or the form is overlong), ED a lower one (or it is
        // a surrogate), and F4 a lower one (or it is past U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            *bad = k;
            return false;
        }
        // A sequence cut off at the end fails here, before any byte past the end is read.
        if (length - k <= need || bytes[k + 1] < low || bytes[k + 1] > high) {
            *bad = k;
            return false;
        }
        for (size_t n = 2; n <= need; n++) {
            if ((bytes[k + n] & 0xC0) != 0x80) {
                *bad = k;
                return false;
            }
        }
        k += need + 1;
    }
    return true;
}
