// Standard output and standard error on Windows.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Buffer of standard output when it is not a console.
enum { OUTPUT_BUFFER_SIZE = 4096 };

// The errno of the first failed write, 0 while none has failed.
static int outputError;

static bool Failed(int error)
{
    outputError = error != 0 ? error : EIO;
    return false;
}

void SetUpStandardOutput()
{
    // Standard output stays in text mode: every LF goes out as CR LF.
    // A console sees each write at once; a file or pipe gets blocks.
    HANDLE out = (HANDLE)_get_osfhandle(_fileno(stdout));
    DWORD mode;
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
}

bool WriteOutput(const void *bytes, size_t count)
{
    if (outputError)
        return false;
    errno = 0;
    if (count > 0 && fwrite(bytes, 1, count, stdout) != count)
        return Failed(errno);
    return true;
}

bool WriteOutputPath(const char *path)
{
    return WriteOutput(path, strlen(path));
}

bool FlushOutput()
{
    if (outputError)
        return false;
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

void FinishConsole()
{
}
