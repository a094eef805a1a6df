// The writer: order, merging, re-indenting, line ends, encodings and the
// summary, written into memory.
#include "support/write_stages.h"
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

struct Pair {
    std::string head;
    std::string body;
};

struct Written {
    bool ok;
    std::string bytes;
    ImportSummary summary;
    std::string problem;
};

static bool AppendToString(void *context, const unsigned char *bytes, size_t count)
{
    ((std::string *)context)->append((const char *)bytes, count);
    return true;
}

static bool RefuseWrite(void *, const unsigned char *, size_t)
{
    return false;
}

static Written Write(const std::vector<Pair> &pairs, bool crlf = false, const char *encoding = nullptr,
                     bool failingSink = false, const std::string &title = "Test glossary")
{
    // The strings stay put while the dictionary points into them.
    std::vector<Pair> kept = pairs;
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)title.data(), title.size()};
    for (const Pair &p : kept) {
        ByteSpan head = {(const unsigned char *)p.head.data(), p.head.size()};
        ByteSpan body = {(const unsigned char *)p.body.data(), p.body.size()};
        EXPECT_TRUE(AppendEntry(&dictionary, head, body));
    }
    dictionary.skipped = 2;
    ImportOptions options = {crlf, encoding, false, KEYS_ALL, nullptr, false, 0, 0};
    Written w;
    if (encoding) {
        options.encoder = OpenTextEncoder(encoding);
        EXPECT_NE(options.encoder, nullptr) << encoding;
    }
    ByteSink sink = {failingSink ? RefuseWrite : AppendToString, &w.bytes};
    Problem problem = {};
    w.ok = WriteStages(&dictionary, &options, &sink, &w.summary, &problem);
    w.problem = problem.text;
    CloseTextEncoder(options.encoder);
    FreeDictionary(&dictionary);
    return w;
}

TEST(WriteLayout, OrdersByFoldedHeadWordsPrefixFirst)
{
    Written w = Write({{"applesauce", "Stewed apples.\n"},
                       {"banana", "Yellow.\n"},
                       {"Apple", "A fruit.\n"},
                       {"apple pie", "A pie.\n"},
                       {"Äpfel", "German.\n"},
                       {"_under", "Sorts after letters, as its byte does.\n"},
                       {"APP", "Short.\n"}});
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.bytes,
              "Test glossary\n"
              "   APP \nShort.\n"
              "   Apple \nA fruit.\n"
              "   apple pie \nA pie.\n"
              "   applesauce \nStewed apples.\n"
              "   banana \nYellow.\n"
              "   _under \nSorts after letters, as its byte does.\n"
              "   Äpfel \nGerman.\n");
    EXPECT_EQ(w.summary.written, 7u);
    EXPECT_EQ(w.summary.merged, 0u);
    EXPECT_EQ(w.summary.skipped, 2u);
}

TEST(WriteLayout, MergesEqualHeadsInSourceOrderAndDropsDuplicates)
{
    Written w = Write({{"Bank", "A river's edge.\n"},
                       {"apple", "One.\n"},
                       {"BANK", "A place for money.\n\n"},
                       {"bank", "A river's edge.\r\n"},  // equal once its line end is gone
                       {"bank", ""},  // adds nothing, drops nothing
                       {"bank", "To tilt.\n"},
                       {"bank", "To tilt.\n"}});
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.bytes,
              "Test glossary\n"
              "   apple \nOne.\n"
              "   Bank \nA river's edge.\n\nA place for money.\n\nTo tilt.\n");
    EXPECT_EQ(w.summary.written, 2u);
    EXPECT_EQ(w.summary.merged, 5u);
    EXPECT_EQ(w.summary.duplicates, 2u);

    // Duplicates apart from their first: the first of each kept, in source order.
    Written apart = Write({{"x", "b\n"}, {"x", "a\n"}, {"X", "b"}, {"x", "c\n"}, {"x", "a\n\n"}, {"x", "b\n"}});
    EXPECT_EQ(apart.bytes, "Test glossary\n   x \nb\n\na\n\nc\n");
    EXPECT_EQ(apart.summary.duplicates, 3u);
}

TEST(WriteLayout, ReindentsSoThatNoBodyLineReadsAsAHeadLine)
{
    struct Case {
        const char *name;
        std::vector<Pair> pairs;
        const char *expected;
    } cases[] = {
        {"three leading spaces move the whole body one tab stop right",
         {{"verse", "Roses are red,\n   violets blue.\n  two\n\tTab.\n\nend\n"}},
         "T\n   verse \n\tRoses are red,\n\t   violets blue.\n\t  two\n\t\tTab.\n\n\tend\n"},
        {"two spaces stay as they are",
         {{"pair", "  Two.\n \tMixed.\n"}},
         "T\n   pair \n  Two.\n \tMixed.\n"},
        {"lines of only spaces and tabs become empty; blank ends go",
         {{"blank", "\n   \nFirst.\n   \t \n\t\nLast.\n    \n\n"}},
         "T\n   blank \nFirst.\n\n\nLast.\n"},
        {"one indented body re-indents the whole merged entry",
         {{"m", "plain\n"}, {"M", "   indented\n"}},
         "T\n   m \n\tplain\n\n\t   indented\n"},
        {"no line end after the last line; CR LF in the body",
         {{"cr", "one\r\ntwo"}},
         "T\n   cr \none\ntwo\n"},
        {"a head word or title with a line end inside stays one line",
         {{"two\nlines", "Body.\n"}},
         "T\n   two lines \nBody.\n"},
        {"no entries: only the title", {}, "T\n"},
    };
    for (const Case &c : cases) {
        Written w = Write(c.pairs, false, nullptr, false, "T");
        EXPECT_TRUE(w.ok) << c.name;
        EXPECT_EQ(w.bytes, c.expected) << c.name;
    }
    Written title = Write({}, false, nullptr, false, "   Spaced\ntitle");
    EXPECT_EQ(title.bytes, "Spaced title\n");
}

TEST(WriteLayout, CrlfEndsEveryLine)
{
    Written w = Write({{"b", "x\n\ny\n"}, {"a", "z\r\n"}}, true);
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.bytes, "Test glossary\r\n   a \r\nz\r\n   b \r\nx\r\n\r\ny\r\n");
}

// The lookup prints 8000 bytes after the echoed head word: the space after it,
// the head line's end, the body, and the three spaces of the next head line.
TEST(WriteLayout, CountsEntriesLongerThanALookupPrints)
{
    struct Case {
        size_t bodyBytes;  // before the body's own LF
        bool last;
        bool crlf;
        size_t longBodies;
    } cases[] = {
        {7994, false, false, 0}, {7995, false, false, 1},  // space + 1 + body + 1 + 3
        {7997, true, false, 0},  {7998, true, false, 1},   // the last: no next head line
        {7992, false, true, 0},  {7993, false, true, 1},   // space + 2 + body + 2 + 3
    };
    for (const Case &c : cases) {
        std::vector<Pair> pairs = {{"a", std::string(c.bodyBytes, 'x') + "\n"}};
        if (!c.last)
            pairs.push_back({"b", "next\n"});
        Written w = Write(pairs, c.crlf);
        EXPECT_EQ(w.summary.longBodies, c.longBodies) << c.bodyBytes << (c.last ? " last" : "");
    }
}

TEST(WriteLayout, SingleByteEncodingReplacesWhatItCannotHold)
{
    // "Привет" and the euro sign are in cp1251; ñ and the emoji are not.
    Written w = Write({{"привет", "Hello \xE2\x82\xAC, se\xC3\xB1or \xF0\x9F\x98\x80!\n"}}, false, "cp1251");
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.bytes, "Test glossary\n   \xEF\xF0\xE8\xE2\xE5\xF2 \nHello \x88, se?or ?!\n");
    EXPECT_EQ(w.summary.replaced, 2u);

    // A text longer than one conversion piece, cut inside no character.
    std::string cyrillic;
    for (int k = 0; k < 20000; k++)
        cyrillic += "\xD0\xB4";  // д
    Written big = Write({{"d", cyrillic}}, false, "koi8-r");
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.bytes, "Test glossary\n   d \n" + std::string(20000, '\xC4') + "\n");
    EXPECT_EQ(big.summary.replaced, 0u);

    // The writer is handed only encoders that keep ASCII and a byte a character.
    for (const char *refused : {"utf-16", "gb18030", "no-such-encoding", "ebcdic-us"})
        EXPECT_EQ(OpenTextEncoder(refused), nullptr) << refused;
}

TEST(WriteLayout, AFailedWriteIsAProblem)
{
    Written w = Write({{"a", "b\n"}}, false, nullptr, true);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.problem, "output: could not be written");
}

// Nothing that steers a terminal is written: C0 controls but TAB and line
// ends, DEL and C1 controls become U+FFFD, or '?' in a single-byte encoding,
// in head words, bodies and the title alike, and are counted. Heads that
// become equal once written are one entry.
TEST(WriteLayout, ControlCharactersAreReplacedAndCounted)
{
    struct Case {
        const char *name;
        std::vector<Pair> pairs;
        const char *encoding;
        std::string expected;
        size_t controls, merged;
    } cases[] = {
        {"ESC, CSI, BEL and DEL in a body",
         {{"a", "x\x1B[2Jy\x07z\x7F"}}, nullptr, "T\n   a \nx\xEF\xBF\xBD[2Jy\xEF\xBF\xBDz\xEF\xBF\xBD\n", 3, 0},
        {"C1 CSI and NEL in UTF-8; a lone CR and a TAB stay",
         {{"a", "\xC2\x9B" "31m\xC2\x85 \r \tb"}}, nullptr,
         "T\n   a \n\xEF\xBF\xBD" "31m\xEF\xBF\xBD \r \tb\n", 2, 0},
        {"in a single-byte encoding: '?'",
         {{"a", "x\x1B\xC2\x9By \xC3\xA9"}}, "iso-8859-1", "T\n   a \nx??y \xE9\n", 2, 0},
        {"in head words, which then merge",
         {{"w\x1B", "one"}, {"w\x07", "two"}}, nullptr, "T\n   w\xEF\xBF\xBD \none\n\ntwo\n", 2, 1},
    };
    for (const Case &c : cases) {
        Written w = Write(c.pairs, false, c.encoding, false, "T");
        ASSERT_TRUE(w.ok) << c.name << ": " << w.problem;
        EXPECT_EQ(w.bytes, c.expected) << c.name;
        EXPECT_EQ(w.summary.controls, c.controls) << c.name;
        EXPECT_EQ(w.summary.merged, c.merged) << c.name;
    }
    Written title = Write({}, false, nullptr, false, "Evil\x1B]0;title\x07");
    EXPECT_EQ(title.bytes, "Evil\xEF\xBF\xBD]0;title\xEF\xBF\xBD\n");
}

// Two words that a single-byte encoding writes alike are one head line, not
// two of which the second could never be found.
TEST(WriteLayout, HeadsEqualOnceEncodedAreMerged)
{
    Written w = Write({{"\xE2\x98\x95", "cup"}, {"\xE2\x98\x80", "sun"}, {"?", "question"}}, false, "cp1252");
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.bytes, "Test glossary\n   ? \ncup\n\nsun\n\nquestion\n");
    EXPECT_EQ(w.summary.written, 1u);
    EXPECT_EQ(w.summary.merged, 2u);
}

// The output's size is known before a byte is written: keys that share one
// text past the bound are refused with the shape and the way on; bodies
// equal by their place are merged without reading them.
TEST(WriteLayout, AnOutputPastItsBoundIsRefusedBeforeWriting)
{
    std::string text(1000, 'x');
    ByteSpan shared = {(const unsigned char *)text.data(), text.size()};
    std::vector<std::string> heads;
    for (int k = 0; k < 50; k++)
        heads.push_back("key" + std::to_string(k));
    struct Case {
        unsigned long long maxOutput;
        bool ok;
    } cases[] = {{40000, false}, {60000, true}};
    for (const Case &c : cases) {
        Dictionary dictionary = {};
        dictionary.title = {(const unsigned char *)"T", 1};
        for (const std::string &h : heads)
            ASSERT_TRUE(AppendEntry(&dictionary, {(const unsigned char *)h.data(), h.size()}, shared));
        ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, c.maxOutput, 0};
        std::string out;
        ByteSink sink = {AppendToString, &out};
        ImportSummary summary;
        Problem problem = {};
        EXPECT_EQ(WriteStages(&dictionary, &options, &sink, &summary, &problem), c.ok) << c.maxOutput;
        FreeDictionary(&dictionary);
        if (c.ok) {
            EXPECT_EQ(summary.written, 50u);
            continue;
        }
        EXPECT_EQ(out, "");
        EXPECT_STREQ(problem.text,
                     "output: the dictionary would be 49 KiB, more than --max-output allows (39 KiB): 50 keys "
                     "share one text of 1000 bytes; import with --keys=main, or allow it with a larger "
                     "--max-output SIZE");
    }

    // One key repeated against one text: one body written, the rest dropped.
    Dictionary same = {};
    same.title = {(const unsigned char *)"T", 1};
    for (int k = 0; k < 1000; k++)
        ASSERT_TRUE(AppendEntry(&same, {(const unsigned char *)"a", 1}, shared));
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    std::string out;
    ByteSink sink = {AppendToString, &out};
    ImportSummary summary;
    Problem problem = {};
    ASSERT_TRUE(WriteStages(&same, &options, &sink, &summary, &problem));
    FreeDictionary(&same);
    EXPECT_EQ(out, "T\n   a \n" + text + "\n");
    EXPECT_EQ(summary.duplicates, 999u);
}

// A key given its part of a shared text writes the part too: the size known
// beforehand counts it, or keys with a one-line body and a long part would
// pass any bound.
TEST(WriteLayout, TheBoundCountsThePartsOfSharedTexts)
{
    std::string first = "A letter.", text(1000, 'x');
    std::vector<std::string> heads;
    for (int k = 0; k < 50; k++)
        heads.push_back("key" + std::to_string(k));
    struct Case {
        unsigned long long maxOutput;
        bool ok;
    } cases[] = {{40000, false}, {60000, true}};
    for (const Case &c : cases) {
        Dictionary dictionary = {};
        dictionary.title = {(const unsigned char *)"T", 1};
        for (const std::string &h : heads) {
            ASSERT_TRUE(AppendEntry(&dictionary, {(const unsigned char *)h.data(), h.size()},
                                    {(const unsigned char *)first.data(), first.size()}));
            dictionary.entries[dictionary.entries.size() - 1].part = {(const unsigned char *)text.data(),
                                                                           text.size()};
        }
        // Parts set here stay as they are: no shared text is parted again.
        ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, true, c.maxOutput, 0};
        std::string out;
        ByteSink sink = {AppendToString, &out};
        ImportSummary summary;
        Problem problem = {};
        EXPECT_EQ(WriteStages(&dictionary, &options, &sink, &summary, &problem), c.ok) << c.maxOutput;
        FreeDictionary(&dictionary);
        if (c.ok) {
            EXPECT_EQ(summary.written, 50u);
            EXPECT_NE(out.find("   key7 \n" + first + "\n" + text + "\n"), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_NE(std::string(problem.text).find("more than --max-output allows"), std::string::npos)
                << problem.text;
        }
    }
}
