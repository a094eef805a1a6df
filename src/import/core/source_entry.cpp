// The one way every reader's raw key becomes a head word, and what keys are
// no words: a source's keys and texts go in here, entries come out.
#include "import/core/core.h"
#include "lookup/layout_rules.h"

#include <cstring>

bool HeadWordOf(Dictionary *dictionary, ByteSpan key, ByteSpan *head)
{
    while (key.length && IsHeadBlank(key.data[0])) {
        key.data++;
        key.length--;
    }
    while (key.length && IsHeadBlank(key.data[key.length - 1]))
        key.length--;
    bool change = false;
    for (size_t k = 0; k < key.length && !change; k++)
        change = key.data[k] != ' ' && IsHeadBlank(key.data[k]);
    if (!change) {
        *head = key;
        return true;
    }
    // Copied into the store only when a byte has to change.
    unsigned char *copy = StoreBytes(dictionary, key.length);
    if (!copy)
        return false;
    for (size_t k = 0; k < key.length; k++)
        copy[k] = IsHeadBlank(key.data[k]) ? ' ' : key.data[k];
    head->data = copy;
    head->length = key.length;
    return true;
}

// The database's own entries: its name, its URL, its character set, and
// aliases of them such as "00-gcide-short". No word of a language is spelled
// "00-" and a letter.
bool IsMetadataKey(ByteSpan key)
{
    if (SpanStartsWith(key, "00database"))
        return true;
    if (!SpanStartsWith(key, "00-") || key.length < 4)
        return false;
    unsigned char c = FoldByte(key.data[3]);
    return c >= 'A' && c <= 'Z';
}

SourceEntryOutcome AddSourceEntry(Dictionary *dictionary, ByteSpan key, ByteSpan text, bool keepMetadata)
{
    ByteSpan head;
    if (!HeadWordOf(dictionary, key, &head))
        return SOURCE_ENTRY_NO_MEMORY;
    if (head.length == 0 || (!keepMetadata && IsMetadataKey(head))) {
        dictionary->skipped++;
        return SOURCE_ENTRY_SKIPPED;
    }
    return AppendEntry(dictionary, head, text) ? SOURCE_ENTRY_ADDED : SOURCE_ENTRY_NO_MEMORY;
}
