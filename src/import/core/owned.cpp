// The one place the importer allocates and frees: every byte counted against
// the import's budget before it is taken, and given back exactly as much as
// was taken, so the budget never drifts.
#include "import/core/core.h"

#include <cstdlib>
#include <cstring>

OwnedBytes::OwnedBytes(OwnedBytes &&other) noexcept : bytes(other.bytes), used(other.used), held(other.held)
{
    other.bytes = nullptr;
    other.used = other.held = 0;
}

OwnedBytes &OwnedBytes::operator=(OwnedBytes &&other) noexcept
{
    if (this != &other) {
        Free();
        bytes = other.bytes;
        used = other.used;
        held = other.held;
        other.bytes = nullptr;
        other.used = other.held = 0;
    }
    return *this;
}

bool OwnedBytes::Reserve(size_t capacity)
{
    if (capacity <= held)
        return true;
    if (!TakeMemory(capacity - held))
        return false;
    unsigned char *bigger = (unsigned char *)realloc(bytes, capacity);
    if (!bigger) {
        GiveMemory(capacity - held);
        return false;
    }
    bytes = bigger;
    held = capacity;
    return true;
}

bool OwnedBytes::Grow(size_t more)
{
    if (more <= held - used)
        return true;
    if (more > (size_t)-1 - used)
        return false;
    size_t wanted = used + more;
    size_t half = held / 2;
    size_t grown = held <= (size_t)-1 - half && held + half > wanted ? held + half : wanted;
    // The budget may allow what is needed though not the half again.
    return Reserve(grown) || (grown > wanted && Reserve(wanted));
}

bool OwnedBytes::Append(const void *from, size_t count)
{
    if (!Grow(count))
        return false;
    if (count)
        memcpy(bytes + used, from, count);
    used += count;
    return true;
}

void OwnedBytes::Fit()
{
    if (used == held)
        return;
    if (used == 0) {
        Free();
        return;
    }
    unsigned char *fitted = (unsigned char *)realloc(bytes, used);
    if (!fitted)
        return;  // kept as it was: still counted whole
    GiveMemory(held - used);
    bytes = fitted;
    held = used;
}

void OwnedBytes::Free()
{
    GiveMemory(held);
    free(bytes);
    bytes = nullptr;
    used = held = 0;
}

enum { ARENA_CHUNK = 1 << 20 };

struct ArenaChunk {
    ArenaChunk *next;
    size_t used;
    size_t size;
    // the bytes follow
};

unsigned char *OwnedArena::Take(size_t length)
{
    ArenaChunk *chunk = chunks;
    if (!chunk || chunk->size - chunk->used < length) {
        // A text longer than a chunk gets a chunk of its own.
        size_t size = length > (size_t)ARENA_CHUNK ? length : (size_t)ARENA_CHUNK;
        if (size > (size_t)-1 - sizeof(ArenaChunk) || !TakeMemory(sizeof(ArenaChunk) + size))
            return nullptr;
        ArenaChunk *fresh = (ArenaChunk *)malloc(sizeof(ArenaChunk) + size);
        if (!fresh) {
            GiveMemory(sizeof(ArenaChunk) + size);
            return nullptr;
        }
        fresh->used = 0;
        fresh->size = size;
        fresh->next = chunk;
        chunks = fresh;
        chunk = fresh;
    }
    unsigned char *room = (unsigned char *)(chunk + 1) + chunk->used;
    chunk->used += length;
    return room;
}

void OwnedArena::Free()
{
    while (chunks) {
        ArenaChunk *next = chunks->next;
        GiveMemory(sizeof(ArenaChunk) + chunks->size);
        free(chunks);
        chunks = next;
    }
}
