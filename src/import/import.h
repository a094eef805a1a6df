// klavedo-import: turns a dictionary of another layout (dictd, StarDict, a
// tab-separated glossary) into klavedo's. Each reader fills one Dictionary in
// source order; the writer then sorts, merges and writes it. Nothing here
// prints: what went wrong comes back as a Problem for the program to report.
#ifndef KLAVEDO_IMPORT_H
#define KLAVEDO_IMPORT_H

#include <cstddef>

// Bytes that stay where they are until the output is written: inside a loaded
// file or inside the dictionary's store.
struct ByteSpan {
    const unsigned char *data;
    size_t length;
};

struct ImportEntry {
    ByteSpan head;  // the head word as the source spells it, UTF-8, one line
    ByteSpan body;  // the entry's text, UTF-8, as the source has it
    size_t order;   // place in the source: merged bodies keep source order
};

struct EntryList {
    ImportEntry *items;
    size_t count;
    size_t capacity;
};

// A whole file in memory, gunzipped when it was gzip or dictzip.
struct LoadedFile {
    unsigned char *data;
    size_t length;
};

// Text the readers make (reduced markup, joined lines): chunks that never
// move, so spans into them stay valid while more is stored.
struct StoreChunk;
struct TextStore {
    StoreChunk *chunks;
};

enum { MAX_SOURCE_FILES = 4 };

struct Dictionary {
    ByteSpan title;                      // the dictionary's name: the output's first line
    EntryList entries;
    TextStore store;
    LoadedFile files[MAX_SOURCE_FILES];  // kept until the output is written
    size_t fileCount;
    size_t skipped;                      // entries left out (metadata, empty head words)
    size_t repeated;                     // entries dropped as they were read: equal to the one before
};

// What went wrong, ready to print as one line: the file, where in it (entry
// or line), and why.
enum { PROBLEM_SIZE = 1024 };
struct Problem {
    char text[PROBLEM_SIZE];
};

// Which head keys become head lines when a source keeps keys apart from its
// text (dictd's index, GCIDE's sub-entry keys).
enum KeyChoice {
    KEYS_ALL,   // every key the source lists
    KEYS_MAIN,  // only the keys that head their own text
};

struct ImportOptions {
    bool crlf;             // CR LF line ends instead of LF
    const char *encoding;  // null: UTF-8; else a single-byte encoding such as "cp1251"
    bool keepMetadata;     // write the source's metadata entries as entries too
    KeyChoice keys;
    unsigned long long maxOutput;  // 0: 16 times the unpacked source, at least 1 GiB
    unsigned long long maxMemory;  // 0: a quarter of the machine's memory
};

struct ImportSummary {
    size_t written;     // entries in the output
    size_t merged;      // entries folded into an earlier one with an equal head word
    size_t duplicates;  // bodies dropped because an equal one was already kept
    size_t skipped;     // entries the source had that the output leaves out
    size_t longBodies;  // entries longer than a lookup prints
    size_t replaced;    // characters the chosen encoding cannot hold
    size_t controls;    // control characters written as U+FFFD ('?' in a single-byte encoding)
};

// Where the writer's bytes go; false when they could not be written.
struct ByteSink {
    bool (*write)(void *context, const unsigned char *bytes, size_t count);
    void *context;
};

// problem.cpp: "FILE: WHERE: REASON", or "FILE: REASON" without WHERE; every
// part is text, never a format.
void SetProblem(Problem *problem, const char *file, const char *where, const char *reason);

// store.cpp
bool AppendEntry(Dictionary *dictionary, ByteSpan head, ByteSpan body);
// Room for more entries taken at once, none to spare.
bool ReserveEntries(Dictionary *dictionary, size_t more);
// Room for length bytes that stays put; null when memory ran out.
unsigned char *StoreBytes(Dictionary *dictionary, size_t length);
// Loads path (gunzipped when it is gzip or dictzip) and keeps it with the
// dictionary; null and a problem when it cannot be read whole.
const LoadedFile *KeepFile(Dictionary *dictionary, const char *path, Problem *problem);
// The same with LoadFileUpTo's bound.
const LoadedFile *KeepFileUpTo(Dictionary *dictionary, const char *path, size_t most, bool cut,
                               Problem *problem);
void FreeDictionary(Dictionary *dictionary);

// load.cpp: a whole file, gunzipped when it begins as gzip does. A truncated
// or corrupt gzip stream is a problem, never a short file.
bool LoadFile(const char *path, LoadedFile *file, Problem *problem);
// The same, for a file that needs at most the first most bytes: when cut,
// the rest is left unread; else a longer file is a problem.
bool LoadFileUpTo(const char *path, size_t most, bool cut, LoadedFile *file, Problem *problem);
void FreeLoadedFile(LoadedFile *file);

// utf8.cpp: true when the bytes are well-formed UTF-8; otherwise *bad is the
// offset of the first byte that is not.
bool ValidUtf8(const unsigned char *bytes, size_t length, size_t *bad);

// The readers: each appends the source's entries in source order and sets
// the title. indexPath/ifoPath/path name the source's main file.
bool ReadDictd(const char *indexPath, const char *dictPath, const ImportOptions *options,
               Dictionary *dictionary, Problem *problem);
bool ReadStarDict(const char *ifoPath, const ImportOptions *options, Dictionary *dictionary,
                  Problem *problem);
bool ReadTabSeparated(const char *path, const ImportOptions *options, Dictionary *dictionary,
                      Problem *problem);
// The same on text already in memory that stays put until FreeDictionary;
// path names it in the title and in problems.
bool ReadTabSeparatedText(const char *path, const unsigned char *data, size_t length,
                          const ImportOptions *options, Dictionary *dictionary, Problem *problem);

// markup.cpp: what a StarDict field of a type holds, and markup (HTML, XDXF,
// Pango) reduced to plain text: tags dropped, <br> and block ends made line
// ends, character references decoded once. out needs room for length bytes:
// the text never grows, so out may also be in itself.
enum FieldKind {
    FIELD_PLAIN,   // text to show as it is
    FIELD_MARKUP,  // text with tags and references
    FIELD_OTHER,   // sounds, pictures, resource lists: nothing to read
};
FieldKind StarDictFieldKind(unsigned char type);
size_t ReduceMarkup(unsigned char type, const unsigned char *in, size_t length, unsigned char *out);

// layout.cpp: sorts, merges, re-indents and writes the dictionary in
// klavedo's layout through the sink, converting to the chosen encoding.
bool WriteLayout(Dictionary *dictionary, const ImportOptions *options, ByteSink *sink,
                 ImportSummary *summary, Problem *problem);

#endif
