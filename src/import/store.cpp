// The dictionary's memory: its entry list, the text readers make, the files
// it was read from. Everything is freed together once the output is written.
#include "import/budget.h"
#include "import/import.h"

#include <cstdlib>

// Texts that fit share chunks of this size, 1 MiB; a longer text gets a chunk of exactly its own
// length.
enum { CHUNK_BYTES = 1 << 20 };

// A chunk's header and its bytes come from one malloc. Chunks are linked newest first, and only
// the newest is filled, so the unused tail of an older chunk is never handed out again.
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

// Makes room for `more` entries beyond count, growing to exactly count + more. The memory budget
// is charged for the added capacity before the realloc and given back if the realloc fails, so the
// charge always equals capacity times the entry size.
bool ReserveEntries(Dictionary *dictionary, size_t more)
{
    EntryList *list = &dictionary->entries;
    if (more <= list->capacity - list->count)
        return true;
    // Count never exceeds capacity, so the subtraction above cannot wrap; this test keeps (count +
    // more) * sizeof(ImportEntry) within size_t.
    if (more > (size_t)-1 / sizeof(ImportEntry) - list->count)
        return false;
    size_t wanted = list->count + more;
    if (!TakeMemory((unsigned long long)(wanted - list->capacity) * sizeof(ImportEntry)))
        return false;
    ImportEntry *bigger = (ImportEntry *)realloc(list->items, wanted * sizeof(ImportEntry));
    if (!bigger) {
        GiveMemory((unsigned long long)(wanted - list->capacity) * sizeof(ImportEntry));
        return false;
    }
    list->items = bigger;
    list->capacity = wanted;
    return true;
}

bool AppendEntry(Dictionary *dictionary, ByteSpan head, ByteSpan body)
{
    EntryList *list = &dictionary->entries;
    if (list->count == list->capacity) {
        // Grows by half, from 1024: 1024, 1536, 2304, and so on.
        size_t grown = list->capacity ? list->capacity + list->capacity / 2 : 1024;
        if (grown > (size_t)-1 / sizeof(ImportEntry) ||
            !TakeMemory((unsigned long long)(grown - list->capacity) * sizeof(ImportEntry)))
            return false;
        ImportEntry *bigger = (ImportEntry *)realloc(list->items, grown * sizeof(ImportEntry));
        if (!bigger) {
            GiveMemory((unsigned long long)(grown - list->capacity) * sizeof(ImportEntry));
            return false;
        }
        list->items = bigger;
        list->capacity = grown;
    }
    ImportEntry *entry = &list->items[list->count];
    entry->head = head;
    entry->body = body;
    entry->part = ByteSpan{nullptr, 0};
    // Order is the entry's position when it was appended.
    entry->order = list->count;
    list->count++;
    return true;
}

// Returns uninitialised room that lasts until FreeDictionary, or null when the budget or malloc
// refuses. For example, with 600 KiB of the newest chunk used, asking for 500 KiB starts a fresh 1
// MiB chunk.
unsigned char *StoreBytes(Dictionary *dictionary, size_t length)
{
    StoreChunk *chunk = dictionary->store.chunks;
    if (!chunk || chunk->size - chunk->used < length) {
        // A text longer than a chunk gets a chunk of its own.
        size_t size = length > (size_t)CHUNK_BYTES ? length : (size_t)CHUNK_BYTES;
        // Keeps header plus size from overflowing before it is charged and allocated.
        if (size > (size_t)-1 - sizeof(StoreChunk) || !TakeMemory(sizeof(StoreChunk) + size))
            return nullptr;
        StoreChunk *fresh = (StoreChunk *)malloc(sizeof(StoreChunk) + size);
        if (!fresh) {
            GiveMemory(sizeof(StoreChunk) + size);
            return nullptr;
        }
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
    return KeepFileUpTo(dictionary, path, (size_t)-1, false, problem);
}

const LoadedFile *KeepFileUpTo(Dictionary *dictionary, const char *path, size_t most, bool cut,
                               Problem *problem)
{
    // A slot is counted only after its load succeeds, so a failed load leaves the next call the
    // same slot.
    if (dictionary->fileCount == MAX_SOURCE_FILES) {
        SetProblem(problem, path, nullptr, "too many source files");
        return nullptr;
    }
    LoadedFile *file = &dictionary->files[dictionary->fileCount];
    if (!LoadFileUpTo(path, most, cut, file, problem))
        return nullptr;
    dictionary->fileCount++;
    return file;
}

// Gives back exactly what was charged: the entry capacity and each chunk's header and bytes. Spans
// into stored text or loaded files are invalid afterwards. The dictionary is left empty, so
// calling this again frees nothing twice.
void FreeDictionary(Dictionary *dictionary)
{
    GiveMemory((unsigned long long)dictionary->entries.capacity * sizeof(ImportEntry));
    free(dictionary->entries.items);
    dictionary->entries.items = nullptr;
    dictionary->entries.count = dictionary->entries.capacity = 0;
    StoreChunk *chunk = dictionary->store.chunks;
    while (chunk) {
        StoreChunk *next = chunk->next;
        GiveMemory(sizeof(StoreChunk) + chunk->size);
        free(chunk);
        chunk = next;
    }
    dictionary->store.chunks = nullptr;
    for (size_t k = 0; k < dictionary->fileCount; k++)
        FreeLoadedFile(&dictionary->files[k]);
    dictionary->fileCount = 0;
}
