// The dictionary's memory: its entry list, the text readers make, the files
// it was read from. Everything is freed together once the output is written.
#include "import/core/core.h"

// Holds a dictionary's entries, the arena text readers make and the files loaded whole. The check
// before Reserve keeps size plus more from wrapping round. Files fill a fixed array of
// MAX_SOURCE_FILES slots, and a slot is counted only after its load succeeds.
bool ReserveEntries(Dictionary *dictionary, size_t more)
{
    OwnedList<ImportEntry> &list = dictionary->entries;
    return more <= (size_t)-1 - list.size() && list.Reserve(list.size() + more);
}

bool AppendEntry(Dictionary *dictionary, ByteSpan head, ByteSpan body)
{
    return AppendEntryFrom(dictionary, head, body, dictionary->source);
}

bool AppendEntryFrom(Dictionary *dictionary, ByteSpan head, ByteSpan body, uint32_t source)
{
    // The position is the list's size before the push, so entries are numbered 0, 1, 2 in the
    // order they are appended.
    ImportEntry entry = {head, body, ByteSpan{nullptr, 0}, dictionary->entries.size(), source};
    return dictionary->entries.Push(entry);
}

unsigned char *StoreBytes(Dictionary *dictionary, size_t length)
{
    return dictionary->store.Take(length);
}

OwnedBytes *KeepFile(Dictionary *dictionary, const char *path, Problem *problem)
{
    return KeepFileUpTo(dictionary, path, (size_t)-1, false, problem);
}

OwnedBytes *KeepFileUpTo(Dictionary *dictionary, const char *path, size_t most, bool cut, Problem *problem)
{
    if (dictionary->fileCount == MAX_SOURCE_FILES) {
        SetProblem(problem, path, nullptr, "too many source files");
        return nullptr;
    }
    OwnedBytes *file = &dictionary->files[dictionary->fileCount];
    if (!LoadFileUpTo(path, most, cut, file, problem))
        return nullptr;
    // A failed load leaves fileCount as it was, so the same slot is taken again by the next file.
    dictionary->fileCount++;
    return file;
}

void FreeDictionary(Dictionary *dictionary)
{
    dictionary->entries.Free();
    dictionary->store.Free();
    // Only counted slots hold loaded bytes.
    for (size_t k = 0; k < dictionary->fileCount; k++)
        dictionary->files[k].Free();
    dictionary->fileCount = 0;
}
