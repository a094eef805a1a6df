/*
 * Runs functions of scripts/peers.sh through RunCapture and squeezes their output, and klavedo's
 * own lookup, into text the peer tests compare. StartDictd brings up a server whose port DictText
 * then queries. LookUp sets the clipboard and runs the program on it.
 */
#include "support/peers.h"

#include "support/x11_clipboard.h"

#include <cstdlib>

RunResult RunPeers(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"bash", KLAVEDO_PEERS_SH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, {});
}

pid_t StartDictd(const std::string &dir, const std::vector<std::string> &databases, int *port,
                 std::string *problem)
{
    std::vector<std::string> config = {"dictd_config", dir};
    config.insert(config.end(), databases.begin(), databases.end());
    RunResult configured = RunPeers(config);
    // Both steps run before either is checked. atoi yields 0 on output that is not a number, which
    // the test below catches.
    RunResult free = RunPeers({"free_port"});
    *port = atoi(free.out.c_str());
    if (configured.status != 0 || free.status != 0 || *port <= 0) {
        *problem = "no dictd.conf or no free port: " + configured.err + free.err;
        return 0;
    }
    std::string portText = std::to_string(*port);
    pid_t server = StartBackground({"bash", KLAVEDO_PEERS_SH, "serve_dictd", dir, portText}, {});
    RunResult ready = RunPeers({"wait_dictd", dir, portText});
    // A server that never got ready is stopped rather than left running.
    if (ready.status != 0) {
        StopProcess(server);
        *problem = ready.err;
        return 0;
    }
    return server;
}

std::string DictText(int port, const std::string &db, const std::string &word)
{
    return RunPeers({"dict_text", std::to_string(port), db, word}).out;
}

std::vector<std::string> SdcvDefinitions(const std::string &folder, const std::string &word)
{
    RunResult run = RunPeers({"sdcv_definitions", folder, word});
    std::vector<std::string> found;
    if (run.status != 0) {
        // A failure becomes one entry carrying the error text, so a comparison shows why it
        // failed.
        found.push_back("(sdcv failed: " + run.err + ")");
        return found;
    }
    size_t start = 0;
    // Only lines ending in a newline are kept: "a\nb" gives just "a".
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        found.push_back(run.out.substr(start, end - start));
    return found;
}

Entry LookUp(const std::string &dictionary, const std::string &word)
{
    Entry entry;
    if (!OwnClipboard(word)) {
        entry.text = "(the clipboard could not be set)";
        return entry;
    }
    // A bare name in the changes removes it from the child's environment, so the program runs with
    // no WAYLAND_DISPLAY.
    entry.printed = RunCapture({KLAVEDO_BIN, dictionary}, {"WAYLAND_DISPLAY"}).out;
    // Searching from 1 skips the newline that opens the printed entry, so the body begins after
    // the head line.
    size_t body = entry.printed.find('\n', 1);
    entry.text = Collapsed(body == std::string::npos ? "" : entry.printed.substr(body + 1));
    return entry;
}

std::string Collapsed(const std::string &text)
{
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        // A blank run is written only before a later character and never first, so "  a \n b\t"
        // becomes "a b".
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += (char)c;
    }
    return out;
}
