// Fuzz target: the DSL reader and the writer on sources in every encoding the
// reader tells; no body's markup (margins, references, comments) may open a
// head line (read_and_write.h says what is checked and how the input is laid
// out).
#include "read_and_write.h"

const char fuzzerName[] = "dsl_fuzzer";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ReadAndWrite("source.dsl", ReadDslBytes, data, size);
}
