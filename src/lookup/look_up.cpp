// The whole lookup in one call, as every caller runs it: a cursor on the
// reader, the search, and the entry printed when the pattern was found.
#include "lookup.h"

LookupResult LookUp(const QueryPattern &pattern, DictionaryReader reader, const EntryWriter &out)
{
    LookupResult result = {SEARCH_NOT_FOUND, ENTRY_COMPLETE};
    BlockCursor cursor = MakeBlockCursor(reader);
    result.search = FindPattern(pattern, cursor);
    if (result.search == SEARCH_FOUND)
        result.entry = PrintEntry(pattern, cursor, out);
    return result;
}
