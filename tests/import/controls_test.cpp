// No dictionary klavedo-import writes can steer a terminal: a source of each
// format carrying every control character, raw and as character references,
// is imported by the real program and its output holds none of them; its
// messages show a key's control bytes escaped.
#include "stardict_fixture.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every C0 control but TAB, LF and CR, DEL, and every C1 control in UTF-8;
// NUL too where the format allows it in a text.
std::string RawControls(bool nul = false)
{
    std::string text;
    for (int c = nul ? 0 : 1; c < 0x20; c++)
        if (c != '\t' && c != '\n' && c != '\r')
            text += (char)c;
    text += '\x7F';
    for (int c = 0x80; c <= 0x9F; c++)
        text += std::string("\xC2") + (char)c;
    return text;
}

// The same as decimal and hexadecimal references, as markup carries them.
std::string ReferencedControls()
{
    std::string text;
    for (int c = 1; c <= 0x9F; c++) {
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F))
            continue;
        text += "&#" + std::to_string(c) + "; &#x" + (c < 16 ? "0" : "") +
                (std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15]) + ";";
    }
    return text;
}

// The first byte at which text holds a control other than TAB, CR and LF,
// in UTF-8 or, when c1Bytes, as a single byte of 0x80-0x9F; npos when none.
size_t FirstControl(const std::string &text, bool c1Bytes)
{
    for (size_t k = 0; k < text.size(); k++) {
        unsigned char c = (unsigned char)text[k];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return k;
        if (c1Bytes ? (c >= 0x80 && c <= 0x9F)
                    : (c == 0xC2 && k + 1 < text.size() && (unsigned char)text[k + 1] >= 0x80 &&
                       (unsigned char)text[k + 1] <= 0x9F))
            return k;
    }
    return std::string::npos;
}

class Controls : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveTree(dir); }

    // Imports source, in UTF-8 and in a single-byte encoding whose upper half
    // holds the C1 controls, and checks that neither output has any.
    void ExpectNoControls(const std::string &source, const std::string &marker)
    {
        const char *encodings[] = {"utf-8", "iso-8859-1", "cp1252"};
        for (const char *encoding : encodings) {
            RunResult run = RunCapture({KLAVEDO_IMPORT_BIN, "--encoding", encoding, source, "-"}, {});
            ASSERT_EQ(run.status, 0) << source << " " << encoding << "\n" << run.err;
            bool utf8 = std::string(encoding) == "utf-8";
            size_t at = FirstControl(run.out, std::string(encoding) == "iso-8859-1");
            EXPECT_EQ(at, std::string::npos) << source << " " << encoding << " at byte " << at;
            // The entry is there, its controls replaced and counted.
            EXPECT_NE(run.out.find(marker), std::string::npos) << source << " " << encoding;
            EXPECT_NE(run.out.find(utf8 ? "\xEF\xBF\xBD" : "?"), std::string::npos) << source;
            EXPECT_EQ(run.err.find(", 0 control characters replaced"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(" control characters replaced by "), std::string::npos) << run.err;
            EXPECT_EQ(FirstControl(run.err, false), std::string::npos) << run.err;
        }
    }
};

TEST_F(Controls, TabSeparated)
{
    // Raw in the head word and in the body; the glossary has no references.
    WriteFileBytes(dir + "/g.tsv", "head" + RawControls(true) + "\tbody " + RawControls(true) + "\\nsecond\n");
    ExpectNoControls(dir + "/g.tsv", "second");
}

TEST_F(Controls, DslRawAndEscaped)
{
    // Raw in a head line and a body line, and escaped; no markup hides them.
    WriteFileBytes(dir + "/d.dsl", "\xEF\xBB\xBFhead" + RawControls(true) + "\n\t[m1]body " + RawControls(true) +
                                       "[/m]\n\t\\\x1B[2J \\\xC2\x9B\n\tsecond\n");
    ExpectNoControls(dir + "/d.dsl", "second");
}

TEST_F(Controls, StarDictRawAndReferences)
{
    Source source;
    source.words = {{"plain" + RawControls(), S("m") + "plain " + RawControls() + '\0'},
                    {"html", S("h") + "<b>html</b> " + ReferencedControls() + " " + RawControls() + '\0'},
                    {"pango", S("g") + "<i>pango</i> " + ReferencedControls() + '\0'},
                    {"xdxf", S("x") + "<k>xdxf</k> " + ReferencedControls() + '\0'}};
    source.bookname = "Book";
    Files files = Encode(source);
    WriteFileBytes(dir + "/s.ifo", files.ifo);
    WriteFileBytes(dir + "/s.idx", files.idx);
    WriteFileBytes(dir + "/s.dict", files.dict);
    ExpectNoControls(dir + "/s.ifo", "pango");
}

TEST_F(Controls, DictdMadeByDictfmt)
{
    // dictfmt -t: "head word" lines begin with ':' ... ':', the text follows.
    std::string text = ":word:the text " + RawControls() + " " + ReferencedControls() + "\n" +
                       ":key" + RawControls() + ":more text\n";
    WriteFileBytes(dir + "/in.txt", text);
    RunResult made = RunCapture({"sh", "-c", "exec dictfmt -j --utf8 --allchars -s Controls \"$1\" < \"$0\"",
                                 dir + "/in.txt", dir + "/db"},
                                {});
    ASSERT_EQ(made.status, 0) << "dictfmt: " << made.err;
    ASSERT_NE(ReadFileBytes(dir + "/db.dict").find('\x1B'), std::string::npos) << "the source keeps ESC";
    ExpectNoControls(dir + "/db.index", "the text");
}

// A key's ESC in a message is shown as \x1B, never sent to the terminal.
TEST_F(Controls, MessagesEscapeKeys)
{
    WriteFileBytes(dir + "/m.index", "k\x1B[2Jey\x9B\tA\tZZ\n");
    WriteFileBytes(dir + "/m.dict", "hello\n");
    RunResult run = RunCapture({KLAVEDO_IMPORT_BIN, dir + "/m.index", "-"}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "klavedo-import: " + dir +
                           "/m.index: line 1: offset 0 and length 1625 run past the end of the text (6 bytes)\n");
    WriteFileBytes(dir + "/n.index", "k\x1B[2Jey\tA\tZZ\n");
    WriteFileBytes(dir + "/n.dict", "hello\n");
    run = RunCapture({KLAVEDO_IMPORT_BIN, dir + "/n.index", "-"}, {});
    EXPECT_EQ(run.err, "klavedo-import: " + dir +
                           "/n.index: line 1 (k\\x1B[2Jey): offset 0 and length 1625 run past the end of the "
                           "text (6 bytes)\n");
    run = RunCapture({KLAVEDO_IMPORT_BIN, dir + "/no\x1B]0;title\x07.tsv", "-"}, {});
    EXPECT_EQ(run.err, "klavedo-import: " + dir + "/no\\x1B]0;title\\x07.tsv: No such file or directory\n");
}

}  // namespace
