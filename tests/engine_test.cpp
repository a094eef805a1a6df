// The lookup engine on small dictionaries written to real files and read
// through the program's own file calls, so that the reads and the block
// boundaries are the real ones.
#include "lookup/lookup.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    SearchResult result;
    std::string output;  // echo and entry, or empty when not found
};

std::string TempPath()
{
    char path[] = "/tmp/klavedo-engine-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

long ReadFile(void *context, unsigned char *buffer, size_t size)
{
    return ReadDictionary(*static_cast<int *>(context), buffer, size);
}

bool AppendTo(void *context, const void *bytes, size_t count)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(bytes), count);
    return true;
}

Outcome LookUpIn(const char *dictionaryPath, const std::string &query)
{
    QueryPattern pattern = BuildQueryPattern(query.data(), query.size());
    Outcome outcome = {SEARCH_NOT_FOUND, ""};
    int handle = OpenDictionary(dictionaryPath);
    EXPECT_NE(handle, -1) << dictionaryPath;
    LookupResult result = LookUp(pattern, {ReadFile, &handle}, {AppendTo, &outcome.output});
    outcome.result = result.search;
    EXPECT_EQ(result.entry, ENTRY_COMPLETE);
    EXPECT_EQ(CloseDictionary(handle), 0);
    free(pattern.bytes);
    return outcome;
}

Outcome LookUp(const std::string &dictionary, const std::string &query)
{
    std::string path = TempPath();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(dictionary.data(), 1, dictionary.size(), f);
    fclose(f);
    Outcome outcome = LookUpIn(path.c_str(), query);
    unlink(path.c_str());
    return outcome;
}

TEST(QueryPatternTest, FoldsOnlyAsciiLettersBehindTheHead)
{
    const std::string text("aZ\xe0\xc0 \t\r\n", 8);
    QueryPattern pattern = BuildQueryPattern(text.data(), text.size());
    ASSERT_NE(pattern.bytes, nullptr);
    // Only a to z change; high bytes, blanks and line ends stay as they are.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pattern.bytes), pattern.length),
              "\n   AZ\xe0\xc0 \t\r\n");
    EXPECT_EQ(pattern.bytes[pattern.length], '\0');
    free(pattern.bytes);
}

struct LookupCase {
    const char *name;
    std::string dictionary;
    std::string query;
    std::string expected;  // "" means not found
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class LookupTable : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTable, WritesTheEntryOrFindsNothing)
{
    const LookupCase &c = GetParam();
    Outcome outcome = LookUp(c.dictionary, c.query);
    if (c.expected.empty()) {
        EXPECT_EQ(outcome.result, SEARCH_NOT_FOUND);
    } else {
        ASSERT_EQ(outcome.result, SEARCH_FOUND);
        EXPECT_EQ(outcome.output, c.expected);
    }
}

const std::string kTwoEntries = "title\n   Apple  n.\nA fruit.\n   banana\nYellow.\n";

INSTANTIATE_TEST_SUITE_P(
    Engine, LookupTable,
    ::testing::Values(
        LookupCase{"FoldsLowerCaseQuery", kTwoEntries, "apple",
                   "\n   APPLE  n.\nA fruit.\n   "},
        LookupCase{"MatchesAnyCaseInFile", "t\n   aPPle\nx\n", "APPLE", "\n   APPLE\nx\n"},
        LookupCase{"LastEntryRunsToEndOfFile", kTwoEntries, "banana", "\n   BANANA\nYellow.\n"},
        LookupCase{"MatchAtVeryEndIsEchoAlone", "t\n   apple", "apple", "\n   APPLE"},
        LookupCase{"MissingWord", kTwoEntries, "cherry", ""},
        LookupCase{"EmptyFile", "", "apple", ""},
        LookupCase{"PatternLongerThanFile", "\n   ap", "apple", ""},
        // High bytes are compared exactly: 0xE0 and 0xC0 are different letters.
        LookupCase{"HighByteNotFolded", "t\n   \xc0x\n   \xe0y\n", "\xe0", "\n   \xe0y\n"},
        LookupCase{"HighByteMatchesItself", "t\n   \xc0x\n   \xe0y\n", "\xc0", "\n   \xc0x\n   "},
        LookupCase{"AtSignIsNotBacktick", "t\n   `a\n   @a\n", "@a", "\n   @A\n"},
        LookupCase{"PrefixFindsFirstInFileOrder", "t\n   apricot\nA\n   apple\nB\n", "ap",
                   "\n   APricot\nA\n   "},
        LookupCase{"HeadOnFirstLineIsNeverFound", "   apple\nbody\n", "apple", ""},
        LookupCase{"LeadingLineEndMakesFirstHeadFindable", "\n   apple\nbody\n", "apple",
                   "\n   APPLE\nbody\n"},
        LookupCase{"FourSpacesDoNotMatchLetter", "t\n    apple\n", "apple", ""},
        LookupCase{"FourSpacesMatchLeadingSpace", "t\n    apple\nx\n", " apple",
                   "\n    APPLE\nx\n"},
        // The byte that breaks a partial match is compared again with the LF.
        LookupCase{"HeadAfterShortIndentLine", "t\n  \n   apple\nx\n", "apple",
                   "\n   APPLE\nx\n"},
        LookupCase{"EmptyQueryFindsFirstIndentedLine", "title\n  x\n   first\nbody\n   second\n", "",
                   "\n   first\nbody\n   "},
        LookupCase{"ShortIndentsAndTabsDoNotStop",
                   "t\n   apple\n one\n  two\n\tthree\n\n\nfour\n   next\n", "apple",
                   "\n   APPLE\n one\n  two\n\tthree\n\n\nfour\n   "},
        LookupCase{"CrLfDictionary", "t\r\n   apple\r\nbody\r\n   next\r\n", "apple",
                   "\n   APPLE\r\nbody\r\n   "},
        // After the mismatch the border keeps LF and three spaces matched, and
        // the X that broke the match is compared with the pattern's X again.
        LookupCase{"MultiLineQueryNeedsFallback", "\n   X\r\n   X\r\n   Y tail\nz\n",
                   "X\r\n   Y", "\n   X\r\n   Y tail\nz\n"},
        LookupCase{"QueryKeepsTrailingBlanks", "t\n   apple\n   apple pie\nx\n", "apple ",
                   "\n   APPLE pie\nx\n"}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST(EngineTest, EntryStopsAfterMaxBytes)
{
    std::string body(10000, 'x');
    Outcome outcome = LookUp("t\n   apple\n" + body, "apple");
    ASSERT_EQ(outcome.result, SEARCH_FOUND);
    EXPECT_EQ(outcome.output, "\n   APPLE" + std::string("\n") + body.substr(0, MAX_ENTRY_BYTES - 1));
}

// Places the head line so that the pattern ends `offset` bytes from the end of
// the first block (negative: it straddles into the next block).
std::string DictionaryWithHeadAt(long endOffset, const std::string &entry)
{
    std::string head = "\n   apple";
    long start = READ_BLOCK_SIZE - endOffset - (long)head.size();
    std::string filler = "title\n";
    while ((long)filler.size() < start)
        filler += (start - (long)filler.size() > 40) ? std::string(39, 'f') + "\n" : "f";
    filler.resize((size_t)start, 'f');
    return filler + head + entry;
}

TEST(EngineTest, MatchesAcrossAndAtTheBlockBoundary)
{
    const std::string entry = " n.\nbody\n   next\n";
    for (long endOffset : {0L, 1L, -1L, -5L, 5L}) {
        SCOPED_TRACE(endOffset);
        Outcome outcome = LookUp(DictionaryWithHeadAt(endOffset, entry), "apple");
        ASSERT_EQ(outcome.result, SEARCH_FOUND);
        EXPECT_EQ(outcome.output, "\n   APPLE n.\nbody\n   ");
    }
}

TEST(EngineTest, EntryLongerThanABlockAcrossReads)
{
    std::string body;
    while (body.size() < 3 * READ_BLOCK_SIZE)
        body += "  a body line that keeps going\n";
    Outcome outcome = LookUp("t\n   apple\n" + body, "apple");
    ASSERT_EQ(outcome.result, SEARCH_FOUND);
    EXPECT_EQ(outcome.output.size(), 9u + MAX_ENTRY_BYTES);
}

TEST(EngineTest, ReadErrorIsReportedNotTakenForEndOfFile)
{
    // Reading this file from its first byte fails.
    QueryPattern pattern = BuildQueryPattern("apple", 5);
    int handle = OpenDictionary("/proc/self/mem");
    ASSERT_NE(handle, -1);
    BlockCursor cursor = MakeBlockCursor({ReadFile, &handle});
    EXPECT_EQ(FindPattern(pattern, cursor), SEARCH_READ_ERROR);
    CloseDictionary(handle);
    free(pattern.bytes);
}

// Serves a dictionary from memory, then fails every read after the first.
struct FailingAfterFirst {
    std::string data;
    int reads = 0;
};

long ReadThenFail(void *context, unsigned char *buffer, size_t size)
{
    FailingAfterFirst &source = *static_cast<FailingAfterFirst *>(context);
    if (source.reads++ > 0)
        return -1;
    size_t n = std::min(size, source.data.size());
    memcpy(buffer, source.data.data(), n);
    return (long)n;
}

// Takes `room` bytes, then refuses everything.
struct FullWriter {
    size_t room;
    std::string taken;
};

bool WriteUntilFull(void *context, const void *bytes, size_t count)
{
    FullWriter &w = *static_cast<FullWriter *>(context);
    if (count > w.room)
        return false;
    w.room -= count;
    w.taken.append(static_cast<const char *>(bytes), count);
    return true;
}

// A failed read or write ends the output where it stands, and says which.
TEST(EngineTest, FailedReadOrWriteEndsTheEntry)
{
    // A short first read: the entry needs a second one.
    const std::string firstBlock = "t\n   apple\nfirst part";
    QueryPattern pattern = BuildQueryPattern("apple", 5);

    FailingAfterFirst source = {firstBlock};
    BlockCursor cursor = MakeBlockCursor({ReadThenFail, &source});
    ASSERT_EQ(FindPattern(pattern, cursor), SEARCH_FOUND);
    std::string output;
    EXPECT_EQ(PrintEntry(pattern, cursor, {AppendTo, &output}), ENTRY_READ_ERROR);
    // What the first read gave was written before the read that failed.
    EXPECT_EQ(output, "\n   APPLE\nfirst part");

    for (size_t room : {(size_t)0, (size_t)9, (size_t)15}) {
        SCOPED_TRACE(room);
        FailingAfterFirst again = {firstBlock};
        cursor = MakeBlockCursor({ReadThenFail, &again});
        ASSERT_EQ(FindPattern(pattern, cursor), SEARCH_FOUND);
        FullWriter full = {room, ""};
        EXPECT_EQ(PrintEntry(pattern, cursor, {WriteUntilFull, &full}), ENTRY_WRITE_ERROR);
        EXPECT_EQ(full.taken, room >= 9 ? "\n   APPLE" : "");
    }
    free(pattern.bytes);
}

TEST(EngineTest, DirectoryAndMissingFileDoNotOpen)
{
    EXPECT_EQ(OpenDictionary("/"), -1);
    EXPECT_EQ(OpenDictionary("/nonexistent/klavedo.dict"), -1);
}

}  // namespace
