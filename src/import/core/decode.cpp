// A source's text in another encoding made UTF-8 in the dictionary's store:
// measured in one pass, then decoded again into room of its exact size, so
// that a large UTF-16 source costs its UTF-8 size and not the worst case.
#include "import/core/core.h"
#include "platform/platform.h"

#include <cstring>

enum { DECODE_PIECE = 1 << 14 };

bool DecodeIntoStore(Dictionary *dictionary, const char *encoding, ByteSpan raw, int utf16, ByteSpan *text,
                     bool *known)
{
    *known = true;
    TextDecoder *decoder = OpenTextDecoder(encoding);
    if (!decoder) {
        *known = false;
        return false;
    }
    unsigned char piece[DECODE_PIECE * 3 + 3];  // DecodedRoom(DECODE_PIECE)
    size_t total = 0;
    unsigned char *room = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        size_t written = 0;
        for (size_t at = 0; at < raw.length;) {
            size_t n = raw.length - at < (size_t)DECODE_PIECE ? raw.length - at : (size_t)DECODE_PIECE;
            // A piece never ends between the two halves of a surrogate pair.
            if (utf16 && at + n < raw.length) {
                unsigned char high = raw.data[at + n - (utf16 == UTF16_BIG_ENDIAN ? 2 : 1)];
                if (high >= 0xD8 && high <= 0xDB)
                    n -= 2;
            }
            size_t invalid = 0;
            size_t made = DecodeText(decoder, raw.data + at, n, piece, &invalid);
            if (pass == 1) {
                size_t fits = made < total - written ? made : total - written;
                memcpy(room + written, piece, fits);
            }
            written += made;
            at += n;
        }
        if (pass == 0) {
            total = written;
            room = StoreBytes(dictionary, total ? total : 1);
            if (!room) {
                CloseTextDecoder(decoder);
                return false;
            }
        }
    }
    CloseTextDecoder(decoder);
    *text = ByteSpan{room, total};
    return true;
}
