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
    ByteSpan part;  // when set, body is a shared text's first line and this
                    // the paragraphs about the key, written after it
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

// What went wrong: its kind, for callers to tell apart, and one line of text
// to print: the file, where in it (entry or line), and why.
enum ProblemKind {
    PROBLEM_SOURCE,       // the source breaks its format, or holds what cannot be read
    PROBLEM_CANNOT_READ,  // a file could not be opened or read whole
    PROBLEM_NO_MEMORY,
    PROBLEM_OUTPUT,       // the sink refused the output: it knows why
};
enum { PROBLEM_SIZE = 1024, REASON_SIZE = 256 };
struct Problem {
    ProblemKind kind;
    char reason[REASON_SIZE];  // the why alone
    char text[PROBLEM_SIZE];
};

// Which head keys become head lines when a source keeps keys apart from its
// text (dictd's index, GCIDE's sub-entry keys).
enum KeyChoice {
    KEYS_ALL,   // every key the source lists
    KEYS_MAIN,  // only the keys that head their own text
};

struct TextEncoder;
struct ImportOptions {
    bool crlf;             // CR LF line ends instead of LF
    const char *encoding;  // null: UTF-8; else a single-byte encoding such as "cp1251"
    bool keepMetadata;     // write the source's metadata entries as entries too
    KeyChoice keys;
    TextEncoder *encoder;  // opened once from encoding by the caller; null: UTF-8
    bool wholeTexts;       // every key of a shared text gets all of it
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
    size_t parted;      // keys given the part of a shared text about them
    size_t controls;    // control characters written as U+FFFD ('?' in a single-byte encoding)
};

// Where the writer's bytes go; false when they could not be written.
struct ByteSink {
    bool (*put)(void *context, const unsigned char *bytes, size_t count);
    void *context;
};

// problem.cpp: "FILE: WHERE: REASON", or "FILE: REASON" without WHERE; every
// part is text, never a format. SetProblem's kind is PROBLEM_SOURCE.
void SetProblemOf(Problem *problem, ProblemKind kind, const char *file, const char *where, const char *reason);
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

// source_entry.cpp: what every reader hands in. A key as a head word: one
// line, its blanks trimmed (copied into the store only when a byte changes);
// false when memory ran out.
bool HeadWordOf(Dictionary *dictionary, ByteSpan key, ByteSpan *head);
// The source's metadata ("00-database-short", "00databaseurl", aliases such
// as "00-gcide-short"): entries about the dictionary, not words.
bool IsMetadataKey(ByteSpan key);
enum SourceEntryOutcome {
    SOURCE_ENTRY_ADDED,
    SOURCE_ENTRY_SKIPPED,    // an empty head word, or metadata: counted in skipped
    SOURCE_ENTRY_NO_MEMORY,
};
// A source's raw key and text as an entry, in source order.
SourceEntryOutcome AddSourceEntry(Dictionary *dictionary, ByteSpan key, ByteSpan text, bool keepMetadata);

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

// layout.cpp: head words compared as the lookup compares them (ASCII letters
// folded, every other byte as it is), a word before every longer one it begins.
int CompareFolded(ByteSpan a, ByteSpan b);

// dictd.cpp: the key is the word its text is about: the text's first words
// are the key (ASCII case aside) and no longer word goes on from it.
bool KeyHeadsText(ByteSpan key, ByteSpan text);

// source_files.cpp: which format a source is, and every file it is read
// from, worked out once from the name given (any file of the source, or its
// base name).
enum SourceKind { SOURCE_DICTD, SOURCE_STARDICT, SOURCE_TAB_SEPARATED, SOURCE_DSL };
enum { SOURCE_PATH_BYTES = 4096 + 16, MAX_SOURCE_NAMES = 6 };
struct SourceNames {
    SourceKind kind;
    char main[SOURCE_PATH_BYTES];     // dictd's .index, StarDict's .ifo, the glossary, the .dsl[.dz]
    char text[2][SOURCE_PATH_BYTES];  // the text: the first of these that can be read;
                                      // DSL: the NAME_abrv.dsl beside it, when there
    int textCount;
    bool textBeside;                  // dictd: the .dict beside the index, none named and
                                      // no .dict.dz: when it cannot be read, there is no text
    char index[2][SOURCE_PATH_BYTES]; // StarDict: the .idx, else the .idx.gz
    char synonyms[SOURCE_PATH_BYTES]; // StarDict's .syn
    // Every file the source may be read from: none may become the output.
    char all[MAX_SOURCE_NAMES][SOURCE_PATH_BYTES];
    int allCount;
};
// False with *why when the path is too long or names no source this reads.
bool FindSource(const char *path, SourceNames *names, const char **why);
// The source read by its format's reader.
bool ReadSource(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
                Problem *problem);

// The readers: each appends the source's entries in source order and sets
// the title.
bool ReadDictd(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
               Problem *problem);
bool ReadStarDict(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
                  Problem *problem);
bool ReadTabSeparated(const char *path, const ImportOptions *options, Dictionary *dictionary,
                      Problem *problem);
// Lingvo DSL: the abbreviations beside it are read as entries only with keepMetadata.
bool ReadDsl(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary, Problem *problem);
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

// subentry.cpp: a key that shares a text of more than about 1 KB with other
// keys, is not the word the text is about and stands in it as a sub-entry
// (GCIDE's "{Letter box}, ..." inside "Letter") gets the text's first line
// and the paragraphs about it. FindSubEntry tells them for one text and key;
// PartSharedTexts sets them on every such entry and returns how many.
bool FindSubEntry(ByteSpan text, ByteSpan key, ByteSpan *firstLine, ByteSpan *part);
size_t PartSharedTexts(Dictionary *dictionary);

// layout.cpp: sorts, merges, re-indents and writes the dictionary in
// klavedo's layout through the sink, converting with options->encoder. When
// the sink refuses, the problem is PROBLEM_OUTPUT.
bool WriteLayout(Dictionary *dictionary, const ImportOptions *options, ByteSink *sink,
                 ImportSummary *summary, Problem *problem);

#endif
