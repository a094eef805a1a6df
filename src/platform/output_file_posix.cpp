// The importer's output file on POSIX systems: a temporary beside the final
// path, renamed onto it once complete.
#include "platform.h"
#include "internal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary a signal must not leave behind: an interrupted import is a
// failed one. Set before the handlers can run, cleared once renamed.
static char signalRemoves[OUTPUT_PATH_BYTES + 32];
static volatile sig_atomic_t removeArmed;

static void RemoveTemporaryAndDie(int signalNumber)
{
    if (removeArmed)
        unlink(signalRemoves);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Ctrl+C, a closed terminal, kill, and the file size limit.
static void ArmRemoval(const char *temporary)
{
    memcpy(signalRemoves, temporary, strlen(temporary) + 1);
    removeArmed = 1;
    static const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
    for (int signalNumber : SIGNALS) {
        struct sigaction current;
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

bool CreateOutputFile(const char *path, const char *encoding, OutputFile *file)
{
    file->encoding = encoding;
    file->pendingCount = 0;
    file->standardOutput = strcmp(path, "-") == 0;
    file->handle = -1;
    file->path[0] = file->temporary[0] = '\0';
    file->inPlace = file->standardOutput;
    if (file->standardOutput) {
        file->handle = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            KeepSystemError(EISDIR);
            return false;
        }
        // A device or a pipe is written as it is; a rename would replace it.
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            KeepSystemError(errno);
            return false;
        }
        file->inPlace = true;
        file->handle = fd;
        return true;
    }
    size_t length = strlen(path);
    if (length >= sizeof file->path) {
        KeepSystemError(ENAMETOOLONG);
        return false;
    }
    memcpy(file->path, path, length + 1);
    // A link to a file: the file it names gets the new text, the link stays.
    char resolved[PATH_MAX];
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved)) {
        length = strlen(resolved);
        if (length >= sizeof file->path) {
            KeepSystemError(ENAMETOOLONG);
            return false;
        }
        memcpy(file->path, resolved, length + 1);
    }
    // Beside the output, so that the rename stays on one file system.
    snprintf(file->temporary, sizeof file->temporary, "%s.partial-XXXXXX", file->path);
    int fd = mkstemp(file->temporary);
    if (fd < 0) {
        KeepSystemError(errno);
        file->temporary[0] = '\0';
        return false;
    }
    // mkstemp makes it private; the output gets the usual mode of a new file.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        KeepSystemError(errno);
        close(fd);
        unlink(file->temporary);
        file->temporary[0] = '\0';
        return false;
    }
    file->handle = fd;
    ArmRemoval(file->temporary);
    return true;
}

bool WriteOutputFile(OutputFile *file, const unsigned char *bytes, size_t count)
{
    return WriteDescriptor((int)file->handle, bytes, count);
}

bool CommitOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return true;
    int fd = (int)file->handle;
    file->handle = -1;
    if (close(fd) != 0) {
        KeepSystemError(errno);
        if (!file->inPlace)
            unlink(file->temporary);
        removeArmed = 0;
        return false;
    }
    if (file->inPlace)
        return true;
    if (rename(file->temporary, file->path) != 0) {
        KeepSystemError(errno);
        unlink(file->temporary);
        removeArmed = 0;
        return false;
    }
    removeArmed = 0;
    return true;
}

void AbandonOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return;
    if (file->handle >= 0)
        close((int)file->handle);
    file->handle = -1;
    if (file->temporary[0])
        unlink(file->temporary);
    removeArmed = 0;
}

