// Several sources in one dictionary, in memory: each head word's entry holds
// every source's part in the sources' order under a line naming it, long
// parts cut so that every part begins within what a lookup prints; and
// klavedo's own layout read back as a source.
#include "support/write_stages.h"
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "lookup/layout_rules.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Sourced {
    uint32_t source;  // SOURCE_NONE: a line the import made (a form's)
    std::string head;
    std::string body;
};

bool AppendToString(void *context, const unsigned char *bytes, size_t count)
{
    ((std::string *)context)->append((const char *)bytes, count);
    return true;
}

ByteSpan Span(const std::string &text)
{
    return ByteSpan{(const unsigned char *)text.data(), text.size()};
}

// The entries written as one dictionary of the named sources (a.tsv, b.tsv
// ... are what a cut part says to import); an empty string when it failed.
std::string WriteSeveral(const std::vector<Sourced> &entries, const std::vector<std::string> &names,
                         const char *encoding = nullptr)
{
    std::vector<Sourced> kept = entries;
    std::vector<std::string> files;
    for (size_t k = 0; k < names.size(); k++)
        files.push_back(std::string(1, (char)('a' + k)) + ".tsv");
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)"T", 1};
    dictionary.sourceCount = names.size();
    for (size_t k = 0; k < names.size(); k++) {
        dictionary.sources[k].name = Span(names[k]);
        dictionary.sources[k].file = Span(files[k]);
    }
    for (const Sourced &e : kept)
        EXPECT_TRUE(AppendEntryFrom(&dictionary, Span(e.head), Span(e.body), e.source));
    ImportOptions options = {false, encoding, false, KEYS_ALL, nullptr, false, 0, 0};
    if (encoding)
        options.encoder = OpenTextEncoder(encoding);
    std::string out;
    ByteSink sink = {AppendToString, &out};
    ImportSummary summary;
    Problem problem = {};
    bool ok = WriteStages(&dictionary, &options, &sink, &summary, &problem);
    EXPECT_TRUE(ok) << problem.text;
    CloseTextEncoder(options.encoder);
    FreeDictionary(&dictionary);
    return ok ? out : "";
}

TEST(SeveralSources, EachPartUnderItsNameInTheSourcesOrder)
{
    struct Case {
        const char *what;
        std::vector<Sourced> entries;
        const char *expected;
    } cases[] = {
        {"read in any order, written by source, then in source order",
         {{1, "apple", "B one.\n"}, {0, "Apple", "A one.\n"}, {1, "apple", "B two.\n"}, {0, "apple", "A two.\n"}},
         "T\n   Apple \n-- First --\nA one.\n\nA two.\n\n-- Second --\nB one.\n\nB two.\n"},
        {"a word of one source has that part alone",
         {{0, "apple", "A.\n"}, {1, "cherry", "B.\n"}},
         "T\n   apple \n-- First --\nA.\n   cherry \n-- Second --\nB.\n"},
        {"a form's line naming its lemmas before every part",
         {{0, "apple", "A.\n"}, {1, "apple", "B.\n"}, {SOURCE_NONE, "apples", "-> apple"},
          {1, "apples", "B.\n"}, {0, "apples", "A.\n"}},
         "T\n   apple \n-- First --\nA.\n\n-- Second --\nB.\n"
         "   apples \n-> apple\n\n-- First --\nA.\n\n-- Second --\nB.\n"},
        {"a body equal to an earlier source's is dropped, and its empty part unnamed",
         {{0, "x", "Same.\n"}, {1, "x", "Same.\n"}, {1, "y", "  \n"}},
         "T\n   x \n-- First --\nSame.\n   y \n"},
        {"a line that would read as a head line indents every part's lines, never the names",
         {{0, "v", "   three spaces\n"}, {1, "v", "plain\n"}},
         "T\n   v \n-- First --\n\t   three spaces\n\n-- Second --\n\tplain\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WriteSeveral(c.entries, {"First", "Second"}), c.expected) << c.what;

    // The names' ASCII survives a single-byte encoding; what it cannot hold is '?'.
    EXPECT_EQ(WriteSeveral({{0, "a", "\xD0\xB4\n"}, {1, "a", "b\n"}}, {"\xD0\x94\xE2\x98\x95", "B"}, "cp1251"),
              "T\n   a \n-- \xC4? --\n\xE4\n\n-- B --\nb\n");
}

// Forms across sources: a form leads to the part of every source that has
// its lemma; a word that one source has as a head word and another only as
// a form gets its own part from the first and the lemma's from the other.
TEST(SeveralSources, FormsLeadToEverySourcesLemma)
{
    const char *dir = getenv("TMPDIR");
    std::string forms = std::string(dir && dir[0] ? dir : "/tmp") + "/klavedo-several-forms.exc";
    FILE *f = fopen(forms.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("ran run\nruns run\n", f);
    fclose(f);
    std::vector<Sourced> kept = {{0, "run", "A: to move fast.\n"}, {1, "ran", "B: its own entry.\n"},
                                 {1, "run", "B: to move.\n"}};
    const std::string names[] = {"A", "B"}, files[] = {"a.tsv", "b.tsv"};
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)"T", 1};
    dictionary.sourceCount = 2;
    for (size_t k = 0; k < 2; k++)
        dictionary.sources[k] = DictionarySource{Span(names[k]), Span(files[k]), false};
    for (const Sourced &e : kept)
        ASSERT_TRUE(AppendEntryFrom(&dictionary, Span(e.head), Span(e.body), e.source));
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    const char *sources[] = {forms.c_str()};
    AddedHeads added;
    Problem problem = {};
    ASSERT_TRUE(AddHeads(&dictionary, &options, false, sources, 1, &added, &problem)) << problem.text;
    EXPECT_EQ(added.forms, 2u);
    std::string out;
    ByteSink sink = {AppendToString, &out};
    ImportSummary summary;
    ASSERT_TRUE(WriteStages(&dictionary, &options, &sink, &summary, &problem)) << problem.text;
    FreeDictionary(&dictionary);
    remove(forms.c_str());
    EXPECT_EQ(out, "T\n"
                   "   ran \n-- A --\n-> run\n\nA: to move fast.\n\n-- B --\nB: its own entry.\n"
                   "   run \n-- A --\nA: to move fast.\n\n-- B --\nB: to move.\n"
                   "   runs \n-> run\n\n-- A --\nA: to move fast.\n\n-- B --\nB: to move.\n");
}

// Where each part's naming line ends, counted as the lookup counts what it
// prints: from the space after the head word.
std::vector<size_t> NamingLineEnds(const std::string &out, const std::string &head,
                                   const std::vector<std::string> &names)
{
    size_t space = out.find("   " + head + " \n") + 3 + head.size();
    std::vector<size_t> ends;
    for (const std::string &name : names) {
        size_t at = out.find("-- " + name + " --\n", space);
        ends.push_back(at == std::string::npos ? std::string::npos : at + name.size() + 7 - space);
    }
    return ends;
}

std::string Lines(size_t count, size_t width, char c)
{
    std::string text;
    for (size_t k = 0; k < count; k++)
        text += std::string(width - 1, c) + "\n";
    return text;
}

// The parts together fit: none is cut. Longer: every part but the last is
// cut at a line end, as far as the parts after it need, with a line saying
// how much was left out and what to import alone; every part begins within
// the print limit.
TEST(SeveralSources, LongPartsAreCutSoThatEveryPartBegins)
{
    // " \n", "-- A --\n", A's lines, "\n", "-- B --\n", "B's part.\n": 8000 in all.
    const size_t fits = MAX_ENTRY_BYTES - 2 - 8 - 1 - 8 - 10;
    struct Case {
        const char *what;
        std::vector<std::string> bodies;  // one a source
        std::vector<bool> cut;
    } cases[] = {
        {"exactly the limit", {Lines(fits / 100, 100, 'a') + Lines(1, fits % 100, 'a'), "B's part.\n"}, {false, false}},
        {"the first part long", {Lines(100, 100, 'a'), "B's part.\n"}, {true, false}},
        {"every part long", {Lines(100, 100, 'a'), Lines(100, 50, 'b'), Lines(200, 40, 'c')}, {true, true, false}},
        {"a short first part keeps all of it", {"A's part.\n", Lines(100, 100, 'b'), Lines(100, 100, 'c')},
         {false, true, false}},
    };
    const std::vector<std::string> names = {"A", "B", "C"};
    for (const Case &c : cases) {
        std::vector<Sourced> entries;
        for (size_t k = 0; k < c.bodies.size(); k++)
            entries.push_back({(uint32_t)k, "word", c.bodies[k]});
        std::vector<std::string> used(names.begin(), names.begin() + (long)c.bodies.size());
        std::string out = WriteSeveral(entries, used);
        for (size_t end : NamingLineEnds(out, "word", used))
            EXPECT_LE(end, (size_t)MAX_ENTRY_BYTES) << c.what;
        for (size_t k = 0; k < c.bodies.size(); k++) {
            std::string file = std::string(1, (char)('a' + k)) + ".tsv";
            std::regex cutLine("\\n\\[\\.\\.\\. ([0-9,]+) bytes more: import " + file + " on its own for all of it\\]\\n");
            std::smatch m;
            bool cut = std::regex_search(out, m, cutLine);
            EXPECT_EQ(cut, c.cut[k]) << c.what << ": " << names[k];
            if (!cut)
                continue;
            // What was left out, and what was kept: whole lines of the part.
            size_t part = out.find("-- " + names[k] + " --\n");
            size_t kept = (size_t)m.position(0) + 1 - part;
            std::string more = m[1].str();
            more.erase(std::remove(more.begin(), more.end(), ','), more.end());
            EXPECT_EQ(std::stoul(more) + kept, 8 + c.bodies[k].size()) << c.what;
            EXPECT_EQ(c.bodies[k].compare(0, kept - 8, out, part + 8, kept - 8), 0) << c.what;
        }
    }
}

// The layout read back: each entry's head word and body lines as written.
std::string ReadBack(const std::string &bytes, const char *encoding = nullptr, std::string *title = nullptr,
                     size_t *skipped = nullptr)
{
    Dictionary dictionary = {};
    Problem problem = {};
    ImportOptions options = {false, encoding, false, KEYS_ALL, nullptr, false, 0, 0};
    std::string result;
    if (ReadLayoutBytes("d.txt", Span(bytes), &options, &dictionary, &problem)) {
        for (size_t k = 0; k < dictionary.entries.size(); k++) {
            const ImportEntry &e = dictionary.entries[k];
            result += std::string((const char *)e.head.data, e.head.length) + "=" +
                      std::string((const char *)e.body.data, e.body.length) + "|";
        }
        if (title)
            *title = std::string((const char *)dictionary.title.data, dictionary.title.length);
        if (skipped)
            *skipped = dictionary.skipped;
    } else {
        result = std::string("problem: ") + problem.text;
    }
    FreeDictionary(&dictionary);
    return result;
}

TEST(ReadLayout, HeadLinesAndTheirBodies)
{
    struct Case {
        std::string bytes;
        const char *encoding;
        std::string entries;
        size_t skipped;
    } cases[] = {
        {"T\n   apple \nA fruit.\n\nA maker.\n   bank \nEdge.\n", nullptr, "apple=A fruit.\n\nA maker.\n|bank=Edge.\n|", 0},
        {"T\r\n   apple \r\nA fruit.\r\n", nullptr, "apple=A fruit.\r\n|", 0},
        // Lines the writer indents, or of more spaces, stay body lines.
        {"T\n   verse \n\t   violets\n    four\n \n", nullptr, "verse=\t   violets\n    four\n \n|", 0},
        {"T\n   apple pie \n   x\n", nullptr, "apple pie=|x=|", 0},  // a head line without a body
        {"T\n\nstray\n   a \nb", nullptr, "a=b|", 1},             // nothing looks up what precedes the first head
        {"T\n   \xC7\xE0\xEC\xEE\xEA \ncastle\n", "cp1251", "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xBE\xD0\xBA=castle\n|", 0},
        {"T\n   caf\xE9 \n", nullptr, "problem: d.txt: line 2: not UTF-8: name the encoding it was written in with --encoding", 0},
    };
    for (const Case &c : cases) {
        std::string title;
        size_t skipped = 0;
        EXPECT_EQ(ReadBack(c.bytes, c.encoding, &title, &skipped), c.entries) << c.bytes;
        if (c.entries.rfind("problem", 0) != 0) {
            EXPECT_EQ(title, "T") << c.bytes;
            EXPECT_EQ(skipped, c.skipped) << c.bytes;
        }
    }
}

}  // namespace
