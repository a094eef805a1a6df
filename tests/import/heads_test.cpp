// Head words added before the writer runs: the word as a dictd entry shows
// it, the other case of a first letter outside ASCII, and inflected forms
// leading to their lemmas' entries; written out as the writer writes them.
#include "support/write_stages.h"
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "platform/platform.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Pair {
    std::string head;
    std::string body;
};

struct Result {
    bool ok;
    std::string bytes;
    AddedHeads added;
    ImportSummary summary;
    std::string problem;
};

static bool AppendToString(void *context, const unsigned char *bytes, size_t count)
{
    ((std::string *)context)->append((const char *)bytes, count);
    return true;
}

static Result AddAndWrite(const std::vector<Pair> &pairs, bool shown, const std::vector<std::string> &forms = {},
                  const char *encoding = nullptr)
{
    std::vector<Pair> kept = pairs;
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)"T", 1};
    for (size_t k = 0; k < kept.size(); k++) {
        // Keys of one text share it, as a dictd index's keys do.
        size_t first = 0;
        while (kept[first].body != kept[k].body)
            first++;
        const Pair &p = kept[k];
        EXPECT_TRUE(AppendEntry(&dictionary, {(const unsigned char *)p.head.data(), p.head.size()},
                                {(const unsigned char *)kept[first].body.data(), p.body.size()}));
    }
    std::vector<const char *> sources;
    for (const std::string &f : forms)
        sources.push_back(f.c_str());
    // The writer and the other case take the encoder the driver opens once.
    ImportOptions options = {false, encoding, false, KEYS_ALL, encoding ? OpenTextEncoder(encoding) : nullptr, false, 0, 0};
    Result r;
    Problem problem = {};
    r.ok = AddHeads(&dictionary, &options, shown, sources.data(), (int)sources.size(), &r.added, &problem);
    ByteSink sink = {AppendToString, &r.bytes};
    if (r.ok)
        r.ok = WriteStages(&dictionary, &options, &sink, &r.summary, &problem);
    r.problem = problem.text;
    FreeDictionary(&dictionary);
    CloseTextEncoder(options.encoder);
    return r;
}

TEST(AddHeads, WordsAsDictdEntriesShowThem)
{
    Result r = AddAndWrite({{"email", "e-mail\n An electronic letter.\n"},
                    {"2propanol", "2-Propanol\n A solvent.\n"},
                    {"cestàdire", "c'est-à-dire\n That is to say.\n"},
                    {"eg", "e.g. for example\n"},
                    {"etc", "etc. and so on\n"},           // a full stop is not taken into the word
                    {"bank", "Bank \\Bank\\, n.\n"},        // the same once ASCII is folded
                    {"taken", "Take \\Take\\, v. t.\n"},    // the text is another word's
                    {"e-mail", "e-mail\n An electronic letter.\n"}},  // a key of the same text
                   true);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.bytes,
              "T\n"
              "   2-Propanol \n2-Propanol\n A solvent.\n"
              "   2propanol \n2-Propanol\n A solvent.\n"
              "   bank \nBank \\Bank\\, n.\n"
              "   c'est-\xc3\xa0-dire \nc'est-\xc3\xa0-dire\n That is to say.\n"
              "   cest\xc3\xa0" "dire \nc'est-\xc3\xa0-dire\n That is to say.\n"
              "   e-mail \ne-mail\n An electronic letter.\n"
              "   e.g. \ne.g. for example\n"
              "   eg \ne.g. for example\n"
              "   email \ne-mail\n An electronic letter.\n"
              "   etc \netc. and so on\n"
              "   taken \nTake \\Take\\, v. t.\n");
    EXPECT_EQ(r.added.shown, 3u);
    EXPECT_EQ(r.summary.merged, 0u);
    EXPECT_EQ(r.summary.duplicates, 0u);
}

// The head words of written output, in its order.
static std::vector<std::string> HeadLines(const std::string &bytes)
{
    std::vector<std::string> heads;
    for (size_t at = 0; (at = bytes.find("\n   ", at)) != std::string::npos; at++) {
        size_t end = bytes.find('\n', at + 4);
        heads.push_back(bytes.substr(at + 4, end - at - 4));
    }
    return heads;
}

// A text whose first line spells its key with other marks between the
// letters (a slash, a comma, an apostrophe, a question mark) gives that line
// as a head word, and each alternative of a slash between single words too;
// a pronunciation or grammar after it stays out.
TEST(AddHeads, ShownLinesWithAlternativesAndPunctuation)
{
    struct Case {
        const char *key, *text;
        std::vector<std::string> heads;  // in the written order, with their trailing space
    } cases[] = {
        {"it hashad taken place", "it has/had taken place\n es hat stattgefunden\n",
         {"it had taken place ", "it has taken place ", "it has/had taken place ", "it hashad taken place "}},
        {"bringget sth to the right temperature", "bring/get sth. to the right temperature\n",
         {"bring sth. to the right temperature ", "bring/get sth. to the right temperature ",
          "bringget sth to the right temperature ", "get sth. to the right temperature "}},
        {"Isnt he happy with it", "Isn't he happy with it? /\xc9\xaaznt/\n Ist er nicht gl\xc3\xbc" "cklich?\n",
         {"Isn't he happy with it ", "Isn't he happy with it? ", "Isnt he happy with it "}},
        {"ich hätte lust heute", "Ich h\xc3\xa4tte Lust, heute {v}\n",
         {"ich hätte lust heute ", "Ich h\xc3\xa4tte Lust, heute "}},
        // Two slashes in one group: three alternatives.
        {"hishertheir", "his/her/their [sl.]\n", {"her ", "his ", "his/her/their ", "hishertheir ", "their "}},
        // A single letter or an acronym is no alternative (I/O, TCP/IP); a key
        // that keeps its slash names one thing (read/write head).
        {"lots of mips but no io", "lots of MIPS but no I/O\n", {"lots of MIPS but no I/O ", "lots of mips but no io "}},
        {"tcpip", "TCP/IP\n", {"TCP/IP ", "tcpip "}},
        {"read/write head", "read/write head\n", {"read/write head "}},
        // Not the key's letters, or not a copied word's first character.
        {"foo", ":foo: /fu:/\n", {"foo "}},
        {"fiscal authorities", "fiscal/revenue authorities\n", {"fiscal authorities "}},
        // More slash groups than a reader's alternatives come in: the line only.
        {"abcdef", "a/b c/d e/f\n", {"a/b c/d e/f ", "abcdef "}},
        // A spelling too long for its line goes on at the start of the next;
        // the indented translation is not part of it.
        {"do not breathe spraymist  avoid breathing spraymist",
         "Do not breathe spray-mist. / Avoid breathing\r\nspray-mist.\r\n (safety note)\r\n",
         {"Do not breathe spray-mist. / Avoid breathing spray-mist. ",
          "do not breathe spraymist  avoid breathing spraymist "}},
        {"ab cd ef", "a-b\nc-d\ne-f\n e\n", {"a-b c-d e-f ", "ab cd ef "}},
        {"a b c", "a b\nc d\n", {"a b c "}},
    };
    for (const Case &c : cases) {
        Result r = AddAndWrite({{c.key, c.text}}, true);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(HeadLines(r.bytes), c.heads) << c.key;
    }
}

// Übersetzung shown in the entry of übersetzung: the shown word and the
// other case of its first letter are the same two head words, each once.
TEST(AddHeads, ShownWordAndOtherCaseMeetOnce)
{
    Result r = AddAndWrite({{"übersetzung", "Übersetzung\n translation\n"}, {"αυστραλία", "Αυστραλία\n Australia\n"}}, true);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.bytes,
              "T\n"
              "   Übersetzung \nÜbersetzung\n translation\n"
              "   übersetzung \nÜbersetzung\n translation\n"
              "   Αυστραλία \nΑυστραλία\n Australia\n"
              "   αυστραλία \nΑυστραλία\n Australia\n");
    EXPECT_EQ(r.added.shown, 2u);
    EXPECT_EQ(r.added.otherCase, 0u);
    EXPECT_EQ(r.summary.duplicates, 0u);
}

TEST(AddHeads, OtherCaseOfAFirstLetterOutsideAscii)
{
    std::vector<Pair> pairs = {{"Öl", "oil\n"}, {"öl", "an older entry\n"}, {"кот", "cat\n"},
                               {"Αθήνα", "Athens\n"}, {"ÖlÖl", "only the first letter\n"}, {"apple", "ASCII: the lookup folds it\n"}};
    Result utf8 = AddAndWrite(pairs, false);
    ASSERT_TRUE(utf8.ok) << utf8.problem;
    EXPECT_EQ(utf8.bytes,
              "T\n"
              "   apple \nASCII: the lookup folds it\n"
              "   Öl \noil\n\nan older entry\n"  // öl's entry merged into Öl's, and Öl's into öl's
              "   ÖlÖl \nonly the first letter\n"
              "   öl \nan older entry\n\noil\n"
              "   ölÖl \nonly the first letter\n"
              "   Αθήνα \nAthens\n"
              "   αθήνα \nAthens\n"
              "   Кот \ncat\n"
              "   кот \ncat\n");
    EXPECT_EQ(utf8.added.otherCase, 5u);
    EXPECT_EQ(utf8.summary.written, 9u);

    // cp1251 holds Cyrillic, but neither Greek nor Ö: only кот gains its other case.
    Result cyrillic = AddAndWrite({{"кот", "cat\n"}, {"Αθήνα", "Athens\n"}, {"Öl", "oil\n"}}, false, {}, "cp1251");
    ASSERT_TRUE(cyrillic.ok) << cyrillic.problem;
    EXPECT_EQ(cyrillic.added.otherCase, 1u);
    EXPECT_EQ(cyrillic.summary.written, 4u);
}

TEST(AddHeads, CaseTable)
{
    struct Case {
        const char *in;
        const char *lower;
    } cases[] = {
        {"ÜBERSETZER", "übersetzer"}, {"ÆØÅ", "æøå"},   {"ŁÓDŹ", "łódź"},   {"ȘTIINȚĂ", "știință"},
        {"ΑΥΣΤΡΑΛΊΑ", "αυστραλία"},   {"ЁЖИК", "ёжик"}, {"ЇЖАК", "їжак"},   {"İSTANBUL", "istanbul"},
        {"ẞ", "ẞ"},                   {"Ÿ", "ÿ"},       {"ΣΟΦΌΣ", "σοφός"}, {"abc-DEF", "abc-def"},
    };
    for (const Case &c : cases) {
        std::string in = c.in;
        std::string out(in.size(), '\0');
        out.resize(LowerText((const unsigned char *)in.data(), in.size(), (unsigned char *)&out[0]));
        EXPECT_EQ(out, std::string(c.lower)) << c.in;
    }
    EXPECT_EQ(OtherCaseLetter(0x3C2), 0x3A3u);  // final sigma
    EXPECT_EQ(OtherCaseLetter(0xDF), 0u);       // ß has no single capital here
    EXPECT_EQ(OtherCaseLetter(0xD7), 0u);       // ×
}

class AddFormsTest : public ::testing::Test {
  protected:
    static std::string dir;
    static void SetUpTestSuite() { dir = MakeTempDir(); }
    static void TearDownTestSuite() { RemoveTree(dir); }
};
std::string AddFormsTest::dir;

// Regular forms (hunspell), irregular ones (a list), a form with several
// lemmas, a form that is already a head word, and one whose stem is not.
TEST_F(AddFormsTest, FormsLeadToTheirLemmasEntries)
{
    WriteFileBytes(dir + "/t.aff", "SET UTF-8\nSFX S Y 1\nSFX S 0 s .\nSFX D Y 1\nSFX D 0 ed .\n");
    WriteFileBytes(dir + "/t.dic", "4\ntool/SD\nwas\nresult/SD\nÜbersetzer/S\n");
    WriteFileBytes(dir + "/t.exc", "axes ax axis\nmice mouse\nwas be\n");
    Result r = AddAndWrite({{"tool", "tool\n An implement.\n"},
                    {"toolshed", "toolshed\n A shed for tools.\n"},
                    {"ax", "ax\n A cutting tool.\n"},
                    {"axis", "axis\n A line.\n"},
                    {"be", "be\n To exist.\n"},
                    {"mice", "mice\n Its own entry.\n"},
                    {"mouse", "mouse\n A rodent.\n"},
                    {"übersetzer", "Übersetzer\n translator\n"}},
                   false, {dir + "/t.dic", dir + "/t.exc"});
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.bytes,
              "T\n"
              "   ax \nax\n A cutting tool.\n"
              "   axes \n-> ax, axis\n\nax\n A cutting tool.\n\naxis\n A line.\n"
              "   axis \naxis\n A line.\n"
              "   be \nbe\n To exist.\n"
              "   mice \nmice\n Its own entry.\n"
              "   mouse \nmouse\n A rodent.\n"
              "   tool \ntool\n An implement.\n"
              "   tooled \ntool\n An implement.\n"
              "   tools \ntool\n An implement.\n"  // before toolshed, which it begins
              "   toolshed \ntoolshed\n A shed for tools.\n"
              "   was \nbe\n To exist.\n"
              "   Übersetzer \nÜbersetzer\n translator\n"
              "   Übersetzers \nÜbersetzer\n translator\n"
              "   übersetzer \nÜbersetzer\n translator\n"
              "   übersetzers \nÜbersetzer\n translator\n");
    EXPECT_EQ(r.added.forms, 5u);  // axes, tooled, tools, was, Übersetzers
    EXPECT_EQ(r.added.otherCase, 2u);
    // axes: the naming line, then ax's entry and axis's: parts of one entry, no merge.
    EXPECT_EQ(r.summary.merged, r.added.parts);
    EXPECT_EQ(r.added.parts, 2u);
}

// A folded key that also points into another word's text (GCIDE's a, a key
// of Gastropoda's text) shows its own texts first, whatever the index's
// order; a key that only points into other texts (men, a key of Keelman's)
// is a form when a form source says so, its lemma's entry before the texts
// it points into.
TEST_F(AddFormsTest, AKeysOwnTextsFirstThenItsLemmaThenTheTextsItPointsInto)
{
    WriteFileBytes(dir + "/p.exc", "men man\n");
    const std::vector<Pair> pairs = {{"a", "Gastropoda \\Gas*trop\"o*da\\, n. pl.; a class.\n"},
                                     {"gastropoda", "Gastropoda \\Gas*trop\"o*da\\, n. pl.; a class.\n"},
                                     {"a", "A \\A\\, the first letter.\n"},
                                     {"keelman", "Keelman \\Keel\"man\\, n.; pl. -men.\n"},
                                     {"men", "Keelman \\Keel\"man\\, n.; pl. -men.\n"},
                                     {"man", "Man \\Man\\, n. A human being.\n"}};
    Result plain = AddAndWrite(pairs, true);
    ASSERT_TRUE(plain.ok) << plain.problem;
    EXPECT_EQ(plain.bytes,
              "T\n"
              "   a \nA \\A\\, the first letter.\n\nGastropoda \\Gas*trop\"o*da\\, n. pl.; a class.\n"
              "   gastropoda \nGastropoda \\Gas*trop\"o*da\\, n. pl.; a class.\n"
              "   keelman \nKeelman \\Keel\"man\\, n.; pl. -men.\n"
              "   man \nMan \\Man\\, n. A human being.\n"
              "   men \nKeelman \\Keel\"man\\, n.; pl. -men.\n");
    Result forms = AddAndWrite(pairs, true, {dir + "/p.exc"});
    ASSERT_TRUE(forms.ok) << forms.problem;
    EXPECT_NE(forms.bytes.find("   men \nMan \\Man\\, n. A human being.\n\nKeelman \\Keel\"man\\, n.; pl. -men.\n"),
              std::string::npos)
        << forms.bytes;
    EXPECT_EQ(forms.added.forms, 1u);
    // Not where the texts do not begin with their keys, as a glossary's do.
    Result glossary = AddAndWrite({{"a", "a class of molluscs\n"}, {"a", "the first letter\n"}}, false);
    EXPECT_NE(glossary.bytes.find("   a \na class of molluscs\n\nthe first letter\n"), std::string::npos) << glossary.bytes;
}

// The forms' memory comes from the import's budget: a hunspell pair in
// ISO 8859-2 (łan0 ... with their forms łan0ó0 ...) is expanded under a
// generous budget, and once the dictionary is freed every byte taken is
// back; under a small one the program refuses it, naming the source and
// the budget.
TEST_F(AddFormsTest, FormsTakeTheirMemoryFromTheBudgetAndGiveItBack)
{
    enum { STEMS = 1000, SUFFIXES = 50 };
    std::string aff = "SET ISO8859-2\nSFX E Y " + std::to_string(SUFFIXES) + "\n", dic = std::to_string(STEMS) + "\n",
                glossary;
    for (int k = 0; k < SUFFIXES; k++)
        aff += "SFX E 0 \xf3" + std::to_string(k) + " .\n";
    std::vector<std::string> heads;
    for (int k = 0; k < STEMS; k++) {
        dic += "\xb3" "an" + std::to_string(k) + "/E\n";
        heads.push_back("\xc5\x82" "an" + std::to_string(k));
        glossary += heads.back() + "\ta word\n";
    }
    WriteFileBytes(dir + "/l2.aff", aff);
    WriteFileBytes(dir + "/l2.dic", dic);
    WriteFileBytes(dir + "/l2.tsv", glossary);

    SetMemoryBudget(64 << 20);
    ASSERT_EQ(MemoryTaken(), 0u);
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)"T", 1};
    for (const std::string &head : heads)
        ASSERT_TRUE(AppendEntry(&dictionary, {(const unsigned char *)head.data(), head.size()},
                                {(const unsigned char *)"a word\n", 7}));
    std::string source = dir + "/l2.dic";
    const char *sources[] = {source.c_str()};
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    AddedHeads added;
    Problem problem = {};
    EXPECT_TRUE(AddHeads(&dictionary, &options, false, sources, 1, &added, &problem)) << problem.text;
    EXPECT_EQ(added.forms, (size_t)STEMS * SUFFIXES);
    FreeDictionary(&dictionary);
    EXPECT_EQ(MemoryTaken(), 0u);
    EXPECT_FALSE(MemoryBudgetRefused());

    // The program itself, under budgets too small and large enough; a
    // cross-built program runs only under its emulator, which the test
    // running under it cannot start.
    if (KLAVEDO_CROSS_BUILT)
        GTEST_SKIP() << "the cross-built klavedo-import is not run from here";
    RunResult refused = RunCapture({KLAVEDO_IMPORT_BIN, "--max-memory", "8M", "--forms", source, dir + "/l2.tsv", "-"}, {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "klavedo-import: " + source + ": not enough memory for its forms: it needs more memory "
                           "than the import may take (8.0 MiB, as --max-memory says; --max-memory SIZE allows more)\n");
    RunResult fits = RunCapture({KLAVEDO_IMPORT_BIN, "--max-memory", "64M", "--forms", source, dir + "/l2.tsv", dir + "/l2.txt"}, {});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(fits.err.find("50000 inflected forms"), std::string::npos) << fits.err;
}
