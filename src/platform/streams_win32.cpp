// Standard output and standard error on Windows.
//
// A console shows characters, not bytes: the bytes it is handed are read in
// its own (OEM) code page, while the clipboard's text and the dictionary are
// in the ANSI code page. So when standard output is a console, the bytes are
// converted from the ANSI code page and written as characters; the console's
// code page is never changed (it would outlive a run ended by Ctrl+C). A file
// or a pipe gets the bytes as they are.
#include "platform.h"
#include "text_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Buffer of standard output when it is not a console.
enum { OUTPUT_BUFFER_SIZE = 4096 };
// Bytes converted and written to a console at a time.
enum { SLICE_BYTES = 4096 };
// The longest character of an ANSI code page, in bytes (UTF-8's).
enum { MAX_CHARACTER_BYTES = 4 };

// The errno of the first failed write, 0 while none has failed.
static int outputError;

// Standard output's console; null when standard output is a file or a pipe.
static HANDLE console;
// Something was written to the console, on standard output or standard error.
static bool wroteToConsole;
// The ANSI code page, and which of its bytes begin a two-byte character
// (Chinese, Japanese, Korean code pages).
static UINT ansiCodePage;
static bool leadByte[256];
// The first bytes of a character whose last bytes are still to come: a
// character is converted whole or not at all.
static unsigned char carry[MAX_CHARACTER_BYTES];
static size_t carryLength;

static bool Failed(int error)
{
    outputError = error != 0 ? error : EIO;
    return false;
}

// The errno that says what the system's error code says.
static int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

static bool IsConsole(HANDLE handle)
{
    DWORD mode;
    return handle != NULL && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void SetUpStandardOutput()
{
    HANDLE out = (HANDLE)_get_osfhandle(_fileno(stdout));
    if (IsConsole(out)) {
        console = out;
        ansiCodePage = GetACP();
        CPINFO info;
        if (ansiCodePage != CP_UTF8 && GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2) {
            for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2)
                for (unsigned b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; b++)
                    leadByte[b] = true;
        }
    } else {
        // Standard output stays in text mode: every LF goes out as CR LF.
        setvbuf(stdout, nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
}

// Writes wide characters to the console, all of them or a failure.
static bool WriteConsoleAll(const wchar_t *text, size_t units)
{
    while (units > 0) {
        DWORD chunk = units > (size_t)SLICE_BYTES ? (DWORD)SLICE_BYTES : (DWORD)units;
        // A surrogate pair stays in one write.
        if (chunk < units && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF)
            chunk--;
        DWORD written = 0;
        if (!WriteConsoleW(console, text, chunk, &written, NULL))
            return Failed(ErrnoOf(GetLastError()));
        if (written == 0)
            return Failed(EIO);
        wroteToConsole = true;
        text += written;
        units -= written;
    }
    return true;
}

// How many of the bytes, which begin with a character, end with a whole one.
static size_t WholeCharacters(const unsigned char *bytes, size_t count)
{
    if (ansiCodePage == CP_UTF8) {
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
        if (!leadByte[bytes[k]])
            k++;
        else if (k + 1 < count)
            k += 2;
        else
            break;
    }
    return k;
}

// Whole characters of the ANSI code page to the console, each LF as CR LF.
static bool WriteConsoleAnsi(const unsigned char *bytes, size_t count)
{
    if (count == 0)
        return true;
    // Every byte gives at most one UTF-16 unit, every unit at most two.
    wchar_t wide[SLICE_BYTES + MAX_CHARACTER_BYTES];
    wchar_t lines[2 * (SLICE_BYTES + MAX_CHARACTER_BYTES)];
    int units = MultiByteToWideChar(CP_ACP, 0, (const char *)bytes, (int)count, wide,
                                    SLICE_BYTES + MAX_CHARACTER_BYTES);
    if (units <= 0)
        return Failed(ErrnoOf(GetLastError()));
    size_t length = 0;
    for (int k = 0; k < units; k++) {
        if (wide[k] == L'\n')
            lines[length++] = L'\r';
        lines[length++] = wide[k];
    }
    return WriteConsoleAll(lines, length);
}

// The carried bytes of an unfinished character go out as they are converted.
static bool WriteCarry()
{
    size_t count = carryLength;
    carryLength = 0;
    return WriteConsoleAnsi(carry, count);
}

static bool WriteToConsole(const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        unsigned char slice[SLICE_BYTES + MAX_CHARACTER_BYTES];
        size_t length = carryLength;
        memcpy(slice, carry, carryLength);
        size_t take = count > (size_t)SLICE_BYTES ? (size_t)SLICE_BYTES : count;
        memcpy(slice + length, bytes, take);
        length += take;
        bytes += take;
        count -= take;
        size_t whole = WholeCharacters(slice, length);
        carryLength = length - whole;
        memcpy(carry, slice + whole, carryLength);
        if (!WriteConsoleAnsi(slice, whole))
            return false;
    }
    return true;
}

bool WriteOutput(const void *bytes, size_t count)
{
    if (outputError)
        return false;
    if (console)
        return WriteToConsole((const unsigned char *)bytes, count);
    errno = 0;
    if (count > 0 && fwrite(bytes, 1, count, stdout) != count)
        return Failed(errno);
    return true;
}

bool WriteOutputPath(const char *path)
{
    if (outputError)
        return false;
    wchar_t *name = WideFromUtf8(path);
    if (!name)
        return Failed(ENOMEM);
    bool written;
    if (console) {
        // The name as typed, whatever the code pages can show.
        written = WriteCarry() && WriteConsoleAll(name, wcslen(name));
    } else {
        // The ANSI form, never best fit: a look-alike would name another
        // file, which might exist. '?' stands for what cannot be shown.
        size_t length;
        bool substituted;
        char *ansi = AnsiFromWide(name, wcslen(name), &length, &substituted);
        written = ansi ? WriteOutput(ansi, length) : Failed(ENOMEM);
        free(ansi);
    }
    free(name);
    return written;
}

bool FlushOutput()
{
    if (outputError)
        return false;
    if (console)
        return WriteCarry();
    errno = 0;
    if (fflush(stdout) != 0)
        return Failed(errno);
    return true;
}

const char *OutputFailure()
{
    return strerror(outputError ? outputError : EIO);
}

static bool WriteAll(HANDLE handle, const char *bytes, size_t count)
{
    while (count > 0) {
        DWORD chunk = count > 0x10000 ? 0x10000 : (DWORD)count;
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, NULL) || written == 0)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

void WriteDiagnostic(const char *bytes, size_t count)
{
    // Straight to the handle, with a CR put only before an LF that has none,
    // as a text-mode stream would not: the diagnostic's CR LF pairs stay single.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == NULL || err == INVALID_HANDLE_VALUE)
        return;
    if (count > 0 && IsConsole(err))
        wroteToConsole = true;
    size_t start = 0;
    for (size_t k = 0; k < count; k++) {
        if (bytes[k] != '\n' || (k > 0 && bytes[k - 1] == '\r'))
            continue;
        if (!WriteAll(err, bytes + start, k - start) || !WriteAll(err, "\r", 1))
            return;
        start = k;
    }
    WriteAll(err, bytes + start, count - start);
}

// Keys that are no key press on their own, as the runtime's _getch sees them.
static bool IsModifier(WORD key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LWIN ||
           key == VK_RWIN || key == VK_CAPITAL || key == VK_NUMLOCK || key == VK_SCROLL;
}

void FinishConsole()
{
    // Only a console of our own closes with the program: one a desktop
    // shortcut or its hot key opened for it. A console that a command prompt
    // shares stays open anyway, and output sent elsewhere is read elsewhere.
    if (!console || !wroteToConsole)
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD processes[2];
    if (!IsConsole(in) || GetConsoleProcessList(processes, 2) != 1)
        return;
    // Keys pressed before the entry could be read do not close it.
    FlushConsoleInputBuffer(in);
    static const wchar_t prompt[] = L"\r\nPress any key to close this window.";
    if (!WriteConsoleAll(prompt, wcslen(prompt)))
        return;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !IsModifier(record.Event.KeyEvent.wVirtualKeyCode))
            return;
    }
}
