// klavedo-import's bounds and its output file, through the real program:
// sources whose keys multiply one text or that need more memory than the
// import may take are refused with what to do; the output file keeps its
// links and its mode, takes a long name, and no signal that ends the import
// leaves a temporary behind; faults in a source are told, never passed over.
#include "stardict_fixture.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ImportFaults : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveTree(dir); }

    static RunResult Import(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> argv = {KLAVEDO_IMPORT_BIN};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCapture(argv, {});
    }

    std::vector<std::string> Files() const { return FilesIn(dir); }
};

// dictd's base64 digits.
std::string Number(unsigned long long n)
{
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    do {
        s.insert(s.begin(), DIGITS[n % 64]);
        n /= 64;
    } while (n);
    return s;
}

// Fifty keys share one text of 1000 bytes: 50 KB written from 1 KB. The
// bound refuses it, naming the shape and the ways on; either way on works.
TEST_F(ImportFaults, KeysThatMultiplyOneTextAreRefused)
{
    std::string text = "shared " + std::string(993, 'x');
    std::string index;
    for (int k = 0; k < 50; k++)
        index += "key" + std::to_string(k) + "\tA\t" + Number(text.size()) + "\n";
    index += "shared\tA\t" + Number(text.size()) + "\n";
    WriteFileBytes(dir + "/fan.index", index);
    WriteFileBytes(dir + "/fan.dict", text);
    const std::vector<std::string> before = Files();
    RunResult refused = Import({"--max-output", "20K", dir + "/fan.index", dir + "/out"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "klavedo-import: output: the dictionary would be 50 KiB, more than --max-output "
                           "allows (20 KiB): 51 keys share one text of 1000 bytes; import with --keys=main, or "
                           "allow it with a larger --max-output SIZE\n");
    EXPECT_EQ(Files(), before);
    RunResult main = Import({"--max-output", "20K", "--keys=main", dir + "/fan.index", "-"});
    EXPECT_EQ(main.status, 0) << main.err;
    EXPECT_EQ(main.out, "fan\n   shared \n" + text + "\n");
    RunResult allowed = Import({"--max-output=1M", dir + "/fan.index", "-"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;

    for (const char *bad : {"0", "12X", "-5", ""}) {
        RunResult usage = Import({"--max-output", bad, dir + "/fan.index", "-"});
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_EQ(usage.err.rfind(std::string("klavedo-import: --max-output needs a SIZE such as 4G: ") + bad, 0), 0u)
            << usage.err;
    }
}

// One budget for the whole import: a source that needs more is refused
// before the memory is taken, with what was too large.
TEST_F(ImportFaults, ASourceLargerThanTheMemoryBudgetIsRefused)
{
    std::string glossary;
    for (int k = 0; glossary.size() < (6u << 20); k++)
        glossary += "word" + std::to_string(k) + "\ta definition of the word\n";
    WriteFileBytes(dir + "/big.tsv", glossary);
    RunResult refused = Import({"--max-memory", "4M", dir + "/big.tsv", "-"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "klavedo-import: " + dir + "/big.tsv: unpacked, it needs more memory than the import "
                           "may take (4.0 MiB, as --max-memory says; --max-memory SIZE allows more)\n");
    RunResult fits = Import({"--max-memory", "64M", dir + "/big.tsv", dir + "/out"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    RunResult usage = Import({"--max-memory", "lots", dir + "/big.tsv", "-"});
    EXPECT_EQ(usage.status, 2);
}

// A link as OUTPUT: the file it names gets the text, there or not yet, and
// the link stays a link. A file that is there keeps its mode. A name too
// long to take the temporary's suffix is written all the same.
TEST_F(ImportFaults, OutputLinksModesAndLongNames)
{
    WriteFileBytes(dir + "/g.tsv", "a\tb\n");
    const std::string expected = "g.tsv\n   a \nb\n";
    ASSERT_EQ(symlink("target", (dir + "/dangling").c_str()), 0);
    WriteFileBytes(dir + "/there", "old");
    ASSERT_EQ(symlink(("../" + dir.substr(dir.rfind('/') + 1) + "/there").c_str(), (dir + "/link").c_str()), 0);
    for (const char *name : {"dangling", "link"}) {
        RunResult run = Import({dir + "/g.tsv", dir + "/" + name});
        EXPECT_EQ(run.status, 0) << name << run.err;
        struct stat st;
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is no longer a link";
        EXPECT_EQ(ReadFileBytes(dir + "/" + name), expected) << name;
    }
    EXPECT_EQ(ReadFileBytes(dir + "/target"), expected);

    WriteFileBytes(dir + "/private", "old");
    ASSERT_EQ(chmod((dir + "/private").c_str(), 0600), 0);
    ASSERT_EQ(Import({dir + "/g.tsv", dir + "/private"}).status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string longName = std::string(250, 'n');
    RunResult run = Import({dir + "/g.tsv", dir + "/" + longName});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir + "/" + longName), expected);
    EXPECT_EQ(Files(), (std::vector<std::string>{"dangling", "g.tsv", "link", longName, "private", "target",
                                                 "there"}));
}

// Every signal that ends a process, sent while the output is written,
// leaves no temporary behind.
TEST_F(ImportFaults, NoSignalLeavesATemporary)
{
    std::string glossary;
    glossary.reserve(130u << 20);
    for (int k = 0; glossary.size() < (120u << 20); k++)
        glossary += "word" + std::to_string(k) + "\tthe definition of a word, long enough to take a while\n";
    WriteFileBytes(dir + "/big.tsv", glossary);
    glossary.clear();
    for (int signalNumber : {SIGQUIT, SIGUSR1, SIGALRM, SIGINT}) {
        pid_t pid = StartBackground({KLAVEDO_IMPORT_BIN, "--encoding", "cp1251", "--crlf", dir + "/big.tsv",
                                     dir + "/out"},
                                    {});
        ASSERT_GT(pid, 0);
        bool seen = false;
        for (int wait = 0; wait < 60000 && !seen; wait++) {
            for (const std::string &name : Files())
                seen = seen || name.find(".partial-") != std::string::npos;
            if (!seen)
                usleep(1000);
        }
        EXPECT_TRUE(seen) << "no temporary while writing";
        kill(pid, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
        EXPECT_EQ(Files(), std::vector<std::string>{"big.tsv"}) << signalNumber;
    }
}

// Faults a source's files hold are told, naming the file.
TEST_F(ImportFaults, SourceFaultsAreTold)
{
    Source source;
    source.words = {{"apple", "A fruit."}};
    source.sequence = "m";
    ::Files files = Encode(source);
    WriteFileBytes(dir + "/s.ifo", files.ifo);
    WriteFileBytes(dir + "/s.idx", files.idx);
    WriteFileBytes(dir + "/s.dict", files.dict);
    WriteFileBytes(dir + "/s.syn", S("pome\0\0\0\0\0"));
    RunResult syn = Import({dir + "/s.ifo", "-"});
    EXPECT_EQ(syn.status, 1);
    EXPECT_EQ(syn.err, "klavedo-import: " + dir +
                           "/s.syn: a .syn is beside the dictionary, but the .ifo gives no synwordcount\n");

    // A gzip file whose check sum is wrong: zlib's words, without its "<fd:N>".
    WriteFileBytes(dir + "/crc.tsv", "a\tb\n");
    ASSERT_EQ(RunCapture({"gzip", "-n", dir + "/crc.tsv"}, {}).status, 0);
    std::string zipped = ReadFileBytes(dir + "/crc.tsv.gz");
    zipped[zipped.size() - 8] ^= 1;
    WriteFileBytes(dir + "/crc.tsv", zipped);
    RunResult crc = Import({dir + "/crc.tsv", "-"});
    EXPECT_EQ(crc.status, 1);
    EXPECT_EQ(crc.err, "klavedo-import: " + dir + "/crc.tsv: incorrect data check\n");
}

}  // namespace
