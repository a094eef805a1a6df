// klavedo-import's core: what every stage of an import shares. A reader
// fills one Dictionary in source order, head words are added to it, and the
// writer sorts, merges and writes it; each stage is a room of its own that
// links only to this one. Nothing here prints: what went wrong comes back as
// a Problem for the program to report.
#ifndef KLAVEDO_IMPORT_CORE_H
#define KLAVEDO_IMPORT_CORE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// owned.cpp: the one owner of the import's memory. Every byte it holds is
// taken from the import's budget (TakeMemory) before it is allocated and
// given back when it is freed, so the budget is the whole import's, forms
// and lists included. Nothing is thrown: a growth that the budget or the
// machine refuses returns false and leaves what was held as it was.
struct OwnedBytes {
    OwnedBytes() = default;
    ~OwnedBytes() { Free(); }
    OwnedBytes(OwnedBytes &&other) noexcept;
    OwnedBytes &operator=(OwnedBytes &&other) noexcept;

    unsigned char *data() const { return bytes; }
    size_t size() const { return used; }
    size_t capacity() const { return held; }
    // Room for at least capacity bytes in all.
    bool Reserve(size_t capacity);
    // Room for more bytes past size(), growing by half again so that
    // appending a byte at a time stays linear.
    bool Grow(size_t more);
    bool Append(const void *from, size_t count);
    // The size, within the capacity (a reader that filled the room itself).
    void SetSize(size_t size) { used = size <= held ? size : held; }
    // The room past size() given back.
    void Fit();
    void Free();

  private:
    // Never copied: two owners would free the same bytes (declared, never defined).
    OwnedBytes(const OwnedBytes &);
    OwnedBytes &operator=(const OwnedBytes &);
    unsigned char *bytes = nullptr;
    size_t used = 0, held = 0;
};

// A list of plain structs on OwnedBytes: items move as it grows, so hold
// indexes, not pointers, across a Push.
template <typename T>
struct OwnedList {
    static_assert(std::is_trivially_copyable<T>::value, "a list holds plain structs");
    T *items() const { return (T *)store.data(); }
    T &operator[](size_t k) const { return items()[k]; }
    size_t size() const { return store.size() / sizeof(T); }
    // Room for n items in all.
    bool Reserve(size_t n) { return n <= (size_t)-1 / sizeof(T) && store.Reserve(n * sizeof(T)); }
    bool Push(const T &item)
    {
        // Assigned, not copied through Append: a call per item would cost
        // more than the item.
        size_t n = size();
        if (!store.Grow(sizeof(T)))
            return false;
        items()[n] = item;
        store.SetSize((n + 1) * sizeof(T));
        return true;
    }
    void Truncate(size_t n) { store.SetSize((n < size() ? n : size()) * sizeof(T)); }
    void Fit() { store.Fit(); }
    void Free() { store.Free(); }

  private:
    OwnedBytes store;
};

// Room that never moves once given, in chunks: spans into it stay valid
// while more is taken. Freed whole.
struct ArenaChunk;
struct OwnedArena {
    OwnedArena() = default;
    ~OwnedArena() { Free(); }
    // length bytes; null when the budget or the machine refused them.
    unsigned char *Take(size_t length);
    void Free();

  private:
    OwnedArena(const OwnedArena &);  // never copied, as OwnedBytes
    OwnedArena &operator=(const OwnedArena &);
    ArenaChunk *chunks = nullptr;
};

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
    size_t order;   // place in the source: merged bodies keep source order;
                    // with POINTS_ELSEWHERE, a key pointing into another
                    // word's text, which goes after the key's own texts
    uint32_t source;  // which source of the import it comes from (its place
                      // on the command line), or SOURCE_NONE: a line the
                      // import made that belongs to no source
};

// An import reads up to MAX_SOURCES sources into one dictionary, each of up
// to four files.
enum { MAX_SOURCES = 16, MAX_SOURCE_FILES = 4 * MAX_SOURCES };
static const uint32_t SOURCE_NONE = 0xFFFFFFFFu;
static const size_t POINTS_ELSEWHERE = (size_t)1 << (sizeof(size_t) * 8 - 2);

// One source of an import, as the writer names it.
struct DictionarySource {
    ByteSpan name;        // its naming line's text: the NAME given, else its title
    ByteSpan file;        // what to import on its own for all of a cut part
    bool foldedKeys;      // its keys are folded (dictd): words as entries show them are added
};

struct Dictionary {
    ByteSpan title;                        // the dictionary's name: the output's first line
    uint32_t source;                       // the source being read: AppendEntry stamps it
    DictionarySource sources[MAX_SOURCES];
    size_t sourceCount;                    // 0 or 1: one source, written as it always was
    OwnedList<ImportEntry> entries;
    OwnedArena store;                      // text the readers make (reduced markup, joined lines)
    OwnedBytes files[MAX_SOURCE_FILES];    // the source's files, kept until the output is written
    size_t fileCount;
    size_t skipped;                        // entries left out (metadata, empty head words)
    size_t repeated;                       // entries dropped as they were read: equal to the one before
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
// "FILE: not enough memory to WHAT", PROBLEM_NO_MEMORY; when the budget
// refused it, the budget is named too: the source was too large for it,
// not the machine.
void SetNoMemory(Problem *problem, const char *file, const char *what);

// store.cpp: an entry of the source being read (dictionary->source)...
bool AppendEntry(Dictionary *dictionary, ByteSpan head, ByteSpan body);
// ...or of the source given: a head word added later carries its entry's.
bool AppendEntryFrom(Dictionary *dictionary, ByteSpan head, ByteSpan body, uint32_t source);
// Room for more entries taken at once, none to spare.
bool ReserveEntries(Dictionary *dictionary, size_t more);
// Room for length bytes that stays put; null when memory ran out.
unsigned char *StoreBytes(Dictionary *dictionary, size_t length);
// Loads path (gunzipped when it is gzip or dictzip) and keeps it with the
// dictionary; null and a problem when it cannot be read whole.
OwnedBytes *KeepFile(Dictionary *dictionary, const char *path, Problem *problem);
// The same with LoadFileUpTo's bound.
OwnedBytes *KeepFileUpTo(Dictionary *dictionary, const char *path, size_t most, bool cut, Problem *problem);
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
bool LoadFile(const char *path, OwnedBytes *file, Problem *problem);
// The same, for a file that needs at most the first most bytes: when cut,
// the rest is left unread; else a longer file is a problem.
bool LoadFileUpTo(const char *path, size_t most, bool cut, OwnedBytes *file, Problem *problem);

// utf8.cpp: true when the bytes are well-formed UTF-8; otherwise *bad is the
// offset of the first byte that is not.
bool ValidUtf8(const unsigned char *bytes, size_t length, size_t *bad);

// decode.cpp: raw text in encoding (a name OpenTextDecoder knows) as UTF-8
// in the dictionary's store; utf16 tells how UTF-16 units are ordered, so
// that no piece is cut inside a surrogate pair. False with *known false when
// the system cannot decode that encoding, with *known true when memory ran
// out.
enum { UTF16_NONE, UTF16_LITTLE_ENDIAN, UTF16_BIG_ENDIAN };
bool DecodeIntoStore(Dictionary *dictionary, const char *encoding, ByteSpan raw, int utf16, ByteSpan *text,
                     bool *known);

// span.cpp: small questions asked of spans and names.
bool SpanIs(ByteSpan span, const char *text);          // the same bytes as text
bool SpanStartsWith(ByteSpan span, const char *text);
bool IsBlankByte(unsigned char c);                     // space, TAB, CR or LF
ByteSpan Trimmed(ByteSpan span);                       // without blank bytes at either end
// The next line of text from *at: its bytes without the line end (LF, CR
// LF); false at the end.
bool NextLine(ByteSpan text, size_t *at, ByteSpan *line);
// Whether name ends in tail; anyCase: ASCII case aside, as Windows names are.
bool NameEndsWith(const char *name, const char *tail, bool anyCase);
// The file's name within path: after its last '/' (or '\\' on Windows).
const char *FileNameOf(const char *path);

// compare.cpp: head words compared as the lookup compares them (ASCII
// letters folded, every other byte as it is), a word before every longer one
// it begins.
int CompareFolded(ByteSpan a, ByteSpan b);
// The first 8 bytes folded, as a number: heads whose prefixes differ compare
// as their prefixes do, so a sort need call CompareFolded only on a tie.
uint64_t FoldedPrefix(ByteSpan head);
// The key is the word its text is about: the text's first words are the key
// (ASCII case aside) and no longer word goes on from it.
bool KeyHeadsText(ByteSpan key, ByteSpan text);

// utf8.cpp: one character from UTF-8: its code and the bytes it takes (a
// stray byte reads as itself, one byte long). length > 0.
size_t DecodeCharacter(const unsigned char *text, size_t length, uint32_t *code);
// Writes code as UTF-8 (at most 4 bytes); returns the bytes written.
size_t EncodeCharacter(uint32_t code, unsigned char *out);

// budget.cpp: the bounds of an import.
// "512M", "2G", "1500000", "64k": bytes (K, M, G, T in 1024s); false when
// the text is not such a size or it is 0.
bool ParseSize(const char *text, unsigned long long *bytes);

// A size for messages: "1.5 GiB", "300 KiB", "12 bytes".
void DescribeSize(unsigned long long bytes, char *out, size_t room);

// The memory the whole import may take: every file loaded, every text made,
// every list of keys, counted against one budget (--max-memory, else a
// quarter of the machine's memory), so that a source is refused with a
// message before memory runs out, however its files are shaped.
void SetMemoryBudget(unsigned long long bytes);  // 0: a quarter of the machine's
// True, and counted, when bytes more fit in the budget.
bool TakeMemory(unsigned long long bytes);
void GiveMemory(unsigned long long bytes);
// True once the budget refused memory: a failure then names it.
bool MemoryBudgetRefused();
// The bytes taken and not yet given back: for tests that the budget is
// given back whole.
unsigned long long MemoryTaken();
// "more memory than the import may take (6.0 GiB, a quarter of this
// machine's; --max-memory SIZE allows more)": why a source was refused.
void DescribeMemoryBudget(char *out, size_t room);

// controls.cpp: characters that steer a terminal: C0 controls other than
// TAB, LF and CR, DEL, and the C1 controls U+0080-U+009F. A dictionary is
// printed as it is, so the importer never writes them, and its messages show
// them escaped.
// The bytes the control character at text takes in UTF-8 (1 or 2), or 0
// when text does not begin with one. length is at least 1.
size_t ControlLength(const unsigned char *text, size_t length);

// Where the next byte is that may begin a control character (below 0x20,
// DEL, or 0xC2, the first byte of a C1 control), or with high any byte of
// 0x80 or above too; length when there is none. Passes over most text a
// word at a time: the writer's scans of every byte start here.
size_t ControlCandidate(const unsigned char *text, size_t length, bool high);

// True when the text holds a control character.
bool HasControl(const unsigned char *text, size_t length);

// text with every control byte, every byte that is not UTF-8 and every C1
// character shown as \xHH, into out (room bytes, always ended); a backslash
// stays as it is. For messages: a file name or a key quoted there cannot
// steer the terminal that shows it.
void EscapeControls(const char *text, char *out, size_t room);

#endif
