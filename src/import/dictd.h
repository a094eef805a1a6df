// The dictd reader working on bytes already in memory: ReadDictd loads the
// two files and hands them here; the fuzzer calls it directly.
#ifndef KLAVEDO_IMPORT_DICTD_H
#define KLAVEDO_IMPORT_DICTD_H

#include "import/import.h"

#include <cstdint>

// indexName and dictName are the names problems give. The entries point into
// index and dict, which must stay put until the dictionary is freed.
bool ReadDictdBytes(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                    const ImportOptions *options, Dictionary *dictionary, Problem *problem);

// legacy_text.cpp: text that is not UTF-8, read as Windows-1252 wherever it
// is not UTF-8 already. The converted text goes into the dictionary's store;
// shifts say how far each converted byte moved what follows it.
struct TextShift {
    uint64_t at;     // offset in the source of a converted byte
    uint64_t extra;  // bytes added up to and including it
};
struct LegacyText {
    ByteSpan text;
    TextShift *shifts;
    size_t count;
};
bool LegacyToUtf8(ByteSpan source, Dictionary *dictionary, LegacyText *converted);
// Where a source offset is in the converted text.
uint64_t MovedOffset(const LegacyText *converted, uint64_t offset);
void FreeLegacyText(LegacyText *converted);

#endif
