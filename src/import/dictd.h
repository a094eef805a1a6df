// The dictd reader working on bytes already in memory: ReadDictd loads the
// two files and hands them here; the fuzzer calls it directly.
#ifndef KLAVEDO_IMPORT_DICTD_H
#define KLAVEDO_IMPORT_DICTD_H

#include "import/import.h"

// indexName and dictName are the names problems give. The entries point into
// index and dict, which must stay put until the dictionary is freed.
bool ReadDictdBytes(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                    const ImportOptions *options, Dictionary *dictionary, Problem *problem);

// legacy_text.cpp: text that is not UTF-8, read as Windows-1252 wherever it
// is not UTF-8 already, converted into the dictionary's store; false when
// memory ran out.
bool LegacyToUtf8(ByteSpan source, Dictionary *dictionary, ByteSpan *converted);

#endif
