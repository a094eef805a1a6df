// StarDict dictionaries made by stardict-tools' tab-file converter and by
// hand (synonyms, HTML, XDXF, Pango, phonetics), imported by klavedo-import,
// then every head word looked up twice: with klavedo through a real
// clipboard, and with sdcv. The texts must agree, whitespace aside, but for
// the kinds of difference each word is listed with.
#include "import/stardict_fixture.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// How klavedo's text may differ from sdcv's for a word.
enum Difference {
    SAME,
    CUT,        // klavedo cuts the entry at 8000 bytes: the start agrees
    HTML_SHOWN, // sdcv shows HTML as it is: with its tags read as spaces and
                // its references decoded the texts agree
    PHONETIC,   // sdcv puts a phonetic field in brackets
    XDXF_KEY,   // sdcv leaves out XDXF's <k> head word and brackets <tr>
};

const char *const DIFFERENCE_NAMES[] = {"same", "cut at 8000 bytes", "HTML shown as it is",
                                        "phonetic in brackets", "XDXF key left out"};

std::string Without(std::string text, const std::string &chars)
{
    std::string out;
    for (char c : text) {
        if (chars.find(c) == std::string::npos)
            out += c;
    }
    return out;
}

// sdcv's HTML as a browser shows it, roughly: tags as spaces, the common
// references decoded.
std::string HtmlAsText(const std::string &html)
{
    std::string out;
    for (size_t k = 0; k < html.size(); k++) {
        if (html[k] == '<') {
            size_t end = html.find('>', k);
            if (end != std::string::npos) {
                out += ' ';
                k = end;
                continue;
            }
        }
        out += html[k];
    }
    const std::pair<const char *, const char *> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
    for (const auto &r : references) {
        for (size_t at; (at = out.find(r.first)) != std::string::npos;)
            out.replace(at, std::string(r.first).size(), r.second);
    }
    return out;
}

// The words of an .idx or .syn file, in file order: each ends in NUL and is
// followed by numbers of `tail` bytes.
std::vector<std::string> WordsOf(const std::string &bytes, size_t tail)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t nul = bytes.find('\0', at);
        if (nul == std::string::npos)
            break;
        words.push_back(bytes.substr(at, nul - at));
        at = nul + 1 + tail;
    }
    return words;
}

std::string Folded(const std::string &word)
{
    std::string out = word;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    }
    return out;
}

struct Expected {
    std::map<std::string, Difference> differences;  // words not listed: SAME
};

std::string dir;

void WriteTabFixture(const std::string &folder)
{
    std::string tab =
        "apple\tA round fruit.\\nRed or green.\n"
        "Apple\tA maker of computers.\n"
        "applesauce\tApples stewed.\\n   Indented three spaces,\\n      and six.\n"
        "caf\xc3\xa9\tA place for coffee.\n"
        "\xd0\xb4\xd0\xbe\xd0\xbc\tA house (Russian).\n"
        "two words\tA head word with a space.\n"
        "longword\t";
    for (int k = 0; k < 150; k++) {
        char line[96];
        snprintf(line, sizeof line, "line %03d of a long entry that goes on past what a lookup prints\\n", k);
        tab += line;
    }
    tab += "the end\n";
    WriteFileBytes(folder + "/tab.txt", tab);
}

class StarDictPeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(RunCapture({"mkdir", "-p", dir + "/made"}, {}).status, 0);
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
    }

    static void TearDownTestSuite()
    {
        StopXServer();
        if (!dir.empty())
            RemoveTree(dir);
    }

    static void Place(const std::string &name, const Source &source)
    {
        Files files = Encode(source);
        std::string base = dir + "/made/" + name;
        WriteFileBytes(base + ".ifo", files.ifo);
        WriteFileBytes(base + ".idx", files.idx);
        WriteFileBytes(base + ".dict", files.dict);
        if (!source.synonyms.empty())
            WriteFileBytes(base + ".syn", files.syn);
    }

    // sdcv sees every dictionary of its folder: each gets one of its own.
    static void LinkForPeer(const std::string &name)
    {
        std::vector<std::string> args = {"sdcv_folder", dir + "/peer-" + name};
        for (const char *ext : {".ifo", ".idx", ".dict", ".dict.dz", ".syn"}) {
            std::string file = dir + "/made/" + name + ext;
            if (!ReadFileBytes(file).empty())
                args.push_back(file);
        }
        RunResult linked = RunPeers(args);
        ASSERT_EQ(linked.status, 0) << linked.err;
    }

    // Imports NAME, then compares every head word of its .idx and .syn.
    static void CompareAll(const std::string &name, const Expected &expected)
    {
        LinkForPeer(name);
        std::string output = dir + "/" + name + ".klavedo";
        RunResult imported = RunCapture({KLAVEDO_IMPORT_BIN, dir + "/made/" + name + ".ifo", output}, {});
        ASSERT_EQ(imported.status, 0) << imported.err;

        std::vector<std::string> words = WordsOf(ReadFileBytes(dir + "/made/" + name + ".idx"), 8);
        for (const std::string &w : WordsOf(ReadFileBytes(dir + "/made/" + name + ".syn"), 4))
            words.push_back(w);
        // Words equal but for ASCII case are one entry in klavedo, their
        // texts in source order; sdcv answers each spelling apart.
        std::map<std::string, std::vector<std::string>> spellings;
        for (const std::string &w : words) {
            std::vector<std::string> &same = spellings[Folded(w)];
            if (std::find(same.begin(), same.end(), w) == same.end())
                same.push_back(w);
        }
        std::map<Difference, int> seen;
        for (const std::string &word : words) {
            Entry entry = LookUp(dir + "/" + name + ".klavedo", word);
            const std::string &printed = entry.printed;
            const std::string &ours = entry.text;
            std::vector<std::string> parts;
            for (const std::string &spelling : spellings[Folded(word)]) {
                for (const std::string &d : SdcvDefinitions(dir + "/peer-" + name, spelling)) {
                    if (std::find(parts.begin(), parts.end(), d) == parts.end())
                        parts.push_back(d);
                }
            }
            ASSERT_FALSE(parts.empty()) << word << ": sdcv knows no such word";
            std::string joined;
            for (const std::string &p : parts)
                joined += p + "\n";
            std::string theirs = Collapsed(joined);

            auto listed = expected.differences.find(word);
            Difference want = listed == expected.differences.end() ? SAME : listed->second;
            seen[want]++;
            switch (want) {
            case SAME:
                EXPECT_EQ(ours, theirs) << word;
                break;
            case CUT:
                EXPECT_GE(printed.size(), MAX_ENTRY_BYTES) << word;
                // The cut may fall inside a word.
                EXPECT_EQ(theirs.compare(0, ours.rfind(' '), ours, 0, ours.rfind(' ')), 0) << word;
                EXPECT_LT(ours.size(), theirs.size()) << word;
                break;
            case HTML_SHOWN:
                EXPECT_NE(ours, theirs) << word << ": no longer differs";
                EXPECT_EQ(ours, Collapsed(HtmlAsText(joined))) << word;
                break;
            case PHONETIC:
                EXPECT_NE(ours, theirs) << word << ": no longer differs";
                EXPECT_EQ(ours, Without(theirs, "[]")) << word;
                break;
            case XDXF_KEY:
                EXPECT_EQ(ours, Collapsed(word + " " + Without(theirs, "[]"))) << word;
                break;
            }
        }
        for (const auto &kind : seen)
            printf("%s: %d words %s\n", name.c_str(), kind.second, DIFFERENCE_NAMES[kind.first]);
    }
};

}  // namespace

// The tab-file converter's dictionary: one plain field a word, compressed
// with dictzip. "apple" and "Apple" are one entry in klavedo.
TEST_F(StarDictPeer, TabFileConverted)
{
    WriteTabFixture(dir + "/made");
    RunResult made = RunCapture({"/usr/lib/stardict-tools/tabfile", dir + "/made/tab.txt"}, {});
    ASSERT_EQ(made.status, 0) << "tabfile: " << made.err;
    CompareAll("tab", Expected{{{"longword", CUT}}});
}

// Synonyms: further head words for the entries, one of them differing from
// its entry's word only in case.
TEST_F(StarDictPeer, SynonymsAsHeadWords)
{
    Source source;
    source.bookname = "Synonyms";
    source.sequence = "m";
    source.words = {{"one", "The number 1."}, {"two", "The number 2."}};
    source.synonyms = {{"eins", 0}, {"One", 0}, {"uno", 0}, {"zwei", 1}};
    Place("syn", source);
    CompareAll("syn", Expected{});
}

// Each field carries its type: HTML, XDXF, Pango markup, phonetics, text.
TEST_F(StarDictPeer, MarkupTypes)
{
    Source source;
    source.bookname = "Markup";
    // sdcv finds words by halving: both lists are in StarDict's order.
    source.words = {
        {"html", S("h<b>Bold</b> and <i>italic</i> words.<br>Next line &amp; &lt;more&gt;.<p>A paragraph.</p>\0")},
        {"mixed", S("mPlain first.\0h<b>then</b> HTML\0")},
        {"pango", S("g<span foreground=\"blue\">Blue</span> text\nSecond line &amp; <b>bold</b>\0")},
        {"phonetic", S("tfo'netik\0mSounds as written.\0")},
        {"xdxf", S("x<abr>n.</abr> A word in <c c=\"red\">colour</c>.\n<ex>An example &quot;here&quot;.</ex>\0")},
        {"xdxfkey", S("x<k>xdxfkey</k>\n<tr>ks</tr> The key and its sound.\0")},
    };
    Place("markup", source);
    CompareAll("markup", Expected{{{"html", HTML_SHOWN},
                                   {"mixed", HTML_SHOWN},
                                   {"xdxfkey", XDXF_KEY},
                                   {"phonetic", PHONETIC}}});
}
