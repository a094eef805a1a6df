// dictd databases made by dictfmt and dictzip, imported, then every head word
// looked up twice: with klavedo through a real clipboard, and with dict
// asking a dictd of the test's own. The two texts must agree, whitespace
// aside, but for the differences named in each case.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

// dictfmt's -f layout: head words in column 0, their text indented below;
// the first two lines at column 0 go to the database's own description.
static std::string FixtureText()
{
    std::string text =
        "Peer fixture for the importer\n"
        "written by the test\n"
        "apple\n"
        " A round fruit of the apple tree.\n"
        "applesauce\n"
        " Apples stewed to a sauce.\n"
        "    Served cold, or warm\n"
        "      with cream.\n"
        " Indented list:\n"
        "     1. first\n"
        "     2. second\n"
        "Polish\n"
        " Of Poland.\n"
        "polish\n"
        " To make shiny.\n"
        "caf\xc3\xa9\n"
        " A place for coffee.\n"
        "\xd0\xb4\xd0\xbe\xd0\xbc\n"
        " A house (Russian).\n"
        "Ada's\n"
        " A name with an apostrophe.\n"
        "longword\n";
    for (int k = 0; k < 150; k++) {
        char line[96];
        snprintf(line, sizeof line, " line %03d of a long entry that goes on past what a lookup prints\n", k);
        text += line;
    }
    return text;
}

// The database keys that are words: everything but dictd's own entries.
static std::vector<std::string> HeadWords(const std::string &index)
{
    std::vector<std::string> words;
    std::set<std::string> seen;
    size_t start = 0;
    while (start < index.size()) {
        size_t end = index.find('\n', start);
        if (end == std::string::npos)
            end = index.size();
        std::string key = index.substr(start, index.find('\t', start) - start);
        start = end + 1;
        if (key.compare(0, 3, "00-") == 0 || key.compare(0, 10, "00database") == 0)
            continue;
        if (seen.insert(key).second)
            words.push_back(key);
    }
    return words;
}

struct PeerDatabase {
    const char *name;
    std::vector<std::string> dictfmtOptions;
    bool compress;
};

class DictdPeer : public ::testing::Test {
  protected:
    static std::string dir;
    static int port;
    static pid_t server;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        // The server drops to user dictd: it must read the folder and write the log.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        WriteFileBytes(dir + "/fixture.txt", FixtureText());
        const PeerDatabase databases[] = {
            {"peer", {"-f", "--utf8", "-s", "Peer Words"}, true},
            {"peerall", {"-f", "--utf8", "--allchars", "-s", "Peer Words, all characters"}, false},
        };
        std::vector<std::string> served;
        for (const PeerDatabase &db : databases) {
            std::string base = dir + "/" + db.name;
            std::vector<std::string> argv = {"sh", "-c", "exec dictfmt \"$@\" < \"$0\"", dir + "/fixture.txt"};
            argv.insert(argv.end(), db.dictfmtOptions.begin(), db.dictfmtOptions.end());
            argv.push_back(base);
            RunResult made = RunCapture(argv, {});
            ASSERT_EQ(made.status, 0) << "dictfmt: " << made.err;
            std::string data = base + ".dict";
            if (db.compress) {
                RunResult zipped = RunCapture({"dictzip", base + ".dict"}, {});
                ASSERT_EQ(zipped.status, 0) << "dictzip: " << zipped.err;
                data += ".dz";
            }
            ASSERT_EQ(chmod(data.c_str(), 0644), 0);
            ASSERT_EQ(chmod((base + ".index").c_str(), 0644), 0);
            served.push_back(std::string(db.name) + "=" + data + ":" + base + ".index");
        }
        std::string problem;
        server = StartDictd(dir, served, &port, &problem);
        ASSERT_NE(server, 0) << problem;
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
    }

    static void TearDownTestSuite()
    {
        StopProcess(server);
        server = 0;
        StopXServer();
        if (!dir.empty())
            RemoveTree(dir);
    }

    // Imports NAME's database into NAME.klavedo with klavedo-import, naming
    // the index: the text is found beside it.
    static void Import(const std::string &name, std::string *problem)
    {
        std::string index = dir + "/" + name + ".index";
        RunResult run = RunCapture({KLAVEDO_IMPORT_BIN, index, dir + "/" + name + ".klavedo"}, {});
        *problem = run.status == 0 ? "" : "status " + std::to_string(run.status) + ": " + run.err;
    }

    // Every head word of the database: klavedo's entry against the peer's.
    // Words in cutWords must be cut at 8000 bytes, and agree up to the cut.
    static void CompareAll(const std::string &name, const std::set<std::string> &cutWords)
    {
        std::string problem;
        Import(name, &problem);
        ASSERT_EQ(problem, "");
        std::vector<std::string> words = HeadWords(ReadFileBytes(dir + "/" + name + ".index"));
        ASSERT_EQ(words.size(), 7u);  // the two "polish" share one key
        for (const std::string &word : words) {
            Entry entry = LookUp(dir + "/" + name + ".klavedo", word);
            const std::string &ours = entry.text;
            bool cut = entry.printed.size() >= MAX_ENTRY_BYTES;
            std::string theirs = DictText(port, name, word);
            ASSERT_FALSE(theirs.empty()) << word;
            if (cutWords.count(word)) {
                EXPECT_TRUE(cut) << word << ": expected a cut at 8000 bytes";
                EXPECT_EQ(theirs.compare(0, ours.size(), ours), 0)
                    << word << ":\n" << ours.substr(0, 300) << "\n" << theirs.substr(0, 300);
            } else {
                EXPECT_FALSE(cut) << word;
                EXPECT_EQ(ours, theirs) << word;
            }
        }
    }
};

std::string DictdPeer::dir;
int DictdPeer::port;
pid_t DictdPeer::server;

// Keys as dictfmt makes them by default: lower case, punctuation dropped
// ("Ada's" is "adas"), Polish and polish under one key.
TEST_F(DictdPeer, NormalisedKeysCompressedText)
{
    CompareAll("peer", {"longword"});
}

// With --allchars the key keeps its apostrophe; the text is plain .dict.
TEST_F(DictdPeer, AllCharactersKeysPlainText)
{
    CompareAll("peerall", {"longword"});
}
