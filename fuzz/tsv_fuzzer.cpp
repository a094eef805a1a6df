// Fuzz target: the tab-separated reader and the writer on arbitrary bytes
// (read_and_write.h says what is checked and how the input is laid out).
#include "read_and_write.h"

const char fuzzerName[] = "tsv_fuzzer";

static bool ReadGlossary(const char *path, ByteSpan bytes, const ImportOptions *options, Dictionary *dictionary,
                         Problem *problem)
{
    return ReadTabSeparatedText(path, bytes.data, bytes.length, options, dictionary, problem);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ReadAndWrite("glossary.tsv", ReadGlossary, data, size);
}
