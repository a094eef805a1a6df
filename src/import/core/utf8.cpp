// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#include "import/core/core.h"

// Checks, decodes and encodes UTF-8. ValidUtf8 gives in bad the offset of the lead byte of the
// first sequence that fails. DecodeCharacter takes a byte that starts no whole sequence as a
// character of its own one byte long. EncodeCharacter needs room for 4 bytes in out.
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
        // C0 and C1 are refused as leads because they could only start overlong forms; E0 needs A0
        // or more and F0 needs 90 or more for the same reason, ED stops at 9F to keep surrogates
        // out (ED A0 80 would be U+D800), and F4 stops at 8F to stay at U+10FFFF or below.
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
        // A sequence cut by the end of the bytes fails here, before any byte past length is read.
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

size_t DecodeCharacter(const unsigned char *text, size_t length, uint32_t *code)
{
    unsigned char c = text[0];
    size_t need = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : 0;
    if (c < 0x80 || need == 0 || need >= length) {
        *code = c;
        return 1;
    }
    // The lead keeps 5, 4 or 3 bits for 1, 2 or 3 following bytes; C3 A9 gives 3, then (3 << 6) |
    // 0x29 = 0xE9, length 2.
    uint32_t value = c & (0x3F >> need);
    for (size_t k = 1; k <= need; k++) {
        if ((text[k] & 0xC0) != 0x80) {
            *code = c;
            return 1;
        }
        value = (value << 6) | (text[k] & 0x3F);
    }
    *code = value;
    return need + 1;
}

// The reverse of the above: 0xE9 is below 0x800, so it becomes C0 | 3 = C3 and 80 | 0x29 = A9.
size_t EncodeCharacter(uint32_t code, unsigned char *out)
{
    if (code < 0x80) {
        out[0] = (unsigned char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (unsigned char)(0xC0 | (code >> 6));
        out[1] = (unsigned char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (code >> 12));
        out[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (code >> 18));
    out[1] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (code & 0x3F));
    return 4;
}
