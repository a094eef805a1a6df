// Inflected forms from a hunspell pair and from a list of irregular forms,
// both written by the test: which forms lead to which head word, and how far.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

struct Found {
    std::string form;
    std::string lemma;
    unsigned distance;
    bool operator<(const Found &o) const
    {
        return form != o.form ? form < o.form : lemma != o.lemma ? lemma < o.lemma : distance < o.distance;
    }
    bool operator==(const Found &o) const { return form == o.form && lemma == o.lemma && distance == o.distance; }
};

// Failures name the forms, not their bytes.
static void PrintTo(const Found &f, std::ostream *out)
{
    *out << f.form << "->" << f.lemma << ":" << f.distance;
}

struct Collected {
    std::set<std::string> heads;  // in lower case
    std::vector<Found> found;
};

static bool IsHead(void *context, const unsigned char *lowered, size_t length)
{
    return ((Collected *)context)->heads.count(std::string((const char *)lowered, length)) > 0;
}

static bool Keep(void *context, const unsigned char *form, size_t formLength, const unsigned char *lemma,
                 size_t lemmaLength, unsigned distance)
{
    ((Collected *)context)->found.push_back(
        {std::string((const char *)form, formLength), std::string((const char *)lemma, lemmaLength), distance});
    return true;
}

// The forms found, each once, sorted.
static std::set<Found> Forms(const std::string &source, const std::set<std::string> &heads, std::string *problem)
{
    Collected collected;
    collected.heads = heads;
    FormSink sink = {IsHead, Keep, &collected, nullptr};
    Problem p = {};
    if (!ReadForms(source.c_str(), &sink, &p))
        *problem = p.text;
    return std::set<Found>(collected.found.begin(), collected.found.end());
}

// One case of a table: the head words a pair is expanded against, and the
// forms it must give.
struct FormsCase {
    std::set<std::string> heads;
    std::set<Found> expected;
};

static void ExpectForms(const std::string &dic, const std::vector<FormsCase> &cases)
{
    for (const FormsCase &c : cases) {
        std::string problem;
        std::set<Found> found = Forms(dic, c.heads, &problem);
        ASSERT_EQ(problem, "");
        EXPECT_EQ(found, c.expected) << *c.heads.begin();
    }
}

class FormsTest : public ::testing::Test {
  protected:
    static std::string dir;
    static void SetUpTestSuite() { dir = MakeTempDir(); }
    static void TearDownTestSuite() { RemoveTree(dir); }

    // NAME.aff and NAME.dic in the test's folder; the path of the .dic.
    static std::string Pair(const std::string &name, const std::string &aff, const std::string &dic)
    {
        WriteFileBytes(dir + "/" + name + ".aff", aff);
        WriteFileBytes(dir + "/" + name + ".dic", dic);
        return dir + "/" + name + ".dic";
    }
};
std::string FormsTest::dir;

// The English-like pair: plural with conditions, past tense stripping y,
// a possessive, a prefix that is never used, a derived word the .dic lists
// on its own, a stem that needs an affix, a forbidden and a compound-only one.
static const char ENGLISH_AFF[] =
    "SET UTF-8\n"
    "NEEDAFFIX h\n"
    "FORBIDDENWORD d\n"
    "ONLYINCOMPOUND o\n"
    "PFX U Y 1\n"
    "PFX U 0 un .\n"
    "SFX S Y 3\n"
    "SFX S y ies [^aeiou]y\n"
    "SFX S 0 s [aeiou]y\n"
    "SFX S 0 s [^sy]\n"
    "SFX D Y 2\n"
    "SFX D y ied [^aeiou]y\n"
    "SFX D 0 ed [^y]\n"
    "SFX M Y 1\n"
    "SFX M 0 's .\n"
    "SFX P Y 1\n"
    "SFX P y iness [^aeiou]y\n";
static const char ENGLISH_DIC[] =
    "9\n"
    "tool/SDM\n"
    "carry/SDU\n"
    "happy/UP\n"
    "happiness/M\n"
    "result/SD\n"
    "gizmo/hS\n"
    "wrongly/dS\n"
    "piece/oS\n"
    "zorb/S\n";

TEST_F(FormsTest, SuffixesLeadToTheNearestHeadWord)
{
    std::string dic = Pair("en", ENGLISH_AFF, ENGLISH_DIC);
    std::string problem;
    std::set<Found> found = Forms(dic, {"tool", "carry", "happy", "results", "gizmos", "wrongly", "piece"}, &problem);
    ASSERT_EQ(problem, "");
    std::set<Found> expected = {
        {"tools", "tool", 1}, {"tooled", "tool", 1}, {"tool's", "tool", 1},
        {"carries", "carry", 1}, {"carried", "carry", 1},
        // happiness is listed as a word of its own, but no head word: a copy
        // of it finds its root rather than nothing.
        {"happiness", "happy", 2},
        // results is a head word already; resulted leads nowhere: result is no head word.
    };
    EXPECT_EQ(found, expected);
    // Not there: uncarry (a prefix makes another word), gizmo's forms (gizmo needs an affix and
    // gizmos is a head word), wrongly (forbidden), piece's (only in compounds),
    // zorb's (no head word).
}

TEST_F(FormsTest, ADerivedWordListedOnItsOwnLeadsOnlyToItself)
{
    std::string dic = Pair("en2", ENGLISH_AFF, ENGLISH_DIC);
    std::string problem;
    std::set<Found> found = Forms(dic, {"happiness", "happy"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(found, (std::set<Found>{{"happiness's", "happiness", 1}}));
}

// A form the .dic also lists as a word of its own (called/U beside call/DGS)
// is still a form when that word is no head word: otherwise it would get no
// head line and a copy of it would land on a longer head word it begins
// (called upon). Only when the word of its own is a head word is the form
// left to it.
TEST_F(FormsTest, AFormListedOnItsOwnStillLeadsSomewhere)
{
    std::string dic = Pair("own",
                           "SET UTF-8\n"
                           "PFX U Y 1\n"
                           "PFX U 0 un .\n"
                           "SFX S Y 1\n"
                           "SFX S 0 s .\n"
                           "SFX D Y 2\n"
                           "SFX D 0 d e\n"
                           "SFX D 0 ed [^e]\n"
                           "SFX M Y 1\n"
                           "SFX M 0 's .\n",
                           "5\ncall/DS\ncalled/U\nwork/DS\nworks/M\nassociate/DS\n");
    ExpectForms(dic, {
        {{"call", "called upon", "work", "works of supererogation"},
         {{"called", "call", 2}, {"calls", "call", 1}, {"worked", "work", 1}, {"works", "work", 2}}},
        // works is a head word: its forms are its own, and nothing leads past it.
        {{"work", "works"}, {{"worked", "work", 1}, {"works's", "works", 1}}},
        {{"associate"}, {{"associated", "associate", 1}, {"associates", "associate", 1}}},
    });
}

// Inflections the .dic lists as words of their own, with no rule making them
// from their stem (goes; does, which a rule makes only from doe): where no
// head word has them, each is read back through the endings the suffix rules
// add to every head word it would be made from. A stem of two characters is
// reached only through an ending of two or one whose rule fits it, not from
// an abbreviation (ctr).
TEST_F(FormsTest, WordsOfTheirOwnAreReadBackToTheirStems)
{
    std::string dic = Pair("back",
                           "SET UTF-8\n"
                           "SFX S Y 2\n"
                           "SFX S 0 s [^sxzh]\n"
                           "SFX S 0 es [sxzh]\n"
                           "SFX R Y 1\n"
                           "SFX R 0 r e\n",
                           "8\ndo/S\ndoe/S\ndoes\ngo\ngoes\nit\nits\nct\nctr\nyouth\nyouths\n");
    ExpectForms(dic, {
        {{"do", "doe", "go", "it", "ct", "youth"},
         {{"does", "do", 2}, {"does", "doe", 2}, {"dos", "do", 1}, {"goes", "go", 2}, {"its", "it", 2},
          {"youths", "youth", 2}}},
        // A head word of its own is left alone.
        {{"do", "does", "go", "goes"}, {{"dos", "do", 1}}},
    });
}

// A derivation that few stems take and that grows a word by four characters
// or more (-ings, -ness) does not lead to its root, which is only a guess;
// an inflection's class (one a tenth of the stems carry) and a shorter
// ending do.
TEST_F(FormsTest, ARareLongDerivationLeadsNowhere)
{
    std::string dic = Pair("rare",
                           "SET UTF-8\n"
                           "SFX S Y 1\n"
                           "SFX S 0 s .\n"
                           "SFX J Y 1\n"
                           "SFX J 0 ings .\n"
                           "SFX Y Y 1\n"
                           "SFX Y 0 ly .\n",
                           "12\nbreak/SJY\nb/S\nc/S\nd/S\ne/S\nf/S\ng/S\nh/S\ni/S\nj/S\nk/S\nl/S\n");
    std::string problem;
    std::set<Found> found = Forms(dic, {"break"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(found, (std::set<Found>{{"breaks", "break", 1}, {"breakly", "break", 1}}));
}

// Twofold suffixes: a suffix's own flags add a second one. The form leads to
// the other form of the stem that it extends when that is a head word, else
// up the chain it was made along.
TEST_F(FormsTest, TwofoldSuffixesAndTheNearestForm)
{
    std::string dic = Pair("de",
                           "SET UTF-8\n"
                           "FLAG long\n"
                           "CIRCUMFIX Ci\n"
                           "COMPOUNDEND Ze\n"
                           "SFX Un Y 2\n"
                           "SFX Un en ung/Pl en\n"
                           "SFX Un 0 -/Ze .\n"
                           "SFX Pl Y 1\n"
                           "SFX Pl 0 en .\n"
                           "SFX Pt Y 1\n"
                           "SFX Pt en t/Ci en\n",
                           "Verstricken/UnPt\n"
                           "Übersetzen/Un\n");
    std::string problem;
    std::set<Found> near = Forms(dic, {"verstricken", "verstrickung"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(near, (std::set<Found>{{"Verstrickungen", "verstrickung", 1}}));
    std::set<Found> far = Forms(dic, {"verstricken", "übersetzen"}, &problem);
    EXPECT_EQ(far, (std::set<Found>{{"Verstrickung", "verstricken", 1},
                                    {"Verstrickungen", "verstricken", 2},
                                    {"Übersetzung", "übersetzen", 1},
                                    {"Übersetzungen", "übersetzen", 2}}));
}

// The nearest head word is one of the same affix class of the same stem
// that derives a word (-ung), not another form the form merely begins with
// (Pakete for Paketes, Seine for seiner): those lead to the stem.
TEST_F(FormsTest, AFormLeadsToADerivedWordOfItsOwnClassNotToAnInflection)
{
    std::string dic = Pair("class",
                           "SET UTF-8\n"
                           "SFX E Y 1\n"
                           "SFX E 0 e .\n"
                           "SFX T Y 1\n"
                           "SFX T 0 es .\n"
                           "SFX A Y 2\n"
                           "SFX A 0 e .\n"
                           "SFX A 0 er .\n"
                           "SFX J Y 2\n"
                           "SFX J en ung en\n"
                           "SFX J en ungen en\n",
                           "3\nPaket/ET\nsein/A\nverstricken/J\n");
    std::string problem;
    std::set<Found> found =
        Forms(dic, {"paket", "pakete", "sein", "seine", "verstricken", "verstrickung"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(found, (std::set<Found>{{"Paketes", "paket", 1}, {"seiner", "sein", 1},
                                      {"verstrickungen", "verstrickung", 1}}));
}

// A rule that strips may make a shorter word the .dic lists on its own
// (laufen -> lauf): the stem's other forms extend that word but are still
// the stem's, not that word's. lauf itself, no head word, leads to laufen.
TEST_F(FormsTest, AShorterWordOfItsOwnClaimsNoFormsOfTheStem)
{
    std::string dic = Pair("lauf",
                           "SET UTF-8\n"
                           "SFX D Y 2\n"
                           "SFX D 0 d n\n"
                           "SFX D 0 de n\n"
                           "SFX W Y 1\n"
                           "SFX W en 0 en\n"
                           "SFX S Y 1\n"
                           "SFX S 0 es .\n",
                           "2\nlauf/S\nlaufen/DW\n");
    std::string problem;
    std::set<Found> found = Forms(dic, {"laufen"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(found, (std::set<Found>{{"lauf", "laufen", 2}, {"laufend", "laufen", 1}, {"laufende", "laufen", 1}}));
}

TEST_F(FormsTest, FlagKindsAliasesAndLatin1)
{
    struct Case {
        const char *name;
        std::string aff;
        std::string dic;
    } cases[] = {
        {"num", "FLAG num\nSFX 101 Y 1\nSFX 101 0 s .\nSFX 7 Y 1\nSFX 7 0 ed .\n", "1\nwalk/7,101\n"},
        {"utf8", "SET UTF-8\nFLAG UTF-8\nSFX \xc3\xa4 Y 1\nSFX \xc3\xa4 0 s .\nSFX \xc3\xb6 Y 1\nSFX \xc3\xb6 0 ed .\n",
         "walk/\xc3\xa4\xc3\xb6\n"},
        {"aliases", "AF 1\nAF SD\nSFX S Y 1\nSFX S 0 s .\nSFX D Y 1\nSFX D 0 ed .\n", "walk/1\n"},
    };
    for (const Case &c : cases) {
        std::string problem;
        std::set<Found> found = Forms(Pair(c.name, c.aff, c.dic), {"walk"}, &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_EQ(found, (std::set<Found>{{"walked", "walk", 1}, {"walks", "walk", 1}})) << c.name;
    }
    // ISO 8859-1 text is read as what it is: Öl, Öle.
    std::string problem;
    std::set<Found> latin = Forms(Pair("latin", "SET ISO8859-1\nSFX E Y 1\nSFX E 0 e .\n", "\xd6l/E\n"), {"\xc3\xb6l"},
                                  &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(latin, (std::set<Found>{{"\xc3\x96le", "\xc3\xb6l", 1}}));
    // Any set the system knows: Polish in ISO 8859-2 (łódź, łódzie), Russian
    // in KOI8-R (кот, коты).
    std::set<Found> polish = Forms(Pair("polish", "SET ISO8859-2\nSFX E Y 1\nSFX E d\xbc dzie d\xbc\n", "\xb3\xf3" "d\xbc/E\n"),
                                   {"\xc5\x82\xc3\xb3" "d\xc5\xba"}, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(polish, (std::set<Found>{{"\xc5\x82\xc3\xb3" "dzie", "\xc5\x82\xc3\xb3" "d\xc5\xba", 1}}));
    std::set<Found> russian = Forms(Pair("russian", "SET KOI8-R\nSFX Y Y 1\nSFX Y 0 \xd9 .\n", "\xcb\xcf\xd4/Y\n"),
                                    {"\xd0\xba\xd0\xbe\xd1\x82"}, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(russian, (std::set<Found>{{"\xd0\xba\xd0\xbe\xd1\x82\xd1\x8b", "\xd0\xba\xd0\xbe\xd1\x82", 1}}));
    Forms(Pair("unknown", "SET NO-SUCH-SET\n", "x\n"), {"x"}, &problem);
    EXPECT_NE(problem.find("character set"), std::string::npos) << problem;
}

// A hostile .aff: one flag with thousands of rules, each with further
// suffixes. The expansion is bounded per stem.
TEST_F(FormsTest, ExpansionIsBounded)
{
    std::string aff = "SFX A Y 3000\n";
    for (int k = 0; k < 3000; k++)
        aff += "SFX A 0 x" + std::to_string(k) + "/A .\n";
    std::string problem;
    std::set<Found> found = Forms(Pair("bomb", aff, "w/A\n"), {"w"}, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_GT(found.size(), 100u);
    EXPECT_LT(found.size(), 600u);
}

TEST_F(FormsTest, IrregularFormsList)
{
    WriteFileBytes(dir + "/noun.exc",
                   "axes ax axis\n"
                   "children child\n"
                   "mice mouse\n"
                   "geese goose\n"
                   "attorneys_general attorney_general\n"
                   "\n");
    std::string problem;
    std::set<Found> found =
        Forms(dir + "/noun.exc", {"ax", "axis", "child", "mouse", "mice", "attorney general"}, &problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(found, (std::set<Found>{{"attorneys general", "attorney general", 1},
                                      {"axes", "ax", 1},
                                      {"axes", "axis", 1},
                                      {"children", "child", 1}}));
    Forms(dir + "/missing.exc", {}, &problem);
    EXPECT_NE(problem.find("missing.exc"), std::string::npos) << problem;
}

// A head word the .dic makes with a prefix (de+vice, dis+play, re+port) takes
// the suffixes of the stem where the .aff lets both combine (Y in their first
// lines): the form leads to the prefixed word, behind the forms suffixes
// alone make, never to the stem.
static const char PREFIXED_AFF[] =
    "SET UTF-8\n"
    "PFX C Y 1\n"
    "PFX C 0 de .\n"
    "PFX E Y 1\n"
    "PFX E 0 dis [^s]\n"
    "PFX A Y 1\n"
    "PFX A 0 re .\n"
    "PFX N N 1\n"
    "PFX N 0 non .\n"
    "SFX S Y 3\n"
    "SFX S y ies [^aeiou]y\n"
    "SFX S 0 s [aeiou]y\n"
    "SFX S 0 s [^y]\n"
    "SFX D Y 2\n"
    "SFX D 0 d e\n"
    "SFX D 0 ed [^e]\n"
    "SFX M Y 1\n"
    "SFX M 0 's .\n"
    "SFX R Y 1\n"
    "SFX R 0 er .\n"
    "SFX X N 1\n"
    "SFX X 0 ing .\n";
// Twelve stems with suffix flags: R, on one of them, is no inflection; X
// combines with no prefix; displays is a word of its own.
static const char PREFIXED_DIC[] =
    "12\n"
    "vice/CSM\n"
    "play/EASDR\n"
    "port/ASDX\n"
    "report/M\n"
    "sign/CNSDX\n"
    "signs/M\n"
    "spell/ESD\n"
    "displays/M\n"
    "tool/SDX\n"
    "hand/SDX\n"
    "walk/SDX\n"
    "cart/SDX\n";

TEST_F(FormsTest, SuffixesOfAStemOnAHeadWordAPrefixMakes)
{
    std::string dic = Pair("prefixed", PREFIXED_AFF, PREFIXED_DIC);
    struct Case {
        const char *why;
        std::set<std::string> heads;
        std::set<Found> expected;
    } cases[] = {
        // report/M has no S: re+port+s gives it; its own M at distance 1.
        // displays is listed as a word of its own; device's is a possessive,
        // displayer a derivation (R), reporting a suffix that stands alone (X).
        {"the prefixed words are head words: their forms lead to them, not to the stems",
         {"device", "display", "report"},
         {{"devices", "device", 3}, {"displayed", "display", 3}, {"reports", "report", 3},
          {"reported", "report", 3}, {"report's", "report", 1}}},
        // replay and report are no head words (a prefix makes another word):
        // nothing leads to play or port through them; dispell breaks dis-'s
        // condition [^s].
        {"only prefixed head words, where the prefix's condition holds",
         {"play", "dispell", "port"},
         {{"plays", "play", 1}, {"played", "play", 1}, {"player", "play", 1}, {"ports", "port", 1},
          {"ported", "port", 1}, {"porting", "port", 1}}},
        // non- stands alone (N); designed is a head word already.
        {"a prefix that stands alone, a form that is a head word",
         {"design", "nonsign", "designed"},
         {{"designs", "design", 3}}},
    };
    for (const Case &c : cases) {
        std::string problem;
        std::set<Found> found = Forms(dic, c.heads, &problem);
        ASSERT_EQ(problem, "");
        EXPECT_EQ(found, c.expected) << c.why;
    }
}

// A form made of one stem that goes on from another stem's word of its own
// (modifications, of modify/X, beside modification/M) leads to that word
// when it is a head word, though its own flags lack the ending; behind the
// forms suffixes alone make. When it is no head word, the form leads to the
// stem as before.
TEST_F(FormsTest, AFormOfAWordOfItsOwnThatLacksItsEnding)
{
    std::string dic = Pair("ownending",
                           "SET UTF-8\n"
                           "SFX N Y 1\n"
                           "SFX N y ication y\n"
                           "SFX X Y 1\n"
                           "SFX X y ications y\n"
                           "SFX M Y 1\n"
                           "SFX M 0 's .\n",
                           "2\nmodify/NX\nmodification/M\n");
    ExpectForms(dic, {
        {{"modify", "modification"}, {{"modifications", "modification", 3}, {"modification's", "modification", 1}}},
        {{"modify"}, {{"modification", "modify", 2}, {"modifications", "modify", 2}}},
    });
}
