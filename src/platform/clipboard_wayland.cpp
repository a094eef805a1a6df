// The clipboard of a Wayland session, read by wl-paste. wl-paste uses the
// compositor's data-control protocol where it is offered, so no window takes
// focus, and the program itself needs no Wayland library. It runs directly,
// never through a shell, and every wait for it has a deadline.
#include "clipboard_readers.h"
#include "text_block.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// The longest program path tried when searching PATH.
enum { PROGRAM_PATH_BYTES = 4096 };
// The pause between two looks at whether wl-paste has ended.
enum { EXIT_POLL_US = 2000 };

// Finds an executable wl-paste the way execvp searches PATH. The path is
// written into program, never longer than size.
static bool FindWlPaste(char *program, size_t size)
{
    static const char name[] = "wl-paste";
    const char *dirs = getenv("PATH");
    if (!dirs)
        dirs = "/bin:/usr/bin";
    for (const char *p = dirs;;) {
        const char *end = strchr(p, ':');
        size_t length = end ? (size_t)(end - p) : strlen(p);
        // An empty entry stands for the current folder.
        const char *dir = length ? p : ".";
        size_t dirLength = length ? length : 1;
        if (dirLength + 1 + sizeof name <= size) {
            memcpy(program, dir, dirLength);
            program[dirLength] = '/';
            memcpy(program + dirLength + 1, name, sizeof name);  // with its NUL
            struct stat st;
            if (stat(program, &st) == 0 && S_ISREG(st.st_mode) && access(program, X_OK) == 0)
                return true;
        }
        if (!end)
            return false;
        p = end + 1;
    }
}

// True when the compositor's socket accepts a connection. A socket left
// behind by a compositor that has gone refuses it, and then the session's
// X server (if any) is asked instead.
static bool CompositorAnswers(const char *display)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t room = sizeof address.sun_path;  // the NUL must fit too
    size_t used = 0;
    if (display[0] != '/') {
        const char *runtime = getenv("XDG_RUNTIME_DIR");
        if (!runtime || !runtime[0])
            return false;
        size_t length = strlen(runtime);
        if (length + 1 >= room)
            return false;
        memcpy(address.sun_path, runtime, length);
        address.sun_path[length] = '/';
        used = length + 1;
    }
    size_t length = strlen(display);
    if (length >= room - used)
        return false;
    memcpy(address.sun_path + used, display, length);

    // Non-blocking, so that a compositor too busy to take us cannot hang the
    // program here.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool answered = connect(fd, (const struct sockaddr *)&address, sizeof address) == 0;
    close(fd);
    return answered;
}

// The process group of the wl-paste that runs now, 0 when none does. Read by
// the signal handler.
static volatile sig_atomic_t wlPasteGroup;

// The signals that end a waiting program from the terminal or the session.
static const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
enum { ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0] };

// wl-paste runs in a group of its own, out of reach of the terminal's
// signals: take it and its helper down first, then end as the signal asks.
static void EndWithWlPaste(int sig)
{
    pid_t group = wlPasteGroup;
    if (group > 0)
        kill(-group, SIGKILL);
    struct sigaction standard;
    memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(sig, &standard, nullptr);
    // Still blocked while we are here; it ends the process once we return.
    raise(sig);
}

struct SignalState {
    sigset_t blocked, previousMask;
    struct sigaction previous[ENDING_SIGNAL_COUNT];
};

// Holds the ending signals back until the child's group is known.
static void HoldEndingSignals(SignalState &state)
{
    sigemptyset(&state.blocked);
    for (int k = 0; k < ENDING_SIGNAL_COUNT; k++)
        sigaddset(&state.blocked, ENDING_SIGNALS[k]);
    sigprocmask(SIG_BLOCK, &state.blocked, &state.previousMask);
}

// From here on an ending signal takes the child's group down with us. A
// signal that was ignored when we started stays ignored.
static void CatchEndingSignals(SignalState &state, pid_t group)
{
    wlPasteGroup = group;
    for (int k = 0; k < ENDING_SIGNAL_COUNT; k++) {
        sigaction(ENDING_SIGNALS[k], nullptr, &state.previous[k]);
        if (state.previous[k].sa_handler == SIG_IGN)
            continue;
        struct sigaction ending;
        memset(&ending, 0, sizeof ending);
        ending.sa_handler = EndWithWlPaste;
        sigemptyset(&ending.sa_mask);
        for (int other = 0; other < ENDING_SIGNAL_COUNT; other++)
            sigaddset(&ending.sa_mask, ENDING_SIGNALS[other]);
        sigaction(ENDING_SIGNALS[k], &ending, nullptr);
    }
    sigprocmask(SIG_SETMASK, &state.previousMask, nullptr);
}

static void ReleaseEndingSignals(SignalState &state, bool caught)
{
    sigprocmask(SIG_BLOCK, &state.blocked, nullptr);
    if (caught) {
        for (int k = 0; k < ENDING_SIGNAL_COUNT; k++)
            sigaction(ENDING_SIGNALS[k], &state.previous[k], nullptr);
    }
    wlPasteGroup = 0;
    sigprocmask(SIG_SETMASK, &state.previousMask, nullptr);
}

// Starts wl-paste with its output into the given pipe end. Returns its
// process id, or -1.
static pid_t StartWlPaste(const char *program, int output, const sigset_t &childMask)
{
    static char arg0[] = "wl-paste", arg1[] = "--no-newline", arg2[] = "--type", arg3[] = "text";
    char *const argv[] = {arg0, arg1, arg2, arg3, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The output first: the pipe end may sit on one of the three standard
    // descriptors when ours were closed. What wl-paste says ("No selection")
    // is an outcome for us, not a message for the user. A process group of
    // its own, because wl-paste hands the transfer to a child process (cat),
    // which must end with it; the signal mask we had before holding the
    // ending signals back.
    bool ready =
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &childMask) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = -1;
    if (ready && posix_spawn(&pid, program, &actions, &attributes, argv, environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads the pipe to its end. False when the deadline passed first, the text
// grew past its limit, memory ran out or the read failed.
static bool ReadToEnd(int fd, TextBlock &text)
{
    long long deadline = AnswerDeadline();
    for (;;) {
        if (!ReserveText(text, 1))
            return false;
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int ready = poll(&pfd, 1, (int)left);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        ssize_t n = read(fd, text.block + text.used, text.capacity - text.used);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        text.used += (size_t)n;
        deadline = AnswerDeadline();
    }
}

// Waits until wl-paste has ended, at most until the deadline (at once when
// stopNow is set); then ends whatever is left of its process group and reaps
// it. The group is ended before wl-paste is reaped, while its id cannot yet
// name anybody else's group. Returns its exit status, or -1 when it did not
// end by itself.
static int EndWlPaste(pid_t pid, bool stopNow)
{
    int status = -1;
    long long deadline = AnswerDeadline();
    while (!stopNow) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        int got = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if (got == 0 && info.si_pid == pid) {
            status = info.si_code == CLD_EXITED ? info.si_status : -1;
            break;
        }
        if (got < 0 && errno != EINTR)
            break;
        if (MonotonicMs() >= deadline)
            break;
        usleep(EXIT_POLL_US);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int raw;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool ReadWaylandClipboard(ClipboardResult &result)
{
    const char *display = getenv("WAYLAND_DISPLAY");
    if (!display || !display[0])
        return false;
    static char program[PROGRAM_PATH_BYTES];
    if (!FindWlPaste(program, sizeof program) || !CompositorAnswers(display))
        return false;

    result = NoClipboardText();

    // Children of a process that ignores SIGCHLD vanish without an exit
    // status, and wl-paste's status is how it tells text from none.
    struct sigaction child;
    if (sigaction(SIGCHLD, nullptr, &child) == 0 && child.sa_handler == SIG_IGN) {
        child.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &child, nullptr);
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return true;
    SignalState signals;
    HoldEndingSignals(signals);
    pid_t pid = StartWlPaste(program, pipeFds[1], signals.previousMask);
    close(pipeFds[1]);
    if (pid < 0) {
        ReleaseEndingSignals(signals, false);
        close(pipeFds[0]);
        return true;
    }
    CatchEndingSignals(signals, pid);
    TextBlock text = {nullptr, 0, 0};
    bool complete = ReadToEnd(pipeFds[0], text);
    close(pipeFds[0]);
    // wl-paste fails when there is no selection or no text among its types.
    int status = EndWlPaste(pid, !complete);
    ReleaseEndingSignals(signals, true);
    if (status != 0 || !complete || !HandOverText(text, result))
        DropText(text);
    return true;
}
