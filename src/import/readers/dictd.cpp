// dictd databases: the .index of head keys and the .dict or .dict.dz text.
// Each index line is "key TAB offset TAB length" (further fields ignored), the
// numbers in dictd's base64 digits, most significant first. Every entry's body
// points straight into the loaded text; nothing is copied unless it changes.
#include "import/readers/readers.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>

enum { WHERE_SIZE = 160, KEY_SHOWN = 60 };

// "line N", with the key when it can be shown as text.
static void DescribeLine(char *where, size_t size, size_t line, ByteSpan key)
{
    size_t bad;
    if (key.length && ValidUtf8(key.data, key.length, &bad)) {
        int shown = key.length > KEY_SHOWN ? KEY_SHOWN : (int)key.length;
        snprintf(where, size, "line %zu (%.*s%s)", line, shown, (const char *)key.data,
                 key.length > KEY_SHOWN ? "..." : "");
    } else {
        snprintf(where, size, "line %zu", line);
    }
}

// dictd's digits: A-Z a-z 0-9 + /, most significant first. False for an
// empty field, a stray character, or a number too large for any file.
static bool DecodeNumber(ByteSpan field, uint64_t *value)
{
    if (field.length == 0)
        return false;
    uint64_t number = 0;
    for (size_t k = 0; k < field.length; k++) {
        unsigned char c = field.data[k];
        unsigned digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else
            return false;
        if (number > (UINT64_MAX >> 6))
            return false;
        number = (number << 6) | digit;
    }
    *value = number;
    return true;
}


// The next TAB-separated field of a line, or false when there is none.
static bool NextField(ByteSpan *rest, ByteSpan *field, bool last)
{
    const unsigned char *tab = (const unsigned char *)memchr(rest->data, '\t', rest->length);
    if (!tab) {
        if (!last)
            return false;
        *field = *rest;
        rest->data += rest->length;
        rest->length = 0;
        return true;
    }
    field->data = rest->data;
    field->length = (size_t)(tab - rest->data);
    rest->length -= field->length + 1;
    rest->data = tab + 1;
    return true;
}

// The database's short name: the text of 00-database-short without its own
// heading line, its first line that has words, trimmed.
static ByteSpan TitleFromText(ByteSpan text)
{
    ByteSpan rest = text;
    bool first = true;
    while (rest.length) {
        const unsigned char *end = (const unsigned char *)memchr(rest.data, '\n', rest.length);
        size_t length = end ? (size_t)(end - rest.data) : rest.length;
        ByteSpan line = Trimmed(ByteSpan{rest.data, length});
        bool heading = first && (SpanStartsWith(line, "00-database-short") || SpanStartsWith(line, "00databaseshort"));
        first = false;
        if (line.length && !heading)
            return line;
        rest.data += length;
        rest.length -= length;
        if (rest.length) {
            rest.data++;
            rest.length--;
        }
    }
    return ByteSpan{nullptr, 0};
}

// Without a short name the dictionary is called as its index file is, without
// folder and without ".index".
static bool TitleFromName(const char *indexName, Dictionary *dictionary)
{
    const char *name = FileNameOf(indexName);
    size_t length = strlen(name);
    if (length > 6 && strcmp(name + length - 6, ".index") == 0)
        length -= 6;
    unsigned char *copy = StoreBytes(dictionary, length ? length : 1);
    if (!copy)
        return false;
    memcpy(copy, name, length);
    dictionary->title.data = copy;
    dictionary->title.length = length;
    return true;
}

// What reading the index learnt besides its entries: what can only be told
// once every line is read.
struct IndexFindings {
    bool markedUtf8;     // a line keyed 00-database-utf8
    size_t badKeyLine;   // the first line whose key is not UTF-8; 0: none
    ByteSpan shortText;  // the title 00-database-short gives, as the .dict has it
    size_t skipped;      // lines left out: metadata, empty keys
};

// The index's lines straight into entries as they are read: the key a head
// word (made UTF-8 as legacy_text.cpp reads it), the text a span of the
// .dict, and for now the line's number as the order, for problems. Nothing
// else is kept a line: an index of many short keys costs its entries alone.
static bool ReadIndex(const char *indexName, ByteSpan index, ByteSpan dict, const ImportOptions *options,
                      Dictionary *dictionary, IndexFindings *found, Problem *problem)
{
    char where[WHERE_SIZE];
    size_t number = 0;
    size_t start = 0;
    bool havePrevious = false;
    ByteSpan previousKey = {nullptr, 0};
    uint64_t previousOffset = 0, previousLength = 0;
    while (start < index.length) {
        const unsigned char *end =
            (const unsigned char *)memchr(index.data + start, '\n', index.length - start);
        size_t stop = end ? (size_t)(end - index.data) : index.length;
        ByteSpan rest = {index.data + start, stop - start};
        start = stop + 1;
        number++;
        if (rest.length && rest.data[rest.length - 1] == '\r')
            rest.length--;
        if (rest.length == 0)
            continue;
        if (number > UINT32_MAX) {
            SetProblem(problem, indexName, nullptr, "more lines than any dictionary has");
            return false;
        }
        uint64_t offset, length;
        ByteSpan offsetField, lengthField, field = rest;
        if (!NextField(&rest, &field, false) || !NextField(&rest, &offsetField, false) ||
            !NextField(&rest, &lengthField, true)) {
            DescribeLine(where, sizeof where, number, field);
            SetProblem(problem, indexName, where, "not a key, an offset and a length separated by tabs");
            return false;
        }
        if (!DecodeNumber(offsetField, &offset)) {
            DescribeLine(where, sizeof where, number, field);
            SetProblem(problem, indexName, where, "the offset is not a base64 number");
            return false;
        }
        if (!DecodeNumber(lengthField, &length)) {
            DescribeLine(where, sizeof where, number, field);
            SetProblem(problem, indexName, where, "the length is not a base64 number");
            return false;
        }
        if (offset > dict.length || length > dict.length - offset) {
            DescribeLine(where, sizeof where, number, field);
            char reason[PROBLEM_SIZE / 2];
            snprintf(reason, sizeof reason,
                     "offset %llu and length %llu run past the end of the text (%zu bytes)",
                     (unsigned long long)offset, (unsigned long long)length, dict.length);
            SetProblem(problem, indexName, where, reason);
            return false;
        }
        ByteSpan key;
        if (!HeadWordOf(dictionary, field, &key)) {
            SetNoMemory(problem, indexName, "read it");
            return false;
        }
        // A line that repeats the one before it adds nothing: an index of
        // one line repeated costs no memory a line.
        if (havePrevious && previousOffset == offset && previousLength == length &&
            previousKey.length == key.length && memcmp(previousKey.data, key.data, key.length) == 0) {
            dictionary->repeated++;
            continue;
        }
        havePrevious = true;
        previousKey = key;
        previousOffset = offset;
        previousLength = length;
        if (SpanIs(key, "00-database-utf8") || SpanIs(key, "00databaseutf8"))
            found->markedUtf8 = true;
        size_t bad;
        if (!ValidUtf8(key.data, key.length, &bad)) {
            // A fault in a database marked UTF-8, told once every line has
            // been read (a later line may be broken, or the mark come later).
            if (!found->badKeyLine)
                found->badKeyLine = number;
            if (found->markedUtf8)
                continue;
            if (!LegacyToUtf8(key, dictionary, &key)) {
                SetNoMemory(problem, indexName, "read it");
                return false;
            }
        }
        ByteSpan text = {dict.data + offset, (size_t)length};
        if (!found->shortText.length && (SpanIs(key, "00-database-short") || SpanIs(key, "00databaseshort")))
            found->shortText = TitleFromText(text);
        if (key.length == 0 || (!options->keepMetadata && IsMetadataKey(key))) {
            found->skipped++;
            continue;
        }
        ImportEntry entry = {key, text, ByteSpan{nullptr, 0}, number, dictionary->source};
        if (!dictionary->entries.Push(entry)) {
            SetNoMemory(problem, indexName, "read it");
            return false;
        }
    }
    return true;
}

static bool IsContinuationByte(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Where each entry begins and ends: the index may put either inside a
// character of a text that is UTF-8 as a whole. The entries' orders are
// still their line numbers.
static bool CheckEntryEnds(const char *indexName, ByteSpan dict, const ImportEntry *entries, size_t count,
                           Problem *problem)
{
    for (size_t k = 0; k < count; k++) {
        const ImportEntry *entry = &entries[k];
        if (entry->body.length == 0)
            continue;
        size_t begin = (size_t)(entry->body.data - dict.data);
        size_t end = begin + entry->body.length;
        bool startCut = IsContinuationByte(dict.data[begin]);
        if (!startCut && (end == dict.length || !IsContinuationByte(dict.data[end])))
            continue;
        char described[WHERE_SIZE];
        char reason[PROBLEM_SIZE / 2];
        DescribeLine(described, sizeof described, entry->order, entry->head);
        snprintf(reason, sizeof reason, "the entry %s inside a character, at byte %zu of the text",
                 startCut ? "begins" : "ends", startCut ? begin : end);
        SetProblem(problem, indexName, described, reason);
        return false;
    }
    return true;
}

// A database marked UTF-8 whose text is not: the first entry that shows a
// fault is named; bytes no entry shows do no harm.
static bool CheckMarkedTexts(const char *dictName, ByteSpan dict, const ImportEntry *entries, size_t count,
                             Problem *problem)
{
    for (size_t k = 0; k < count; k++) {
        const ImportEntry *entry = &entries[k];
        size_t at;
        if (ValidUtf8(entry->body.data, entry->body.length, &at))
            continue;
        char described[WHERE_SIZE];
        char where[WHERE_SIZE + 32];
        char reason[PROBLEM_SIZE / 2];
        DescribeLine(described, sizeof described, entry->order, entry->head);
        snprintf(where, sizeof where, "the entry of index %s", described);
        snprintf(reason, sizeof reason,
                 "not UTF-8 at byte %zu of the text, though the database is marked 00-database-utf8",
                 (size_t)(entry->body.data - dict.data) + at);
        SetProblem(problem, dictName, where, reason);
        return false;
    }
    return true;
}

// The entries' places ordered by their texts, so that the keys sharing one
// text are neighbours. Texts are told apart by where their bytes are: in
// the .dict, where one offset and length is one text, or converted in the
// store, once for all the keys of a text. An index has fewer than 2^32
// lines, so a place takes 4 bytes.
static bool ByText(const ImportEntry *entries, size_t count, OwnedList<uint32_t> *places)
{
    if (!places->Reserve(count))
        return false;
    for (size_t k = 0; k < count; k++)
        places->Push((uint32_t)k);  // within the room reserved
    std::sort(places->items(), places->items() + count, [entries](uint32_t a, uint32_t b) {
        const ByteSpan &x = entries[a].body, &y = entries[b].body;
        if (x.data != y.data)
            return std::less<const unsigned char *>()(x.data, y.data);
        if (x.length != y.length)
            return x.length < y.length;
        return a < b;
    });
    return true;
}

// The end of the run of places from first that share its text.
static size_t SameTextEnd(const ImportEntry *entries, const uint32_t *places, size_t count, size_t first)
{
    const ByteSpan &text = entries[places[first]].body;
    size_t end = first + 1;
    while (end < count && entries[places[end]].body.data == text.data &&
           entries[places[end]].body.length == text.length)
        end++;
    return end;
}

// A text that is not UTF-8, in a database not marked so, converted once
// for all the keys that share it; the others stay where they are.
static bool ConvertTexts(ImportEntry *entries, const uint32_t *places, size_t count, Dictionary *dictionary)
{
    size_t first = 0;
    while (first < count) {
        size_t end = SameTextEnd(entries, places, count, first);
        ByteSpan text = entries[places[first]].body;
        size_t bad;
        if (!ValidUtf8(text.data, text.length, &bad)) {
            ByteSpan converted;
            if (!LegacyToUtf8(text, dictionary, &converted))
                return false;
            for (size_t k = first; k < end; k++)
                entries[places[k]].body = converted;
        }
        first = end;
    }
    return true;
}

// An entry KEYS_MAIN leaves out, marked so until the list is closed up.
static const size_t LEFT_OUT = (size_t)-1;

// KEYS_MAIN: of the keys that share one text, only those that head it stay.
// A text that no key heads (a continuation of a longer entry) keeps all its
// keys, so every text of the source can still be found.
static void LeaveOutOtherKeys(ImportEntry *entries, const uint32_t *places, size_t count, size_t *skipped)
{
    size_t first = 0;
    while (first < count) {
        size_t end = SameTextEnd(entries, places, count, first);
        ByteSpan text = entries[places[first]].body;
        bool headed = false;
        for (size_t k = first; k < end && !headed; k++)
            headed = KeyHeadsText(entries[places[k]].head, text);
        for (size_t k = first; k < end && headed; k++) {
            ImportEntry *entry = &entries[places[k]];
            if (!KeyHeadsText(entry->head, text)) {
                entry->order = LEFT_OUT;
                (*skipped)++;
            }
        }
        first = end;
    }
}

// The entries read from the index and everything told of them once all
// are read, in the order the faults were always told: the lines, the keys,
// the entries' ends, the texts.
static bool ReadEntries(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                        const ImportOptions *options, Dictionary *dictionary, size_t first, Problem *problem)
{
    IndexFindings found = {false, 0, {nullptr, 0}, 0};
    if (!ReadIndex(indexName, index, dict, options, dictionary, &found, problem))
        return false;
    if (found.badKeyLine && found.markedUtf8) {
        char where[WHERE_SIZE];
        snprintf(where, sizeof where, "line %zu", found.badKeyLine);
        SetProblem(problem, indexName, where,
                   "the key is not UTF-8, though the database is marked 00-database-utf8");
        return false;
    }
    ImportEntry *entries = dictionary->entries.items() + first;
    size_t count = dictionary->entries.size() - first;
    size_t bad;
    bool dictUtf8 = ValidUtf8(dict.data, dict.length, &bad);
    if (dictUtf8 && !CheckEntryEnds(indexName, dict, entries, count, problem))
        return false;
    if (!dictUtf8 && found.markedUtf8 && !CheckMarkedTexts(dictName, dict, entries, count, problem))
        return false;
    OwnedList<uint32_t> places;
    bool convert = !dictUtf8 && !found.markedUtf8;
    if ((convert || options->keys == KEYS_MAIN) && !ByText(entries, count, &places)) {
        SetNoMemory(problem, convert ? dictName : indexName, convert ? "convert it to UTF-8" : "read it");
        return false;
    }
    if (convert && !ConvertTexts(entries, places.items(), count, dictionary)) {
        SetNoMemory(problem, dictName, "convert it to UTF-8");
        return false;
    }
    // The short name's own text is checked here: as metadata it may be no entry.
    ByteSpan title = found.shortText;
    if (title.length && !ValidUtf8(title.data, title.length, &bad) &&
        (found.markedUtf8 || !LegacyToUtf8(title, dictionary, &title)))
        title.length = 0;
    if (options->keys == KEYS_MAIN)
        LeaveOutOtherKeys(entries, places.items(), count, &found.skipped);
    places.Free();
    if (title.length) {
        dictionary->title = title;
    } else if (!TitleFromName(indexName, dictionary)) {
        SetNoMemory(problem, indexName, "read it");
        return false;
    }
    // The entries closed up, each numbered by its place as AppendEntry does.
    size_t kept = 0;
    for (size_t k = 0; k < count; k++) {
        if (entries[k].order == LEFT_OUT)
            continue;
        entries[kept] = entries[k];
        entries[kept].order = first + kept;
        kept++;
    }
    dictionary->entries.Truncate(first + kept);
    dictionary->entries.Fit();
    dictionary->skipped += found.skipped;
    return true;
}

bool ReadDictdBytes(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                    const ImportOptions *options, Dictionary *dictionary, Problem *problem)
{
    size_t first = dictionary->entries.size();
    if (ReadEntries(indexName, index, dictName, dict, options, dictionary, first, problem))
        return true;
    // A source that cannot be read gives no entries, not some of them.
    dictionary->entries.Truncate(first);
    return false;
}

bool ReadDictd(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
               Problem *problem)
{
    // The index first: when it is missing, that is the file to name.
    const OwnedBytes *index = KeepFile(dictionary, names->main, problem);
    if (!index)
        return false;
    const char *dictPath = names->text[0];
    const OwnedBytes *dict = KeepFile(dictionary, dictPath, problem);
    if (!dict && names->textBeside) {
        // Neither NAME.dict.dz nor NAME.dict: said of the index.
        size_t length = strlen(names->main) - (sizeof ".index" - 1);
        char reason[PROBLEM_SIZE / 2];
        snprintf(reason, sizeof reason,
                 "no text beside it: neither %.*s.dict.dz nor .dict can be read"
                 " (%s)",
                 (int)length, names->main, problem->reason);
        SetProblemOf(problem, problem->kind, names->main, nullptr, reason);
    }
    if (!dict)
        return false;
    return ReadDictdBytes(names->main, ByteSpan{index->data(), index->size()}, dictPath,
                          ByteSpan{dict->data(), dict->size()}, options, dictionary, problem);
}
