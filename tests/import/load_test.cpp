// Loading sources: plain and gzip files read whole; a cut or corrupt gzip
// stream and a missing file are problems that name the file.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

// Builds the path under TMPDIR, or under /tmp when TMPDIR is unset or empty; each name maps to one
// fixed file, so every call with the same name reuses that file.
static std::string TempPath(const char *name)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && dir[0] ? dir : "/tmp") + "/klavedo-load-" + name;
}

static void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

// Writes the text through zlib's gzip file writer, reads the raw compressed bytes back and removes
// the file, so each call yields one complete gzip member.
static std::string Gzipped(const std::string &text)
{
    std::string path = TempPath("gz");
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, text.data(), (unsigned)text.size());
    gzclose(out);
    FILE *f = fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    remove(path.c_str());
    return bytes;
}

// Round-trips bytes through a file on disk. On success it returns the loaded content and clears
// the problem text; on failure it returns an empty string and the problem text. The file is
// removed either way.
static std::string Loaded(const std::string &bytes, std::string *problemText)
{
    std::string path = TempPath("source");
    WriteBytes(path, bytes);
    OwnedBytes file;
    Problem problem;
    std::string text;
    if (LoadFile(path.c_str(), &file, &problem)) {
        text.assign((const char *)file.data(), file.size());
        *problemText = "";
    } else {
        *problemText = problem.text;
    }
    remove(path.c_str());
    return text;
}

TEST(LoadFile, PlainAndGzipReadWhole)
{
    // 3 << 20 is 3 MiB of 'x'.
    std::string large(3 << 20, 'x');  // more than one read and one growth
    // The empty text is included: a plain empty file and a gzip member of nothing must both load
    // as empty.
    for (const std::string &text : {std::string("   apple\nA fruit.\n"), large, std::string()}) {
        std::string problem;
        EXPECT_EQ(Loaded(text, &problem), text);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(Loaded(Gzipped(text), &problem), text);
        EXPECT_EQ(problem, "");
    }
}

TEST(LoadFile, BrokenGzipIsAProblemNamingTheFile)
{
    std::string whole = Gzipped(std::string(100000, 'y') + "end");
    // One broken stream ends halfway; the other keeps its length but has its middle byte XORed
    // with 0x55.
    std::string cut = whole.substr(0, whole.size() / 2);
    std::string corrupt = whole;
    corrupt[whole.size() / 2] ^= 0x55;
    for (const std::string &bytes : {cut, corrupt}) {
        std::string problem;
        Loaded(bytes, &problem);
        // Only checks that the message starts with the file's path followed by ": ", whatever the
        // zlib wording after it.
        EXPECT_NE(problem.find(TempPath("source") + ": "), std::string::npos) << problem;
    }
    // Bytes after the last member are told; members one after another are one text.
    std::string problemText;
    Loaded(whole + "junk after the end", &problemText);
    EXPECT_EQ(problemText, TempPath("source") + ": bytes that are no gzip data follow its end");
    // Two separate members placed back to back must decode to their texts joined.
    EXPECT_EQ(Loaded(Gzipped("first ") + Gzipped("second"), &problemText), "first second");
    EXPECT_EQ(problemText, "");
    std::string badCheck = whole;
    // A gzip member ends with a 4-byte CRC-32 and then a 4-byte length, so size - 8 is the first
    // CRC byte.
    badCheck[badCheck.size() - 8] ^= 1;  // the CRC
    Loaded(badCheck, &problemText);
    EXPECT_EQ(problemText, TempPath("source") + ": incorrect data check");
    Loaded(cut, &problemText);
    EXPECT_EQ(problemText, TempPath("source") + ": truncated gzip data");

    OwnedBytes file;
    Problem problem;
    // The path was never written, so the message carries the system's text for a missing file.
    EXPECT_FALSE(LoadFile(TempPath("missing").c_str(), &file, &problem));
    EXPECT_NE(std::string(problem.text).find("No such file"), std::string::npos);
}

TEST(ValidUtf8, FindsTheFirstBadByte)
{
    struct Case {
        const char *bytes;
        bool valid;
        size_t bad;
    } cases[] = {
        {"plain", true, 0},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x8e", true, 0},
        {"ab\xc3", false, 2},             // cut short
        {"a\xc0\xaf", false, 1},          // overlong
        {"a\xed\xa0\x80", false, 1},      // surrogate
        {"a\xf4\x90\x80\x80", false, 1},  // past U+10FFFF
        {"a\xe2\x82x", false, 1},         // continuation missing
        {"\x80", false, 0},
    };
    for (const Case &c : cases) {
        size_t bad = 0;
        // bad is the offset where the offending sequence starts, not where it breaks: in
        // "a\xe2\x82x" the 'x' at offset 3 breaks it, yet 1 is expected.
        EXPECT_EQ(ValidUtf8((const unsigned char *)c.bytes, strlen(c.bytes), &bad), c.valid) << c.bytes;
        if (!c.valid) {
            EXPECT_EQ(bad, c.bad) << c.bytes;
        }
    }
}
