// klavedo-import as a person runs it: small tab-separated glossaries
// imported by the real program, then every word looked up by the real
// klavedo through a real clipboard (a private Xvfb), byte for byte with the
// exit status; and the ways an import can fail, each leaving no output.
#include "support/expected.h"
#include "support/process.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// Every pitfall of the layout in one glossary: a byte order mark, escapes,
// CR LF, a blank line, equal head words in other cases, an equal body, a
// body line with three leading spaces and one of only blanks, an empty head
// word, a Cyrillic head word, no line end at the end.
const char kGlossary[] =
    "\xEF\xBB\xBF"
    "apple\tA round fruit.\\nGrows on trees.\n"
    "applesauce\tStewed apples.\r\n"
    "\n"
    "Apple\tA computer maker.\n"
    "bank\tA river's edge.\n"
    "BANK\tA river's edge.\n"
    "verse\tRoses are red,\\n   violets are blue.\\n \\n\\tend\n"
    "\tno head word\n"
    "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA\tcastle\\\\lock\n"  // замок
    "zebra\tstriped";

const char kImported[] =
    "glossary.tsv\n"
    "   apple \nA round fruit.\nGrows on trees.\n\nA computer maker.\n"
    "   applesauce \nStewed apples.\n"
    "   bank \nA river's edge.\n"
    "   verse \n\tRoses are red,\n\t   violets are blue.\n\n\t\tend\n"
    "   zebra \nstriped\n"
    // The other case of a first letter outside ASCII stands beside it.
    "   \xD0\x97\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA \ncastle\\lock\n"
    "   \xD0\xB7\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA \ncastle\\lock\n";

const char kSummary[] =
    ": 7 entries written, 2 merged into an entry of the same head word (1 equal bodies dropped), "
    "1 skipped, 0 longer than a lookup prints (8000 bytes), 0 keys given the part of a shared text about "
    "them; head words added: 0 inflected forms, 0 as entries show them, 1 with the other case of their "
    "first letter\n";

class ImportTest : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
    }

    static void TearDownTestSuite()
    {
        StopXServer();
        if (!dir.empty())
            RemoveTree(dir);
    }

    static RunResult Import(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> argv = {KLAVEDO_IMPORT_BIN};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCapture(argv, {});
    }

    // The copied word looked up by the real klavedo in dictionary.
    static RunResult LookUp(const std::string &dictionary, const std::string &word)
    {
        EXPECT_TRUE(OwnClipboard(word)) << word;
        return RunCapture({KLAVEDO_BIN, dictionary}, {"WAYLAND_DISPLAY"});
    }

    // The names in the test's folder, to see that nothing was left behind.
    static std::vector<std::string> Files() { return FilesIn(dir); }
};

std::string ImportTest::dir;

TEST_F(ImportTest, EveryEntryIsFoundAndPrintedWhole)
{
    std::string source = dir + "/glossary.tsv", output = dir + "/glossary.klavedo";
    WriteFileBytes(source, kGlossary);
    RunResult run = Import({source, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "klavedo-import: " + output + kSummary);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileBytes(output), kImported);

    const std::string castle = "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA";
    struct Case {
        std::string word;
        std::string printed;
    } cases[] = {
        {"apple", "\n   APPLE \nA round fruit.\nGrows on trees.\n\nA computer maker.\n   "},
        {"app", "\n   APPle \nA round fruit.\nGrows on trees.\n\nA computer maker.\n   "},
        {"Applesauce", "\n   APPLESAUCE \nStewed apples.\n   "},
        {"BANK", "\n   BANK \nA river's edge.\n   "},
        {"verse", "\n   VERSE \n\tRoses are red,\n\t   violets are blue.\n\n\t\tend\n   "},
        {"zebra", "\n   ZEBRA \nstriped\n   "},
        {castle, "\n   " + castle + " \ncastle\\lock\n"},
        {"violets", NotFound("violets", output)},  // a re-indented line is no head line
        {"no head word", NotFound("no head word", output)},
    };
    for (const Case &c : cases) {
        RunResult lookup = LookUp(output, c.word);
        EXPECT_EQ(lookup.status, 0) << c.word << "\n" << lookup.err;
        EXPECT_EQ(lookup.out, c.printed) << c.word;
    }

    RunResult toStandardOutput = Import({source, "-"});
    EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
    EXPECT_EQ(toStandardOutput.out, kImported);
    EXPECT_EQ(toStandardOutput.err, std::string("klavedo-import: standard output") + kSummary);
}

TEST_F(ImportTest, SingleByteEncodingAndCrlfAreByteExact)
{
    std::string source = dir + "/enc.txt", output = dir + "/enc.klavedo";
    // é is not in cp1251, nor the cup; the Cyrillic word is.
    WriteFileBytes(source, "caf\xC3\xA9\tcoffee \xE2\x98\x95\n"
                           "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA\tcastle\n");
    RunResult run = Import({"--crlf", "--encoding", "cp1251", source, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "klavedo-import: " + output +
                           ": 3 entries written, 0 merged into an entry of the same head word (0 equal "
                           "bodies dropped), 0 skipped, 0 longer than a lookup prints (8000 bytes), 2 "
                           "characters not in cp1251 replaced by '?', 0 keys given the part of a shared "
                           "text about them; head words added: 0 inflected forms, "
                           "0 as entries show them, 1 with the other case of their first letter\n");
    EXPECT_EQ(ReadFileBytes(output), "enc.txt\r\n   caf? \r\ncoffee ?\r\n   \xC7\xE0\xEC\xEE\xEA \r\ncastle\r\n"
                                     "   \xE7\xE0\xEC\xEE\xEA \r\ncastle\r\n");
    RunResult lookup = LookUp(output, "caf");
    EXPECT_EQ(lookup.status, 0);
    EXPECT_EQ(lookup.out, "\n   CAF? \r\ncoffee ?\r\n   ");
}

// A body longer than a lookup prints is counted; the lookup stops after
// 8000 bytes; the entry before it ("lonely" sorts first) is whole.
TEST_F(ImportTest, LongBodiesAreCountedAndCut)
{
    std::string source = dir + "/long.tsv", output = dir + "/long.klavedo";
    std::string body(9000, 'x');
    WriteFileBytes(source, "long\t" + body + "\nlonely\tfits\n");
    RunResult run = Import({source, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(", 1 longer than a lookup prints (8000 bytes),"), std::string::npos) << run.err;
    RunResult lookup = LookUp(output, "long");
    EXPECT_EQ(lookup.out, "\n   LONG \n" + body.substr(0, 7998));
    RunResult lonely = LookUp(output, "lonely");
    EXPECT_EQ(lonely.out, "\n   LONELY \nfits\n   ");
}

TEST_F(ImportTest, FailuresSayWhatAndLeaveNoOutput)
{
    WriteFileBytes(dir + "/good.tsv", "a\tb\n");
    WriteFileBytes(dir + "/notab.tsv", "a\tb\n\nno tab here\n");
    WriteFileBytes(dir + "/latin1.txt", "a\tb\nc\td\ncaf\xE9\tcoffee\n");
    std::string big;
    for (int k = 0; k < 2000; k++)
        big += "word" + std::to_string(k) + "\ta definition long enough to fill a few blocks\n";
    WriteFileBytes(dir + "/big.tsv", big);
    const std::string usage = "usage: klavedo-import [options] SOURCE... OUTPUT\n";
    const std::string out = dir + "/out.klavedo";
    std::vector<std::string> seventeen(17, dir + "/good.tsv");
    seventeen.push_back(out);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{dir + "/notab.tsv", out}, 1,
         "klavedo-import: " + dir + "/notab.tsv: line 3: no TAB between the head word and its definition\n"},
        {{dir + "/latin1.txt", out}, 1, "klavedo-import: " + dir + "/latin1.txt: line 3: not UTF-8\n"},
        {{dir + "/missing.tsv", out}, 1, "klavedo-import: " + dir + "/missing.tsv: No such file or directory\n"},
        {{dir + "/missing", out}, 1,
         "klavedo-import: " + dir + "/missing: no such file, nor a .index, .ifo, .dsl or .dsl.dz of that name\n"},
        // The index named is the file missing, not the text beside it.
        {{dir + "/wn.index", out}, 1, "klavedo-import: " + dir + "/wn.index: No such file or directory\n"},
        {{"--forms", dir + "/missing.exc", dir + "/good.tsv", out}, 1,
         "klavedo-import: " + dir + "/missing.exc: No such file or directory\n"},
        {{"--forms", dir + "/missing.dic", dir + "/good.tsv", out}, 1,
         "klavedo-import: " + dir + "/missing.aff: No such file or directory\n"},
        {{dir + "/good.tsv", out, "--forms"}, 2, "klavedo-import: --forms needs a SOURCE\n" + usage},
        {{dir + "/good.tsv", dir + "/no-such-folder/out"}, 1,
         "klavedo-import: " + dir + "/no-such-folder/out: No such file or directory\n"},
        {{dir + "/good.tsv", dir}, 1, "klavedo-import: " + dir + ": Is a directory\n"},
        {{dir + "/good.tsv", "/dev/full"}, 1, "klavedo-import: /dev/full: No space left on device\n"},
        {{dir + "/good.tsv", dir + "/good.tsv"}, 2,
         "klavedo-import: " + dir + "/good.tsv: is a file of the source; the source is never written, name another output\n"},
        {{"--encoding", "utf-16", dir + "/good.tsv", out}, 2,
         "klavedo-import: utf-16: not a single-byte encoding this system can write (try cp1251, cp1252, koi8-r, "
         "iso-8859-1)\n" + usage},
        {{"--encoding"}, 2, "klavedo-import: --encoding needs a NAME\n" + usage},
        {{"--keys=some", dir + "/good.tsv", out}, 2, "klavedo-import: --keys takes all or main: --keys=some\n" + usage},
        {{"--frobnicate", dir + "/good.tsv", out}, 2, "klavedo-import: unknown option: --frobnicate\n" + usage},
        {{dir + "/good.tsv"}, 2, "klavedo-import: no OUTPUT named\n" + usage},
        {seventeen, 2, "klavedo-import: at most 16 SOURCEs and one OUTPUT: " + out + "\n" + usage},
    };
    const std::vector<std::string> before = Files();
    for (const Case &c : cases) {
        RunResult run = Import(c.arguments);
        std::string what = c.arguments.empty() ? "" : c.arguments[0];
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(run.err, c.err) << what;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(Files(), before) << what;
    }
    EXPECT_EQ(ReadFileBytes(dir + "/good.tsv"), "a\tb\n");

    // A write that fails halfway (the file size limit: 1 KiB) leaves no
    // half dictionary and no temporary beside it.
    RunResult cut = RunCapture({"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", KLAVEDO_IMPORT_BIN,
                                dir + "/big.tsv", out},
                               {});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "klavedo-import: " + out + ": File too large\n");
    EXPECT_EQ(Files(), before);

    // Killed by that limit (the signal not ignored), or by SIGTERM while it
    // writes: the temporary goes with it.
    RunResult killed = RunCapture({"sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\"", KLAVEDO_IMPORT_BIN,
                                   dir + "/big.tsv", out},
                                  {});
    EXPECT_EQ(killed.status, 128 + SIGXFSZ);
    EXPECT_EQ(Files(), before);

    // Standard output closed: the write failure is reported.
    RunResult closed = RunCapture({KLAVEDO_IMPORT_BIN, dir + "/good.tsv", "-"}, {}, 30000, STDOUT_CLOSED);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "klavedo-import: standard output: Bad file descriptor\n");
}

// The format is told from SOURCE and the files beside it, whichever of them
// is named: a dictd database and a StarDict dictionary of one entry each,
// written here byte by byte.
TEST_F(ImportTest, FormatToldFromAnyFileOfTheSource)
{
    std::string d = dir + "/formats";
    ASSERT_EQ(RunCapture({"mkdir", "-p", d}, {}).status, 0);
    WriteFileBytes(d + "/tiny.index", "apple\tA\tP\n");  // offset 0, length 15
    WriteFileBytes(d + "/tiny.dict", "A round fruit.\n");
    WriteFileBytes(d + "/star.ifo", "StarDict's dict ifo file\nversion=2.4.2\nbookname=Star\nwordcount=1\n"
                                   "idxfilesize=14\nsametypesequence=m\n");
    WriteFileBytes(d + "/star.idx", std::string("apple\0\0\0\0\0\0\0\0\x0e", 14));
    WriteFileBytes(d + "/star.dict", "A round fruit.");
    WriteFileBytes(d + "/alone.dict", "A round fruit.\n");
    WriteFileBytes(d + "/notes.md", "apple\tA round fruit.\n");
    WriteFileBytes(d + "/lingvo.dsl", "#NAME \"Lingvo\"\napple\n\tA round fruit.\n");

    const std::string dictd = "tiny\n   apple \nA round fruit.\n";
    const std::string star = "Star\n   apple \nA round fruit.\n";
    struct Case {
        std::string source;
        int status;
        std::string out;
        std::string err;  // the message when it fails
    } cases[] = {
        {"tiny.index", 0, dictd, ""},
        {"tiny.dict", 0, dictd, ""},
        {"tiny", 0, dictd, ""},
        {"star.ifo", 0, star, ""},
        {"star.idx", 0, star, ""},
        {"star.dict", 0, star, ""},
        {"star", 0, star, ""},
        {"lingvo.dsl", 0, "Lingvo\n   apple \nA round fruit.\n", ""},
        {"lingvo", 0, "Lingvo\n   apple \nA round fruit.\n", ""},
        {"alone.dict", 1, "", "alone.dict: neither a dictd .index nor a StarDict .ifo is beside it"},
        {"notes.md", 1, "",
         "notes.md: not a dictionary this program reads: name a dictd .index, a StarDict .ifo, a Lingvo "
         ".dsl or .dsl.dz, or a tab-separated .tsv or .txt"},
    };
    for (const Case &c : cases) {
        RunResult run = RunCapture({"sh", "-c", "cd \"$0\" && exec \"$@\"", d, KLAVEDO_IMPORT_BIN, "--", c.source, "-"},
                                   {});
        EXPECT_EQ(run.status, c.status) << c.source << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.source;
        if (c.status != 0) {
            EXPECT_EQ(run.err, "klavedo-import: " + c.err + "\n") << c.source;
        }
    }
}

// A Lingvo DSL source in code page 1251 with CR LF: optional parts, a
// sub-card and margins imported, then looked up through the clipboard.
TEST_F(ImportTest, DslSourceIsFoundThroughTheClipboard)
{
    std::string source = dir + "/colours.dsl", output = dir + "/colours.klavedo";
    WriteFileBytes(source, "#NAME \"Colours\"\r\n#SOURCE_CODE_PAGE \"Cyrillic\"\r\n\r\n"
                           "colo(u)r\r\n\t[m1][p]n[/p] [trn]\xF6\xE2\xE5\xF2[/trn][/m]\r\n"  // цвет
                           "\t[m2][ex]the ~ {{of a rose}}red[/ex][/m]\r\n"
                           "\t@ off colo(u)r\r\n\t[m1]unwell[/m]\r\n\t@\r\n"
                           "\xEA\xEE\xF2\r\n\t[m1][trn]cat[/trn] [s]cat.wav[/s][/m]\r\n");  // кот
    RunResult run = Import({source, output});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string colour = "\tcolo(u)r\n\t  n \xD1\x86\xD0\xB2\xD0\xB5\xD1\x82\n\t    the colour red\n"
                               "\toff colo(u)r\n\t  unwell\n";
    const std::string cat = "\xD0\xBA\xD0\xBE\xD1\x82";
    struct Case {
        std::string word;
        std::string printed;
    } cases[] = {
        {"colour", "\n   COLOUR \n" + colour + "   "},
        {"color", "\n   COLOR \n" + colour + "   "},
        {"off colour", "\n   OFF COLOUR \noff colo(u)r\n  unwell\n   "},
        {cat, "\n   " + cat + " \n  cat\n"},
    };
    for (const Case &c : cases) {
        RunResult lookup = LookUp(output, c.word);
        EXPECT_EQ(lookup.status, 0) << c.word << "\n" << lookup.err;
        EXPECT_EQ(lookup.out, c.printed) << c.word;
    }
}

// Several sources in one dictionary through the real programs: each part
// under its name in the sources' order, found through the clipboard; a
// klavedo dictionary as a source; one source as it always was; a source that
// fails fails the import, naming it, and nothing is written.
TEST_F(ImportTest, SeveralSourcesAnswerOneCopiedWord)
{
    std::string d = dir + "/several";
    ASSERT_EQ(RunCapture({"mkdir", "-p", d}, {}).status, 0);
    WriteFileBytes(d + "/learner.tsv", "apple\tA round fruit.\nbank\tWhere money is kept.\n");
    WriteFileBytes(d + "/big.tsv", "Apple\tThe fruit of Malus.\\nA tree.\ncherry\tA small red fruit.\n");
    WriteFileBytes(d + "/broken.tsv", "apple\tfine\nno tab\n");
    const std::string both = d + "/both.klavedo";
    RunResult run = Import({"Learner=" + d + "/learner.tsv", d + "/big.tsv", both});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected = "Learner + big.tsv\n"
                                 "   apple \n-- Learner --\nA round fruit.\n\n-- big.tsv --\nThe fruit of Malus.\nA tree.\n"
                                 "   bank \n-- Learner --\nWhere money is kept.\n"
                                 "   cherry \n-- big.tsv --\nA small red fruit.\n";
    EXPECT_EQ(ReadFileBytes(both), expected);
    EXPECT_EQ(run.err.substr(0, run.err.find(": 3 entries written")),
              "klavedo-import: " + d + "/learner.tsv (Learner): 2 entries read, 0 skipped\n"
              "klavedo-import: " + d + "/big.tsv (big.tsv): 2 entries read, 0 skipped\n"
              "klavedo-import: " + both);

    struct Case {
        std::string word;
        std::string printed;
    } cases[] = {
        {"apple", "\n   APPLE \n-- Learner --\nA round fruit.\n\n-- big.tsv --\nThe fruit of Malus.\nA tree.\n   "},
        {"cherry", "\n   CHERRY \n-- big.tsv --\nA small red fruit.\n"},
    };
    for (const Case &c : cases) {
        RunResult lookup = LookUp(both, c.word);
        EXPECT_EQ(lookup.status, 0) << c.word << "\n" << lookup.err;
        EXPECT_EQ(lookup.out, c.printed) << c.word;
    }

    // The dictionary made is a source as it is (a .txt too), and imported
    // alone gives itself back; with one source, NAME= changes nothing.
    RunResult copy = RunCapture({"cp", both, d + "/both.txt"}, {});
    ASSERT_EQ(copy.status, 0);
    for (const std::string &source : std::vector<std::string>{both, d + "/both.txt", "Mine=" + d + "/both.txt"}) {
        RunResult again = Import({source, "-"});
        EXPECT_EQ(again.status, 0) << source << "\n" << again.err;
        EXPECT_EQ(again.out, expected) << source;
    }
    RunResult learner = Import({d + "/learner.tsv", "-"}), named = Import({"Learner=" + d + "/learner.tsv", "-"});
    EXPECT_EQ(named.out, learner.out);
    EXPECT_EQ(learner.out, "learner.tsv\n   apple \nA round fruit.\n   bank \nWhere money is kept.\n");

    const std::vector<std::string> before = Files();
    const std::vector<std::string> inFolder = FilesIn(d);  // the sources alone
    struct Failure {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } failures[] = {
        {{d + "/learner.tsv", d + "/broken.tsv", d + "/out.klavedo"}, 1,
         "klavedo-import: " + d + "/broken.tsv: line 2: no TAB between the head word and its definition\n"},
        {{d + "/learner.tsv", "X=" + d + "/missing.tsv", d + "/out.klavedo"}, 1,
         "klavedo-import: " + d + "/missing.tsv: No such file or directory\n"},
        {{d + "/learner.tsv", d + "/big.tsv", d + "/big.tsv"}, 2,
         "klavedo-import: " + d + "/big.tsv: is a file of the source; the source is never written, name another output\n"},
        {{"--forms", "xx_XX", d + "/learner.tsv", d + "/out.klavedo"}, 2,
         "klavedo-import: --forms xx_XX: xx_XX.dic not found; looked for /usr/share/hunspell/xx_XX.dic, "
         "/usr/share/wordnet/xx_XX.dic\nusage: klavedo-import [options] SOURCE... OUTPUT\n"},
    };
    for (const Failure &f : failures) {
        RunResult failed = Import(f.arguments);
        EXPECT_EQ(failed.status, f.status) << f.arguments[1];
        EXPECT_EQ(failed.err, f.err) << f.arguments[1];
        EXPECT_EQ(FilesIn(d), inFolder) << f.arguments[1];
    }
    EXPECT_EQ(Files(), before);
}

TEST_F(ImportTest, HelpAndVersion)
{
    RunResult version = Import({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "klavedo-import " KLAVEDO_VERSION "\n");
    RunResult help = Import({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: klavedo-import [options] SOURCE... OUTPUT\n", 0), 0u);
    EXPECT_NE(help.out.find("--encoding NAME"), std::string::npos);
}

}  // namespace
