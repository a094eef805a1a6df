// Control characters kept out of what the importer writes: the output's
// text and its messages.
#include "import/core/core.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const unsigned char REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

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
