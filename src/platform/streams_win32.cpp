// Standard output and standard error on Windows.
//
// A console shows characters, not bytes: the bytes it is handed are read in
// its own (OEM) code page, while the clipboard's text and the dictionary are
// in the ANSI code page. So when standard output is a console, the bytes are
// converted from the ANSI code page and written as characters; the console's
// code page is never changed (it would outlive a run ended by Ctrl+C). A file
// or a pipe gets the bytes as they are.
#include "platform.h"
#include "console_win32.h"
#include "internal.h"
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

// The errno of the first failed write, 0 while none has failed.
static int outputError;

// Standard output's console, its handle null when standard output is a file
// or a pipe: the bytes are in the ANSI code page.
static ConsoleText console;
// Something was written to the console on standard error.
static bool wroteToConsole;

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

void SetUpStandardOutput()
{
    HANDLE out = (HANDLE)_get_osfhandle(_fileno(stdout));
    if (IsConsoleHandle(out)) {
        SetUpConsoleText(&console, out, GetACP(), true);
    } else {
        // Standard output stays in text mode: every LF goes out as CR LF.
        setvbuf(stdout, nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
}

static bool WriteToConsole(const unsigned char *bytes, size_t count)
{
    unsigned long error;
    return WriteConsoleBytes(&console, bytes, count, &error) || Failed(ErrnoOf(error));
}

static bool WriteCarry()
{
    unsigned long error;
    return FlushConsoleBytes(&console, &error) || Failed(ErrnoOf(error));
}

bool WriteOutput(const void *bytes, size_t count)
{
    if (outputError)
        return false;
    if (console.handle)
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
    if (console.handle) {
        // The name as typed, whatever the code pages can show.
        unsigned long error;
        written = WriteCarry() && (WriteConsoleWide(&console, name, wcslen(name), &error) ||
                                   Failed(ErrnoOf(error)));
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
    if (console.handle)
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

bool WriteHandle(void *handle, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        DWORD chunk = count > 0x10000 ? 0x10000 : (DWORD)count;
        DWORD written = 0;
        if (!WriteFile((HANDLE)handle, bytes, chunk, &written, NULL) || written == 0) {
            KeepWindowsError();
            return false;
        }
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
    if (count > 0 && IsConsoleHandle(err))
        wroteToConsole = true;
    size_t start = 0;
    for (size_t k = 0; k < count; k++) {
        if (bytes[k] != '\n' || (k > 0 && bytes[k - 1] == '\r'))
            continue;
        if (!WriteHandle(err, (const unsigned char *)bytes + start, k - start) ||
            !WriteHandle(err, (const unsigned char *)"\r", 1))
            return;
        start = k;
    }
    WriteHandle(err, (const unsigned char *)bytes + start, count - start);
}

bool WriteStandardOutput(const unsigned char *bytes, size_t count)
{
    return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
}

bool WriteStandardError(const char *text)
{
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    size_t length = strlen(text);
    if (!IsConsoleHandle(h))
        return WriteHandle(h, (const unsigned char *)text, length);
    // A console shows characters, not bytes: it gets the UTF-16 text.
    ConsoleText error;
    SetUpConsoleText(&error, h, CP_UTF8, false);
    unsigned long code;
    if (WriteConsoleBytes(&error, (const unsigned char *)text, length, &code))
        return true;
    SetLastError(code);
    KeepWindowsError();
    return false;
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
    if (!console.handle || !(wroteToConsole || console.wrote))
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD processes[2];
    if (!IsConsoleHandle(in) || GetConsoleProcessList(processes, 2) != 1)
        return;
    // Keys pressed before the entry could be read do not close it.
    FlushConsoleInputBuffer(in);
    static const wchar_t prompt[] = L"\r\nPress any key to close this window.";
    unsigned long error;
    if (!WriteConsoleWide(&console, prompt, wcslen(prompt), &error))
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
