// The StarDict reader on any bytes: the input is the .ifo, the .idx and the
// .dict, then optionally the .syn, each part ended by the line "@@@" (the
// last part needs none). Whatever they hold, the reader either refuses with
// a problem or gives entries whose heads are non-empty UTF-8 lines and whose
// bodies are UTF-8; both metadata choices are tried, and markup made plain
// in the store and where it lies must give the same entries.
#include "import/readers/readers.h"
#include "no_controls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static const char SEPARATOR[] = "\n@@@\n";

static void Check(bool holds)
{
    if (!holds)
        abort();
}

// The next part of the input: up to the separator or the end.
static ByteSpan NextPart(const uint8_t **at, const uint8_t *end, bool *more)
{
    size_t n = strlen(SEPARATOR);
    const uint8_t *start = *at;
    for (const uint8_t *p = start; (size_t)(end - p) >= n; p++) {
        if (memcmp(p, SEPARATOR, n) == 0) {
            *at = p + n;
            *more = true;
            return {start, (size_t)(p - start)};
        }
    }
    *at = end;
    *more = false;
    return {start, (size_t)(end - start)};
}

// Reads the parts once; the entries, or the problem, as one text.
static std::string Read(ByteSpan ifo, ByteSpan idx, ByteSpan dict, ByteSpan syn, bool hasSyn,
                        bool keepMetadata, bool inPlace)
{
    ImportOptions options = {};
    options.keepMetadata = keepMetadata;
    Dictionary dictionary = {};
    Problem problem;
    problem.text[0] = 0;
    StarDictInfo info;
    unsigned char *copy = nullptr;
    if (inPlace) {
        copy = (unsigned char *)malloc(dict.length ? dict.length : 1);
        Check(copy != nullptr);
        memcpy(copy, dict.data, dict.length);
    }
    StarDictFiles files = {idx, {copy ? copy : dict.data, dict.length}, syn, hasSyn, copy,
                           "fuzz.idx", "fuzz.dict", "fuzz.syn"};
    std::string text;
    if (ParseStarDictInfo(ifo, "fuzz.ifo", &info, &problem) &&
        ParseStarDictEntries(&info, &files, &options, &dictionary, &problem)) {
        size_t bad;
        Check(ValidUtf8(info.bookname.data, info.bookname.length, &bad));
        for (size_t k = 0; k < dictionary.entries.size(); k++) {
            const ImportEntry *entry = &dictionary.entries[k];
            Check(entry->head.length > 0);
            Check(ValidUtf8(entry->head.data, entry->head.length, &bad));
            Check(ValidUtf8(entry->body.data, entry->body.length, &bad));
            Check(!memchr(entry->head.data, '\n', entry->head.length));
            Check(!memchr(entry->head.data, '\r', entry->head.length));
            Check(!memchr(entry->head.data, '\t', entry->head.length));
            text.append((const char *)entry->head.data, entry->head.length);
            text += '\0';
            text.append((const char *)entry->body.data, entry->body.length);
            text += '\0';
        }
        WriteAndCheckNoControls(&dictionary, keepMetadata ? "iso-8859-1" : nullptr);
    } else {
        Check(problem.text[0] != 0);
        text = problem.text;
    }
    FreeDictionary(&dictionary);
    free(copy);
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *at = data, *end = data + size;
    bool more = false;
    ByteSpan ifo = NextPart(&at, end, &more);
    ByteSpan idx = more ? NextPart(&at, end, &more) : ByteSpan{at, 0};
    ByteSpan dict = more ? NextPart(&at, end, &more) : ByteSpan{at, 0};
    bool hasSyn = more;
    ByteSpan syn = more ? NextPart(&at, end, &more) : ByteSpan{at, 0};
    for (bool keepMetadata : {false, true}) {
        // Markup made plain in the store, or where it lies in a copy of the
        // .dict: the same entries either way.
        Check(Read(ifo, idx, dict, syn, hasSyn, keepMetadata, false) ==
              Read(ifo, idx, dict, syn, hasSyn, keepMetadata, true));
    }
    return 0;
}
