// The clipboard on Windows: its CF_TEXT data, copied in one short visit.
#include "platform.h"

#include <cstdlib>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The clipboard is released; a failed release must not read as success.
static ClipboardResult NoText()
{
    ClipboardResult result = {CLIPBOARD_NO_TEXT, nullptr, 0, 1};
    BOOL closed = CloseClipboard();
    if (closed)
        result.status = closed;
    return result;
}

ClipboardResult GetClipboardText()
{
    BOOL fOpen = OpenClipboard(NULL);
    if (!fOpen) {
        ClipboardResult result = {CLIPBOARD_UNREACHABLE, nullptr, 0, 0};
        return result;
    }

    HANDLE data = GetClipboardData(CF_TEXT);
    if (!data)
        return NoText();

    SIZE_T size = GlobalSize(data);
    const char *source = (const char *)GlobalLock(data);
    if (!source)
        return NoText();
    // The text ends at its first NUL within the block, or with the block.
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

    ClipboardResult result = {CLIPBOARD_TEXT, text, length, 0};
    return result;
}
