// The DSL reader: what cards become in every encoding, and the sources it
// refuses, each with the line that breaks the format.
#include "import/readers/readers.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

const char kName[] = "test.dsl";

// Each case compares one string: on success it holds the joined entries, and on failure it holds
// "problem: " and the reader's text, so a refused source can never equal an expected list of
// entries.
struct Read {
    std::string entries;  // "head=body|..." or "problem: ..."
    std::string title;
    size_t skipped;
};

// Joins every entry as head, "=", body and "|", in the reader's order. Bodies keep their own line
// ends, so an entry spans lines inside the string. An empty dictionary gives "", which the
// "nothing" case expects.
std::string Entries(const Dictionary &dictionary)
{
    std::string result;
    for (size_t k = 0; k < dictionary.entries.size(); k++) {
        const ImportEntry &e = dictionary.entries[k];
        result += std::string((const char *)e.head.data, e.head.length) + "=" +
                  std::string((const char *)e.body.data, e.body.length) + "|";
    }
    return result;
}

// Reads the bytes as if from kName. Title and skipped are set only on success; on failure they
// stay "" and 0. FreeDictionary runs on both paths, so the dictionary starts zeroed even when
// ReadDslBytes refuses.
Read ReadBytes(const std::string &bytes)
{
    Dictionary dictionary = {};
    Problem problem = {};
    // Every flag is off and keys are KEYS_ALL. The third field is the metadata switch that
    // FilesBesideIt sets per case.
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    Read read = {"", "", 0};
    if (ReadDslBytes(kName, ByteSpan{(const unsigned char *)bytes.data(), bytes.size()}, &options, &dictionary,
                     &problem)) {
        read.entries = Entries(dictionary);
        read.title = std::string((const char *)dictionary.title.data, dictionary.title.length);
        read.skipped = dictionary.skipped;
    } else {
        read.entries = std::string("problem: ") + problem.text;
    }
    FreeDictionary(&dictionary);
    return read;
}

// UTF-8 of the Basic Multilingual Plane as UTF-16.
std::string Utf16(const std::string &utf8, bool bigEndian)
{
    std::string out;
    for (size_t k = 0; k < utf8.size();) {
        unsigned char c = (unsigned char)utf8[k];
        unsigned code;
        if (c < 0x80) {
            code = c;
            k += 1;
        } else if (c < 0xE0) {
            code = ((c & 0x1Fu) << 6) | (utf8[k + 1] & 0x3F);
            k += 2;
        } else {
            code = ((c & 0x0Fu) << 12) | ((utf8[k + 1] & 0x3Fu) << 6) | (utf8[k + 2] & 0x3F);
            k += 3;
        }
        // Splits the code unit into its two bytes; the flag only picks their order.
        char high = (char)(code >> 8), low = (char)(code & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// The expected bodies show how margins become indentation: [m1] gives two spaces and [m3] gives
// six. A margin left open carries to the next line, and [m0] or a bare [m] gives none. Optional
// parts expand into every combination, in the order listed, and each variant shares one body.
TEST(ReadDsl, CardsBecomeEntries)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::string entries;
    } cases[] = {
        {"tags dropped, margins as indent", "cat\n\t[m1][p]n[/p][/m]\n\t[m2] [trn]a [b]pet[/b][/trn][/m]\n",
         "cat=  n\n    a pet|"},
        {"a margin left open goes on; [m0] and [m] none",
         "m\n\t[m1]one\n\ttwo\n\t[m0]three\n\t[m3]four[/m]\n\t[m]five\n", "m=  one\n  two\nthree\n      four\nfive|"},
        {"CR LF", "cat\r\n\t[m1]a pet[/m]\r\n\r\ndog\r\n\tanother\r\n", "cat=  a pet|dog=another|"},
        {"several head lines share the text", "color\ncolour\n\tpaint\n", "color=paint|colour=paint|"},
        {"an unsorted part is shown, not a key", "{the }sample word\n\tx\n", "sample word=the sample word\nx|"},
        {"a stress mark inside a word",
         "\xD0\xB2{[']}\xD0\xB0{[/']}\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0\n\tx\n",
         "\xD0\xB2\xD0\xB0\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0=x|"},
        {"optional parts give every variant",
         "colo(u)r\n\tx\n", "colour=colo(u)r\nx|color=colo(u)r\nx|"},
        {"two optional parts, blanks run together", "a (big) (red) dog\n\tx\n",
         "a big red dog=a (big) (red) dog\nx|a red dog=a (big) (red) dog\nx|"
         "a big dog=a (big) (red) dog\nx|a dog=a (big) (red) dog\nx|"},
        {"escapes in head and body", "a\\(b\\) \\{c\\}\n\t\\[not a tag\\] \\~ \\\\ \\@ \\<<\n",
         "a(b) {c}=[not a tag] ~ \\ @ <<|"},
        {"tilde, and tilde in upper case", "go\n\t~ away; ^~ on!\n", "go=go away; Go on!|"},
        {"upper case outside ASCII", "\xD0\xB4\xD0\xBE\xD0\xBC\n\t^~\n",
         "\xD0\xB4\xD0\xBE\xD0\xBC=\xD0\x94\xD0\xBE\xD0\xBC|"},
        {"tilde is the first head word without its unsorted part", "{to }go\ngo away\n\t~!\n",
         "go=to go\ngo!|go away=to go\ngo!|"},
        {"references kept as their words, comments and media gone",
         "w\n\tsee <<other>> and [ref dict=\"x\"]third[/ref]{{hidden}} [s]w.wav[/s]end [url]u[/url]\n",
         "w=see other and third end u|"},
        {"a comment across lines", "w\n\tone {{a\n\tcomment}} two\n", "w=one\ntwo|"},
        {"unknown brackets are text", "w\n\t[see] a [c red]b[/c]\n", "w=[see] a b|"},
        {"a sub-card is shown in its card and is an entry",
         "run\n\tmove fast\n\t@ run out\n\t[m1]to ~ end[/m]\n\t@\n\tmore\n",
         "run=move fast\nrun out\n  to run end\nmore|run out=  to run end|"},
        {"a sub-card up to the card's end", "a\n\tx\n\t@ b\n\ty\nc\n\tz\n", "a=x\nb\ny|b=y|c=z|"},
        {"header lines, blank lines, comments at the first column",
         "#NAME \"T\"\n#INDEX_LANGUAGE \"English\"\n\n{{a comment}}\na\n\tx\n{{two\nlines}}\n\ty\n\nb\n\tz\n",
         "a=x\ny|b=z|"},
        {"hash at the first column after the header is a head word", "a\n\tx\n#b\n\ty\n", "a=x|#b=y|"},
        {"no line end at the end", "a\n\tx", "a=x|"},
        {"nothing", "", ""},
    };
    // Every case runs even after an earlier one fails; the what text names the failing one.
    for (const Case &c : cases)
        EXPECT_EQ(ReadBytes(c.bytes).entries, c.entries) << c.what;
}

// Without #NAME, the title is kName without its ".dsl", so "test". A leading UTF-8 byte-order mark
// does not end up in the title.
TEST(ReadDsl, TitleAndSkippedCards)
{
    Read read = ReadBytes("\xEF\xBB\xBF#NAME \"Sample (En-En)\"\na\n\tx\n");
    EXPECT_EQ(read.title, "Sample (En-En)");
    // Cards with nothing a reader sees, and head words with no card: counted.
    read = ReadBytes("a\n\t{{only a comment}}\n\t[s]a.wav[/s]\nb\n\nc\n\ty\nd\n\nonly\n");
    EXPECT_EQ(read.entries, "c=y|");
    EXPECT_EQ(read.skipped, 4u);
    EXPECT_EQ(read.title, "test");
}

// All six byte forms must give the same entries and the same title "К". The line ends are CR LF,
// so the encoding check must also cope with CR.
TEST(ReadDsl, EveryEncoding)
{
    // "кот" (a cat) and its text, in each encoding the format allows.
    const std::string text = "#NAME \"\xD0\x9A\"\n\xD0\xBA\xD0\xBE\xD1\x82\r\n\t[m1]~ \xE2\x80\x94 cat[/m]\r\n";
    const std::string entries = "\xD0\xBA\xD0\xBE\xD1\x82=  \xD0\xBA\xD0\xBE\xD1\x82 \xE2\x80\x94 cat|";
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
        {"UTF-8 without one", text},
        {"UTF-16LE with its mark", "\xFF\xFE" + Utf16(text, false)},
        {"UTF-16LE without one", Utf16(text, false)},
        {"UTF-16BE with its mark", "\xFE\xFF" + Utf16(text, true)},
        {"UTF-16BE without one", Utf16(text, true)},
    };
    // Both the entries and the title come from the decoded text. So a wrong byte order would show
    // in both, not only in the body.
    for (const Case &c : cases) {
        Read read = ReadBytes(c.bytes);
        EXPECT_EQ(read.entries, entries) << c.what;
        EXPECT_EQ(read.title, "\xD0\x9A") << c.what;
    }
    // No mark and no ASCII before the first line end: the zero bytes tell.
    const std::string card = text.substr(text.find('\n') + 1);
    EXPECT_EQ(ReadBytes(Utf16(card, false)).entries, entries);
    EXPECT_EQ(ReadBytes(Utf16(card, true)).entries, entries);
    // cp1251 as Lingvo names it; "—" is 0x97 there.
    EXPECT_EQ(ReadBytes("#SOURCE_CODE_PAGE \"Cyrillic\"\n\xEA\xEE\xF2\r\n\t[m1]~ \x97 cat[/m]\r\n").entries, entries);
    // Without a code page, what is not UTF-8 is Latin (Windows-1252).
    EXPECT_EQ(ReadBytes("caf\xE9\n\t\x93x\x94\n").entries, "caf\xC3\xA9=\xE2\x80\x9Cx\xE2\x80\x9D|");
    // The code page is chosen by the #SOURCE_CODE_PAGE name, so one byte value maps to different
    // characters under different names. Here 0xB9 must become the two UTF-8 bytes C4 85.
    EXPECT_EQ(ReadBytes("#SOURCE_CODE_PAGE \"EasternEuropean\"\n\xB9\n\tx\n").entries, "\xC4\x85=x|");
}

TEST(ReadDsl, RefusesWhatBreaksTheFormat)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"a body line before any head word", "#NAME \"x\"\n\n\tbody\na\n\tx\n",
         "test.dsl: line 3: a body line (it opens with a blank) before any head word"},
        {"an unknown code page", "#NAME \"x\"\n#SOURCE_CODE_PAGE \"Klingon\"\na\n\tx\n",
         "test.dsl: line 2: #SOURCE_CODE_PAGE names no code page this reads (Latin, Cyrillic, EasternEuropean, "
         "Greek, Turkish, Hebrew, Arabic, Baltic, Vietnamese)"},
        {"a tag never closed in its card", "a\n\tx\nb\n\t[b]bold\n\t[i]more[/i]\nc\n\t[/b]\n",
         "test.dsl: line 4: [b] opened and never closed in its card"},
        {"UTF-16 of an odd length", "\xFF\xFE" + Utf16("a\n\tb\n", false) + "x",
         "test.dsl: line 3: UTF-16 of an odd length: its last byte is half a character"},
        {"UTF-8 that is not", "\xEF\xBB\xBF" "a\n\tx\n\xFF\n",
         "test.dsl: line 3: not UTF-8, though its byte-order mark says so"},
        {"an #INCLUDE", "#NAME \"x\"\n#INCLUDE \"other.dsl\"\na\n\tx\n",
         "test.dsl: line 2: #INCLUDE is not followed: put the named file's text into this one in its place"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadBytes(c.bytes).entries, "problem: " + c.problem) << c.what;
}

// Files by the names a person gives: NAME.dsl, NAME.dsl.dz, NAME; the
// abbreviations beside them read only with --metadata.
TEST(ReadDsl, FilesBesideIt)
{
    // MakeTempDir returns an empty string when it cannot make the folder; the assertion stops the
    // test there.
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string packed = dir + "/packed.dsl.dz";
    // Writes a gzip file under the .dsl.dz name. "sizeof source - 1" leaves out the array's
    // terminating NUL.
    gzFile out = gzopen(packed.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const char source[] = "\xEF\xBB\xBFword\n\t[p]n.[/p] a word\n";
    gzwrite(out, source, sizeof source - 1);
    gzclose(out);
    // The abbreviations file sits beside the packed source as NAME_abrv.dsl. It uses a different
    // encoding (UTF-16LE with a mark) from the main file, so each file's encoding is detected
    // separately.
    WriteFileBytes(dir + "/packed_abrv.dsl", "\xFF\xFE" + Utf16("n.\n\tnoun\n", false));
    WriteFileBytes(dir + "/plain.dsl", "a\n\tb\n");

    // The title is the file's name without .dsl or .dsl.dz. With metadata, the abbreviation
    // entries come after the main ones. PLAIN.DSL passes FindSource as a DSL source, yet reading
    // it fails, and the case expects exactly that.
    struct Case {
        std::string path;
        bool metadata;
        std::string entries;
        std::string title;
    } cases[] = {
        {packed, false, "word=n. a word|", "packed"},
        {dir + "/packed", false, "word=n. a word|", "packed"},
        {dir + "/packed", true, "word=n. a word|n.=noun|", "packed"},
        {dir + "/plain", true, "a=b|", "plain"},
        {dir + "/PLAIN.DSL", true, "problem", ""},
    };
    for (const Case &c : cases) {
        SourceNames names;
        // Starts as an empty string, so the assertion message can print it whether or not
        // FindSource sets it.
        const char *why = "";
        ASSERT_TRUE(FindSource(c.path.c_str(), &names, &why)) << c.path << why;
        EXPECT_EQ(names.kind, SOURCE_DSL);
        Dictionary dictionary = {};
        Problem problem = {};
        ImportOptions options = {false, nullptr, c.metadata, KEYS_ALL, nullptr, false, 0, 0};
        bool read = ReadSource(&names, &options, &dictionary, &problem);
        // A failed read is compared as the bare word "problem", and problem.text is streamed only
        // to explain a mismatch.
        EXPECT_EQ(read ? Entries(dictionary) : "problem", c.entries) << c.path << " " << problem.text;
        if (read) {
            EXPECT_EQ(std::string((const char *)dictionary.title.data, dictionary.title.length), c.title);
        }
        // Freed on both paths, as in ReadBytes; the dictionary was zeroed before the read.
        FreeDictionary(&dictionary);
    }
    RemoveTree(dir);
}

}  // namespace
