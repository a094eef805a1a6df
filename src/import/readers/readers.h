// The readers: one source format each, its files in, entries out. A reader
// appends the source's entries in source order and sets the title; it knows
// no later stage. The bytes-level entry points work on files already in
// memory: the fuzz targets call them directly.
#ifndef KLAVEDO_IMPORT_READERS_H
#define KLAVEDO_IMPORT_READERS_H

#include "import/core/core.h"

// source_files.cpp: which format a source is, and every file it is read
// from, worked out once from the name given (any file of the source, or its
// base name).
enum SourceKind { SOURCE_DICTD, SOURCE_STARDICT, SOURCE_TAB_SEPARATED, SOURCE_DSL, SOURCE_LAYOUT };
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
// A file of no other format's name (a .txt too) whose first line is a title
// and whose second is a head line is a klavedo dictionary.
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
// klavedo's own layout (layout_source.cpp): the title line, then each head
// line's word and the body lines up to the next. Not UTF-8, it is read in
// options->encoding when one is named.
bool ReadLayout(const char *path, const ImportOptions *options, Dictionary *dictionary, Problem *problem);
bool ReadLayoutBytes(const char *path, ByteSpan raw, const ImportOptions *options, Dictionary *dictionary,
                     Problem *problem);
// A head line as the writer makes it: exactly three spaces, then a word.
bool IsLayoutHeadLine(ByteSpan line);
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

// dictd.cpp: // indexName and dictName are the names problems give. The entries point into
// index and dict, which must stay put until the dictionary is freed.
bool ReadDictdBytes(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                    const ImportOptions *options, Dictionary *dictionary, Problem *problem);

// legacy_text.cpp: text that is not UTF-8, read as Windows-1252 wherever it
// is not UTF-8 already, converted into the dictionary's store; false when
// memory ran out.
bool LegacyToUtf8(ByteSpan source, Dictionary *dictionary, ByteSpan *converted);

// stardict.cpp: the .ifo's settings, and the entries of .idx, .dict and .syn.
enum { MAX_TYPE_SEQUENCE = 16 };

struct StarDictInfo {
    ByteSpan bookname;  // empty when the .ifo names none
    uint64_t wordcount;
    uint64_t synwordcount;
    uint64_t idxfilesize;
    bool hasIdxfilesize;
    bool hasSynonyms;   // synwordcount given: a .syn belongs to it
    unsigned offsetBytes;  // 4 or 8: the size of an offset in the .idx
    char typeSequence[MAX_TYPE_SEQUENCE + 1];  // sametypesequence, empty when none
};

// The .ifo's settings; a problem naming ifoName when it is no StarDict .ifo
// or holds a setting no reader could follow.
bool ParseStarDictInfo(ByteSpan ifo, const char *ifoName, StarDictInfo *info, Problem *problem);

// One dictionary's files in memory and their names, for problems.
struct StarDictFiles {
    ByteSpan idx, dict, syn;
    bool hasSyn;
    // The .dict's bytes when they are the reader's own to rewrite (a loaded
    // copy), else null: markup is then made plain where it lies.
    unsigned char *writableDict;
    const char *idxName;
    const char *dictName;
    const char *synName;
};

// Appends every entry of .idx, then every .syn word, in file order; the
// spans point into the files, which must outlive the dictionary's use.
bool ParseStarDictEntries(const StarDictInfo *info, const StarDictFiles *files,
                          const ImportOptions *options, Dictionary *dictionary, Problem *problem);

// dsl.cpp: a whole DSL source in any of its encodings. name is what problems
// give; the title is set from #NAME, else from name without its folder and
// .dsl[.dz]. The entries point into source and the store, which must stay
// put until the dictionary is freed.
bool ReadDslBytes(const char *name, ByteSpan source, const ImportOptions *options, Dictionary *dictionary,
                  Problem *problem);

// dsl_markup.cpp: a card's body lines (UTF-8, each ended by LF or CR LF, the
// blanks that open them still there) as the text a reader sees: tags
// dropped, [mN] made N levels of indent, references kept as their words,
// ~ made tilde (^~ with its first letter in upper case), escapes resolved,
// comments and media dropped, a sub-card's @ dropped, lines left empty left
// out. Writes into out when it is not null; returns the length either way,
// so that a first call measures the room.
struct DslUnclosed {
    const char *tag;  // a paired tag opened and never closed, or null
    size_t line;      // its line, counted from 0 at the body's first
};
size_t DslPlainBody(ByteSpan body, ByteSpan tilde, unsigned char *out, DslUnclosed *unclosed);

// dsl_head.cpp: a head line (UTF-8, its line end and trailing blanks gone).
// As shown: {unsorted} parts' text kept without the braces or the tags inside
// them, (optional) parts kept with their parentheses, escapes resolved.
// out needs room for line.length bytes: nothing grows.
size_t DslShownHead(ByteSpan line, unsigned char *out);
// How many key variants the optional parts give: every part in or out, at
// most DSL_MAX_VARIANTS; with more parts, all in and all out.
enum { DSL_MAX_OPTIONAL = 4, DSL_MAX_VARIANTS = 1 << DSL_MAX_OPTIONAL };
size_t DslKeyVariants(ByteSpan line);
// Variant number k (0: every optional part in) as a key: unsorted parts out,
// escapes resolved, blanks run together and trimmed. out needs room for
// line.length bytes.
size_t DslKey(ByteSpan line, size_t k, unsigned char *out);

#endif
