// The importer's system calls on Linux and the other POSIX systems.
#include "import/system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static int lastError;

int OpenSourceFile(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return -1;
    }
    // A folder opens, but is no source file.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        lastError = EISDIR;
        return -1;
    }
    return fd;
}

const char *SystemReason()
{
    return strerror(lastError ? lastError : EIO);
}
