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
enum SourceKind { SOURCE_DICTD, SOURCE_STARDICT, SOURCE_TAB_SEPARATED };
enum { SOURCE_PATH_BYTES = 4096 + 16, MAX_SOURCE_NAMES = 6 };
struct SourceNames {
    SourceKind kind;
    char main[SOURCE_PATH_BYTES];     // dictd's .index, StarDict's .ifo, the glossary
    char text[2][SOURCE_PATH_BYTES];  // the text: the first of these that can be read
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

#endif
