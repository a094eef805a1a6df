// Conversions between UTF-16, UTF-8, the ANSI code page and the single-byte
// code pages an import may be written in, on Windows.
#include "internal.h"
#include "platform.h"
#include "text_win32.h"

#include <climits>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

char *AnsiFromWide(const wchar_t *text, size_t units, size_t *length, bool *substituted)
{
    *length = 0;
    *substituted = false;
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

unsigned CodePageOf(const char *encoding)
{
    for (const CodePageName &entry : CODE_PAGES)
        if (SameName(entry.name, encoding))
            return entry.codePage;
    return CP_UTF8;
}

struct TextEncoder {
    UINT codePage;
    wchar_t wide[1 << 14];  // one piece of text as UTF-16
};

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
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS, wide, count, (char *)out, 1, "?",
                                &usedDefault);
    if (n != 1 || usedDefault) {
        out[0] = '?';
        (*replaced)++;
    }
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
        while (n < length && n > 0 && (text[n] & 0xC0) == 0x80)
            n--;
        if (n == 0)
            n = length < 4 ? length : 4;
        int wideCount = MultiByteToWideChar(CP_UTF8, 0, (const char *)text, (int)n, encoder->wide,
                                            (int)(sizeof encoder->wide / sizeof encoder->wide[0]));
        BOOL usedDefault = FALSE;
        int bytes = wideCount > 0 ? WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS,
                                                        encoder->wide, wideCount, (char *)out + written,
                                                        (int)length, "?", &usedDefault)
                                  : 0;
        if (bytes <= 0 || usedDefault || bytes != wideCount) {
            // Some character was not held (or a surrogate pair made two
            // bytes): once more a character at a time, to count each.
            size_t at = written;
            for (int k = 0; k < wideCount;) {
                int units = (encoder->wide[k] >= 0xD800 && encoder->wide[k] <= 0xDBFF && k + 1 < wideCount) ? 2 : 1;
                at += EncodeCharacter(encoder, encoder->wide + k, units, out + at, replaced);
                k += units;
            }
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
    UINT codePage = GetACP();
    for (const CodePageName &entry : CODE_PAGES)
        if (entry.codePage == codePage)
            return entry.name;
    return nullptr;
}
