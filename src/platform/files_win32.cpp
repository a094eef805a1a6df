// The dictionary file calls on Windows, through the C runtime's low-level
// calls on integer handles, and the reason the last platform call failed.
// Paths travel as UTF-8 between these calls and are used as the system's wide
// (UTF-16) names, so that any name opens, whatever the ANSI code page can show.
#include "platform.h"
#include "internal.h"
#include "text_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static int lastError;        // a C runtime error number, or 0
static DWORD lastWinError;   // a system error code, when lastError is 0
static char reasonText[512];

void KeepSystemError(int error)
{
    lastError = error;
}

void KeepWindowsError()
{
    lastError = 0;
    lastWinError = GetLastError();
}

const char *SystemReason()
{
    if (lastError || !lastWinError)
        return strerror(lastError ? lastError : EIO);
    wchar_t wide[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             lastWinError, 0, wide, sizeof wide / sizeof wide[0], NULL);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.'))
        n--;
    int bytes = n ? WideCharToMultiByte(CP_UTF8, 0, wide, (int)n, reasonText, sizeof reasonText - 1,
                                        NULL, NULL)
                  : 0;
    if (bytes <= 0)
        snprintf(reasonText, sizeof reasonText, "system error %lu", (unsigned long)lastWinError);
    else
        reasonText[bytes] = '\0';
    return reasonText;
}

int OpenDictionary(const char *path)
{
    wchar_t *name = WideFromUtf8(path);
    if (!name) {
        lastError = EINVAL;
        return -1;
    }
    // Binary: bytes as stored, no line-end translation and no end at Ctrl+Z.
    // Other programs may go on reading and writing the file meanwhile.
    int handle = -1;
    errno_t failed = _wsopen_s(&handle, name, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    free(name);
    if (failed != 0) {
        lastError = failed;
        return -1;
    }
    // The runtime refuses to open a folder; should some runtime not, a folder
    // still is no dictionary.
    struct _stat64 st;
    if (_fstat64(handle, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(handle);
        lastError = EISDIR;
        return -1;
    }
    return handle;
}

long ReadDictionary(int handle, unsigned char *buffer, size_t size)
{
    // _read counts in unsigned int; the engine asks for one block at a time.
    unsigned int count = size > 0x7fffffffu ? 0x7fffffffu : (unsigned int)size;
    int n = _read(handle, buffer, count);
    if (n < 0) {
        lastError = errno;
        return -1;
    }
    return (long)n;
}

int CloseDictionary(int handle)
{
    return _close(handle) == 0 ? 0 : -1;
}

bool FileAttributes(const char *path, DWORD *attributes)
{
    wchar_t *wide = WideFromUtf8(path);
    if (!wide)
        return false;
    *attributes = GetFileAttributesW(wide);
    free(wide);
    return *attributes != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const char *path)
{
    DWORD attributes;
    return FileAttributes(path, &attributes) && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static bool Identity(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
    wchar_t *wide = WideFromUtf8(path);
    if (!wide)
        return false;
    HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    free(wide);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

bool SameFile(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    return Identity(a, &x) && Identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}
