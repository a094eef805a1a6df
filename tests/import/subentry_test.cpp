// Keys that share a long text: which part of it each key gets, and how the
// writer puts a text's first line and a part together, in memory.
#include "support/write_stages.h"
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static ByteSpan Span(const std::string &s)
{
    return ByteSpan{(const unsigned char *)s.data(), s.size()};
}

static std::string Text(ByteSpan span)
{
    return std::string((const char *)span.data, span.length);
}

// A head paragraph, filler senses past a kilobyte, then sub-entries as
// GCIDE writes them.
static std::string Filler()
{
    std::string filler;
    for (int k = 2; k < 12; k++)
        filler += "   " + std::to_string(k) + ". A sense that makes the text longer than a kilobyte,\n"
                  "      as the long texts of a dictionary are.\n\n";
    return filler;
}

static const std::string LETTER =
    "Letter \\Let\"ter\\, n. [OE. lettre, F. lettre.]\n"
    "   1. A mark or character; see {Letter box} for a use. [Obs.]\n"
    "      [1913 Webster]\n\n" +
    Filler() +
    "   {Letter box}, a box for the reception of letters to be mailed\n"
    "      or delivered.\n\n"
    "   {Letter carrier}, a person who carries letters.\n"
    "      [1913 Webster]\n\n"
    "            A quotation that goes on with the carrier.\n\n"
    "   {Letters patent}, {Letters overt}, or {Letters\n"
    "   open} (Eng. Law), a writing executed and sealed.\n"
    "   {Letter lock}, a lock without a blank line before it.\n"
    "      [1913 Webster]\n\n"
    "   12. Letters cut in wood are called also\n"
    "      {wood letters}, or {block\n"
    "      letters}, in printing.\n"
    "      [1913 Webster]\n\n"
    "   {Letter-sheet envelope}, a sheet folded and sealed.\n\n"
    "   { Letter writer }, one who writes letters; {never closed\n";

TEST(FindSubEntry, GivesTheFirstLineAndThePartAboutTheKey)
{
    const std::string first = "Letter \\Let\"ter\\, n. [OE. lettre, F. lettre.]";
    struct Case {
        const char *key;
        const char *part;  // null: the key keeps the whole text
    } cases[] = {
        // Its paragraph, though the key is cited before it too.
        {"Letter box", "   {Letter box}, a box for the reception of letters to be mailed\n      or delivered."},
        // ASCII case and blanks aside, as dictfmt's keys spell it.
        {"letter  box", "   {Letter box}, a box for the reception of letters to be mailed\n      or delivered."},
        // A deeper paragraph goes on with it.
        {"Letter carrier",
         "   {Letter carrier}, a person who carries letters.\n      [1913 Webster]\n\n"
         "            A quotation that goes on with the carrier."},
        // One of several phrases of a lead that runs over two lines; the next
        // sub-entry ends it though no blank line parts them.
        {"Letters open",
         "   {Letters patent}, {Letters overt}, or {Letters\n   open} (Eng. Law), a writing executed and sealed."},
        {"Letter lock", "   {Letter lock}, a lock without a blank line before it.\n      [1913 Webster]"},
        // Cited inside a sentence: the paragraph it stands in.
        {"block letters",
         "   12. Letters cut in wood are called also\n      {wood letters}, or {block\n"
         "      letters}, in printing.\n      [1913 Webster]"},
        // The last paragraph of the text.
        {"Letter-sheet envelope", "   {Letter-sheet envelope}, a sheet folded and sealed."},
        // Blanks inside the braces do not count; a brace that never closes
        // names nothing.
        {"Letter writer", "   { Letter writer }, one who writes letters; {never closed"},
        {"never closed", nullptr},
        // The word the text is about, and keys that stand nowhere in it.
        {"Letter", nullptr},
        {"LETTER", nullptr},
        {"Letters", nullptr},
        {"Letter b", nullptr},
        {"Obs", nullptr},
    };
    for (const Case &c : cases) {
        ByteSpan firstLine = {nullptr, 0}, part = {nullptr, 0};
        bool found = FindSubEntry(Span(LETTER), Span(c.key), &firstLine, &part);
        EXPECT_EQ(found, c.part != nullptr) << c.key;
        if (found && c.part) {
            EXPECT_EQ(Text(firstLine), first) << c.key;
            EXPECT_EQ(Text(part), c.part) << c.key;
            // Both point into the text: nothing is copied.
            EXPECT_TRUE(part.data > (const unsigned char *)LETTER.data() &&
                        part.data + part.length <= (const unsigned char *)LETTER.data() + LETTER.size())
                << c.key;
        }
    }
}

// Paragraphs that open with a key's words but do not define it, and leads
// that GCIDE cuts at "or", "and" or a comma and goes on with after a blank line.
static const std::string OAK = "Oak \\Oak\\, n. [AS. [=a]c.]\n"
                               "   1. A tree; see {Holm oak}. [1913 Webster]\n\n" +
                               Filler() +
                               "            Thanks, thanks to thee, most worthy friend,\n"
                               "            For the lesson thou hast taught.         --Longfellow.\n\n"
                               "            Take any vacation from controversy.   --Palfrey.\n"
                               "      [1913 Webster] Hence, in Britain, a {holiday}.\n\n"
                               "   Classical, provincial, and national synods.  --Macaulay.\n\n"
                               "   Oak apple, a gall of the oak.\n\n"
                               "   2. Words of gratitude, {thanks}, are given for an oak.\n\n"
                               "   {Evergreen oak},\n\n"
                               "   {Holly oak}, or\n\n"
                               "   {Holm oak}, {Quercus Ilex}.\n\n"
                               "   {Altar cloth} or\n\n"
                               "   {Altar-cloth}, the cover for an altar.\n\n"
                               "   {Diabetes insipidus} and\n\n"
                               "   {Diabetes mellitus}. Two forms of diabetes.\n\n"
                               "   {In reason},\n";

TEST(FindSubEntry, QuotationsAreNoPartAndCutLeadsGoOn)
{
    const char *const OAKS = "   {Evergreen oak},\n\n   {Holly oak}, or\n\n   {Holm oak}, {Quercus Ilex}.";
    struct Case {
        const char *key;
        const char *part;  // null: the key keeps the whole text
    } cases[] = {
        // A quotation set deeper than the text around it is no part: the
        // paragraph that cites the key is.
        {"Thanks", "   2. Words of gratitude, {thanks}, are given for an oak."},
        // One closed by an attribution, as deep as the senses: no part, and
        // no other place, so the whole text.
        {"Classical", nullptr},
        // Cited in a paragraph that a quotation opens: the sense that goes
        // on after the quotation, less deep.
        {"holiday", "      [1913 Webster] Hence, in Britain, a {holiday}."},
        // A plain lead that is no quotation still is a part.
        {"Oak apple", "   Oak apple, a gall of the oak."},
        // A lead ending in a comma, "or" or "and" goes on past the blank
        // line to the line that completes it, from whichever key of it.
        {"Evergreen oak", OAKS},
        {"Holly oak", OAKS},
        {"Holm oak", OAKS},
        {"Altar cloth", "   {Altar cloth} or\n\n   {Altar-cloth}, the cover for an altar."},
        {"Diabetes mellitus", "   {Diabetes insipidus} and\n\n   {Diabetes mellitus}. Two forms of diabetes."},
        // Cut at the text's end, with nothing to complete it: the whole text.
        {"In reason", nullptr},
    };
    for (const Case &c : cases) {
        ByteSpan firstLine = {nullptr, 0}, part = {nullptr, 0};
        bool found = FindSubEntry(Span(OAK), Span(c.key), &firstLine, &part);
        EXPECT_EQ(found, c.part != nullptr) << c.key;
        if (found && c.part) {
            EXPECT_EQ(Text(firstLine), "Oak \\Oak\\, n. [AS. [=a]c.]") << c.key;
            EXPECT_EQ(Text(part), c.part) << c.key;
        }
    }
}

TEST(FindSubEntry, HeadParagraphAndTextsWithoutBlankLines)
{
    // GCIDE names a verb's forms in its head paragraph: "Adding" is the
    // whole text of "Add".
    std::string add = "Add \\Add\\, v. t. [imp. & p. p. {Added}; p. pr. & vb. n.\n"
                      "   {Adding}.] [L. addere.]\n"
                      "   1. To give by way of increase.\n\n" +
                      Filler() + "   {To add up}, to sum.\n";
    ByteSpan firstLine, part;
    EXPECT_FALSE(FindSubEntry(Span(add), Span("Adding"), &firstLine, &part));
    EXPECT_TRUE(FindSubEntry(Span(add), Span("To add up"), &firstLine, &part));
    EXPECT_EQ(Text(part), "   {To add up}, to sum.");

    // A text without blank lines has no head paragraph: a line that opens
    // with the braced key is its own.
    std::string lines = "Mail\n{Mail box} a box.\nmore of it.\n{Mail bag} a bag.\n";
    ASSERT_TRUE(FindSubEntry(Span(lines), Span("Mail box"), &firstLine, &part));
    EXPECT_EQ(Text(firstLine), "Mail");
    EXPECT_EQ(Text(part), "{Mail box} a box.\nmore of it.");
    // Without marks, the words that open a paragraph.
    std::string plain = "Mail, letters sent.\n\nMail order, buying by post.\n\nMail bag: a bag.\n";
    ASSERT_TRUE(FindSubEntry(Span(plain), Span("mail order"), &firstLine, &part));
    EXPECT_EQ(Text(part), "Mail order, buying by post.");
    ASSERT_TRUE(FindSubEntry(Span(plain), Span("Mail bag"), &firstLine, &part));
    EXPECT_EQ(Text(part), "Mail bag: a bag.");
    EXPECT_FALSE(FindSubEntry(Span(plain), Span("Mail bag:"), &firstLine, &part));
}

struct Written {
    std::string bytes;
    ImportSummary summary;
};

static bool AppendToString(void *context, const unsigned char *bytes, size_t count)
{
    ((std::string *)context)->append((const char *)bytes, count);
    return true;
}

// Entries whose bodies are given as the texts they share, through the writer.
static Written Write(const std::vector<std::pair<std::string, const std::string *>> &entries, bool wholeTexts)
{
    Dictionary dictionary = {};
    static const std::string title = "Shared texts";
    dictionary.title = Span(title);
    for (const auto &e : entries)
        EXPECT_TRUE(AppendEntry(&dictionary, Span(e.first), Span(*e.second)));
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, wholeTexts, 0, 0};
    Written w;
    ByteSink sink = {AppendToString, &w.bytes};
    Problem problem = {};
    EXPECT_TRUE(WriteStages(&dictionary, &options, &sink, &w.summary, &problem)) << problem.text;
    FreeDictionary(&dictionary);
    return w;
}

static std::string Entry(const Written &w, const std::string &head)
{
    size_t at = w.bytes.find("\n   " + head + " \n");
    if (at == std::string::npos)
        return "(no head line " + head + ")";
    at += 6 + head.size();
    size_t end = w.bytes.find("\n   ", at);
    return w.bytes.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// GCIDE's body lines begin with three blanks: the writer puts a TAB before each.
static std::string Tabbed(const std::string &text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out += "\t" + text.substr(start, end - start);
        out += "\n";
        start = end + 1;
    }
    return out;
}

TEST(PartSharedTexts, SharedLongTextsOnlyCountedAndTurnedOff)
{
    // A copy of the text elsewhere (a StarDict reader's reduced markup)
    // counts as the same text.
    const std::string copy = LETTER;
    const std::string shortText = "Note, a short text.\n\n   {Note book}, a book for notes.\n";
    const std::string alone = "Lone \\Lone\\, a.\n\n" + Filler() + "   {Lone star}, a star.\n";
    std::vector<std::pair<std::string, const std::string *>> entries = {
        {"Letter", &LETTER},    {"Letter box", &LETTER}, {"Letters", &LETTER},
        {"Letter lock", &copy}, {"Note", &shortText},    {"Note book", &shortText},
        {"Lone star", &alone},
        // The same key at two texts: both parts, in source order.
        {"Letter box", &copy},
    };
    Written parted = Write(entries, false);
    EXPECT_EQ(parted.summary.parted, 3u);
    std::string whole = Tabbed(LETTER);
    EXPECT_EQ(Entry(parted, "Letter"), whole);
    EXPECT_EQ(Entry(parted, "Letters"), whole);
    // Equal parts of one key are one, as equal bodies are.
    EXPECT_EQ(Entry(parted, "Letter box"), Tabbed("Letter \\Let\"ter\\, n. [OE. lettre, F. lettre.]\n"
                                                  "   {Letter box}, a box for the reception of letters to be "
                                                  "mailed\n      or delivered.\n"));
    EXPECT_EQ(parted.summary.duplicates, 1u);
    EXPECT_EQ(Entry(parted, "Letter lock"),
              Tabbed("Letter \\Let\"ter\\, n. [OE. lettre, F. lettre.]\n"
                     "   {Letter lock}, a lock without a blank line before it.\n      [1913 Webster]\n"));
    // A short shared text, and a long text no other key shares, stay whole.
    EXPECT_EQ(Entry(parted, "Note book"), Tabbed(shortText));
    EXPECT_EQ(Entry(parted, "Lone star"), Tabbed(alone));

    Written whole_ = Write(entries, true);
    EXPECT_EQ(whole_.summary.parted, 0u);
    EXPECT_EQ(Entry(whole_, "Letter box"), whole);
    EXPECT_EQ(Entry(whole_, "Letter lock"), whole);
}
