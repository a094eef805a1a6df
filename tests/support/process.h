// Running programs from the tests: no shell, every process known by its id.
#ifndef KLAVEDO_TEST_PROCESS_H
#define KLAVEDO_TEST_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    int status;  // exit status, or 128 + signal, or -1 when it could not run
    bool timedOut;
    long long elapsedMs;  // from the start to the end of its output and its exit
};

// Environment changes for a child: "NAME=value" sets, "NAME" removes.
using EnvChanges = std::vector<std::string>;

// Where a child's standard output goes when it is not captured.
extern const char STDOUT_CLOSED[];

// Runs argv to its end, feeding it no input and capturing both streams (or
// sending standard output to the file stdoutTo, or leaving it closed when
// that is STDOUT_CLOSED); kills it after timeoutMs.
RunResult RunCapture(const std::vector<std::string> &argv, const EnvChanges &env,
                     int timeoutMs = 30000, const std::string &stdoutTo = "");

// Starts argv in the background with its streams on /dev/null (stdin from
// stdinPath when given); it dies with the test process.
pid_t StartBackground(const std::vector<std::string> &argv, const EnvChanges &env,
                      const std::string &stdinPath = "");

// Kills a background process and reaps it.
void StopProcess(pid_t pid);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string MakeTempDir();
// Removes a folder and everything in it, links as links; done in the test's
// own process, so it costs no child (a child is slow under an emulator).
void RemoveTree(const std::string &folder);
// The names directly in a folder, sorted; none when it cannot be read.
std::vector<std::string> FilesIn(const std::string &folder);

#endif
