/*
 * Starts child processes for the tests and collects what they leave behind. Spawn forks, ties the
 * child's life to the test's, puts it in its own process group and execs it with an amended
 * environment. RunCapture reads its stdout and stderr through pipes until both close or a deadline
 * passes, then reaps it. StartBackground and StopProcess bracket long-running helpers. Descriptors
 * here are opened close-on-exec, so a child inherits only what dup2 puts on 0, 1 and 2.
 */
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// Each change "NAME=VALUE" replaces every NAME entry, and a bare "NAME" only removes it: with A=0
// and B=2 set, {"A=1", "B"} leaves A=1.
std::vector<std::string> MergedEnvironment(const EnvChanges &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    for (const std::string &change : changes) {
        std::string name = change.substr(0, change.find('='));
        for (size_t k = 0; k < env.size();) {
            // Matching "NAME=" keeps NAME from matching a longer name such as NAMEX.
            if (env[k].compare(0, name.size() + 1, name + "=") == 0)
                env.erase(env.begin() + (long)k);
            else
                k++;
        }
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

// The pointers point into the strings, so these must not change until exec. The trailing null ends
// the list.
std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Forks a child that execs argv with stdin/stdout/stderr on the given fds.
pid_t Spawn(const std::vector<std::string> &argv, const EnvChanges &changes, int in, int out,
            int err)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(changes);
    std::vector<char *> argp = Pointers(args);
    // Everything is built before fork, so the child allocates nothing before exec.
    std::vector<char *> envp = Pointers(env);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Servers and clipboard owners must not outlive a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect has already left the child reparented.
        if (getppid() != parent)
            _exit(127);
        // Its own group lets RunCapture kill the child together with everything it started.
        setpgid(0, 0);
        dup2(in, 0);
        if (out >= 0)
            dup2(out, 1);
        else
            close(1);
        dup2(err, 2);
        execve(argp[0], argp.data(), envp.data());
        // A bare name such as "bash" fails execve and is then searched for on PATH.
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    return pid;
}

long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int DecodeStatus(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    // Signals read as shells report them, so SIGKILL gives 137.
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

const char STDOUT_CLOSED[] = "(closed)";

RunResult RunCapture(const std::vector<std::string> &argv, const EnvChanges &env, int timeoutMs,
                     const std::string &stdoutTo)
{
    RunResult result = {"", "", -1, false, 0};
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = outPipe[1];
    // Compared by content, so a path spelled "(closed)" closes stdout rather than naming a file.
    if (stdoutTo == STDOUT_CLOSED)
        out = -1;
    else if (!stdoutTo.empty())
        out = open(stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    long long started = NowMs();
    pid_t pid = Spawn(argv, env, devnull, out, errPipe[1]);
    close(devnull);
    // The parent's write ends must close, or the reads below would never see end of file.
    close(outPipe[1]);
    if (out != outPipe[1] && out >= 0)
        close(out);
    close(errPipe[1]);

    long long deadline = NowMs() + timeoutMs;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            result.timedOut = true;
            // The second kill covers a child that has not yet made its group.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, (int)left) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < 2; k++) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, (size_t)n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                open--;
            }
        }
    }
    for (struct pollfd &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int raw = 0;
    // Reaped even after a timeout, so a killed run reports 137 and leaves no zombie.
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.status = DecodeStatus(raw);
    result.elapsedMs = NowMs() - started;
    return result;
}

pid_t StartBackground(const std::vector<std::string> &argv, const EnvChanges &env,
                      const std::string &stdinPath)
{
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(argv, env, in, null, null);
    close(in);
    close(null);
    return pid;
}

void StopProcess(pid_t pid)
{
    // Zero and negative ids are ignored, since kill would then signal a whole group.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int raw;
    // Allows up to 2 s, as 200 polls 10 ms apart, for SIGTERM to work before SIGKILL.
    for (int k = 0; k < 200; k++) {
        if (waitpid(pid, &raw, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
}

std::string ReadFileBytes(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    // A missing or unreadable file reads as empty.
    if (!f)
        return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string MakeTempDir()
{
    char path[] = "/tmp/klavedo-test-XXXXXX";
    return mkdtemp(path) ? path : "";
}

// FTW_DEPTH below visits a folder's contents before the folder, so each folder is emptied before
// remove() reaches it. Errors are ignored and the walk goes on.
static int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

void RemoveTree(const std::string &folder)
{
    if (!folder.empty())
        nftw(folder.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    // A folder that cannot be opened lists as empty. Sorting makes the order independent of
    // readdir.
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}
