// dictd databases: the .index of head keys and the .dict or .dict.dz text.
// Each index line is "key TAB offset TAB length" (further fields ignored), the
// numbers in dictd's base64 digits, most significant first. Every entry's body
// points straight into the loaded text; nothing is copied unless it changes.
#include "import/readers/readers.h"

#include "lookup/layout_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One index line once read: where its key and its text are. An index may
// hold tens of millions of lines: what each costs is kept small.
struct IndexLine {
    ByteSpan key;
    uint64_t offset;
    uint64_t length;
    uint32_t line;  // 1-based, for problems
    bool keep;
};

struct IndexLines {
    IndexLine *items;
    size_t count;
    size_t capacity;
    ByteSpan dict;        // the text the offsets are in
    ByteSpan *converted;  // each line's text made UTF-8, or null: all are the text's own bytes
};

// The text a line points at, as its entry shows it.
static ByteSpan Body(const IndexLines *lines, size_t k)
{
    if (lines->converted && lines->converted[k].data)
        return lines->converted[k];
    const IndexLine *line = &lines->items[k];
    return ByteSpan{lines->dict.data + line->offset, (size_t)line->length};
}

// A text and the index line that points at it, for finding the keys that
// share one text.
struct TextUse {
    uint64_t offset;
    uint64_t length;
    size_t position;  // in IndexLines
};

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


static bool EarlierText(const TextUse &a, const TextUse &b)
{
    if (a.offset != b.offset)
        return a.offset < b.offset;
    if (a.length != b.length)
        return a.length < b.length;
    return a.position < b.position;
}

// The kept lines ordered by their text, so that the keys sharing one text
// are neighbours; null when memory ran out (or nothing is kept).
static TextUse *SortedTexts(const IndexLines *lines, size_t *count)
{
    *count = 0;
    if (lines->count == 0)
        return nullptr;
    TextUse *uses = (TextUse *)malloc(lines->count * sizeof(TextUse));
    if (!uses)
        return nullptr;
    for (size_t k = 0; k < lines->count; k++) {
        const IndexLine *line = &lines->items[k];
        if (!line->keep)
            continue;
        uses[*count].offset = line->offset;
        uses[*count].length = line->length;
        uses[*count].position = k;
        (*count)++;
    }
    std::sort(uses, uses + *count, EarlierText);
    return uses;
}

// The end of the run of uses from first that share its text.
static size_t SameTextEnd(const TextUse *uses, size_t count, size_t first)
{
    size_t end = first + 1;
    while (end < count && uses[end].offset == uses[first].offset && uses[end].length == uses[first].length)
        end++;
    return end;
}

// KEYS_MAIN: of the keys that share one text, only those that head it stay.
// A text that no key heads (a continuation of a longer entry) keeps all its
// keys, so every text of the source can still be found.
static bool KeepMainKeys(IndexLines *lines, size_t *skipped)
{
    size_t used;
    TextUse *uses = SortedTexts(lines, &used);
    if (!uses)
        return lines->count == 0;
    size_t first = 0;
    while (first < used) {
        size_t end = SameTextEnd(uses, used, first);
        ByteSpan text = Body(lines, uses[first].position);
        bool headed = false;
        for (size_t k = first; k < end; k++) {
            if (KeyHeadsText(lines->items[uses[k].position].key, text)) {
                headed = true;
                break;
            }
        }
        if (headed) {
            for (size_t k = first; k < end; k++) {
                IndexLine *line = &lines->items[uses[k].position];
                if (!KeyHeadsText(line->key, text)) {
                    line->keep = false;
                    (*skipped)++;
                }
            }
        }
        first = end;
    }
    free(uses);
    return true;
}

static bool AddLine(IndexLines *lines, const IndexLine *line)
{
    if (lines->count == lines->capacity) {
        size_t grown = lines->capacity ? lines->capacity + lines->capacity / 2 : 1024;
        if (grown > (size_t)-1 / sizeof(IndexLine) ||
            !TakeMemory((unsigned long long)(grown - lines->capacity) * sizeof(IndexLine)))
            return false;
        IndexLine *bigger = (IndexLine *)realloc(lines->items, grown * sizeof(IndexLine));
        if (!bigger) {
            GiveMemory((unsigned long long)(grown - lines->capacity) * sizeof(IndexLine));
            return false;
        }
        lines->items = bigger;
        lines->capacity = grown;
    }
    lines->items[lines->count++] = *line;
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

static bool ReadIndexLines(const char *indexName, ByteSpan index, ByteSpan dict,
                           Dictionary *dictionary, IndexLines *lines, Problem *problem)
{
    char where[WHERE_SIZE];
    size_t number = 0;
    size_t start = 0;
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
        IndexLine line;
        line.line = (uint32_t)number;
        line.keep = true;
        ByteSpan offsetField, lengthField, key = rest;
        if (!NextField(&rest, &key, false) || !NextField(&rest, &offsetField, false) ||
            !NextField(&rest, &lengthField, true)) {
            DescribeLine(where, sizeof where, number, key);
            SetProblem(problem, indexName, where, "not a key, an offset and a length separated by tabs");
            return false;
        }
        if (!DecodeNumber(offsetField, &line.offset)) {
            DescribeLine(where, sizeof where, number, key);
            SetProblem(problem, indexName, where, "the offset is not a base64 number");
            return false;
        }
        if (!DecodeNumber(lengthField, &line.length)) {
            DescribeLine(where, sizeof where, number, key);
            SetProblem(problem, indexName, where, "the length is not a base64 number");
            return false;
        }
        if (line.offset > dict.length || line.length > dict.length - line.offset) {
            DescribeLine(where, sizeof where, number, key);
            char reason[PROBLEM_SIZE / 2];
            snprintf(reason, sizeof reason,
                     "offset %llu and length %llu run past the end of the text (%zu bytes)",
                     (unsigned long long)line.offset, (unsigned long long)line.length, dict.length);
            SetProblem(problem, indexName, where, reason);
            return false;
        }
        if (!HeadWordOf(dictionary, key, &line.key)) {
            SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
            return false;
        }
        // A line that repeats the one before it adds nothing: an index of
        // one line repeated costs no memory a line.
        if (lines->count > 0) {
            const IndexLine *last = &lines->items[lines->count - 1];
            if (last->offset == line.offset && last->length == line.length &&
                last->key.length == line.key.length &&
                memcmp(last->key.data, line.key.data, line.key.length) == 0) {
                dictionary->repeated++;
                continue;
            }
        }
        if (!AddLine(lines, &line)) {
            SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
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
// character of a text that is UTF-8 as a whole.
static bool CheckEntryEnds(const char *indexName, ByteSpan text, const IndexLines *lines,
                           Problem *problem)
{
    size_t bad;
    if (!ValidUtf8(text.data, text.length, &bad))
        return true;  // each text was checked, or converted, on its own
    for (size_t k = 0; k < lines->count; k++) {
        const IndexLine *line = &lines->items[k];
        if (!line->keep || line->length == 0)
            continue;
        size_t begin = (size_t)line->offset;
        size_t end = begin + (size_t)line->length;
        bool startCut = IsContinuationByte(text.data[begin]);
        if (!startCut && (end == text.length || !IsContinuationByte(text.data[end])))
            continue;
        char described[WHERE_SIZE];
        char reason[PROBLEM_SIZE / 2];
        DescribeLine(described, sizeof described, line->line, line->key);
        snprintf(reason, sizeof reason, "the entry %s inside a character, at byte %zu of the text",
                 startCut ? "begins" : "ends", startCut ? begin : end);
        SetProblem(problem, indexName, described, reason);
        return false;
    }
    return true;
}

// A database marked UTF-8 whose text is not: the first entry that shows a
// fault is named; bytes no entry shows do no harm.
static bool CheckMarkedTexts(const char *dictName, const IndexLines *lines, Problem *problem)
{
    for (size_t k = 0; k < lines->count; k++) {
        const IndexLine *line = &lines->items[k];
        if (!line->keep || line->length == 0)
            continue;
        size_t at;
        ByteSpan body = Body(lines, k);
        if (ValidUtf8(body.data, body.length, &at))
            continue;
        char described[WHERE_SIZE];
        char where[WHERE_SIZE + 32];
        char reason[PROBLEM_SIZE / 2];
        DescribeLine(described, sizeof described, line->line, line->key);
        snprintf(where, sizeof where, "the entry of index %s", described);
        snprintf(reason, sizeof reason,
                 "not UTF-8 at byte %zu of the text, though the database is marked 00-database-utf8",
                 (size_t)line->offset + at);
        SetProblem(problem, dictName, where, reason);
        return false;
    }
    return true;
}

// Keys that are not UTF-8: a fault in a database marked UTF-8, otherwise
// read as the text is (legacy_text.cpp).
static bool CheckKeys(const char *indexName, IndexLines *lines, bool markedUtf8,
                      Dictionary *dictionary, Problem *problem)
{
    for (size_t k = 0; k < lines->count; k++) {
        IndexLine *line = &lines->items[k];
        size_t bad;
        if (ValidUtf8(line->key.data, line->key.length, &bad))
            continue;
        char where[WHERE_SIZE];
        if (markedUtf8) {
            DescribeLine(where, sizeof where, line->line, line->key);
            SetProblem(problem, indexName, where,
                       "the key is not UTF-8, though the database is marked 00-database-utf8");
            return false;
        }
        if (!LegacyToUtf8(line->key, dictionary, &line->key)) {
            SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
            return false;
        }
    }
    return true;
}

// The texts the entries show: the .dict's own bytes when they are UTF-8 (or
// marked so); otherwise each text that is not UTF-8 is converted, once for
// all the keys that share it, and the others stay where they are.
static bool UsableTexts(const char *dictName, ByteSpan dict, IndexLines *lines, bool markedUtf8,
                        Dictionary *dictionary, Problem *problem)
{
    size_t bad;
    if (ValidUtf8(dict.data, dict.length, &bad))
        return true;
    if (markedUtf8)
        return CheckMarkedTexts(dictName, lines, problem);
    size_t used;
    TextUse *uses = SortedTexts(lines, &used);
    if (!uses) {
        if (lines->count == 0)
            return true;
        SetProblemOf(problem, PROBLEM_NO_MEMORY, dictName, nullptr, "not enough memory to convert it to UTF-8");
        return false;
    }
    size_t first = 0;
    bool done = TakeMemory((unsigned long long)lines->count * sizeof(ByteSpan));
    lines->converted = done ? (ByteSpan *)calloc(lines->count ? lines->count : 1, sizeof(ByteSpan)) : nullptr;
    if (done && !lines->converted)
        GiveMemory((unsigned long long)lines->count * sizeof(ByteSpan));
    done = lines->converted != nullptr;
    while (first < used && done) {
        size_t end = SameTextEnd(uses, used, first);
        ByteSpan text = Body(lines, uses[first].position);
        if (!ValidUtf8(text.data, text.length, &bad)) {
            ByteSpan converted;
            done = LegacyToUtf8(text, dictionary, &converted);
            for (size_t k = first; k < end && done; k++)
                lines->converted[uses[k].position] = converted;
        }
        first = end;
    }
    free(uses);
    if (!done)
        SetProblemOf(problem, PROBLEM_NO_MEMORY, dictName, nullptr, "not enough memory to convert it to UTF-8");
    return done;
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

bool ReadDictdBytes(const char *indexName, ByteSpan index, const char *dictName, ByteSpan dict,
                    const ImportOptions *options, Dictionary *dictionary, Problem *problem)
{
    IndexLines lines = {nullptr, 0, 0, dict, nullptr};
    size_t kept;
    bool done = false;
    size_t skipped = 0;
    bool markedUtf8 = false;
    ByteSpan title = {nullptr, 0};
    size_t bad;
    if (!ReadIndexLines(indexName, index, dict, dictionary, &lines, problem))
        goto finish;
    for (size_t k = 0; k < lines.count; k++) {
        if (SpanIs(lines.items[k].key, "00-database-utf8") || SpanIs(lines.items[k].key, "00databaseutf8"))
            markedUtf8 = true;
    }
    if (!CheckKeys(indexName, &lines, markedUtf8, dictionary, problem))
        goto finish;
    for (size_t k = 0; k < lines.count; k++) {
        IndexLine *line = &lines.items[k];
        if (line->key.length == 0 || (!options->keepMetadata && IsMetadataKey(line->key))) {
            line->keep = false;
            skipped++;
        }
    }
    if (!CheckEntryEnds(indexName, dict, &lines, problem) ||
        !UsableTexts(dictName, dict, &lines, markedUtf8, dictionary, problem))
        goto finish;
    for (size_t k = 0; k < lines.count && !title.length; k++) {
        const IndexLine *line = &lines.items[k];
        if (SpanIs(line->key, "00-database-short") || SpanIs(line->key, "00databaseshort"))
            title = TitleFromText(Body(&lines, k));
    }
    // The short name's own text is checked here: as metadata it may be no entry.
    if (title.length && !ValidUtf8(title.data, title.length, &bad) &&
        (markedUtf8 || !LegacyToUtf8(title, dictionary, &title)))
        title.length = 0;
    if (options->keys == KEYS_MAIN && !KeepMainKeys(&lines, &skipped)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
        goto finish;
    }
    if (title.length) {
        dictionary->title = title;
    } else if (!TitleFromName(indexName, dictionary)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
        goto finish;
    }
    kept = 0;
    for (size_t k = 0; k < lines.count; k++)
        kept += lines.items[k].keep;
    if (!ReserveEntries(dictionary, kept)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
        goto finish;
    }
    for (size_t k = 0; k < lines.count; k++) {
        const IndexLine *line = &lines.items[k];
        if (!line->keep)
            continue;
        if (!AppendEntry(dictionary, line->key, Body(&lines, k))) {
            SetProblemOf(problem, PROBLEM_NO_MEMORY, indexName, nullptr, "not enough memory to read it");
            goto finish;
        }
    }
    dictionary->skipped += skipped;
    done = true;
finish:
    GiveMemory((unsigned long long)lines.capacity * sizeof(IndexLine));
    free(lines.items);
    if (lines.converted)
        GiveMemory((unsigned long long)lines.count * sizeof(ByteSpan));
    free(lines.converted);
    return done;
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
