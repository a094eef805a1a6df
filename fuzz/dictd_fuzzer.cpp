// The dictd reader on any bytes: the input is the .index, a NUL byte, then
// the .dict text. Whatever it is, the reader either refuses with a problem
// or gives entries that are UTF-8, one-line heads and bodies inside what it
// was given or stored; both key choices and both metadata choices are tried.
// Written out, in UTF-8 or Latin-1, the entries hold no control character.
#include "import/readers/readers.h"
#include "no_controls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void Check(bool holds)
{
    if (!holds)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *split = (const uint8_t *)memchr(data, 0, size);
    size_t indexLength = split ? (size_t)(split - data) : size;
    ByteSpan index = {data, indexLength};
    ByteSpan dict = {split ? split + 1 : data + size, split ? size - indexLength - 1 : 0};
    for (int round = 0; round < 4; round++) {
        ImportOptions options = {};
        options.keys = (round & 1) ? KEYS_MAIN : KEYS_ALL;
        options.keepMetadata = (round & 2) != 0;
        Dictionary dictionary = {};
        Problem problem;
        problem.text[0] = 0;
        if (ReadDictdBytes("fuzz.index", index, "fuzz.dict", dict, &options, &dictionary, &problem)) {
            size_t bad;
            Check(dictionary.title.length == 0 || ValidUtf8(dictionary.title.data, dictionary.title.length, &bad));
            for (size_t k = 0; k < dictionary.entries.size(); k++) {
                const ImportEntry *entry = &dictionary.entries[k];
                Check(entry->head.length > 0);
                Check(ValidUtf8(entry->head.data, entry->head.length, &bad));
                Check(ValidUtf8(entry->body.data, entry->body.length, &bad));
                Check(!memchr(entry->head.data, '\n', entry->head.length));
                Check(!memchr(entry->head.data, '\r', entry->head.length));
            }
            WriteAndCheckNoControls(&dictionary, (round & 2) ? "iso-8859-1" : nullptr);
        } else {
            Check(problem.text[0] != 0);
        }
        FreeDictionary(&dictionary);
    }
    return 0;
}
