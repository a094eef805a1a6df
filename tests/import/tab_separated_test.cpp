// The tab-separated reader: what each line becomes, and the lines it refuses.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Always the same file name, so the title the reader takes from it is known in advance, as the
// test below checks; TMPDIR is used only when it is set and not empty.
static std::string TempPath()
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && dir[0] ? dir : "/tmp") + "/klavedo-tsv-glossary.tsv";
}

// The entries read, as "head=body|..." lines, or the problem.
static std::string Read(const std::string &bytes, std::string *title = nullptr, size_t *skipped = nullptr)
{
    // The reader takes a path, so the bytes go to a file first, and the file is removed before
    // returning.
    std::string path = TempPath();
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    Dictionary dictionary = {};
    Problem problem = {};
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    std::string result;
    // Each entry becomes "head=body|" in source order; title and skipped are filled only when the
    // caller passes somewhere to put them.
    if (ReadTabSeparated(path.c_str(), &options, &dictionary, &problem)) {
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
        std::string text = problem.text;
        result = "problem: " + (text.rfind(path, 0) == 0 ? text.substr(path.size()) : text);
    }
    // Called on both branches, so a read that fails is freed as well.
    FreeDictionary(&dictionary);
    remove(path.c_str());
    return result;
}

TEST(ReadTabSeparated, LinesBecomeEntries)
{
    struct Case {
        std::string bytes;
        std::string entries;
    } cases[] = {
        {"apple\tA fruit.\n", "apple=A fruit.|"},
        {"a\tline\\none\\ttab\\\\n back\\q\n", "a=line\none\ttab\\n back\\q|"},  // other escapes stay
        {"a\tone\r\nb\ttwo\r\n", "a=one|b=two|"},
        {"\xEF\xBB\xBF" "a\tbom\n", "a=bom|"},
        {"\n  \r\n\t \na\tb", "a=b|"},                  // blank lines; no line end at the end
        {"  spaced head \tbody\tmore\n", "spaced head=body\tmore|"},  // a second TAB is the body's
        {"a\t\n", "a=|"},
        {"lone\rcr\tbody\rstays\n", "lone cr=body\rstays|"},
        {"old\tMac\rline\tends\r\rlast\tone", "old=Mac|line=ends|last=one|"},  // no LF at all: CR ends lines
        {"trailing\\\tend\\\n", "trailing\\=end\\|"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Read(c.bytes), c.entries) << c.bytes;

    std::string title;
    size_t skipped = 0;
    // A line whose head is empty or only blanks is no entry: two such lines here give a skipped
    // count of 2 and one entry.
    EXPECT_EQ(Read("\tno head\n \tnone either\nx\ty\n", &title, &skipped), "x=y|");
    EXPECT_EQ(title, "klavedo-tsv-glossary.tsv");
    EXPECT_EQ(skipped, 2u);
}

TEST(ReadTabSeparated, RefusesLinesItCannotRead)
{
    struct Case {
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"a\tb\n\nno tab\n", "problem: : line 3: no TAB between the head word and its definition"},
        {"a\tb\r\nc\td\xFF\n", "problem: : line 2: not UTF-8"},
        {"a\tb\nc\t\xE2\x82\n", "problem: : line 2: not UTF-8"},  // cut short
        {"caf\xC3\xA9\tok\n\xED\xA0\x80\tsurrogate\n", "problem: : line 2: not UTF-8"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Read(c.bytes), c.problem) << c.bytes;
}
