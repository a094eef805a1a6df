// The search and the entry output as the rules read, one byte at a time:
// every kernel must agree with it. Slow on purpose, and sharing no code with
// the engine beyond the public types.
#ifndef KLAVEDO_ORACLE_H
#define KLAVEDO_ORACLE_H

#include "lookup/lookup.h"

SearchResult OracleFindPattern(const QueryPattern &pattern, BlockCursor &cursor);
EntryResult OraclePrintEntry(const QueryPattern &pattern, BlockCursor &cursor, const EntryWriter &out);

#endif
