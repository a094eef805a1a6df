// The writer: order, merging, re-indenting, line ends, encodings and the
// summary, written into memory.
#include "import/import.h"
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
    ImportOptions options = {crlf, encoding, false, KEYS_ALL, nullptr, false};
    Written w;
    if (encoding) {
        options.encoder = OpenTextEncoder(encoding);
        EXPECT_NE(options.encoder, nullptr) << encoding;
    }
    ByteSink sink = {failingSink ? RefuseWrite : AppendToString, &w.bytes};
    Problem problem = {};
    w.ok = WriteLayout(&dictionary, &options, &sink, &w.summary, &problem);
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
