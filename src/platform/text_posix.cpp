// Text encodings on POSIX systems, through iconv.
#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

struct TextEncoder {
    iconv_t convert;
};

// The length of the UTF-8 character that begins with c.
static size_t CharacterLength(unsigned char c)
{
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Every ASCII byte must stay itself (the layout's spaces and line ends, the
// lookup's case rule), and no character of the Basic Multilingual Plane may
// take more than one byte.
static bool SingleByteAsciiCompatible(iconv_t convert)
{
    for (unsigned code = 1; code < 0x10000; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        char in[4];
        size_t inLength;
        if (code < 0x80) {
            in[0] = (char)code;
            inLength = 1;
        } else if (code < 0x800) {
            in[0] = (char)(0xC0 | (code >> 6));
            in[1] = (char)(0x80 | (code & 0x3F));
            inLength = 2;
        } else {
            in[0] = (char)(0xE0 | (code >> 12));
            in[1] = (char)(0x80 | ((code >> 6) & 0x3F));
            in[2] = (char)(0x80 | (code & 0x3F));
            inLength = 3;
        }
        char out[8];
        char *inPointer = in, *outPointer = out;
        size_t inLeft = inLength, outLeft = sizeof out;
        size_t result = iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft);
        size_t written = sizeof out - outLeft;
        // Shift states would show up here as extra bytes.
        char *flushPointer = outPointer;
        size_t flushLeft = outLeft;
        iconv(convert, nullptr, nullptr, &flushPointer, &flushLeft);
        written += outLeft - flushLeft;
        if (result == (size_t)-1) {
            if (errno != EILSEQ)
                return false;
            iconv(convert, nullptr, nullptr, nullptr, nullptr);
            continue;  // not held: fine, it becomes '?'
        }
        if (written > 1 || (code < 0x80 && (written != 1 || out[0] != in[0])))
            return false;
    }
    return true;
}

TextEncoder *OpenTextEncoder(const char *name)
{
    iconv_t convert = iconv_open(name, "UTF-8");
    if (convert == (iconv_t)-1)
        return nullptr;
    if (!SingleByteAsciiCompatible(convert)) {
        iconv_close(convert);
        return nullptr;
    }
    TextEncoder *encoder = (TextEncoder *)malloc(sizeof *encoder);
    if (!encoder) {
        iconv_close(convert);
        return nullptr;
    }
    encoder->convert = convert;
    return encoder;
}

size_t EncodeText(TextEncoder *encoder, const unsigned char *text, size_t length,
                  unsigned char *out, size_t *replaced)
{
    char *in = (char *)text;
    size_t inLeft = length;
    char *outPointer = (char *)out;
    size_t outLeft = length;
    while (inLeft > 0) {
        size_t result = iconv(encoder->convert, &in, &inLeft, &outPointer, &outLeft);
        if (result != (size_t)-1)
            break;
        // Not held (EILSEQ), or cut short (EINVAL: never, whole characters
        // come in): one '?' for the one character.
        if (outLeft == 0)
            break;
        size_t skip = CharacterLength((unsigned char)*in);
        if (skip > inLeft)
            skip = inLeft;
        *outPointer++ = '?';
        outLeft--;
        in += skip;
        inLeft -= skip;
        (*replaced)++;
        iconv(encoder->convert, nullptr, nullptr, nullptr, nullptr);
    }
    return length - outLeft;
}

void CloseTextEncoder(TextEncoder *encoder)
{
    if (!encoder)
        return;
    iconv_close(encoder->convert);
    free(encoder);
}

const char *SystemEncoding()
{
    return nullptr;
}

struct TextDecoder {
    iconv_t convert;
    size_t unit;  // 2 for UTF-16: what a character that is none is skipped by
};

// A name as iconv knows it: "ISO8859-2" and "iso-8859-2" are both taken by
// glibc, but "utf16le" and "microsoft-cp1251" are not.
static bool NameIs(const char *name, const char *plain)
{
    for (; *name; name++) {
        char c = *name;
        if (c == '-' || c == '_')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        if (c != *plain++)
            return false;
    }
    return *plain == '\0';
}

TextDecoder *OpenTextDecoder(const char *name)
{
    size_t unit = 1;
    if (NameIs(name, "utf16le")) {
        name = "UTF-16LE";
        unit = 2;
    } else if (NameIs(name, "utf16be")) {
        name = "UTF-16BE";
        unit = 2;
    } else if (strncmp(name, "microsoft-", 10) == 0 || strncmp(name, "MICROSOFT-", 10) == 0) {
        name += 10;
    }
    iconv_t convert = iconv_open("UTF-8", name);
    if (convert == (iconv_t)-1)
        return nullptr;
    TextDecoder *decoder = (TextDecoder *)malloc(sizeof *decoder);
    if (!decoder) {
        iconv_close(convert);
        return nullptr;
    }
    decoder->convert = convert;
    decoder->unit = unit;
    return decoder;
}

size_t DecodeText(TextDecoder *decoder, const unsigned char *text, size_t length, unsigned char *out,
                  size_t *invalid)
{
    static const unsigned char REPLACEMENT[] = {0xEF, 0xBF, 0xBD};
    char *in = (char *)text;
    size_t inLeft = length;
    char *outPointer = (char *)out;
    size_t outLeft = DecodedRoom(length);
    iconv(decoder->convert, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        size_t result = iconv(decoder->convert, &in, &inLeft, &outPointer, &outLeft);
        if (result != (size_t)-1 || errno == E2BIG || outLeft < sizeof REPLACEMENT)
            break;
        // EILSEQ: no character here; EINVAL: cut off at the end.
        size_t skip = errno == EINVAL ? inLeft : decoder->unit < inLeft ? decoder->unit : inLeft;
        memcpy(outPointer, REPLACEMENT, sizeof REPLACEMENT);
        outPointer += sizeof REPLACEMENT;
        outLeft -= sizeof REPLACEMENT;
        in += skip;
        inLeft -= skip;
        (*invalid)++;
        iconv(decoder->convert, nullptr, nullptr, nullptr, nullptr);
    }
    return DecodedRoom(length) - outLeft;
}

void CloseTextDecoder(TextDecoder *decoder)
{
    if (!decoder)
        return;
    iconv_close(decoder->convert);
    free(decoder);
}
