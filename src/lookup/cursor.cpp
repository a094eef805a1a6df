#include "scan.h"

// Zero-filled static storage: the run's only read buffer.
static unsigned char blockBuffer[READ_BLOCK_SIZE];

BlockCursor MakeBlockCursor(DictionaryReader reader)
{
    BlockCursor cursor = {blockBuffer, 0, 0, reader};
    return cursor;
}

long RefillBlock(BlockCursor &cursor)
{
    long n = cursor.reader.read(cursor.reader.context, cursor.buffer, READ_BLOCK_SIZE);
    // Nothing beyond what the reader says it put there is ever looked at.
    cursor.count = n > 0 && (size_t)n <= READ_BLOCK_SIZE ? (size_t)n : 0;
    cursor.next = 0;
    return n > (long)READ_BLOCK_SIZE ? -1 : n;
}
