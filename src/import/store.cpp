// The dictionary's memory: its entry list, the text readers make, the files
// it was read from. Everything is freed together once the output is written.
#include "import/import.h"

#include <cstdlib>

enum { CHUNK_BYTES = 1 << 20 };

struct StoreChunk {
    StoreChunk *next;
    size_t used;
    size_t size;
    // the bytes follow
};

static unsigned char *ChunkBytes(StoreChunk *chunk)
{
    return (unsigned char *)(chunk + 1);
}

bool AppendEntry(Dictionary *dictionary, ByteSpan head, ByteSpan body)
{
    EntryList *list = &dictionary->entries;
    if (list->count == list->capacity) {
        size_t grown = list->capacity ? list->capacity * 2 : 1024;
        if (grown > (size_t)-1 / sizeof(ImportEntry))
            return false;
        ImportEntry *bigger = (ImportEntry *)realloc(list->items, grown * sizeof(ImportEntry));
        if (!bigger)
            return false;
        list->items = bigger;
        list->capacity = grown;
    }
    ImportEntry *entry = &list->items[list->count];
    entry->head = head;
    entry->body = body;
    entry->part = ByteSpan{nullptr, 0};
    entry->order = list->count;
    list->count++;
    return true;
}

unsigned char *StoreBytes(Dictionary *dictionary, size_t length)
{
    StoreChunk *chunk = dictionary->store.chunks;
    if (!chunk || chunk->size - chunk->used < length) {
        // A text longer than a chunk gets a chunk of its own.
        size_t size = length > (size_t)CHUNK_BYTES ? length : (size_t)CHUNK_BYTES;
        if (size > (size_t)-1 - sizeof(StoreChunk))
            return nullptr;
        StoreChunk *fresh = (StoreChunk *)malloc(sizeof(StoreChunk) + size);
        if (!fresh)
            return nullptr;
        fresh->used = 0;
        fresh->size = size;
        fresh->next = chunk;
        dictionary->store.chunks = fresh;
        chunk = fresh;
    }
    unsigned char *room = ChunkBytes(chunk) + chunk->used;
    chunk->used += length;
    return room;
}

const LoadedFile *KeepFile(Dictionary *dictionary, const char *path, Problem *problem)
{
    if (dictionary->fileCount == MAX_SOURCE_FILES) {
        SetProblem(problem, path, nullptr, "too many source files");
        return nullptr;
    }
    LoadedFile *file = &dictionary->files[dictionary->fileCount];
    if (!LoadFile(path, file, problem))
        return nullptr;
    dictionary->fileCount++;
    return file;
}

void FreeDictionary(Dictionary *dictionary)
{
    free(dictionary->entries.items);
    dictionary->entries.items = nullptr;
    dictionary->entries.count = dictionary->entries.capacity = 0;
    StoreChunk *chunk = dictionary->store.chunks;
    while (chunk) {
        StoreChunk *next = chunk->next;
        free(chunk);
        chunk = next;
    }
    dictionary->store.chunks = nullptr;
    for (size_t k = 0; k < dictionary->fileCount; k++)
        FreeLoadedFile(&dictionary->files[k]);
    dictionary->fileCount = 0;
}
