// A terminal for the tests: a detached tmux session of a fixed size on a
// private server, whose pane runs one command. A Windows program started
// there under Wine has the pane as its console.
#ifndef KLAVEDO_TEST_TMUX_CONSOLE_H
#define KLAVEDO_TEST_TMUX_CONSOLE_H

#include <string>
#include <sys/types.h>
#include <vector>

struct Terminal {
    std::string socket;      // the private server's
    std::string config;      // its settings
    std::string statusFile;  // the command's exit status, once it has ended
    pid_t serverPid;         // -1 while no server runs
};

// A terminal whose files go in scratchDir; no server runs yet.
Terminal MakeTerminal(const std::string &scratchDir);
// Runs command (no shell) in a new pane of a new server; false when tmux did
// not start.
bool StartTerminal(Terminal &terminal, const std::vector<std::string> &command);
// Everything the pane shows, its history included; lines end with LF,
// trailing spaces removed.
std::string TerminalScreen(const Terminal &terminal);
// Waits until the pane shows text; false when it has not after timeoutMs.
bool WaitForScreenText(const Terminal &terminal, const std::string &text, int timeoutMs);
// Whether the command is still running.
bool CommandRunning(const Terminal &terminal);
// Waits until the command has ended; its exit status (as the shell gives it:
// 128 + the number of a signal that ended it), or -1 when it is still
// running after timeoutMs.
int WaitForCommandEnd(const Terminal &terminal, int timeoutMs);
// Types a key into the pane, as tmux's send-keys names it.
bool SendKey(const Terminal &terminal, const std::string &key);
// Stops the server, and with it the pane's command.
void StopTerminal(Terminal &terminal);

#endif
