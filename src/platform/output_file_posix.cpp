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

// Ctrl+C and Ctrl+\\, a closed terminal, kill, the file size limit, and
// every other signal whose default is to end the process.
static const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGQUIT, SIGUSR1,
                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// Those signals held back while the temporary is made and the handlers
// armed: one that came between would leave the file behind.
static void HoldSignals(bool hold, sigset_t *saved)
{
    if (!hold) {
        sigprocmask(SIG_SETMASK, saved, nullptr);
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : SIGNALS)
        sigaddset(&set, signalNumber);
    sigprocmask(SIG_BLOCK, &set, saved);
}

static void ArmRemoval(const char *temporary)
{
    memcpy(signalRemoves, temporary, strlen(temporary) + 1);
    removeArmed = 1;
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

// Follows path (room bytes), while it is a symbolic link, to the name the
// last link gives, whether that exists or not; false (the reason kept) on a
// loop or a name too long.
static bool FollowLinks(char *path, size_t room)
{
    for (int depth = 0;; depth++) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (depth == 40) {
            KeepSystemError(ELOOP);
            return false;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0) {
            KeepSystemError(errno);
            return false;
        }
        target[n] = '\0';
        // A relative target is read from the link's folder.
        const char *slash = strrchr(path, '/');
        size_t folder = target[0] == '/' || !slash ? 0 : (size_t)(slash - path) + 1;
        if (folder + (size_t)n >= room) {
            KeepSystemError(ENAMETOOLONG);
            return false;
        }
        memcpy(path + folder, target, (size_t)n + 1);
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
    // A link: the file it names gets the new text and the link stays,
    // whether that file is there yet or not.
    if (!FollowLinks(file->path, sizeof file->path))
        return false;
    // Beside the output, so that the rename stays on one file system; a name
    // too long to take the suffix is cut short for the temporary.
    const char *slash = strrchr(file->path, '/');
    size_t folder = slash ? (size_t)(slash - file->path) + 1 : 0;
    char folderPath[OUTPUT_PATH_BYTES];
    memcpy(folderPath, file->path, folder);
    folderPath[folder] = '\0';
    long most = pathconf(folder ? folderPath : ".", _PC_NAME_MAX);
    size_t name = strlen(file->path) - folder, suffix = sizeof ".partial-XXXXXX" - 1;
    if (most > (long)suffix && name + suffix > (size_t)most)
        name = (size_t)most - suffix;
    snprintf(file->temporary, sizeof file->temporary, "%.*s.partial-XXXXXX", (int)(folder + name), file->path);
    sigset_t saved;
    HoldSignals(true, &saved);
    int fd = mkstemp(file->temporary);
    if (fd < 0) {
        KeepSystemError(errno);
        file->temporary[0] = '\0';
        HoldSignals(false, &saved);
        return false;
    }
    // mkstemp makes it private; the output gets the mode of the file it
    // replaces, or the usual mode of a new file.
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat existing;
    if (stat(file->path, &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    if (fchmod(fd, mode) != 0) {
        KeepSystemError(errno);
        close(fd);
        unlink(file->temporary);
        file->temporary[0] = '\0';
        HoldSignals(false, &saved);
        return false;
    }
    file->handle = fd;
    ArmRemoval(file->temporary);
    HoldSignals(false, &saved);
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

