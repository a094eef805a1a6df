// The StarDict reader on dictionaries written here byte by byte: field types
// with and without a type sequence, synonyms, 64-bit offsets, compressed
// files, and each way a dictionary can be broken, named in the problem.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "import/stardict_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

// What Read gathers from one import: the problem text is filled only when reading failed, while
// the title, the head-and-body pairs in reading order and the skipped count are taken from
// whatever the dictionary held either way.
struct Result {
    bool ok;
    std::string problem;
    std::string title;
    std::vector<std::pair<std::string, std::string>> entries;
    size_t skipped;
};

// A function-local static, so Dir and RemoveDir share one folder name; it stays empty until Dir
// first makes the folder.
std::string &DirName()
{
    static std::string dir;
    return dir;
}

// The cases' files go when the test program ends.
void RemoveDir()
{
    // Only the files Place can write under the base "dic" are removed, so rmdir succeeds only when
    // nothing else was left in the folder.
    const std::string &dir = DirName();
    for (const char *ext : {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"})
        remove((dir + "/dic" + ext).c_str());
    rmdir(dir.c_str());
}

// The folder is made on the first call alone: later calls find the name set and reuse it, so
// RemoveDir is registered with atexit only once.
std::string Dir()
{
    std::string &dir = DirName();
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/klavedo-stardict-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-ended buffer
        // rather than the string's own data.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        dir = mkdtemp(name.data());
        atexit(RemoveDir);
    }
    return dir;
}

void Write(const std::string &path, const std::string &bytes, bool gzip)
{
    // Removing first means a plain write never lands on a file left by an earlier case.
    remove(path.c_str());
    if (gzip) {
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // gzwrite returns the count of uncompressed bytes taken, so it is compared with the input
        // size, not with the compressed size.
        ASSERT_EQ(gzwrite(out, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
        ASSERT_EQ(gzclose(out), Z_OK);
        return;
    }
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

// Writes the files as base.ifo, base.idx[.gz], base.dict[.dz], base.syn
// (only those given), removing what an earlier case left.
std::string Place(const Files &files, bool gzipIndex, bool gzipData, bool withSyn)
{
    std::string base = Dir() + "/dic";
    // Every extension is cleared, not just those about to be written, so a stray .idx.gz, .dict.dz
    // or .syn from an earlier case cannot be picked up by the reader.
    for (const char *ext : {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"})
        remove((base + ext).c_str());
    // An empty .ifo text means the case wants no .ifo at all; the .idx and .dict are always
    // written, even when empty.
    if (!files.ifo.empty())
        Write(base + ".ifo", files.ifo, false);
    Write(base + (gzipIndex ? ".idx.gz" : ".idx"), files.idx, gzipIndex);
    Write(base + (gzipData ? ".dict.dz" : ".dict"), files.dict, gzipData);
    if (withSyn)
        Write(base + ".syn", files.syn, false);
    return base + ".ifo";
}

Result Read(const std::string &ifoPath, bool keepMetadata = false)
{
    // The third option is keepMetadata; the synonym test passes true to keep the metadata entry
    // and its synonym.
    ImportOptions options = {false, nullptr, keepMetadata, KEYS_ALL, nullptr, false, 0, 0};
    Dictionary dictionary = {};
    Problem problem = {};
    Result result;
    static SourceNames names;
    const char *why;
    // ReadStarDict runs only when FindSource has turned the path into the source's file names;
    // names is static and is overwritten by each call.
    result.ok = FindSource(ifoPath.c_str(), &names, &why) && ReadStarDict(&names, &options, &dictionary, &problem);
    if (!result.ok)
        result.problem = problem.text;
    result.title.assign((const char *)dictionary.title.data, dictionary.title.length);
    for (size_t k = 0; k < dictionary.entries.size(); k++) {
        const ImportEntry &e = dictionary.entries[k];
        result.entries.push_back({std::string((const char *)e.head.data, e.head.length),
                                  std::string((const char *)e.body.data, e.body.length)});
        // The reader numbers entries as it appends them, so each entry's order must equal its
        // index, synonyms included.
        EXPECT_EQ(e.order, k);
    }
    result.skipped = dictionary.skipped;
    FreeDictionary(&dictionary);
    return result;
}

Result Import(const Source &source)
{
    Files files = Encode(source);
    // The .syn file is written only when the source has synonyms.
    return Read(Place(files, source.gzipIndex, source.gzipData, !source.synonyms.empty()));
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Returns an empty string when the file cannot be opened; otherwise reads in 4096-byte chunks
// until fread returns 0.
std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    return bytes;
}


}  // namespace

// With sequence "m" each record is one text field. The head "  two\twords\n" is trimmed and its
// tab and line end become one space, giving "two words"; " \t" trims to nothing and counts as the
// one skipped entry.
TEST(ReadStarDict, OneTypeForAllWordsTitleAndHeadWords)
{
    Source source;
    source.sequence = "m";
    source.words = {{"apple", "A fruit.\nRed or green."},
                    {"  two\twords\n", "tabs and line ends in a head become spaces"},
                    {" \t", "an empty head is left out"},
                    {"caf\xc3\xa9", "coffee"}};
    Result r = Import(source);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.title, "Test book");
    EXPECT_EQ(r.entries, (Entries{{"apple", "A fruit.\nRed or green."},
                                  {"two words", "tabs and line ends in a head become spaces"},
                                  {"caf\xc3\xa9", "coffee"}}));
    EXPECT_EQ(r.skipped, 1u);
}

TEST(ReadStarDict, FieldTypesMadePlainAndJoined)
{
    // Without a type sequence every field carries its type: lowercase ones
    // end in NUL, uppercase ones have a size in front.
    Source source;
    // In "mixed" the W field has a 4-byte big-endian size of 3 and then 3 bytes, and gives no
    // text; the m, t, h and y fields each give one line, the HTML with its tags dropped and &amp;
    // decoded.
    source.words = {
        {"mixed", S("mfirst\0tphon\0h<b>bold</b><br>next &amp; more\0W\0\0\0\3\1\2\3yyin\0")},
        {"xdxf", S("x<k>xdxf</k>\n<tr>ks</tr> &lt;x&gt;\0")},
        {"pango", S("g<span foreground=\"blue\">blue</span>\0")},
        {"sound only", S("W\0\0\0\2ab")},
        {"resource only", S("rimg:a.png\0")},
        {"no last nul", "mtext to the end"},
    };
    Result r = Import(source);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.entries, (Entries{{"mixed", "first\nphon\nbold\nnext & more\nyin"},
                                  {"xdxf", "xdxf\nks <x>"},
                                  {"pango", "blue"},
                                  {"no last nul", "text to the end"}}));
    EXPECT_EQ(r.skipped, 2u);  // nothing to read in them
}

TEST(ReadStarDict, TypeSequenceFieldsAndTheLastOneUnterminated)
{
    Source source;
    source.sequence = "tmh";
    // The last field of a sequence runs to the record's end without a NUL; "two" has three empty
    // fields and is kept with an empty body rather than skipped.
    source.words = {{"one", S("phon\0mean\0<i>it</i>")}, {"two", S("\0\0")}};
    Result r = Import(source);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.entries, (Entries{{"one", "phon\nmean\nit"}, {"two", ""}}));

    // An uppercase P field takes a 4-byte size, here 3 for "xyz", and gives no text; the closing m
    // field runs to the end as "caption".
    source.sequence = "Pm";  // a picture with its size, then text
    source.words = {{"pic", S("\0\0\0\3xyzcaption")}};
    r = Import(source);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.entries, (Entries{{"pic", "caption"}}));
}

TEST(ReadStarDict, SynonymsAreFurtherHeadWordsOfTheirEntry)
{
    Source source;
    source.sequence = "m";
    source.words = {{"one", "1"}, {"two", "2"}, {"00-database-info", "about"}};
    source.synonyms = {{"uno", 0}, {"eins", 0}, {"zwei", 1}, {"about", 2}};
    Result r = Import(source);
    ASSERT_TRUE(r.ok) << r.problem;
    // Synonyms follow the words in .syn order, each with a copy of its target's body; "about"
    // points at index 2, the metadata entry, so both are skipped.
    EXPECT_EQ(r.entries,
              (Entries{{"one", "1"}, {"two", "2"}, {"uno", "1"}, {"eins", "1"}, {"zwei", "2"}}));
    EXPECT_EQ(r.skipped, 2u);  // the metadata entry and its synonym

    Files files = Encode(source);
    r = Read(Place(files, false, false, true), true);
    ASSERT_TRUE(r.ok) << r.problem;
    // With metadata kept, 3 words and 4 synonyms give 7 entries.
    EXPECT_EQ(r.entries.size(), 7u);
}

TEST(ReadStarDict, RecordsSharedByTwoWordsAreReadAlike)
{
    // Markup is made plain where it lies only when no two words share a
    // record; here the second word points at the first one's.
    Source source;
    source.words = {{"first", S("h&amp;amp; <b>bold</b>\0mplain\0")}, {"second", "mtaken from first"}};
    Files files = Encode(source);
    // The .idx starts with "first" and its NUL (6 bytes), then its 4-byte offset and 4-byte size
    // at bytes 6 to 13; the last 8 bytes are second's offset and size, replaced so both words
    // share first's record.
    std::string shared = files.idx.substr(6, 8);  // first's offset and size
    files.idx.replace(files.idx.size() - 8, 8, shared);
    Result r = Read(Place(files, false, false, false));
    ASSERT_TRUE(r.ok) << r.problem;
    // &amp;amp; is decoded once, to &amp;, and both words get the same text.
    EXPECT_EQ(r.entries, (Entries{{"first", "&amp; bold\nplain"}, {"second", "&amp; bold\nplain"}}));
}

TEST(ReadStarDict, SixtyFourBitOffsetsAndCompressedFiles)
{
    // Bit 0 of variant picks 64-bit offsets and bit 1 gzips both the .idx and the .dict, so all
    // four pairings are tried.
    for (int variant = 0; variant < 4; variant++) {
        Source source;
        source.sequence = "m";
        source.wide = variant & 1;
        source.gzipIndex = source.gzipData = variant & 2;
        source.words = {{"a", "first"}, {"b", std::string(300000, 'x')}, {"c", "last"}};
        Result r = Import(source);
        ASSERT_TRUE(r.ok) << variant << ": " << r.problem;
        ASSERT_EQ(r.entries.size(), 3u);
        EXPECT_EQ(r.entries[1].second.size(), 300000u);
        EXPECT_EQ(r.entries[2], (std::pair<std::string, std::string>{"c", "last"}));
    }
}

TEST(ReadStarDict, BookLessDictionaryIsNamedByItsFile)
{
    Source source;
    source.sequence = "m";
    source.words = {{"a", "b"}};
    Files files = Encode(source);
    size_t at = files.ifo.find("bookname=");
    // The bookname line is erased with its line end, so the title falls back to the file's base
    // name, "dic".
    files.ifo.erase(at, files.ifo.find('\n', at) + 1 - at);
    Result r = Read(Place(files, false, false, false));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.title, "dic");
    // The base name alone names the dictionary too.
    r = Read(Dir() + "/dic");
    ASSERT_TRUE(r.ok) << r.problem;
}

TEST(ReadStarDict, BrokenDictionariesAreProblemsNamingFileAndEntry)
{
    std::string base = Dir() + "/dic";
    Source good;
    good.sequence = "m";
    good.words = {{"apple", "A fruit."}, {"pear", "Another."}};
    good.synonyms = {{"pomme", 0}};
    // Each case starts from the good source; spoil may change the encoded files, ask for a gzipped
    // .dict or drop the .syn, and expected is the problem text after the base path.
    struct Case {
        const char *name;
        void (*spoil)(Files *files, bool *gzipData, bool *withSyn);
        std::string expected;  // after the base path
    } cases[] = {
        {"no .ifo", [](Files *f, bool *, bool *) { f->ifo.clear(); }, ".ifo: No such file or directory"},
        {"no .dict", [](Files *f, bool *, bool *) { f->dict = "\x01"; }, ""},  // replaced below
        {"not an .ifo", [](Files *f, bool *, bool *) { f->ifo = "bookname=x\nwordcount=2\n"; },
         ".ifo: not a StarDict .ifo: its first line is not \"StarDict's dict ifo file\""},
        {"unknown version",
         [](Files *f, bool *, bool *) { f->ifo.replace(f->ifo.find("2.4.2"), 5, "2.5.0"); },
         ".ifo: \"version=2.5.0\": only versions 2.4.2 and 3.0.0 are known"},
        {"odd offsets", [](Files *f, bool *, bool *) { f->ifo += "idxoffsetbits=48\n"; },
         ".ifo: \"idxoffsetbits=48\": offsets are 32 or 64 bits"},
        {"no wordcount",
         [](Files *f, bool *, bool *) { f->ifo.replace(f->ifo.find("wordcount="), 10, "wordz="); },
         ".ifo: no wordcount: the number of words is not given"},
        {"wordcount disagrees",
         [](Files *f, bool *, bool *) { f->ifo.replace(f->ifo.find("wordcount=2"), 11, "wordcount=3"); },
         ".idx: holds 2 words, but the .ifo says wordcount=3"},
        {"truncated .idx",
         [](Files *f, bool *, bool *) {
             f->idx.resize(f->idx.size() - 3);
             // The good .idx is 14 bytes for apple and 13 for pear, 27 in all; cutting 3 and
             // fixing idxfilesize to 24 leaves pear's entry incomplete, while the next case,
             // without that fix, meets the size mismatch instead.
             f->ifo.replace(f->ifo.find("idxfilesize=27"), 14, "idxfilesize=24");
         },
         ".idx: entry 2: the file ends inside this entry (cut short?)"},
        {"idxfilesize disagrees", [](Files *f, bool *, bool *) { f->idx.resize(f->idx.size() - 3); },
         ".idx: 24 bytes, but the .ifo says idxfilesize=27 (cut short?)"},
        {"offset past the data", [](Files *f, bool *, bool *) { f->dict.resize(10); },
         ".idx: entry 2 \"pear\": its data (offset 8, size 8) runs past the end of " + base +
             ".dict (10 bytes)"},
        {"bad UTF-8 word", [](Files *f, bool *, bool *) { f->idx[2] = '\xff'; },
         ".idx: entry 1: invalid UTF-8 in its word (byte 2)"},
        {"bad UTF-8 text", [](Files *f, bool *, bool *) { f->dict[3] = '\xc3'; },
         ".dict: entry 1 \"apple\": invalid UTF-8 in its text (byte 3 of a 'm' field)"},
        {"synonym past the .idx",
         [](Files *f, bool *, bool *) { f->syn = S("pomme\0\0\0\0\2"); },
         ".syn: entry 1 \"pomme\": it points at entry 3 of " + base + ".idx, which has 2"},
        {"truncated .syn", [](Files *f, bool *, bool *) { f->syn.resize(8); },
         ".syn: entry 1: the file ends inside this entry (cut short?)"},
        {"synwordcount disagrees", [](Files *f, bool *, bool *) { f->syn.clear(); },
         ".syn: holds 0 words, but the .ifo says synwordcount=1"},
        {"no .syn", [](Files *, bool *, bool *withSyn) { *withSyn = false; },
         ".syn: No such file or directory"},
        {"corrupt .dict.dz",
         [](Files *, bool *gzipData, bool *) { *gzipData = true; }, ""},  // spoiled after writing
    };
    for (const Case &c : cases) {
        Files files = Encode(good);
        bool gzipData = false, withSyn = true;
        c.spoil(&files, &gzipData, &withSyn);
        std::string ifo = Place(files, false, gzipData, withSyn);
        std::string expected = base + c.expected;
        // The "no .dict" case writes a placeholder and then removes the file, so the expected text
        // is set here.
        if (std::string(c.name) == "no .dict") {
            remove((base + ".dict").c_str());
            expected = base + ".dict: No such file or directory";
        }
        // The .dict.dz is written gzipped, then half of it is written back raw; only the prefix is
        // compared, since zlib's own message follows.
        if (gzipData) {
            std::string dz = ReadBytes(base + ".dict.dz");
            dz.resize(dz.size() / 2);
            Write(base + ".dict.dz", dz, false);
            expected = base + ".dict.dz: ";  // zlib's words follow
        }
        Result r = Read(ifo);
        EXPECT_FALSE(r.ok) << c.name;
        if (gzipData)
            EXPECT_EQ(r.problem.substr(0, expected.size()), expected) << c.name;
        else
            EXPECT_EQ(r.problem, expected) << c.name;
    }
}

TEST(ReadStarDict, BrokenRecordsAreProblemsNamingTheEntry)
{
    struct Case {
        const char *sequence;
        std::string record;
        const char *reason;
    } cases[] = {
        {"mm", "no terminator", "its data ends inside a text field"},
        {"Wm", S("\0\0\0\x09" "ab"), "its data ends inside a field whose size runs past it"},
        {"", S("W\0\0"), "its data ends inside a field whose size runs past it"},
        {"", S("?text\0"), "its data has an unknown field type (byte 0x3F)"},
    };
    for (const Case &c : cases) {
        Source source;
        source.sequence = c.sequence;
        source.words = {{"word", c.record}};
        Result r = Import(source);
        EXPECT_FALSE(r.ok) << c.record;
        // The problem names the .dict path, the entry's 1-based number and its word, then the
        // reason.
        EXPECT_EQ(r.problem, Dir() + "/dic.dict: entry 1 \"word\": " + c.reason) << c.record;
    }
}
