// Words as readers copy them, found through a real clipboard: dictd databases
// made by dictfmt (keys folded, and with --allchars), imported with forms from
// a hunspell pair and an irregular-form list written here, then looked up by
// klavedo with each gesture: the bare word, and the word with the space a
// double-click takes along.
#include "support/process.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// dictfmt's -f layout: head words in column 0, their text indented below;
// the first two lines go to the database's description.
static const char FIXTURE[] =
    "Shown words and forms\n"
    "written by the test\n"
    "e-mail\n An electronic letter.\n"
    "2-Propanol\n A solvent.\n"
    "\xc3\x9c" "bersetzung\n A translation.\n"
    "c'est-\xc3\xa0-dire\n That is to say.\n"
    "\xce\x91\xcf\x85\xcf\x83\xcf\x84\xcf\x81\xce\xb1\xce\xbb\xce\xaf\xce\xb1\n Australia.\n"
    "tool\n An implement.\n"
    "toolshed\n A shed for tools.\n"
    "child\n A young person.\n";

static const char AFF[] = "SET UTF-8\nSFX S Y 2\nSFX S 0 s [^g]\nSFX S 0 en g\n";
static const char DIC[] = "2\ntool/S\n\xc3\x9c" "bersetzung/S\n";
static const char EXC[] = "children child\n";

class HeadsPeer : public ::testing::Test {
  protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        WriteFileBytes(dir + "/fixture.txt", FIXTURE);
        WriteFileBytes(dir + "/t.aff", AFF);
        WriteFileBytes(dir + "/t.dic", DIC);
        WriteFileBytes(dir + "/t.exc", EXC);
        const std::vector<std::vector<std::string>> made = {
            {"-f", "--utf8", "-s", "Folded keys", dir + "/folded"},
            {"-f", "--utf8", "--allchars", "-s", "All characters", dir + "/allchars"},
        };
        for (const std::vector<std::string> &options : made) {
            std::vector<std::string> argv = {"sh", "-c", "exec dictfmt \"$@\" < \"$0\"", dir + "/fixture.txt"};
            argv.insert(argv.end(), options.begin(), options.end());
            RunResult run = RunCapture(argv, {"LC_ALL=C.UTF-8"});
            ASSERT_EQ(run.status, 0) << "dictfmt: " << run.err;
            RunResult imported = RunCapture({KLAVEDO_IMPORT_BIN, "--forms", dir + "/t.dic", "--forms", dir + "/t.exc",
                                             options.back() + ".index", options.back() + ".klavedo"},
                                            {});
            ASSERT_EQ(imported.status, 0) << imported.err;
        }
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
    }

    static void TearDownTestSuite()
    {
        StopXServer();
        if (!dir.empty())
            RemoveTree(dir);
    }

    // The first line of the entry klavedo prints for the copied text: the
    // entry's text begins with its word as shown.
    static std::string FirstLine(const std::string &name, const std::string &copied)
    {
        if (!OwnClipboard(copied))
            return "(the clipboard could not be set)";
        RunResult run = RunCapture({KLAVEDO_BIN, dir + "/" + name + ".klavedo"}, {"WAYLAND_DISPLAY"});
        if (run.status != 0)
            return "(status " + std::to_string(run.status) + ")";
        size_t head = run.out.find('\n', 1);
        if (head == std::string::npos)
            return "(no body)";
        size_t start = run.out.find_first_not_of(" \t\n", head + 1);
        size_t end = run.out.find('\n', start);
        return start == std::string::npos ? "" : run.out.substr(start, end - start);
    }
};
std::string HeadsPeer::dir;

TEST_F(HeadsPeer, EveryGestureFindsTheEntry)
{
    const std::string greek = "\xce\x91\xcf\x85\xcf\x83\xcf\x84\xcf\x81\xce\xb1\xce\xbb\xce\xaf\xce\xb1";
    struct Case {
        std::string copied;
        std::string entry;  // the word the entry's text begins with
    } cases[] = {
        {"e-mail", "e-mail"},
        {"E-Mail", "e-mail"},
        {"2-Propanol", "2-Propanol"},
        {"\xc3\x9c" "bersetzung", "\xc3\x9c" "bersetzung"},
        {"\xc3\xbc" "bersetzung", "\xc3\x9c" "bersetzung"},
        {"\xc3\x9c" "bersetzungen", "\xc3\x9c" "bersetzung"},
        {"c'est-\xc3\xa0-dire", "c'est-\xc3\xa0-dire"},
        {greek, greek},
        {"\xce\xb1\xcf\x85\xcf\x83\xcf\x84\xcf\x81\xce\xb1\xce\xbb\xce\xaf\xce\xb1", greek},
        {"tool", "tool"},
        {"tools", "tool"},
        {"Tools", "tool"},
        {"toolshed", "toolshed"},
        {"children", "child"},
    };
    for (const char *name : {"folded", "allchars"}) {
        for (const Case &c : cases) {
            EXPECT_EQ(FirstLine(name, c.copied), c.entry) << name << ": bare " << c.copied;
            EXPECT_EQ(FirstLine(name, c.copied + " "), c.entry) << name << ": with a space " << c.copied;
        }
    }
}
