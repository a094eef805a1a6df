// The command line and the dictionary file calls on POSIX systems.
#include "platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char **ProgramArguments(int, char **argv)
{
    // Paths are bytes here, taken and shown as the command line gave them.
    return argv;
}

int OpenDictionary(const char *path)
{
    int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle == -1)
        return -1;
    // A directory opens here but cannot be read as a dictionary.
    struct stat st;
    if (fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(handle);
        return -1;
    }
    return handle;
}

long ReadDictionary(int handle, unsigned char *buffer, size_t size)
{
    for (;;) {
        ssize_t n = read(handle, buffer, size);
        if (n >= 0)
            return (long)n;
        if (errno != EINTR)
            return -1;
    }
}

int CloseDictionary(int handle)
{
    return close(handle) == 0 ? 0 : -1;
}
