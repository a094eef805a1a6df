// The dictd reader on small databases the test writes itself: what each
// index line becomes, the title, the metadata, the keys KEYS_MAIN leaves out,
// and one fixture per fault a real database can have.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// In a folder of this process's own: CTest may run the cases side by side,
// and each writes the same names.
static std::string TempPath(const std::string &name)
{
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        dir = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/klavedo-dictd-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        atexit([] { rmdir(dir.c_str()); });
    }
    return dir + "/klavedo-dictd-" + name;
}

static void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

static void WriteGzip(const std::string &path, const std::string &text)
{
    gzFile out = gzopen(path.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), (unsigned)text.size()), (int)text.size());
    ASSERT_EQ(gzclose(out), Z_OK);
}

// dictd's base64 digits, most significant first.
static std::string Number(unsigned long long value)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 64]);
        value /= 64;
    } while (value);
    return text;
}

// A database being written: the text grows as entries are added; each key
// line points at the text it is given, or at an earlier one.
struct Database {
    std::string index;
    std::string dict;
};

static void AddText(Database *db, const std::vector<std::string> &keys, const std::string &text)
{
    size_t offset = db->dict.size();
    db->dict += text;
    for (const std::string &key : keys)
        db->index += key + "\t" + Number(offset) + "\t" + Number(text.size()) + "\n";
}

struct Read {
    bool ok;
    std::string problem;
    std::string title;
    std::vector<std::pair<std::string, std::string>> entries;  // head, body
    size_t skipped;
    // Each entry's order is its place, as AppendEntry numbers it: entries
    // the heads add later come after every one read.
    bool numberedByPlace;
};

static std::string Text(ByteSpan span)
{
    return std::string((const char *)span.data, span.length);
}

static Read ReadFiles(const std::string &indexPath, const char *dictPath, ImportOptions options = {})
{
    Dictionary dictionary = {};
    Problem problem = {};
    Read read;
    // The text named, or found beside the index.
    static SourceNames names;
    const char *why;
    read.ok = FindSource(dictPath ? dictPath : indexPath.c_str(), &names, &why) && names.kind == SOURCE_DICTD &&
              ReadDictd(&names, &options, &dictionary, &problem);
    read.problem = read.ok ? "" : problem.text;
    if (read.ok)
        read.title = Text(dictionary.title);
    read.numberedByPlace = true;
    for (size_t k = 0; k < dictionary.entries.size(); k++) {
        read.entries.push_back({Text(dictionary.entries[k].head), Text(dictionary.entries[k].body)});
        read.numberedByPlace = read.numberedByPlace && dictionary.entries[k].order == k;
    }
    read.skipped = dictionary.skipped;
    FreeDictionary(&dictionary);
    return read;
}

// Writes NAME.index and NAME.dict (plain) and reads them, the text found
// beside the index.
static Read ReadDatabase(const Database &db, ImportOptions options = {}, const std::string &name = "db")
{
    std::string base = TempPath(name);
    WriteBytes(base + ".index", db.index);
    WriteBytes(base + ".dict", db.dict);
    Read read = ReadFiles(base + ".index", nullptr, options);
    remove((base + ".index").c_str());
    remove((base + ".dict").c_str());
    return read;
}

static Database Sample()
{
    Database db;
    AddText(&db, {"00-database-short"}, "00-database-short\n   Sample Words\n");
    AddText(&db, {"00-database-url"}, "00-database-url\n   http://example.org/\n");
    AddText(&db, {"00-database-utf8"}, "\n");
    AddText(&db, {"apple"}, "apple\n   A fruit.\n");
    AddText(&db, {"caf\xc3\xa9"}, "caf\xc3\xa9\n   A place for coffee.\n");
    AddText(&db, {"\xd0\xb4\xd0\xbe\xd0\xbc"}, "\xd0\xb4\xd0\xbe\xd0\xbc\n   A house.\n");
    return db;
}

TEST(ReadDictd, EntriesPointAtTheirTextsInIndexOrder)
{
    Database db = Sample();
    // A further field after the length is ignored; a CR LF line end too.
    db.index += "pear\t" + Number(0) + "\t" + Number(4) + "\textra\r\n";
    Read read = ReadDatabase(db);
    ASSERT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.title, "Sample Words");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"apple", "apple\n   A fruit.\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9\n   A place for coffee.\n"},
        {"\xd0\xb4\xd0\xbe\xd0\xbc", "\xd0\xb4\xd0\xbe\xd0\xbc\n   A house.\n"},
        {"pear", "00-d"},
    };
    EXPECT_EQ(read.entries, expected);
    EXPECT_EQ(read.skipped, 3u);  // the three metadata entries
    EXPECT_TRUE(read.numberedByPlace);
}

TEST(ReadDictd, MetadataKeptOnRequestAndTitleWithoutIt)
{
    ImportOptions keep = {};
    keep.keepMetadata = true;
    Read read = ReadDatabase(Sample(), keep);
    ASSERT_TRUE(read.ok) << read.problem;
    ASSERT_EQ(read.entries.size(), 6u);
    EXPECT_EQ(read.entries[0].first, "00-database-short");
    EXPECT_EQ(read.entries[2].first, "00-database-utf8");
    EXPECT_EQ(read.skipped, 0u);

    // Aliases of the metadata (as GCIDE has) are metadata too; a key of
    // digits alone is a word.
    Database db;
    AddText(&db, {"00-gcide-short", "00databaseinfo"}, "00-database-short\n   Aliased\n");
    AddText(&db, {"0"}, "0\n   Zero.\n");
    AddText(&db, {"  "}, "blank key\n");
    read = ReadDatabase(db, {}, "named");
    ASSERT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.title, "klavedo-dictd-named");  // the index's name: no 00-database-short
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].first, "0");
    EXPECT_EQ(read.skipped, 3u);  // two aliases, one empty key
}

TEST(ReadDictd, TitleIsTheShortNamesFirstLineOfWords)
{
    struct Case {
        const char *text;
        const char *title;
    } cases[] = {
        {"00-database-short\n   The Jargon File (version 4.4.7)  \n", "The Jargon File (version 4.4.7)"},
        {"\n  Without its heading line\nsecond line\n", "Without its heading line"},
        {"00databaseshort\r\n\r\n\tOld style\r\n", "Old style"},
        {"00-database-short\n", "klavedo-dictd-db"},  // no words: the file's name
    };
    for (const Case &c : cases) {
        Database db;
        AddText(&db, {"00-database-short"}, c.text);
        AddText(&db, {"word"}, "word\n");
        Read read = ReadDatabase(db);
        ASSERT_TRUE(read.ok) << read.problem;
        EXPECT_EQ(read.title, c.title) << c.text;
    }
}

TEST(ReadDictd, CompressedTextBesideTheIndexOrNamed)
{
    Database db = Sample();
    std::string base = TempPath("zipped");
    WriteBytes(base + ".index", db.index);
    WriteGzip(base + ".dict.dz", db.dict);
    Read beside = ReadFiles(base + ".index", nullptr);
    std::string named = base + ".dict.dz";
    Read given = ReadFiles(base + ".index", named.c_str());
    remove((base + ".dict.dz").c_str());
    remove((base + ".index").c_str());
    for (const Read &read : {beside, given}) {
        ASSERT_TRUE(read.ok) << read.problem;
        ASSERT_EQ(read.entries.size(), 3u);
        EXPECT_EQ(read.entries[2].second, "\xd0\xb4\xd0\xbe\xd0\xbc\n   A house.\n");
    }
}

// KEYS_MAIN keeps, of the keys sharing one text, those that head it, as
// GCIDE's sub-entry keys share their main entry's text.
TEST(ReadDictd, MainKeysLeaveOutSubEntryKeys)
{
    Database db;
    AddText(&db, {"Hand", "To take in hand", "Handy", "hand"}, "Hand \\Hand\\ (h[a^]nd), n.\n   1. A part.\n");
    AddText(&db, {"Take", "Taken", "To take in hand"}, "\n  Take \\Take\\, v. t.\n");
    AddText(&db, {"Gag rein", "Gag runner"}, "\n[1913 Webster]\n\n   {Gag rein}, a rein.\n");
    AddText(&db, {"Ada's"}, "Ada's\n   A name.\n");
    AddText(&db, {"adas"}, "Ada's\n   Keyed without punctuation.\n");
    // A key that stops inside a word (here before a non-ASCII letter) does not head it.
    AddText(&db, {"caf", "CAF\xc3\xa9"}, "caf\xc3\xa9 \\caf\xc3\xa9\\\n");
    ImportOptions main = {};
    main.keys = KEYS_MAIN;
    Read read = ReadDatabase(db, main);
    ASSERT_TRUE(read.ok) << read.problem;
    std::vector<std::string> heads;
    for (const auto &entry : read.entries)
        heads.push_back(entry.first);
    // A text no key heads (the continuation of a longer entry) keeps its keys.
    std::vector<std::string> expected = {"Hand", "hand", "Take", "Gag rein", "Gag runner", "Ada's", "adas", "CAF\xc3\xa9"};
    EXPECT_EQ(heads, expected);
    EXPECT_EQ(read.skipped, 5u);
    EXPECT_TRUE(read.numberedByPlace);

    Read all = ReadDatabase(db);
    ASSERT_TRUE(all.ok) << all.problem;
    EXPECT_EQ(all.entries.size(), 13u);
    EXPECT_EQ(all.skipped, 0u);
}

TEST(ReadDictd, FaultsNameTheFileAndTheLine)
{
    std::string base = TempPath("bad");
    std::string index = base + ".index", dict = base + ".dict";
    struct Case {
        const char *what;
        std::string index;
        std::string dict;
        std::string problem;
    } cases[] = {
        {"bad base64 offset", "apple\tA\tJ\npear\tA*\tJ\n", "apple\nfruit", index + ": line 2 (pear): the offset is not a base64 number"},
        {"empty length", "apple\tA\t\n", "apple", index + ": line 1 (apple): the length is not a base64 number"},
        {"too large a number", "apple\tA\t//////////////\n", "apple", index + ": line 1 (apple): the length is not a base64 number"},
        {"one field", "\n\napple\n", "apple", index + ": line 3 (apple): not a key, an offset and a length separated by tabs"},
        {"past the data", "apple\tA\tF\npear\tD\tD\n", "apple", index + ": line 2 (pear): offset 3 and length 3 run past the end of the text (5 bytes)"},
        {"offset past the data", "apple\tG\tA\n", "apple", index + ": line 1 (apple): offset 6 and length 0 run past the end of the text (5 bytes)"},
        {"key not UTF-8, marked", "00-database-utf8\tA\tB\ncaf\xe9\tA\tB\n", "c", index + ": line 2: the key is not UTF-8, though the database is marked 00-database-utf8"},
        // The mark and the faults a later line has are known once every line is read.
        {"key not UTF-8, marked after it", "caf\xe9\tA\tB\nna\xefve\tA\tB\n00-database-utf8\tA\tB\n", "c", index + ": line 1: the key is not UTF-8, though the database is marked 00-database-utf8"},
        {"a broken line after a key not UTF-8", "00-database-utf8\tA\tB\ncaf\xe9\tA\tB\npear\tA*\tB\n", "c", index + ": line 3 (pear): the offset is not a base64 number"},
        {"a broken line after a cut entry", "cafe\tE\tB\npear\tA\n", "caf\xc3\xa9", index + ": line 2 (pear): not a key, an offset and a length separated by tabs"},
        {"text not UTF-8, marked", "00-database-utf8\tA\tB\ncafe\tB\tF\n", "\ncaf\xe9!", dict + ": the entry of index line 2 (cafe): not UTF-8 at byte 4 of the text, though the database is marked 00-database-utf8"},
        {"entry begins inside a character", "cafe\tE\tB\n", "caf\xc3\xa9", index + ": line 1 (cafe): the entry begins inside a character, at byte 4 of the text"},
        {"entry cut inside a character", "cafe\tA\tE\n", "caf\xc3\xa9", index + ": line 1 (cafe): the entry ends inside a character, at byte 4 of the text"},
    };
    for (const Case &c : cases) {
        WriteBytes(index, c.index);
        WriteBytes(dict, c.dict);
        Read read = ReadFiles(index, nullptr);
        EXPECT_FALSE(read.ok) << c.what;
        EXPECT_EQ(read.problem, c.problem) << c.what;
    }
    // Bytes that no entry shows are never written: they do no harm.
    WriteBytes(index, "apple\tB\tF\n");
    WriteBytes(dict, "\xff" "apple\xff");
    Read read = ReadFiles(index, nullptr);
    EXPECT_TRUE(read.ok) << read.problem;
    remove(index.c_str());
    remove(dict.c_str());
}

// A database without the UTF-8 mark whose bytes are not UTF-8 was written
// in Windows-1252 (GCIDE's stray 0x92 quote): such bytes are converted, runs
// already UTF-8 kept, and every entry still shows exactly its own text.
TEST(ReadDictd, UnmarkedLegacyBytesAreWindows1252)
{
    Database db;
    AddText(&db, {"00-database-short"}, "00-database-short\n   Caf\xe9s\n");
    AddText(&db, {"market", "stock market"}, "market\n   The stock market\x92s drop \x80 5\n");
    AddText(&db, {"caf\xe9"}, "caf\xe9\n   A place.\n");
    AddText(&db, {"na\xc3\xafve"}, "na\xc3\xafve \x96 already UTF-8\n");
    AddText(&db, {"end"}, "end\xff");
    Read read = ReadDatabase(db);
    ASSERT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.title, "Caf\xc3\xa9s");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"market", "market\n   The stock market\xe2\x80\x99s drop \xe2\x82\xac 5\n"},
        {"stock market", "market\n   The stock market\xe2\x80\x99s drop \xe2\x82\xac 5\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9\n   A place.\n"},
        {"na\xc3\xafve", "na\xc3\xafve \xe2\x80\x93 already UTF-8\n"},
        {"end", "end\xc3\xbf"},
    };
    EXPECT_EQ(read.entries, expected);
}

TEST(ReadDictd, MissingOrBrokenTextIsAProblem)
{
    std::string base = TempPath("lonely");
    WriteBytes(base + ".index", "apple\tA\tF\n");
    Read missing = ReadFiles(base + ".index", nullptr);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.problem.find(base + ".index: no text beside it: neither " + base + ".dict.dz nor .dict can be read"), 0u)
        << missing.problem;

    // A cut dict.dz is told as such, not passed over for a missing .dict.
    std::string text(200000, 'x');
    WriteGzip(base + ".dict.dz", text);
    std::string whole;
    {
        FILE *f = fopen((base + ".dict.dz").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            whole.append(buffer, n);
        fclose(f);
    }
    WriteBytes(base + ".dict.dz", whole.substr(0, whole.size() / 2));
    Read cut = ReadFiles(base + ".index", nullptr);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.problem, base + ".dict.dz: truncated gzip data");
    remove((base + ".dict.dz").c_str());
    remove((base + ".index").c_str());

    Read noIndex = ReadFiles(base + ".index", nullptr);
    EXPECT_FALSE(noIndex.ok);
}
