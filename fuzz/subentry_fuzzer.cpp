// The part of a shared text each key gets, on arbitrary texts and keys: the
// input's first byte is the key's length, the key follows, the rest is the
// text. The spans handed back must lie inside the text, after its first line;
// then three keys sharing the text (two of them on a copy of it elsewhere)
// go through the writer, which must write every one of them.
#include "support/write_stages.h"
#include "import/writer/writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Fail(const char *what)
{
    fprintf(stderr, "subentry_fuzzer: %s\n", what);
    abort();
}

bool Inside(ByteSpan span, const std::string &text)
{
    const unsigned char *begin = (const unsigned char *)text.data();
    return span.length == 0 || (span.data >= begin && span.data + span.length <= begin + text.size());
}

bool AppendTo(void *context, const unsigned char *bytes, size_t count)
{
    ((std::string *)context)->append((const char *)bytes, count);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || (size_t)data[0] + 1 > size)
        return 0;
    const std::string key((const char *)data + 1, data[0]);
    // Past a kilobyte, so that the writer parts it too.
    const std::string text = std::string((const char *)data + 1 + data[0], size - 1 - data[0]) + "\n" +
                             std::string(1100, 'x') + "\n";
    ByteSpan textSpan = {(const unsigned char *)text.data(), text.size()};
    ByteSpan keySpan = {(const unsigned char *)key.data(), key.size()};

    ByteSpan firstLine = {nullptr, 0}, part = {nullptr, 0};
    if (FindSubEntry(textSpan, keySpan, &firstLine, &part)) {
        if (!Inside(firstLine, text) || !Inside(part, text) || part.length == 0)
            Fail("a span outside the text, or an empty part");
        if (part.data < firstLine.data + firstLine.length)
            Fail("a part that begins inside the first line");
    }

    const std::string copy = text;
    static const std::string title = "fuzz";
    static const std::string other = "other key";
    Dictionary dictionary = {};
    dictionary.title = {(const unsigned char *)title.data(), title.size()};
    ByteSpan copySpan = {(const unsigned char *)copy.data(), copy.size()};
    ByteSpan otherSpan = {(const unsigned char *)other.data(), other.size()};
    if (!AppendEntry(&dictionary, keySpan, textSpan) || !AppendEntry(&dictionary, keySpan, copySpan) ||
        !AppendEntry(&dictionary, otherSpan, copySpan))
        Fail("no memory for three entries");
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    std::string out;
    ByteSink sink = {AppendTo, &out};
    ImportSummary summary;
    Problem problem = {};
    if (!WriteStages(&dictionary, &options, &sink, &summary, &problem))
        Fail(problem.text);
    for (size_t k = 0; k < dictionary.entries.size(); k++) {
        const ImportEntry &e = dictionary.entries[k];
        const std::string &own = e.body.data >= (const unsigned char *)copy.data() &&
                                         e.body.data <= (const unsigned char *)copy.data() + copy.size()
                                     ? copy
                                     : text;
        if (!Inside(e.body, own) || !Inside(e.part, own))
            Fail("an entry's part outside its own text");
    }
    if (summary.parted > 3)
        Fail("more keys parted than entries");
    FreeDictionary(&dictionary);
    return 0;
}
