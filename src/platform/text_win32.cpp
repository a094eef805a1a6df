// Conversions between UTF-16, UTF-8, the ANSI code page and the single-byte
// code pages an import may be written in, on Windows.
#include "internal.h"
#include "platform.h"
#include "text_win32.h"

#include <climits>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Returns a malloc'd NUL-terminated UTF-16 copy that the caller frees, or null when the bytes are
// not UTF-8 (the count comes back 0, so nothing is allocated) or memory cannot be had.
wchar_t *WideFromUtf8(const char *text)
{
    // The count includes the NUL, so an empty text converts too. Bytes that
    // are not UTF-8 name nothing: no look-alike is opened in their place.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    wchar_t *wide = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, units) != units) {
        free(wide);
        return nullptr;
    }
    return wide;
}

// The reverse of WideFromUtf8, but without the flag that refuses bad input; null when the count or
// the memory fails.
char *Utf8FromWide(const wchar_t *text)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char *utf8 = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
    if (utf8 && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, bytes, nullptr, nullptr) != bytes) {
        free(utf8);
        return nullptr;
    }
    return utf8;
}

// *length and *substituted are set before any early return, so a null result leaves them 0 and
// false.
char *AnsiFromWide(const wchar_t *text, size_t units, size_t *length, bool *substituted)
{
    *length = 0;
    *substituted = false;
    // Keeps the unit count within an int for the calls below, with room left for several bytes a
    // unit.
    if (units > (size_t)INT_MAX / 4)
        return nullptr;
    // With UTF-8 as the ANSI code page (a Windows option) every character has
    // its bytes; that code page takes neither the flag nor the question.
    bool utf8 = GetACP() == CP_UTF8;
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *askUsed = utf8 ? nullptr : &usedDefault;
    int bytes = 0;
    if (units > 0) {
        // The first call only measures. An empty text skips both calls and comes back as a lone
        // NUL.
        bytes = WideCharToMultiByte(CP_ACP, flags, text, (int)units, nullptr, 0, nullptr, askUsed);
        if (bytes <= 0)
            return nullptr;
    }
    char *ansi = (char *)malloc((size_t)bytes + 1);
    if (!ansi)
        return nullptr;
    if (units > 0 &&
        WideCharToMultiByte(CP_ACP, flags, text, (int)units, ansi, bytes, nullptr, askUsed) != bytes) {
        free(ansi);
        return nullptr;
    }
    ansi[bytes] = '\0';
    *length = (size_t)bytes;
    *substituted = usedDefault != FALSE;
    return ansi;
}

// The single-byte code pages that can be asked for by name: all of them keep
// ASCII as it is.
struct CodePageName {
    const char *name;
    UINT codePage;
};
// Searched in order: SystemEncoding returns the first entry for a code page, so "cp1251" wins over
// "windows-1251".
static const CodePageName CODE_PAGES[] = {
    {"cp437", 437},         {"cp850", 850},         {"cp852", 852},         {"cp866", 866},
    {"cp874", 874},         {"cp1250", 1250},       {"cp1251", 1251},       {"cp1252", 1252},
    {"cp1253", 1253},       {"cp1254", 1254},       {"cp1255", 1255},       {"cp1256", 1256},
    {"cp1257", 1257},       {"cp1258", 1258},       {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258}, {"koi8-r", 20866},
    {"koi8-u", 21866},      {"iso-8859-1", 28591},  {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"latin1", 28591},      {"us-ascii", 20127},    {"ascii", 20127},
};
// Read, never written: Windows has these, but they hold more than ASCII
// stays (ISO 8859-10, -14 and -16 are not among Windows' code pages).
static const CodePageName READ_ONLY_CODE_PAGES[] = {
    {"iso-8859-11", 874}, {"tis-620", 874}, {"microsoft-cp1251", 1251}, {"microsoft-cp1250", 1250},
    {"microsoft-cp1252", 1252},
};

// Letters are folded for ASCII only, and the names are equal only when both end together: "CP1251"
// matches "cp1251", "cp1251x" does not.
static bool SameName(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The same without '-' and '_': "ISO8859-2" is "iso-8859-2".
static bool LooselySameName(const char *a, const char *b)
{
    // Runs of '-' and '_' are skipped on both sides before each comparison: "ISO8859-2" and
    // "iso-8859-2" meet at each digit and reach their NULs together, so they match.
    for (;;) {
        while (*a == '-' || *a == '_')
            a++;
        while (*b == '-' || *b == '_')
            b++;
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
        a++;
        b++;
    }
}

// Exact names from the writable list only; anything else, a loosely spelled name such as
// "iso8859-2" among them, gives CP_UTF8.
unsigned CodePageOf(const char *encoding)
{
    for (const CodePageName &entry : CODE_PAGES)
        if (SameName(entry.name, encoding))
            return entry.codePage;
    return CP_UTF8;
}

struct TextEncoder {
    UINT codePage;
    // EncodeText feeds at most half this many bytes at a time, and one UTF-8 byte never yields
    // more than one unit, so a piece always fits.
    wchar_t wide[1 << 14];  // one piece of text as UTF-16
};

// Only the writable list, by exact name: "tis-620" gives null here. A code page the system lacks
// gives null too, as does a failed malloc.
TextEncoder *OpenTextEncoder(const char *name)
{
    for (const CodePageName &entry : CODE_PAGES) {
        if (SameName(entry.name, name)) {
            if (!IsValidCodePage(entry.codePage))
                return nullptr;
            TextEncoder *encoder = (TextEncoder *)malloc(sizeof *encoder);
            if (encoder)
                encoder->codePage = entry.codePage;
            return encoder;
        }
    }
    return nullptr;
}

// One UTF-16 character (a pair of surrogates is one) into one byte.
static size_t EncodeCharacter(TextEncoder *encoder, const wchar_t *wide, int count, unsigned char *out,
                              size_t *replaced)
{
    // Room for one byte only: a character that needs more makes the call fail, so n is not 1.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS, wide, count, (char *)out, 1, "?",
                                &usedDefault);
    if (n != 1 || usedDefault) {
        out[0] = '?';
        (*replaced)++;
    }
    // Always one byte, the character's or '?', so the caller's output moves by one for each
    // character.
    return 1;
}

size_t EncodeText(TextEncoder *encoder, const unsigned char *text, size_t length, unsigned char *out,
                  size_t *replaced)
{
    size_t written = 0;
    while (length > 0) {
        // Whole characters, never more than the wide buffer holds.
        size_t n = length < sizeof encoder->wide / sizeof encoder->wide[0] / 2
                       ? length
                       : sizeof encoder->wide / sizeof encoder->wide[0] / 2;
        // Backs up so that the piece ends just before a character's lead byte: with a two-byte
        // character at 8191 and 8192, text[8192] is a continuation byte and n becomes 8191.
        while (n < length && n > 0 && (text[n] & 0xC0) == 0x80)
            n--;
        // Reached only when every byte before n is a continuation byte; up to four bytes go as one
        // piece.
        if (n == 0)
            n = length < 4 ? length : 4;
        int wideCount = MultiByteToWideChar(CP_UTF8, 0, (const char *)text, (int)n, encoder->wide,
                                            (int)(sizeof encoder->wide / sizeof encoder->wide[0]));
        BOOL usedDefault = FALSE;
        // The room given is the input still to come: written never passes the bytes consumed, so
        // out + written has at least that much left.
        int bytes = wideCount > 0 ? WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS,
                                                        encoder->wide, wideCount, (char *)out + written,
                                                        (int)length, "?", &usedDefault)
                                  : 0;
        // "é" plus a surrogate pair in cp1252 gives three units but two bytes, with the default
        // used; the pass below writes the byte for é and '?' for the pair, counting one
        // replacement.
        if (bytes <= 0 || usedDefault || bytes != wideCount) {
            // Some character was not held (or a surrogate pair made two
            // bytes): once more a character at a time, to count each.
            size_t at = written;
            for (int k = 0; k < wideCount;) {
                // A high surrogate with a unit after it goes as a pair; one at the piece's end
                // goes alone.
                int units = (encoder->wide[k] >= 0xD800 && encoder->wide[k] <= 0xDBFF && k + 1 < wideCount) ? 2 : 1;
                at += EncodeCharacter(encoder, encoder->wide + k, units, out + at, replaced);
                k += units;
            }
            // The first attempt's bytes are overwritten; this count replaces its result.
            bytes = (int)(at - written);
        }
        written += (size_t)bytes;
        text += n;
        length -= n;
    }
    return written;
}

void CloseTextEncoder(TextEncoder *encoder)
{
    free(encoder);
}

const char *SystemEncoding()
{
    // An ANSI code page of 65001 matches no entry and gives null; 1251 gives "cp1251".
    UINT codePage = GetACP();
    for (const CodePageName &entry : CODE_PAGES)
        if (entry.codePage == codePage)
            return entry.name;
    return nullptr;
}

// Units in a UTF-16 piece, or bytes in a code-page piece; the wide buffer has one unit to spare.
static const size_t DECODE_PIECE = 1 << 14;
struct TextDecoder {
    UINT codePage;
    int utf16;  // 0, or 1 for little-endian and 2 for big-endian UTF-16
    wchar_t wide[DECODE_PIECE + 1];
};

TextDecoder *OpenTextDecoder(const char *name)
{
    UINT codePage = 0;
    // Loose names, so "UTF_16LE" gives 1. For UTF-16 no list entry matches and the code page stays
    // 0; the writable list is searched before the read-only one.
    int utf16 = LooselySameName(name, "utf-16le") ? 1 : LooselySameName(name, "utf-16be") ? 2 : 0;
    for (const CodePageName &entry : CODE_PAGES)
        if (!codePage && LooselySameName(entry.name, name))
            codePage = entry.codePage;
    for (const CodePageName &entry : READ_ONLY_CODE_PAGES)
        if (!codePage && LooselySameName(entry.name, name))
            codePage = entry.codePage;
    // Only a code page is checked against the system; UTF-16 needs none.
    if (!utf16 && (!codePage || !IsValidCodePage(codePage)))
        return nullptr;
    TextDecoder *decoder = (TextDecoder *)malloc(sizeof *decoder);
    if (!decoder)
        return nullptr;
    decoder->codePage = codePage;
    decoder->utf16 = utf16;
    return decoder;
}

// count UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD and is counted.
static size_t Utf8FromUnits(const wchar_t *wide, size_t count, unsigned char *out, size_t *invalid)
{
    size_t written = 0;
    for (size_t k = 0; k < count; k++) {
        unsigned code = wide[k];
        if (code >= 0xD800 && code <= 0xDBFF && k + 1 < count && wide[k + 1] >= 0xDC00 && wide[k + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[k + 1] - 0xDC00);
            k++;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
            (*invalid)++;
        }
        // At most three bytes a unit, or four for a pair of two units, which keeps within
        // DecodedRoom.
        if (code < 0x80) {
            out[written++] = (unsigned char)code;
        } else if (code < 0x800) {
            out[written++] = (unsigned char)(0xC0 | (code >> 6));
            out[written++] = (unsigned char)(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out[written++] = (unsigned char)(0xE0 | (code >> 12));
            out[written++] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
            out[written++] = (unsigned char)(0x80 | (code & 0x3F));
        } else {
            out[written++] = (unsigned char)(0xF0 | (code >> 18));
            out[written++] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
            out[written++] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
            out[written++] = (unsigned char)(0x80 | (code & 0x3F));
        }
    }
    return written;
}

size_t DecodeText(TextDecoder *decoder, const unsigned char *text, size_t length, unsigned char *out,
                  size_t *invalid)
{
    size_t written = 0;
    if (decoder->utf16) {
        // An odd last byte is left out of the units and replaced after the loop.
        size_t units = length / 2;
        for (size_t at = 0; at < units;) {
            size_t n = units - at < DECODE_PIECE ? units - at : DECODE_PIECE;
            // A pair of surrogates is not cut between two pieces.
            if (at + n < units && n > 1) {
                const unsigned char *last = text + 2 * (at + n - 1);
                // utf16 1 takes the low byte first, 2 the high byte first.
                unsigned unit = decoder->utf16 == 1 ? last[0] | last[1] << 8 : last[0] << 8 | last[1];
                if (unit >= 0xD800 && unit <= 0xDBFF)
                    n--;
            }
            for (size_t k = 0; k < n; k++) {
                const unsigned char *p = text + 2 * (at + k);
                decoder->wide[k] = (wchar_t)(decoder->utf16 == 1 ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
            }
            written += Utf8FromUnits(decoder->wide, n, out + written, invalid);
            at += n;
        }
        // Five bytes give two units and one U+FFFD. That character is no surrogate, so
        // Utf8FromUnits does not count it and the count is raised here.
        if (length % 2) {
            static const wchar_t REPLACEMENT = 0xFFFD;
            written += Utf8FromUnits(&REPLACEMENT, 1, out + written, invalid);
            (*invalid)++;
        }
        return written;
    }
    while (length > 0) {
        size_t n = length < DECODE_PIECE ? length : DECODE_PIECE;
        // With MB_ERR_INVALID_CHARS the whole piece fails (0) when any byte is no character in the
        // code page.
        int units = MultiByteToWideChar(decoder->codePage, MB_ERR_INVALID_CHARS, (const char *)text, (int)n,
                                        decoder->wide, (int)DECODE_PIECE);
        if (units > 0) {
            written += Utf8FromUnits(decoder->wide, (size_t)units, out + written, invalid);
        } else {
            // Some byte is no character: a byte at a time, to replace each.
            for (size_t k = 0; k < n; k++) {
                // One byte, with room for two units; a byte that fails becomes U+FFFD and is
                // counted.
                int one = MultiByteToWideChar(decoder->codePage, MB_ERR_INVALID_CHARS, (const char *)text + k, 1,
                                              decoder->wide, 2);
                if (one <= 0) {
                    decoder->wide[0] = 0xFFFD;
                    one = 1;
                    (*invalid)++;
                }
                written += Utf8FromUnits(decoder->wide, (size_t)one, out + written, invalid);
            }
        }
        text += n;
        length -= n;
    }
    return written;
}

void CloseTextDecoder(TextDecoder *decoder)
{
    // free accepts null, so a null decoder needs no check here.
    free(decoder);
}
