/*
 * Reference search and entry copy that work one byte at a time. OracleFindPattern matches folded
 * bytes against the pattern across fresh blocks and, on a match, leaves the cursor just past it.
 * OraclePrintEntry then keeps reading the same cursor to echo the pattern and copy the entry that
 * follows.
 */
#include "oracle.h"

#include <cstring>

// The longest proper suffix of the first i pattern bytes that is also a
// prefix of the pattern, straight from that definition.
static size_t Border(const unsigned char *p, size_t i)
{
    // Only called with i > 0. For pattern "abab" and i = 4, b = 3 compares "aba" with "bab" and
    // fails, then b = 2 matches, giving 2.
    for (size_t b = i - 1; b > 0; b--)
        if (memcmp(p, p + i - b, b) == 0)
            return b;
    return 0;
}

// Reads a block: the count it gives, with the cursor at its first byte.
static long ReadBlock(BlockCursor &cursor)
{
    long n = cursor.reader.read(cursor.reader.context, cursor.buffer, READ_BLOCK_SIZE);
    cursor.next = 0;
    // A failed read leaves an empty block, so no stale bytes are scanned.
    cursor.count = n < 0 ? 0 : (size_t)n;
    return n;
}

SearchResult OracleFindPattern(const QueryPattern &pattern, BlockCursor &cursor)
{
    const unsigned char *p = pattern.bytes;
    const size_t m = pattern.length;
    size_t i = 0;
    for (;;) {
        // Every call starts with a fresh read, and i carries a partial match from one block into
        // the next.
        long n = ReadBlock(cursor);
        if (n < 0)
            return SEARCH_READ_ERROR;
        while (cursor.next < cursor.count && i < m) {
            if (FoldByte(cursor.buffer[cursor.next]) == p[i]) {
                i++;
                cursor.next++;
            } else if (i == 0) {
                cursor.next++;
            } else {
                // The cursor stays put, so the same byte is retried against the shorter prefix
                // until it matches or i reaches 0.
                i = Border(p, i);
            }
        }
        if (i == m)
            return SEARCH_FOUND;
        if (n == 0)
            return SEARCH_NOT_FOUND;
    }
}

EntryResult OraclePrintEntry(const QueryPattern &pattern, BlockCursor &cursor, const EntryWriter &out)
{
    if (!out.write(out.context, pattern.bytes, pattern.length))
        return ENTRY_WRITE_ERROR;
    size_t written = 0;
    bool lineStart = false;
    int spaces = 0;
    // The space that brings spaces up to HEAD_INDENT is written before this test stops the loop,
    // so the output ends with the next head's indentation.
    while (written < MAX_ENTRY_BYTES && spaces < HEAD_INDENT) {
        if (cursor.next == cursor.count) {
            long n = ReadBlock(cursor);
            if (n < 0)
                return ENTRY_READ_ERROR;
            if (n == 0)
                break;
        }
        unsigned char x = cursor.buffer[cursor.next];
        if (lineStart) {
            if (x == ' ')
                spaces++;
            else
                lineStart = false;
        }
        if (x == '\n') {
            lineStart = true;
            spaces = 0;
        }
        if (!out.write(out.context, &x, 1))
            return ENTRY_WRITE_ERROR;
        cursor.next++;
        written++;
    }
    return ENTRY_COMPLETE;
}
