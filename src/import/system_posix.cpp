// The importer's system calls on Linux and the other POSIX systems.
#include "import/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <iconv.h>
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

long ReadSourceFile(int fd, unsigned char *buffer, size_t count)
{
    for (;;) {
        ssize_t n = read(fd, buffer, count < (size_t)1 << 30 ? count : (size_t)1 << 30);
        if (n >= 0)
            return (long)n;
        if (errno != EINTR) {
            lastError = errno;
            return -1;
        }
    }
}

void CloseSourceFile(int fd)
{
    close(fd);
}

unsigned long long MachineMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size : 0;
}

const char *SystemReason()
{
    return strerror(lastError ? lastError : EIO);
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

char **ProgramArguments(int argc, char **argv, int *count)
{
    *count = argc;
    return argv;
}

static bool WriteAll(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lastError = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        count -= (size_t)n;
    }
    return true;
}

bool WriteStandardOutput(const unsigned char *bytes, size_t count)
{
    return WriteAll(STDOUT_FILENO, bytes, count);
}

bool WriteStandardError(const char *text)
{
    return WriteAll(STDERR_FILENO, (const unsigned char *)text, strlen(text));
}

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
// last link gives, whether that exists or not; false (lastError set) on a
// loop or a name too long.
static bool FollowLinks(char *path, size_t room)
{
    for (int depth = 0;; depth++) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (depth == 40) {
            lastError = ELOOP;
            return false;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0) {
            lastError = errno;
            return false;
        }
        target[n] = '\0';
        // A relative target is read from the link's folder.
        const char *slash = strrchr(path, '/');
        size_t folder = target[0] == '/' || !slash ? 0 : (size_t)(slash - path) + 1;
        if (folder + (size_t)n >= room) {
            lastError = ENAMETOOLONG;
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
            lastError = EISDIR;
            return false;
        }
        // A device or a pipe is written as it is; a rename would replace it.
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            lastError = errno;
            return false;
        }
        file->inPlace = true;
        file->handle = fd;
        return true;
    }
    size_t length = strlen(path);
    if (length >= sizeof file->path) {
        lastError = ENAMETOOLONG;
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
        lastError = errno;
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
        lastError = errno;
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
    return WriteAll((int)file->handle, bytes, count);
}

bool CommitOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return true;
    int fd = (int)file->handle;
    file->handle = -1;
    if (close(fd) != 0) {
        lastError = errno;
        if (!file->inPlace)
            unlink(file->temporary);
        removeArmed = 0;
        return false;
    }
    if (file->inPlace)
        return true;
    if (rename(file->temporary, file->path) != 0) {
        lastError = errno;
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

struct TextEncoder {
    iconv_t convert;
};

// The length of the UTF-8 character that begins with c.
static size_t CharacterLength(unsigned char c)
{
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Every ASCII byte must stay itself (the layout's spaces and line ends, the
// lookup's case rule), and no character of the Basic Multilingual Plane may
// take more than one byte.
static bool SingleByteAsciiCompatible(iconv_t convert)
{
    for (unsigned code = 1; code < 0x10000; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        char in[4];
        size_t inLength;
        if (code < 0x80) {
            in[0] = (char)code;
            inLength = 1;
        } else if (code < 0x800) {
            in[0] = (char)(0xC0 | (code >> 6));
            in[1] = (char)(0x80 | (code & 0x3F));
            inLength = 2;
        } else {
            in[0] = (char)(0xE0 | (code >> 12));
            in[1] = (char)(0x80 | ((code >> 6) & 0x3F));
            in[2] = (char)(0x80 | (code & 0x3F));
            inLength = 3;
        }
        char out[8];
        char *inPointer = in, *outPointer = out;
        size_t inLeft = inLength, outLeft = sizeof out;
        size_t result = iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft);
        size_t written = sizeof out - outLeft;
        // Shift states would show up here as extra bytes.
        char *flushPointer = outPointer;
        size_t flushLeft = outLeft;
        iconv(convert, nullptr, nullptr, &flushPointer, &flushLeft);
        written += outLeft - flushLeft;
        if (result == (size_t)-1) {
            if (errno != EILSEQ)
                return false;
            iconv(convert, nullptr, nullptr, nullptr, nullptr);
            continue;  // not held: fine, it becomes '?'
        }
        if (written > 1 || (code < 0x80 && (written != 1 || out[0] != in[0])))
            return false;
    }
    return true;
}

TextEncoder *OpenTextEncoder(const char *name)
{
    // The probe asks iconv about every character once; the program opens the
    // same encoding twice (to check the option, then to write), so the last
    // name that passed is remembered.
    static char proven[64];
    iconv_t convert = iconv_open(name, "UTF-8");
    if (convert == (iconv_t)-1)
        return nullptr;
    if (strcmp(name, proven) != 0) {
        if (!SingleByteAsciiCompatible(convert)) {
            iconv_close(convert);
            return nullptr;
        }
        if (strlen(name) < sizeof proven)
            memcpy(proven, name, strlen(name) + 1);
    }
    TextEncoder *encoder = (TextEncoder *)malloc(sizeof *encoder);
    if (!encoder) {
        iconv_close(convert);
        return nullptr;
    }
    encoder->convert = convert;
    return encoder;
}

size_t EncodeText(TextEncoder *encoder, const unsigned char *text, size_t length,
                  unsigned char *out, size_t *replaced)
{
    char *in = (char *)text;
    size_t inLeft = length;
    char *outPointer = (char *)out;
    size_t outLeft = length;
    while (inLeft > 0) {
        size_t result = iconv(encoder->convert, &in, &inLeft, &outPointer, &outLeft);
        if (result != (size_t)-1)
            break;
        // Not held (EILSEQ), or cut short (EINVAL: never, whole characters
        // come in): one '?' for the one character.
        if (outLeft == 0)
            break;
        size_t skip = CharacterLength((unsigned char)*in);
        if (skip > inLeft)
            skip = inLeft;
        *outPointer++ = '?';
        outLeft--;
        in += skip;
        inLeft -= skip;
        (*replaced)++;
        iconv(encoder->convert, nullptr, nullptr, nullptr, nullptr);
    }
    return length - outLeft;
}

void CloseTextEncoder(TextEncoder *encoder)
{
    if (!encoder)
        return;
    iconv_close(encoder->convert);
    free(encoder);
}
