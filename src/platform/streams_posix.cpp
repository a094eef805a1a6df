// Standard output and standard error on POSIX systems.
#include "platform.h"
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The errno of the first failed write, 0 while none has failed.
static int outputError;

static bool Failed(int error)
{
    outputError = error != 0 ? error : EIO;
    return false;
}

void SetUpStandardOutput()
{
    // A standard descriptor that was closed would be handed to the next file
    // opened, the dictionary's among them. Standing in /dev/null opened for
    // reading, standard output still fails every write, as it should.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int stand = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (stand != -1 && stand != fd) {
            dup2(stand, fd);
            close(stand);
        }
    }
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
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

bool WriteDescriptor(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            KeepSystemError(n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        count -= (size_t)n;
    }
    return true;
}

void WriteDiagnostic(const char *bytes, size_t count)
{
    WriteDescriptor(STDERR_FILENO, (const unsigned char *)bytes, count);
}

bool WriteStandardOutput(const unsigned char *bytes, size_t count)
{
    return WriteDescriptor(STDOUT_FILENO, bytes, count);
}

bool WriteStandardError(const char *text)
{
    return WriteDescriptor(STDERR_FILENO, (const unsigned char *)text, strlen(text));
}

void FinishConsole()
{
    // A terminal outlives the program here; nothing to wait for.
}
