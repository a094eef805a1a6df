// The lookup engine: the query pattern, the one-pass search through the
// dictionary and the output of the entry found. It does no input or output of
// its own: the dictionary's bytes come through the reader that the cursor is
// given, and the entry goes out through the writer that PrintEntry is given.
#ifndef KLAVEDO_LOOKUP_H
#define KLAVEDO_LOOKUP_H

#include "layout_rules.h"

#include <cstddef>

enum { READ_BLOCK_SIZE = 32768 };

// LF, three spaces, then the folded query text; a NUL follows the bytes.
struct QueryPattern {
    unsigned char *bytes;  // null when the memory for it could not be had
    size_t length;
};

// Where the dictionary's bytes come from: read puts up to size bytes into
// buffer and returns how many, 0 at the end of the data, -1 when it failed.
struct DictionaryReader {
    long (*read)(void *context, unsigned char *buffer, size_t size);
    void *context;
};

// Where the entry goes: write returns false when not every byte was taken.
struct EntryWriter {
    bool (*write)(void *context, const void *bytes, size_t count);
    void *context;
};

// The one read buffer of a run, where the scan stands in it, and its source.
struct BlockCursor {
    unsigned char *buffer;  // READ_BLOCK_SIZE bytes
    size_t count;           // bytes the last read put into buffer
    size_t next;            // index of the next byte to examine
    DictionaryReader reader;
};

enum SearchResult { SEARCH_FOUND, SEARCH_NOT_FOUND, SEARCH_READ_ERROR };
enum EntryResult { ENTRY_COMPLETE, ENTRY_READ_ERROR, ENTRY_WRITE_ERROR };

// Copies the text's length bytes into a new pattern, folded, behind the LF and
// the head indent. The caller frees pattern.bytes.
QueryPattern BuildQueryPattern(const char *text, size_t length);

// Points a cursor at the run's static buffer, empty, reading from reader.
BlockCursor MakeBlockCursor(DictionaryReader reader);

// Reads the dictionary block after block, from where the reader stands, into
// the cursor's buffer until the pattern's first occurrence. On SEARCH_FOUND
// the cursor stands just past the last matched byte, which may be the end of
// the block; on SEARCH_NOT_FOUND a read has returned no bytes.
SearchResult FindPattern(const QueryPattern &pattern, BlockCursor &cursor);

// Writes the echo of the pattern and the entry that follows the match. A
// failed read or write ends the output where it stands.
EntryResult PrintEntry(const QueryPattern &pattern, BlockCursor &cursor, const EntryWriter &out);

// What a lookup came to: the search's result and, when it found the pattern,
// how the entry's output ended.
struct LookupResult {
    SearchResult search;
    EntryResult entry;  // ENTRY_COMPLETE unless the search found the pattern
};

// The lookup in one call: a cursor on the reader, FindPattern, and PrintEntry
// when the pattern is found. The cursor's buffer is the run's one buffer,
// the one MakeBlockCursor hands out.
LookupResult LookUp(const QueryPattern &pattern, DictionaryReader reader, const EntryWriter &out);

#endif
