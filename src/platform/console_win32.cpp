// Bytes shown on a Windows console as the characters they stand for.
#include "console_win32.h"

#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Bytes converted and written to a console at a time.
enum { SLICE_BYTES = 4096 };
// The longest character of a code page, in bytes (UTF-8's).
enum { MAX_CHARACTER_BYTES = 4 };

bool IsConsoleHandle(void *handle)
{
    DWORD mode;
    return handle != NULL && handle != INVALID_HANDLE_VALUE && GetConsoleMode((HANDLE)handle, &mode);
}

void SetUpConsoleText(ConsoleText *text, void *handle, unsigned codePage, bool crlf)
{
    memset(text, 0, sizeof *text);
    text->handle = handle;
    text->codePage = codePage;
    text->crlf = crlf;
    // Chinese, Japanese and Korean code pages: two bytes to some characters.
    CPINFO info;
    if (codePage != CP_UTF8 && GetCPInfo(codePage, &info) && info.MaxCharSize == 2) {
        for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2)
            for (unsigned b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; b++)
                text->leadByte[b] = true;
    }
}

bool WriteConsoleWide(ConsoleText *text, const wchar_t *wide, size_t units, unsigned long *error)
{
    while (units > 0) {
        DWORD chunk = units > (size_t)SLICE_BYTES ? (DWORD)SLICE_BYTES : (DWORD)units;
        // A surrogate pair stays in one write.
        if (chunk < units && wide[chunk - 1] >= 0xD800 && wide[chunk - 1] <= 0xDBFF)
            chunk--;
        DWORD written = 0;
        if (!WriteConsoleW((HANDLE)text->handle, wide, chunk, &written, NULL)) {
            *error = GetLastError();
            return false;
        }
        if (written == 0) {
            *error = 0;
            return false;
        }
        text->wrote = true;
        wide += written;
        units -= written;
    }
    return true;
}

// How many of the bytes, which begin with a character, end with a whole one.
static size_t WholeCharacters(const ConsoleText *text, const unsigned char *bytes, size_t count)
{
    if (text->codePage == CP_UTF8) {
        // A lead byte among the last three whose sequence runs past the end.
        for (size_t back = 1; back <= 3 && back <= count; back++) {
            unsigned char c = bytes[count - back];
            if ((c & 0xC0) == 0x80)
                continue;
            size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return need > back ? count - back : count;
        }
        return count;
    }
    // A trail byte may look like a lead byte: only a walk from a character's
    // start tells them apart.
    size_t k = 0;
    while (k < count) {
        if (!text->leadByte[bytes[k]])
            k++;
        else if (k + 1 < count)
            k += 2;
        else
            break;
    }
    return k;
}

// Whole characters to the console.
static bool WriteWhole(ConsoleText *text, const unsigned char *bytes, size_t count, unsigned long *error)
{
    if (count == 0)
        return true;
    // Every byte gives at most one UTF-16 unit, every unit at most two.
    wchar_t wide[SLICE_BYTES + MAX_CHARACTER_BYTES];
    wchar_t lines[2 * (SLICE_BYTES + MAX_CHARACTER_BYTES)];
    int units = MultiByteToWideChar(text->codePage, 0, (const char *)bytes, (int)count, wide,
                                    SLICE_BYTES + MAX_CHARACTER_BYTES);
    if (units <= 0) {
        *error = GetLastError();
        return false;
    }
    if (!text->crlf)
        return WriteConsoleWide(text, wide, (size_t)units, error);
    size_t length = 0;
    for (int k = 0; k < units; k++) {
        if (wide[k] == L'\n')
            lines[length++] = L'\r';
        lines[length++] = wide[k];
    }
    return WriteConsoleWide(text, lines, length, error);
}

bool FlushConsoleBytes(ConsoleText *text, unsigned long *error)
{
    size_t count = text->carryLength;
    text->carryLength = 0;
    return WriteWhole(text, text->carry, count, error);
}

bool WriteConsoleBytes(ConsoleText *text, const unsigned char *bytes, size_t count, unsigned long *error)
{
    while (count > 0) {
        unsigned char slice[SLICE_BYTES + MAX_CHARACTER_BYTES];
        size_t length = text->carryLength;
        memcpy(slice, text->carry, text->carryLength);
        size_t take = count > (size_t)SLICE_BYTES ? (size_t)SLICE_BYTES : count;
        memcpy(slice + length, bytes, take);
        length += take;
        bytes += take;
        count -= take;
        size_t whole = WholeCharacters(text, slice, length);
        text->carryLength = length - whole;
        memcpy(text->carry, slice + whole, text->carryLength);
        if (!WriteWhole(text, slice, whole, error))
            return false;
    }
    return true;
}
