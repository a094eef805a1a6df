#include "tmux_console.h"
#include "process.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

const int kWidth = 160;
const int kHeight = 50;
const int kTmuxMs = 15000;

long long Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Runs tmux on the terminal's server, never a server of a tmux around the tests.
RunResult Tmux(const Terminal &terminal, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"tmux", "-u", "-S", terminal.socket, "-f", terminal.config};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, {"TMUX"}, kTmuxMs);
}

}  // namespace

Terminal MakeTerminal(const std::string &scratchDir)
{
    Terminal terminal = {scratchDir + "/tmux.socket", scratchDir + "/tmux.conf", scratchDir + "/tmux.status",
                         -1};
    // The pane stays when its command ends, so that its last screen can be
    // read; no status line takes a row.
    WriteFileBytes(terminal.config, "set -g remain-on-exit on\nset -g status off\nset -g history-limit 5000\n");
    return terminal;
}

bool StartTerminal(Terminal &terminal, const std::vector<std::string> &command)
{
    StopTerminal(terminal);
    // A shell in the pane keeps the command's status in a file: tmux may mark
    // the pane dead, its terminal closed, before it learns the status.
    std::vector<std::string> args = {"new-session", "-d", "-x", std::to_string(kWidth), "-y",
                                     std::to_string(kHeight), "-s", "klavedo", "--",
                                     "/bin/sh", "-c", "\"$@\"; echo $? >\"$0.new\" && mv \"$0.new\" \"$0\"",
                                     terminal.statusFile};
    args.insert(args.end(), command.begin(), command.end());
    if (Tmux(terminal, args).status != 0)
        return false;
    terminal.serverPid = atoi(Tmux(terminal, {"display-message", "-p", "-t", "klavedo", "#{pid}"}).out.c_str());
    return terminal.serverPid > 0;
}

std::string TerminalScreen(const Terminal &terminal)
{
    return Tmux(terminal, {"capture-pane", "-p", "-S", "-", "-t", "klavedo"}).out;
}

bool WaitForScreenText(const Terminal &terminal, const std::string &text, int timeoutMs)
{
    for (long long end = Now() + timeoutMs; Now() < end; usleep(50000))
        if (TerminalScreen(terminal).find(text) != std::string::npos)
            return true;
    return false;
}

bool CommandRunning(const Terminal &terminal)
{
    return access(terminal.statusFile.c_str(), F_OK) != 0;
}

int WaitForCommandEnd(const Terminal &terminal, int timeoutMs)
{
    for (long long end = Now() + timeoutMs; Now() < end; usleep(50000))
        if (!CommandRunning(terminal))
            return atoi(ReadFileBytes(terminal.statusFile).c_str());
    return -1;
}

bool SendKey(const Terminal &terminal, const std::string &key)
{
    return Tmux(terminal, {"send-keys", "-t", "klavedo", key}).status == 0;
}

void StopTerminal(Terminal &terminal)
{
    if (terminal.serverPid > 0) {
        Tmux(terminal, {"kill-server"});
        // The server is no child of ours: it is gone when a signal no longer
        // finds it.
        for (int k = 0; k < 200 && kill(terminal.serverPid, 0) == 0; k++)
            usleep(10000);
        if (kill(terminal.serverPid, 0) == 0)
            kill(terminal.serverPid, SIGKILL);
        terminal.serverPid = -1;
    }
    unlink(terminal.socket.c_str());
    unlink(terminal.statusFile.c_str());
}
