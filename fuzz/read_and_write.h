// What the fuzz targets of a reader with the writer share: a source is
// either refused with a problem that names it, or written in a layout where
// every line that reads as a head line is an entry's, and where the lookup
// finds every head word of the source at an entry of its own. Included once
// by each target, which names itself in fuzzerName and hands in its reader.
//
// Input layout:
//   byte 0   bit 0: CR LF line ends; bits 1-2: UTF-8, cp1251, koi8-r or
//            iso-8859-1;
//   then the source's bytes.
#ifndef KLAVEDO_FUZZ_READ_AND_WRITE_H
#define KLAVEDO_FUZZ_READ_AND_WRITE_H

#include "support/write_stages.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "platform/platform.h"
#include "lookup/lookup.h"
#include "no_controls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern const char fuzzerName[];

namespace {

void Fail(const char *what)
{
    fprintf(stderr, "%s: %s\n", fuzzerName, what);
    abort();
}

bool AppendTo(void *context, const unsigned char *bytes, size_t count)
{
    static_cast<std::string *>(context)->append((const char *)bytes, count);
    return true;
}

struct Memory {
    const std::string *bytes;
    size_t pos;
};

long ReadMemory(void *context, unsigned char *buffer, size_t size)
{
    Memory &m = *static_cast<Memory *>(context);
    size_t n = m.bytes->size() - m.pos < size ? m.bytes->size() - m.pos : size;
    memcpy(buffer, m.bytes->data() + m.pos, n);
    m.pos += n;
    return (long)n;
}

bool AppendEntry(void *context, const void *bytes, size_t count)
{
    static_cast<std::string *>(context)->append((const char *)bytes, count);
    return true;
}

// The layout's own rules, line by line.
void CheckLines(const std::string &out, bool crlf, size_t written)
{
    size_t heads = 0, start = 0, line = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            Fail("the output does not end with a line end");
        if (crlf && (end == start || out[end - 1] != '\r'))
            Fail("a line without CR before its LF");
        size_t length = end - start - (crlf ? 1 : 0);
        std::string text = out.substr(start, length);
        bool head = text.compare(0, 3, "   ") == 0;
        if (head && line == 0)
            Fail("the title reads as a head line");
        heads += head;
        if (!text.empty() && text.find_first_not_of(" \t") == std::string::npos)
            Fail("a line of only blanks");
        start = end + 1;
        line++;
    }
    if (heads != written)
        Fail("head lines and entries written differ");
}

// The lookup of word must stop at a head line that is the word itself.
void CheckFound(const std::string &out, const std::string &word, bool crlf)
{
    QueryPattern pattern = BuildQueryPattern(word.data(), word.size());
    if (!pattern.bytes)
        Fail("no memory for the pattern");
    Memory source = {&out, 0};
    std::string printed;
    if (LookUp(pattern, {ReadMemory, &source}, {AppendEntry, &printed}).search != SEARCH_FOUND)
        Fail("a head word is not found");
    // Every head word is written with a space after it.
    std::string after = printed.substr(pattern.length);
    if (after.compare(0, crlf ? 3 : 2, crlf ? " \r\n" : " \n") != 0)
        Fail("a head word finds a longer head word first");
    free(pattern.bytes);
}

// One input: byte 0 chooses the line ends and the encoding, the rest is the
// source, read by read and named path.
typedef bool (*SourceReader)(const char *path, ByteSpan bytes, const ImportOptions *options, Dictionary *dictionary,
                             Problem *problem);
int ReadAndWrite(const char *path, SourceReader read, const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const ENCODINGS[] = {nullptr, "cp1251", "koi8-r", "iso-8859-1"};
    const bool crlf = data[0] & 1;
    const char *encoding = ENCODINGS[(data[0] >> 1) & 3];

    Dictionary dictionary = {};
    Problem problem = {};
    // Each encoder opened once for the whole run: opening one probes it.
    static TextEncoder *encoders[4];
    static bool opened[4];
    const int which = (data[0] >> 1) & 3;
    if (encoding && !opened[which]) {
        encoders[which] = OpenTextEncoder(encoding);
        opened[which] = true;
        if (!encoders[which])
            Fail("an encoding that cannot be written");
    }
    ImportOptions options = {crlf, encoding, false, KEYS_ALL, encoders[which], false, 0, 0};
    if (!read(path, ByteSpan{data + 1, size - 1}, &options, &dictionary, &problem)) {
        FreeDictionary(&dictionary);
        if (strncmp(problem.text, path, strlen(path)) != 0)
            Fail("a problem that does not name the file");
        return 0;
    }
    // The head words before the writer sorts and merges them.
    std::vector<std::string> heads;
    for (size_t k = 0; k < dictionary.entries.size() && heads.size() < 64; k++) {
        const ImportEntry &e = dictionary.entries[k];
        // As written: each control character made U+FFFD.
        std::string head;
        for (size_t b = 0; b < e.head.length;) {
            size_t n = ControlLength(e.head.data + b, e.head.length - b);
            head += n ? std::string("\xEF\xBF\xBD") : std::string(1, (char)e.head.data[b]);
            b += n ? n : 1;
        }
        heads.push_back(head);
    }
    std::string out;
    ByteSink sink = {AppendTo, &out};
    ImportSummary summary;
    if (!WriteStages(&dictionary, &options, &sink, &summary, &problem))
        Fail(problem.text);
    FreeDictionary(&dictionary);

    CheckLines(out, crlf, summary.written);
    CheckNoControls(out, encoding);
    // Converted heads may meet at a '?': the lookup is checked in UTF-8.
    if (!encoding)
        for (const std::string &word : heads)
            CheckFound(out, word, crlf);
    return 0;
}

}  // namespace

#endif
