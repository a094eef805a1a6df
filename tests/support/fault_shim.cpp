// Preloaded into the program by the end-to-end tests to make the dictionary's
// file calls fail where no real file can be made to: a read that fails after
// part of the entry was read, a close that fails.
//   KLAVEDO_FAULT_PATH        the dictionary's path, as the program opens it
//   KLAVEDO_FAULT_READ_AFTER  bytes its reads deliver before every further
//                             read fails with EIO
//   KLAVEDO_FAULT_CLOSE       set: closing it fails with EIO
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long delivered;

// True when fd is the dictionary named by KLAVEDO_FAULT_PATH.
bool IsDictionary(int fd)
{
    const char *path = getenv("KLAVEDO_FAULT_PATH");
    if (!path)
        return false;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return strcmp(target, path) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    static ssize_t (*real)(int, void *, size_t) = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    const char *after = getenv("KLAVEDO_FAULT_READ_AFTER");
    if (!after || !IsDictionary(fd))
        return real(fd, buffer, size);
    long long limit = atoll(after);
    if (delivered >= limit) {
        errno = EIO;
        return -1;
    }
    if ((long long)size > limit - delivered)
        size = (size_t)(limit - delivered);
    ssize_t n = real(fd, buffer, size);
    if (n > 0)
        delivered += n;
    return n;
}

extern "C" int close(int fd)
{
    static int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (getenv("KLAVEDO_FAULT_CLOSE") && IsDictionary(fd)) {
        real(fd);
        errno = EIO;
        return -1;
    }
    return real(fd);
}
