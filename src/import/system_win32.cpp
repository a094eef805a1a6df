// The importer's system calls on Windows: paths arrive in UTF-8 and are
// opened through the wide calls, so that any name opens.
#include "import/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static int lastError;

// A UTF-8 path as the wide string the system takes; null when it is not UTF-8.
static wchar_t *WidePath(const char *path)
{
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
    if (count <= 0)
        return nullptr;
    wchar_t *wide = (wchar_t *)malloc((size_t)count * sizeof(wchar_t));
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, count) != count) {
        free(wide);
        return nullptr;
    }
    return wide;
}

int OpenSourceFile(const char *path)
{
    wchar_t *wide = WidePath(path);
    if (!wide) {
        lastError = EINVAL;
        return -1;
    }
    int fd = -1;
    int error = _wsopen_s(&fd, wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    free(wide);
    if (error != 0) {
        lastError = error;
        return -1;
    }
    struct _stat64 st;
    if (_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        lastError = EISDIR;
        return -1;
    }
    return fd;
}

const char *SystemReason()
{
    return strerror(lastError ? lastError : EIO);
}
