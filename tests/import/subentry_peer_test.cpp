// Keys that share one text, end to end: a dictd database made by dictfmt
// (several head words on one text, as GCIDE points its phrases at their head
// word's text), imported by klavedo-import, each key looked up by klavedo
// through a real clipboard, byte for byte. A sub-entry key gets the text's
// first line and its own paragraphs; the head word, a key that stands
// nowhere in the text, every key of a short text, and every key under
// --whole-texts get the whole text.
#include "support/process.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The long text's lines as dictd serves them; dictfmt's input has each one
// space further in.
static std::vector<std::string> LetterLines()
{
    std::vector<std::string> lines = {
        "Letter \\Let\"ter\\, n. [OE. lettre, F. lettre.]",
        "   1. A mark or character used as the representative of a sound.",
        "      [1913 Webster]",
        "",
    };
    for (int k = 2; k < 12; k++) {
        lines.push_back("   " + std::to_string(k) + ". A sense that makes the text longer than a kilobyte,");
        lines.push_back("      as the long texts of a dictionary are.");
        lines.push_back("");
    }
    std::vector<std::string> subEntries = {
        "   {Letter box}, a box for the reception of letters to be mailed",
        "      or delivered.",
        "",
        "   {Letter carrier}, a person who carries letters; a postman.",
        "      [1913 Webster]",
        "",
        "            A quotation that goes on with the carrier.",
        "",
        "   {Letter lock}, a lock that opens with letters.",
    };
    lines.insert(lines.end(), subEntries.begin(), subEntries.end());
    return lines;
}

static const std::vector<std::string> NOTE_LINES = {"Note, a short text.", "", "   {Note book}, a book for notes."};

static std::string DictfmtInput()
{
    std::string text = "Sub-entry fixture\nwritten by the test\nLetter%%%Letter box%%%Letter carrier%%%Letters\n";
    for (const std::string &line : LetterLines())
        text += line.empty() ? "\n" : " " + line + "\n";
    text += "Note%%%Note book\n";
    for (const std::string &line : NOTE_LINES)
        text += line.empty() ? "\n" : " " + line + "\n";
    return text;
}

// An entry as the lookup prints it: an empty line, the head line with the
// query upper-cased, the body with a TAB before each line (its lines begin
// with three blanks), up to the next head line's three spaces.
static std::string Printed(const std::string &query, const std::vector<std::string> &body, bool last)
{
    std::string out = "\n   ";
    for (char c : query)
        out += (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    out += " \n";  // the space every head word is written with
    for (const std::string &line : body)
        out += line.empty() ? "\n" : "\t" + line + "\n";
    return last ? out : out + "   ";
}

// dictfmt --break-headwords puts the head words first in the shared text.
static std::vector<std::string> Whole(const std::vector<std::string> &heads, const std::vector<std::string> &lines)
{
    std::vector<std::string> body = heads;
    body.insert(body.end(), lines.begin(), lines.end());
    return body;
}

class SharedTexts : public ::testing::Test {
  protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        WriteFileBytes(dir + "/fixture.txt", DictfmtInput());
        RunResult made = RunCapture({"sh", "-c", "exec dictfmt \"$@\" < \"$0\"", dir + "/fixture.txt", "-f", "--utf8",
                                     "--headword-separator", "%%%", "--break-headwords", "-s", "Shared texts",
                                     dir + "/shared"},
                                    {});
        ASSERT_EQ(made.status, 0) << "dictfmt: " << made.err;
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
    }

    static void TearDownTestSuite()
    {
        StopXServer();
        if (!dir.empty())
            RemoveTree(dir);
    }

    static std::string Import(const std::vector<std::string> &options, const std::string &output)
    {
        std::vector<std::string> argv = {KLAVEDO_IMPORT_BIN};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir + "/shared.index");
        argv.push_back(dir + "/" + output);
        RunResult run = RunCapture(argv, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.err;
    }

    static std::string Lookup(const std::string &dictionary, const std::string &word)
    {
        if (!OwnClipboard(word))
            return "(the clipboard could not be set)";
        RunResult run = RunCapture({KLAVEDO_BIN, dir + "/" + dictionary}, {"WAYLAND_DISPLAY"});
        EXPECT_EQ(run.status, 0) << word;
        return run.out;
    }
};

std::string SharedTexts::dir;

TEST_F(SharedTexts, SubEntryKeysGetTheirPartOthersTheWholeText)
{
    std::string summary = Import({}, "parted.klavedo");
    EXPECT_NE(summary.find(", 2 keys given the part of a shared text about them"), std::string::npos) << summary;
    const std::vector<std::string> letterHeads = {"Letter", "Letter box", "Letter carrier", "Letters"};
    const std::vector<std::string> whole = Whole(letterHeads, LetterLines());
    // dictfmt's keys are lower case; the lookup folds ASCII letters.
    struct Case {
        const char *query;
        std::vector<std::string> body;
        bool last;
    } cases[] = {
        {"Letter box",
         {"Letter", "   {Letter box}, a box for the reception of letters to be mailed", "      or delivered."},
         false},
        {"letter carrier",
         {"Letter", "   {Letter carrier}, a person who carries letters; a postman.", "      [1913 Webster]", "",
          "            A quotation that goes on with the carrier."},
         false},
        {"Letter", whole, false},
        {"Letters", whole, false},
        {"Note book", Whole({"Note", "Note book"}, NOTE_LINES), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lookup("parted.klavedo", c.query), Printed(c.query, c.body, c.last)) << c.query;
}

TEST_F(SharedTexts, WholeTextsGivesEveryKeyTheWholeText)
{
    std::string summary = Import({"--whole-texts"}, "whole.klavedo");
    EXPECT_NE(summary.find(", 0 keys given the part of a shared text about them"), std::string::npos) << summary;
    const std::vector<std::string> whole = Whole({"Letter", "Letter box", "Letter carrier", "Letters"}, LetterLines());
    for (const char *query : {"Letter box", "Letter carrier"})
        EXPECT_EQ(Lookup("whole.klavedo", query), Printed(query, whole, false)) << query;
}
