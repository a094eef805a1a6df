// Conversions between the forms text takes on Windows: UTF-16 (the system's
// own), UTF-8 (the paths handed between the platform calls) and the ANSI code
// page (the clipboard's text and the dictionary's bytes). Each result comes
// from malloc, NUL-terminated; null when the memory could not be had.
#ifndef KLAVEDO_TEXT_WIN32_H
#define KLAVEDO_TEXT_WIN32_H

#include <cstddef>

// A NUL-terminated UTF-8 text as UTF-16; null when it is not UTF-8.
wchar_t *WideFromUtf8(const char *text);
// A NUL-terminated UTF-16 text as UTF-8.
char *Utf8FromWide(const wchar_t *text);

// units UTF-16 code units in the ANSI code page, never best fit: a character
// the code page cannot show becomes its default character ('?'), never one
// that looks like it, and *substituted says whether that happened. *length
// gets the bytes before the NUL.
char *AnsiFromWide(const wchar_t *text, size_t units, size_t *length, bool *substituted);

#endif
