// The peer tests' side of scripts/peers.sh, the one harness that starts the
// programs klavedo is compared with and reads their answers; and klavedo's
// side of a comparison.
#ifndef KLAVEDO_TEST_PEERS_H
#define KLAVEDO_TEST_PEERS_H

#include "lookup/layout_rules.h"
#include "support/process.h"

#include <string>
#include <vector>

// scripts/peers.sh FUNCTION ARG..., run to its end.
RunResult RunPeers(const std::vector<std::string> &args);

// A dictd of the test's own serving databases "NAME=DATA:INDEX" from the
// folder dir; its process id and port, or 0 with the reason in *problem.
pid_t StartDictd(const std::string &dir, const std::vector<std::string> &databases, int *port,
                 std::string *problem);

// What dict answers for word in database db, whitespace squeezed.
std::string DictText(int port, const std::string &db, const std::string &word);

// sdcv's definitions of word in the folder of one dictionary, each squeezed.
std::vector<std::string> SdcvDefinitions(const std::string &folder, const std::string &word);

// klavedo's lookup of word through the clipboard of the test's X server:
// what it printed, and the body of that entry squeezed.
struct Entry {
    std::string printed;
    std::string text;
};
Entry LookUp(const std::string &dictionary, const std::string &word);

// Whitespace squeezed as the harness does it: every run of blanks and line
// ends is one space, none at the ends.
std::string Collapsed(const std::string &text);

#endif
