// The clipboard on Windows: its text, copied in one short visit, as bytes of
// the ANSI code page.
//
// The wide text (CF_UNICODETEXT) is read when the clipboard has it, and
// converted here rather than by the system: the system's conversion to
// CF_TEXT fits what the code page cannot show to something that looks like it
// (alpha to 'a', which then finds the entry of another word). Converted
// without best fit, such a character becomes '?' and the result says so.
#include "platform.h"
#include "text_win32.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The clipboard is released; a failed release must not read as success.
static ClipboardResult NoText()
{
    ClipboardResult result = {CLIPBOARD_NO_TEXT, nullptr, 0, 1, false};
    BOOL closed = CloseClipboard();
    if (closed)
        result.status = closed;
    return result;
}

// No text, once the clipboard has been released.
static ClipboardResult NoTextAfterRelease()
{
    ClipboardResult result = {CLIPBOARD_NO_TEXT, nullptr, 0, 1, false};
    return result;
}

// The text in its canonical composed form (NFC), or null.
static wchar_t *Composed(const wchar_t *text, size_t units, size_t *composedUnits)
{
    int size = NormalizeString(NormalizationC, text, (int)units, nullptr, 0);
    for (int attempt = 0; size > 0 && attempt < 4; attempt++) {
        wchar_t *composed = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
        if (!composed)
            return nullptr;
        int got = NormalizeString(NormalizationC, text, (int)units, composed, size);
        if (got > 0) {
            *composedUnits = (size_t)got;
            return composed;
        }
        free(composed);
        // Too small a guess comes back as a better one.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return nullptr;
        size = -got;
    }
    return nullptr;
}

// The copied wide text in the ANSI code page; frees it.
static ClipboardResult FromWide(wchar_t *wide, size_t units)
{
    // Text the code page holds as it stands goes through unchanged: exactly
    // the bytes the system's CF_TEXT gives. (A code page with combining marks,
    // Vietnamese 1258, keeps its decomposed letters.)
    size_t length = 0;
    bool substituted = false;
    char *text = AnsiFromWide(wide, units, &length, &substituted);
    // Otherwise composed first: a decomposed e and acute accent is the é the
    // code page has. What still cannot be shown stays '?'.
    if (text && substituted && units > 0) {
        size_t composedUnits = 0;
        wchar_t *composed = Composed(wide, units, &composedUnits);
        if (composed) {
            free(text);
            text = AnsiFromWide(composed, composedUnits, &length, &substituted);
            free(composed);
        }
    }
    free(wide);
    if (!text || length > (size_t)MAX_CLIPBOARD_BYTES) {
        free(text);
        return NoTextAfterRelease();
    }
    ClipboardResult result = {CLIPBOARD_TEXT, text, length, 0, substituted};
    return result;
}

// Copies CF_UNICODETEXT and releases the clipboard.
static ClipboardResult CopyWideText(HANDLE data)
{
    SIZE_T size = GlobalSize(data);
    const wchar_t *source = (const wchar_t *)GlobalLock(data);
    if (!source)
        return NoText();
    // The text ends at its first NUL within the block, or with the block.
    size_t capacity = (size_t)size / sizeof(wchar_t);
    const wchar_t *nul = wmemchr(source, L'\0', capacity);
    size_t units = nul ? (size_t)(nul - source) : capacity;
    // No character takes less than a byte in the code page: more units than
    // the limit is more bytes than it.
    wchar_t *copy = units <= (size_t)MAX_CLIPBOARD_BYTES
                        ? (wchar_t *)malloc((units + 1) * sizeof(wchar_t))
                        : nullptr;
    if (!copy) {
        GlobalUnlock(data);
        return NoText();
    }
    wmemcpy(copy, source, units);
    copy[units] = L'\0';
    GlobalUnlock(data);
    CloseClipboard();
    // Converted once the clipboard is free again.
    return FromWide(copy, units);
}

// Copies CF_TEXT, the system's own conversion, and releases the clipboard.
static ClipboardResult CopyAnsiText(HANDLE data)
{
    SIZE_T size = GlobalSize(data);
    const char *source = (const char *)GlobalLock(data);
    if (!source)
        return NoText();
    const char *nul = (const char *)memchr(source, '\0', size);
    size_t length = nul ? (size_t)(nul - source) : (size_t)size;
    // One byte more, so that our own NUL fits even when the block holds none.
    char *text = length <= (size_t)MAX_CLIPBOARD_BYTES ? (char *)malloc(length + 1) : nullptr;
    if (!text) {
        GlobalUnlock(data);
        return NoText();
    }
    memcpy(text, source, length);
    text[length] = '\0';
    GlobalUnlock(data);
    CloseClipboard();
    ClipboardResult result = {CLIPBOARD_TEXT, text, length, 0, false};
    return result;
}

ClipboardResult GetClipboardText()
{
    BOOL fOpen = OpenClipboard(NULL);
    if (!fOpen) {
        ClipboardResult result = {CLIPBOARD_UNREACHABLE, nullptr, 0, 0, false};
        return result;
    }
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    if (wide)
        return CopyWideText(wide);
    // No wide text to be had: the system's ANSI text, where there is one.
    HANDLE ansi = GetClipboardData(CF_TEXT);
    if (ansi)
        return CopyAnsiText(ansi);
    return NoText();
}
