// Conversions between UTF-16, UTF-8 and the ANSI code page on Windows.
#include "text_win32.h"

#include <climits>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

wchar_t *WideFromUtf8(const char *text)
{
    // The count includes the NUL, so an empty text converts too.
    int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    wchar_t *wide = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
    if (wide && MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units) != units) {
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
