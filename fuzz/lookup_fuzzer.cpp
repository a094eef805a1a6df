// Fuzz target: the real pattern, search and entry output, reading from memory
// in reads of varying size, must give byte for byte what the plain
// byte-at-a-time reference gives.
//
// Input layout:
//   byte 0   lead padding: none below 0x80, else READ_BLOCK_SIZE * (1 + (b >> 6 & 1))
//            - (b & 0x3F) bytes, so that what follows straddles the end of the
//            first or second block;
//   byte 1   the byte the lead padding is made of;
//   byte 2   tail padding: b bytes below 0x80, else (b & 0x7F) * 128 bytes (long
//            entries, up to 16256 bytes);
//   byte 3   the byte the tail padding is made of; its low four bits also cut
//            reads short: 0 gives full blocks, n gives reads of at most n * 97 bytes;
//   then the query text up to the first NUL (a clipboard text never holds one),
//   then the dictionary's own bytes.
// The dictionary is lead padding, own bytes, tail padding.
#include "lookup/lookup.h"
#include "oracle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Outcome {
    SearchResult result;
    EntryResult printed;
    std::string output;
};

void Fail(const char *what)
{
    fprintf(stderr, "lookup_fuzzer: %s\n", what);
    abort();
}

// The dictionary in memory, served in reads of at most `most` bytes.
struct MemoryDictionary {
    const std::string *bytes;
    size_t pos;
    size_t most;
};

long ReadMemory(void *context, unsigned char *buffer, size_t size)
{
    MemoryDictionary &d = *static_cast<MemoryDictionary *>(context);
    size_t n = d.bytes->size() - d.pos;
    if (n > size)
        n = size;
    if (d.most && n > d.most)
        n = d.most;
    memcpy(buffer, d.bytes->data() + d.pos, n);
    d.pos += n;
    return (long)n;
}

bool AppendTo(void *context, const void *bytes, size_t count)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(bytes), count);
    return true;
}

// Fills the read buffer with copies of the pattern, so that a scan that looks
// at bytes the last read did not deliver finds something it must not.
void Stain(BlockCursor &cursor, const std::string &pattern)
{
    size_t filled = pattern.size() < READ_BLOCK_SIZE ? pattern.size() : READ_BLOCK_SIZE;
    memcpy(cursor.buffer, pattern.data(), filled);
    while (filled < READ_BLOCK_SIZE) {
        size_t more = filled < READ_BLOCK_SIZE - filled ? filled : READ_BLOCK_SIZE - filled;
        memcpy(cursor.buffer + filled, cursor.buffer, more);
        filled += more;
    }
}

Outcome LookUp(bool reference, const QueryPattern &pattern, BlockCursor &cursor)
{
    Outcome outcome = {SEARCH_NOT_FOUND, ENTRY_COMPLETE, ""};
    const EntryWriter out = {AppendTo, &outcome.output};
    if (!reference) {
        // The engine's one call; its cursor is the stained one's buffer.
        LookupResult result = ::LookUp(pattern, cursor.reader, out);
        outcome.result = result.search;
        outcome.printed = result.entry;
        return outcome;
    }
    outcome.result = OracleFindPattern(pattern, cursor);
    if (outcome.result == SEARCH_FOUND)
        outcome.printed = OraclePrintEntry(pattern, cursor, out);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t lead = data[0], leadByte = data[1], tail = data[2], tailByte = data[3];
    const char *rest = reinterpret_cast<const char *>(data + 4);
    const size_t restSize = size - 4;
    const char *nul = static_cast<const char *>(memchr(rest, '\0', restSize));
    const size_t queryLength = nul ? (size_t)(nul - rest) : restSize;

    std::string dictionary;
    // Most inputs stay small and fast; padding is asked for by the high bit.
    if (lead & 0x80)
        dictionary.assign((size_t)READ_BLOCK_SIZE * (1 + (lead >> 6 & 1)) - (lead & 0x3F), (char)leadByte);
    if (nul)
        dictionary.append(nul + 1, restSize - queryLength - 1);
    dictionary.append((tail & 0x80) ? (size_t)(tail & 0x7F) * 128 : tail, (char)tailByte);

    // The pattern as the rules read: LF, three spaces, the query with a to z
    // upper-cased and every other byte as it is.
    std::string expected = "\n   ";
    for (size_t k = 0; k < queryLength; k++) {
        unsigned char c = (unsigned char)rest[k];
        expected += (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    }

    QueryPattern pattern = BuildQueryPattern(rest, queryLength);
    if (!pattern.bytes)
        Fail("no memory for the pattern");
    if (pattern.length != expected.size() || memcmp(pattern.bytes, expected.data(), expected.size()) != 0 ||
        pattern.bytes[pattern.length] != '\0')
        Fail("the pattern differs");

    const size_t most = (size_t)(tailByte & 0x0F) * 97;
    static unsigned char referenceBuffer[READ_BLOCK_SIZE];
    MemoryDictionary referenceSource = {&dictionary, 0, most};
    MemoryDictionary source = {&dictionary, 0, most};
    BlockCursor referenceCursor = {referenceBuffer, 0, 0, {ReadMemory, &referenceSource}};
    BlockCursor cursor = MakeBlockCursor({ReadMemory, &source});
    Stain(cursor, expected);
    Stain(referenceCursor, expected);
    Outcome want = LookUp(true, pattern, referenceCursor);
    Outcome got = LookUp(false, pattern, cursor);
    free(pattern.bytes);

    if (got.result != want.result)
        Fail("the search result differs");
    if (got.printed != want.printed)
        Fail("the end of the output differs");
    if (got.output != want.output) {
        size_t at = 0;
        while (at < got.output.size() && at < want.output.size() && got.output[at] == want.output[at])
            at++;
        fprintf(stderr, "lookup_fuzzer: output differs at byte %zu (got %zu bytes, want %zu)\n", at,
                got.output.size(), want.output.size());
        abort();
    }
    return 0;
}
