// A console shows characters, not bytes: bytes for it are converted from
// their code page and written as UTF-16, whole characters at a time, a
// character cut between two writes held back for the next. Windows only.
#ifndef KLAVEDO_CONSOLE_WIN32_H
#define KLAVEDO_CONSOLE_WIN32_H

#include <cstddef>

struct ConsoleText {
    void *handle;          // the console's HANDLE
    unsigned codePage;     // what the bytes are in (CP_UTF8 for UTF-8)
    bool crlf;             // each LF goes out as CR LF
    bool wrote;            // some character reached the console
    bool leadByte[256];    // in a double-byte code page: the bytes that begin two
    unsigned char carry[4];  // the first bytes of a character still to come
    size_t carryLength;
};

// True when the handle is a console.
bool IsConsoleHandle(void *handle);
void SetUpConsoleText(ConsoleText *text, void *handle, unsigned codePage, bool crlf);
// Each false leaves the system's error code in *error (0 when it gave none).
bool WriteConsoleBytes(ConsoleText *text, const unsigned char *bytes, size_t count, unsigned long *error);
// The held-back bytes of an unfinished character go out as they convert.
bool FlushConsoleBytes(ConsoleText *text, unsigned long *error);
// UTF-16 straight to a console, all of it or a failure.
bool WriteConsoleWide(ConsoleText *text, const wchar_t *wide, size_t units, unsigned long *error);

#endif
