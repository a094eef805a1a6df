// The StarDict reader's parts that work on bytes already in memory: the
// .ifo's settings, and the entries of .idx, .dict and .syn. ReadStarDict
// loads the files and hands them here; the fuzz target hands its own bytes.
#ifndef KLAVEDO_IMPORT_STARDICT_H
#define KLAVEDO_IMPORT_STARDICT_H

#include "import/import.h"

#include <cstdint>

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
