// Files read, and the reason the last platform call failed, on POSIX systems.
#include "platform.h"
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static int lastError;

void KeepSystemError(int error)
{
    lastError = error;
}

const char *SystemReason()
{
    return strerror(lastError ? lastError : EIO);
}

int OpenDictionary(const char *path)
{
    int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle == -1) {
        lastError = errno;
        return -1;
    }
    // A directory opens here but cannot be read as a dictionary.
    struct stat st;
    if (fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(handle);
        lastError = EISDIR;
        return -1;
    }
    return handle;
}

long ReadDictionary(int handle, unsigned char *buffer, size_t size)
{
    for (;;) {
        // A long may be narrower than size_t; a gigabyte at a time is plenty.
        ssize_t n = read(handle, buffer, size < (size_t)1 << 30 ? size : (size_t)1 << 30);
        if (n >= 0)
            return (long)n;
        if (errno != EINTR) {
            lastError = errno;
            return -1;
        }
    }
}

int CloseDictionary(int handle)
{
    return close(handle) == 0 ? 0 : -1;
}

bool FileExists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
