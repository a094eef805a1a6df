// Control characters kept out of what the importer writes: the output's
// text and its messages.
#include "import/core/core.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

size_t ControlLength(const unsigned char *text, size_t length)
{
    unsigned char c = text[0];
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    if (c == 0x7F)
        return 1;
    if (c == 0xC2 && length > 1 && text[1] >= 0x80 && text[1] <= 0x9F)
        return 2;
    return 0;
}

// Eight bytes at a time: whether any is below 0x20, or equal to 0x7F or
// 0xC2 (the first byte of a C1 control), or with high set at 0x80 or above.
// A word that holds none is passed over whole; the tests may see a byte that
// is none (a borrow from a byte above), never miss one.
static bool WordMayHold(uint64_t word, bool high)
{
    const uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
    uint64_t below = (word - ONES * 0x20) & ~word;
    uint64_t del = word ^ (ONES * 0x7F), c2 = word ^ (ONES * 0xC2);
    uint64_t found = below | ((del - ONES) & ~del) | ((c2 - ONES) & ~c2);
    return (found & HIGHS) != 0 || (high && (word & HIGHS) != 0);
}

size_t ControlCandidate(const unsigned char *text, size_t length, bool high)
{
    size_t k = 0;
    while (k + 8 <= length) {
        uint64_t word;
        memcpy(&word, text + k, 8);
        if (WordMayHold(word, high))
            break;
        k += 8;
    }
    for (; k < length; k++) {
        unsigned char c = text[k];
        if (c < 0x20 || c == 0x7F || c == 0xC2 || (high && c >= 0x80))
            return k;
    }
    return length;
}

bool HasControl(const unsigned char *text, size_t length)
{
    for (size_t k = 0; k < length; k++) {
        if (ControlLength(text + k, length - k))
            return true;
    }
    return false;
}

void EscapeControls(const char *text, char *out, size_t room)
{
    const unsigned char *in = (const unsigned char *)text;
    size_t length = strlen(text), used = 0;
    for (size_t k = 0; k < length;) {
        size_t valid = 0, control = ControlLength(in + k, length - k);
        if (!control && in[k] >= 0x80 && !ValidUtf8(in + k, 1, &valid)) {
            // The character's own bytes, whole or not at all.
            size_t n = 2;
            while (n <= 4 && k + n <= length && !ValidUtf8(in + k, n, &valid))
                n++;
            if (n <= 4 && k + n <= length) {
                if (used + n >= room)
                    break;
                memcpy(out + used, in + k, n);
                used += n;
                k += n;
                continue;
            }
        } else if (!control) {
            if (used + 1 >= room)
                break;
            out[used++] = (char)in[k++];
            continue;
        }
        // A control (each of its bytes) or a byte that begins no character.
        size_t n = control ? control : 1;
        if (used + 4 * n >= room)
            break;
        for (size_t b = 0; b < n; b++) {
            snprintf(out + used, 5, "\\x%02X", in[k + b]);
            used += 4;
        }
        k += n;
    }
    out[used] = '\0';
}
