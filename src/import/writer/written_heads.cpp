// The head words as the output will hold them, made before they are sorted,
// so that heads equal once written are merged.
#include "import/writer/writer.h"
#include "platform/platform.h"

#include <cstring>

static const unsigned char REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// The written form of one head word into out (room for 3 bytes a byte of
// head); its length.
static size_t WrittenHead(ByteSpan head, TextEncoder *encoder, unsigned char *out, size_t *replaced,
                          size_t *controls)
{
    size_t used = 0, start = 0;
    // The text between controls, encoded.
    auto flush = [&](size_t end) {
        if (end == start)
            return;
        if (encoder)
            used += EncodeText(encoder, head.data + start, end - start, out + used, replaced);
        else {
            memcpy(out + used, head.data + start, end - start);
            used += end - start;
        }
    };
    for (size_t k = 0; k < head.length;) {
        unsigned char c = head.data[k];
        size_t n = ControlLength(head.data + k, head.length - k);
        if (!n && c != '\r' && c != '\n') {
            k++;
            continue;
        }
        flush(k);
        if (c == '\r' || c == '\n') {
            out[used++] = ' ';
            n = 1;
        } else if (encoder) {
            out[used++] = '?';
            (*controls)++;
        } else {
            memcpy(out + used, REPLACEMENT, sizeof REPLACEMENT);
            used += sizeof REPLACEMENT;
            (*controls)++;
        }
        k += n;
        start = k;
    }
    flush(head.length);
    return used;
}

bool WrittenHeads(Dictionary *dictionary, TextEncoder *encoder, size_t *replaced, size_t *controls)
{
    for (size_t k = 0; k < dictionary->entries.size(); k++) {
        ByteSpan *head = &dictionary->entries[k].head;
        // Most heads hold nothing to change: told a word at a time.
        if (ControlCandidate(head->data, head->length, encoder != nullptr) == head->length)
            continue;
        bool change = false;
        size_t grows = 0;  // a control byte becomes U+FFFD's three; nothing else grows
        for (size_t b = 0; b < head->length; b++) {
            unsigned char c = head->data[b];
            size_t n = ControlLength(head->data + b, head->length - b);
            change = change || n || c == '\r' || c == '\n' || (encoder && c >= 0x80);
            grows += n == 1 ? 2 : n == 2 ? 1 : 0;
        }
        if (!change)
            continue;
        unsigned char *out = StoreBytes(dictionary, head->length + grows);
        if (!out)
            return false;
        head->length = WrittenHead(*head, encoder, out, replaced, controls);
        head->data = out;
    }
    return true;
}
