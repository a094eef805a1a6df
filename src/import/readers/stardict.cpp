// StarDict dictionaries: the .ifo names the dictionary and says how to read
// the rest; the .idx (or .idx.gz) lists each word with where its data lies in
// the .dict (or .dict.dz); a .syn adds further words for the same entries.
#include "import/readers/readers.h"
#include "platform/platform.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char IFO_MAGIC[] = "StarDict's dict ifo file";

// ----- the .ifo ------------------------------------------------------------

// A decimal number with nothing after it; false on anything else or on
// overflow.
static bool ParseCount(ByteSpan text, uint64_t *value)
{
    if (text.length == 0 || text.length > 19)
        return false;
    uint64_t n = 0;
    for (size_t k = 0; k < text.length; k++) {
        if (text.data[k] < '0' || text.data[k] > '9')
            return false;
        n = n * 10 + (uint64_t)(text.data[k] - '0');
    }
    *value = n;
    return true;
}

// Text from the source shown in a problem: cut short, control bytes as '?'.
static void Quote(ByteSpan text, char *out, size_t room)
{
    size_t n = text.length < room - 1 ? text.length : room - 1;
    if (n > 40)
        n = 40;
    for (size_t k = 0; k < n; k++) {
        unsigned char c = text.data[k];
        out[k] = c < 0x20 || c == 0x7F ? '?' : (char)c;
    }
    out[n] = '\0';
}

static bool BadSetting(Problem *problem, const char *ifoName, ByteSpan line, const char *why)
{
    char quoted[64];
    Quote(line, quoted, sizeof quoted);
    char reason[160];
    snprintf(reason, sizeof reason, "\"%s\": %s", quoted, why);
    SetProblem(problem, ifoName, nullptr, reason);
    return false;
}

static bool ReadSetting(ByteSpan line, ByteSpan key, ByteSpan value, const char *ifoName,
                        StarDictInfo *info, bool *hasWordcount, Problem *problem)
{
    if (SpanIs(key, "version")) {
        if (!SpanIs(value, "2.4.2") && !SpanIs(value, "3.0.0"))
            return BadSetting(problem, ifoName, line, "only versions 2.4.2 and 3.0.0 are known");
    } else if (SpanIs(key, "bookname")) {
        size_t bad;
        if (!ValidUtf8(value.data, value.length, &bad))
            return BadSetting(problem, ifoName, line, "the name is not valid UTF-8");
        info->bookname = value;
    } else if (SpanIs(key, "wordcount")) {
        if (!ParseCount(value, &info->wordcount))
            return BadSetting(problem, ifoName, line, "not a number");
        *hasWordcount = true;
    } else if (SpanIs(key, "synwordcount")) {
        if (!ParseCount(value, &info->synwordcount))
            return BadSetting(problem, ifoName, line, "not a number");
        info->hasSynonyms = true;
    } else if (SpanIs(key, "idxfilesize")) {
        if (!ParseCount(value, &info->idxfilesize))
            return BadSetting(problem, ifoName, line, "not a number");
        info->hasIdxfilesize = true;
    } else if (SpanIs(key, "idxoffsetbits")) {
        if (SpanIs(value, "32"))
            info->offsetBytes = 4;
        else if (SpanIs(value, "64"))
            info->offsetBytes = 8;
        else
            return BadSetting(problem, ifoName, line, "offsets are 32 or 64 bits");
    } else if (SpanIs(key, "sametypesequence")) {
        if (value.length == 0 || value.length > MAX_TYPE_SEQUENCE)
            return BadSetting(problem, ifoName, line, "not a sequence of field types");
        for (size_t k = 0; k < value.length; k++) {
            unsigned char c = value.data[k];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return BadSetting(problem, ifoName, line, "not a sequence of field types");
            info->typeSequence[k] = (char)c;
        }
        info->typeSequence[value.length] = '\0';
    }
    // Other settings (author, description, date, ...) say nothing about
    // how to read the entries.
    return true;
}

bool ParseStarDictInfo(ByteSpan ifo, const char *ifoName, StarDictInfo *info, Problem *problem)
{
    memset(info, 0, sizeof *info);
    info->offsetBytes = 4;
    const unsigned char *p = ifo.data;
    const unsigned char *end = ifo.data + ifo.length;
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;  // a byte order mark some editors leave
    bool first = true;
    bool hasWordcount = false;
    while (p < end) {
        const unsigned char *lineEnd = (const unsigned char *)memchr(p, '\n', (size_t)(end - p));
        if (!lineEnd)
            lineEnd = end;
        ByteSpan line = Trimmed({p, (size_t)(lineEnd - p)});
        p = lineEnd < end ? lineEnd + 1 : end;
        if (first) {
            if (!SpanIs(line, IFO_MAGIC)) {
                SetProblem(problem, ifoName, nullptr,
                           "not a StarDict .ifo: its first line is not \"StarDict's dict ifo file\"");
                return false;
            }
            first = false;
            continue;
        }
        const unsigned char *equals = (const unsigned char *)memchr(line.data, '=', line.length);
        if (!equals)
            continue;
        ByteSpan key = Trimmed({line.data, (size_t)(equals - line.data)});
        ByteSpan value = Trimmed({equals + 1, (size_t)(line.data + line.length - equals - 1)});
        if (!ReadSetting(line, key, value, ifoName, info, &hasWordcount, problem))
            return false;
    }
    if (first) {
        SetProblem(problem, ifoName, nullptr,
                   "not a StarDict .ifo: its first line is not \"StarDict's dict ifo file\"");
        return false;
    }
    if (!hasWordcount) {
        SetProblem(problem, ifoName, nullptr, "no wordcount: the number of words is not given");
        return false;
    }
    return true;
}

// ----- the entries -----------------------------------------------------------

static uint64_t BigEndian(const unsigned char *bytes, unsigned count)
{
    uint64_t value = 0;
    for (unsigned k = 0; k < count; k++)
        value = (value << 8) | bytes[k];
    return value;
}

// Where a problem lies: "entry N" and the word when it can be shown.
static void EntryPlace(size_t number, ByteSpan word, char *out, size_t room)
{
    size_t bad;
    if (word.length && ValidUtf8(word.data, word.length, &bad)) {
        char quoted[64];
        Quote(word, quoted, sizeof quoted);
        snprintf(out, room, "entry %zu \"%s\"", number, quoted);
    } else {
        snprintf(out, room, "entry %zu", number);
    }
}

static bool EntryProblem(Problem *problem, const char *file, size_t number, ByteSpan word,
                         const char *reason)
{
    char place[96];
    EntryPlace(number, word, place, sizeof place);
    SetProblem(problem, file, place, reason);
    return false;
}

// What one record's fields made: the body, and whether it held any text.
struct Body {
    ByteSpan text;
    bool hasText;
};

struct Field {
    unsigned char type;
    ByteSpan data;
};

// Adds one field to the body being put together at out: the scratch room,
// or the record itself. There the text only ever moves towards the record's
// start: every field but the first has at least a type byte or a terminator
// in front of it for the line end, and no field's text grows.
static bool AddField(Field field, const char *dictName, size_t number, ByteSpan word, unsigned char *out,
                     size_t *used, size_t *textFields, ByteSpan *onlyPlain, bool *reduced,
                     Problem *problem)
{
    FieldKind kind = StarDictFieldKind(field.type);
    if (kind == FIELD_OTHER)
        return true;
    // Text fields written with their terminator kept end in NULs.
    while (field.data.length && field.data.data[field.data.length - 1] == '\0')
        field.data.length--;
    size_t bad;
    if (!ValidUtf8(field.data.data, field.data.length, &bad)) {
        char reason[96];
        snprintf(reason, sizeof reason, "invalid UTF-8 in its text (byte %zu of a '%c' field)", bad,
                 field.type);
        return EntryProblem(problem, dictName, number, word, reason);
    }
    (*textFields)++;
    if (kind == FIELD_PLAIN)
        *onlyPlain = field.data;
    else
        *reduced = true;
    if (field.data.length == 0)
        return true;
    if (*used)
        out[(*used)++] = '\n';
    if (kind == FIELD_MARKUP) {
        *used += ReduceMarkup(field.type, field.data.data, field.data.length, out + *used);
    } else {
        memmove(out + *used, field.data.data, field.data.length);
        *used += field.data.length;
    }
    return true;
}

// A record's fields, typed by the sequence the .ifo gives or by a type byte
// each, as text joined by line ends: put together where the record is when
// inPlace is its own writable bytes, else in the scratch room (reused from
// record to record: it grows to twice the largest record at most) and then
// the store.
static bool ReadRecord(const StarDictInfo *info, const StarDictFiles *files, size_t number,
                       ByteSpan word, ByteSpan record, unsigned char *inPlace, OwnedBytes *scratch,
                       Dictionary *dictionary, Body *body, Problem *problem)
{
    // Each field adds at most one line end to the bytes it took.
    if (!inPlace &&
        (record.length > ((size_t)-1 - 1) / 2 || !scratch->Reserve(record.length * 2 + 1))) {
        SetNoMemory(problem, files->dictName, "read it");
        return false;
    }
    unsigned char *out = inPlace ? inPlace : scratch->data();
    const char *sequence = info->typeSequence;
    size_t sequenceLength = strlen(sequence);
    size_t used = 0, textFields = 0;
    ByteSpan onlyPlain = {nullptr, 0};
    bool reduced = false;
    size_t at = 0;
    for (size_t index = 0; sequenceLength ? index < sequenceLength : at < record.length; index++) {
        Field field;
        bool last;
        if (sequenceLength) {
            field.type = (unsigned char)sequence[index];
            last = index + 1 == sequenceLength;
        } else {
            field.type = record.data[at++];
            if (!((field.type >= 'a' && field.type <= 'z') || (field.type >= 'A' && field.type <= 'Z'))) {
                char reason[96];
                snprintf(reason, sizeof reason, "its data has an unknown field type (byte 0x%02X)",
                         field.type);
                return EntryProblem(problem, files->dictName, number, word, reason);
            }
            last = false;
        }
        size_t left = record.length - at;
        bool lower = field.type >= 'a' && field.type <= 'z';
        if (last) {
            // The sequence's last field runs to the record's end.
            field.data = {record.data + at, left};
            at = record.length;
        } else if (lower) {
            // An empty record of an empty .dict may have no bytes at all.
            const unsigned char *nul = left ? (const unsigned char *)memchr(record.data + at, '\0', left) : nullptr;
            if (!nul && sequenceLength)
                return EntryProblem(problem, files->dictName, number, word,
                                    "its data ends inside a text field");
            // A last text field without its NUL is taken to the record's end.
            size_t length = nul ? (size_t)(nul - (record.data + at)) : left;
            field.data = {record.data + at, length};
            at += nul ? length + 1 : length;
        } else {
            if (left < 4 || BigEndian(record.data + at, 4) > left - 4)
                return EntryProblem(problem, files->dictName, number, word,
                                    "its data ends inside a field whose size runs past it");
            size_t length = (size_t)BigEndian(record.data + at, 4);
            field.data = {record.data + at + 4, length};
            at += 4 + length;
        }
        if (!AddField(field, files->dictName, number, word, out, &used, &textFields, &onlyPlain,
                      &reduced, problem))
            return false;
    }
    body->hasText = textFields > 0;
    if (inPlace) {
        body->text = {inPlace, used};
        return true;
    }
    if (textFields == 1 && !reduced) {
        // One plain field: the kept .dict holds the body as it is.
        body->text = onlyPlain;
        return true;
    }
    unsigned char *stored = StoreBytes(dictionary, used);
    if (!stored && used) {
        SetNoMemory(problem, files->dictName, "read it");
        return false;
    }
    if (used)
        memcpy(stored, scratch->data(), used);
    body->text = {stored, used};
    return true;
}

// One word of the .idx or .syn: its head line appended with the body, or
// left out and counted.
static bool AddWord(ByteSpan word, ByteSpan body, const ImportOptions *options, Dictionary *dictionary,
                    const char *file, Problem *problem)
{
    if (AddSourceEntry(dictionary, word, body, options->keepMetadata) == SOURCE_ENTRY_NO_MEMORY) {
        SetNoMemory(problem, file, "read it");
        return false;
    }
    return true;
}

// A word ending in NUL at data[at]; false when the file ends first.
static bool NextWord(ByteSpan file, size_t at, ByteSpan *word)
{
    const unsigned char *nul = (const unsigned char *)memchr(file.data + at, '\0', file.length - at);
    if (!nul)
        return false;
    *word = {file.data + at, (size_t)(nul - (file.data + at))};
    return true;
}

static bool CheckWord(ByteSpan word, const char *file, size_t number, Problem *problem)
{
    size_t bad;
    if (ValidUtf8(word.data, word.length, &bad))
        return true;
    char reason[64];
    snprintf(reason, sizeof reason, "invalid UTF-8 in its word (byte %zu)", bad);
    return EntryProblem(problem, file, number, word, reason);
}

// Counts the .idx's entries, checking that each is whole: the word's NUL
// and both numbers present.
static bool CountIndex(const StarDictInfo *info, const StarDictFiles *files, size_t *count,
                       Problem *problem)
{
    size_t at = 0, number = 0;
    ByteSpan idx = files->idx;
    while (at < idx.length) {
        number++;
        ByteSpan word;
        if (!NextWord(idx, at, &word) || idx.length - at - word.length - 1 < 2 * info->offsetBytes)
            return EntryProblem(problem, files->idxName, number, {nullptr, 0},
                                "the file ends inside this entry (cut short?)");
        at += word.length + 1 + 2 * info->offsetBytes;
    }
    *count = number;
    return true;
}

// An .idx entry's body as the .syn words that point at it find it.
struct Target {
    ByteSpan body;
    bool kept;  // false when the entry was left out: so are its .syn words
    bool read;     // its record was read: body and hasText hold
    bool hasText;
};

struct Record {
    uint64_t offset, size;
    size_t entry;  // its place in the .idx
};

// Offset, then size, then place in the .idx: a total order, so an in-place
// sort gives the same as a stable one and takes no memory beside the list.
static bool ByOffset(const Record &x, const Record &y)
{
    if (x.offset != y.offset)
        return x.offset < y.offset;
    if (x.size != y.size)
        return x.size < y.size;
    return x.entry < y.entry;
}

// A list of count items, each as T{} makes it; false when there was no
// memory for them.
template <typename T>
static bool Blank(OwnedList<T> *list, size_t count)
{
    list->Truncate(0);
    if (!list->Reserve(count))
        return false;
    for (size_t k = 0; k < count; k++)
        list->Push(T{});  // within the room reserved
    return true;
}

// The records the .idx points at, in the order of their offsets in the
// .dict; false when there was no memory.
static bool SortedRecords(const StarDictInfo *info, ByteSpan idx, size_t count, OwnedList<Record> *records)
{
    if (!records->Reserve(count))
        return false;
    size_t at = 0;
    for (size_t k = 0; k < count; k++) {
        at += strlen((const char *)idx.data + at) + 1;  // CountIndex found every NUL
        records->Push({BigEndian(idx.data + at, info->offsetBytes),
                       BigEndian(idx.data + at + info->offsetBytes, info->offsetBytes), k});
        at += 2 * info->offsetBytes;
    }
    std::sort(records->items(), records->items() + count, ByOffset);
    return true;
}

// What the records, sorted once by offset, tell of each .idx entry:
// - same: the first entry with the very same record. Many words may point
//   at one record, which is then read, its markup reduced, once and shared.
// - lone (when asked for): whether its record shares no byte of the .dict
//   with another's, so that it can be rewritten where it lies without
//   spoiling another entry.
// A list that there was no memory for stays empty: then each record is
// read on its own, and none is rewritten in place.
static void ShareRecords(const StarDictInfo *info, ByteSpan idx, size_t count, OwnedList<size_t> *same,
                         OwnedList<bool> *lone)
{
    OwnedList<Record> records;
    if (!SortedRecords(info, idx, count, &records))
        return;
    if (Blank(same, count)) {
        for (size_t k = 0; k < count; k++) {
            bool equal = k > 0 && records[k].offset == records[k - 1].offset && records[k].size == records[k - 1].size;
            (*same)[records[k].entry] = equal ? (*same)[records[k - 1].entry] : records[k].entry;
        }
    } else {
        same->Free();
    }
    if (!lone)
        return;
    if (!Blank(lone, count)) {
        lone->Free();
        return;
    }
    // In offset order a record overlaps an earlier one when it begins before
    // the furthest end so far, and a later one when it ends past the next
    // one's start.
    uint64_t furthest = 0;
    for (size_t k = 0; k < count; k++) {
        const Record *r = &records[k];
        uint64_t end = r->offset + r->size;  // offsets are checked against the .dict later
        if (end < r->offset)
            end = UINT64_MAX;
        bool before = r->offset < furthest;
        bool after = k + 1 < count && end > records[k + 1].offset;
        (*lone)[r->entry] = r->size == 0 || (!before && !after);
        if (end > furthest)
            furthest = end;
    }
}

static bool ReadIndex(const StarDictInfo *info, const StarDictFiles *files, const ImportOptions *options,
                      size_t count, OwnedList<Target> *targetList, Dictionary *dictionary, Problem *problem)
{
    // Markup is reduced where it lies when the .dict is the reader's own copy
    // and the record is no other entry's: the text then takes no memory
    // beyond the file.
    // Without memory to tell which records are lone or shared, every record
    // is read on its own, in the scratch room.
    OwnedList<bool> lone;
    OwnedList<size_t> same;
    ShareRecords(info, files->idx, count, &same, files->writableDict ? &lone : nullptr);
    // Made after the records were sorted and let go: the two lists are never
    // held together.
    if (!Blank(targetList, count)) {
        SetNoMemory(problem, files->idxName, "read it");
        return false;
    }
    Target *targets = targetList->items();
    OwnedBytes scratch;
    size_t at = 0, number = 0;
    ByteSpan idx = files->idx;
    bool good = true;
    while (good && at < idx.length) {
        ByteSpan word;
        NextWord(idx, at, &word);  // CountIndex found every NUL
        at += word.length + 1;
        uint64_t offset = BigEndian(idx.data + at, info->offsetBytes);
        uint64_t size = BigEndian(idx.data + at + info->offsetBytes, info->offsetBytes);
        at += 2 * info->offsetBytes;
        number++;
        good = CheckWord(word, files->idxName, number, problem);
        if (!good)
            break;
        if (offset > files->dict.length || size > files->dict.length - offset) {
            char reason[160];
            snprintf(reason, sizeof reason,
                     "its data (offset %" PRIu64 ", size %" PRIu64 ") runs past the end of %s (%zu bytes)",
                     offset, size, files->dictName, files->dict.length);
            good = EntryProblem(problem, files->idxName, number, word, reason);
            break;
        }
        Body body;
        size_t earlier = same.size() ? same[number - 1] : number - 1;
        if (earlier != number - 1 && targets[earlier].read) {
            body = {targets[earlier].body, targets[earlier].hasText};
        } else {
            good = ReadRecord(info, files, number, word, {files->dict.data + offset, (size_t)size},
                              lone.size() && lone[number - 1] ? files->writableDict + offset : nullptr, &scratch,
                              dictionary, &body, problem);
            if (!good)
                break;
        }
        targets[number - 1].body = body.text;
        targets[number - 1].read = true;
        targets[number - 1].hasText = body.hasText;
        if (!body.hasText) {
            // Only sounds, pictures or resources: nothing a lookup could show.
            dictionary->skipped++;
            continue;
        }
        size_t before = dictionary->entries.size();
        good = AddWord(word, body.text, options, dictionary, files->idxName, problem);
        if (good && dictionary->entries.size() > before)
            targets[number - 1].kept = true;
    }
    return good;
}

static bool ReadSynonyms(const StarDictInfo *info, const StarDictFiles *files, const ImportOptions *options,
                         const Target *targets, size_t count, Dictionary *dictionary, Problem *problem)
{
    size_t at = 0, number = 0;
    ByteSpan syn = files->syn;
    while (at < syn.length) {
        number++;
        ByteSpan word;
        if (!NextWord(syn, at, &word) || syn.length - at - word.length - 1 < 4)
            return EntryProblem(problem, files->synName, number, {nullptr, 0},
                                "the file ends inside this entry (cut short?)");
        at += word.length + 1;
        uint64_t index = BigEndian(syn.data + at, 4);
        at += 4;
        if (!CheckWord(word, files->synName, number, problem))
            return false;
        if (index >= count) {
            char reason[128];
            snprintf(reason, sizeof reason, "it points at entry %" PRIu64 " of %s, which has %zu",
                     index + 1, files->idxName, count);
            return EntryProblem(problem, files->synName, number, word, reason);
        }
        if (!targets[index].kept) {
            dictionary->skipped++;
            continue;
        }
        if (!AddWord(word, targets[index].body, options, dictionary, files->synName, problem))
            return false;
    }
    if (number != info->synwordcount) {
        char reason[128];
        snprintf(reason, sizeof reason, "holds %zu words, but the .ifo says synwordcount=%" PRIu64, number,
                 info->synwordcount);
        SetProblem(problem, files->synName, nullptr, reason);
        return false;
    }
    return true;
}

bool ParseStarDictEntries(const StarDictInfo *info, const StarDictFiles *files,
                          const ImportOptions *options, Dictionary *dictionary, Problem *problem)
{
    if (info->hasIdxfilesize && info->idxfilesize != files->idx.length) {
        char reason[160];
        snprintf(reason, sizeof reason, "%zu bytes, but the .ifo says idxfilesize=%" PRIu64 " (cut short?)",
                 files->idx.length, info->idxfilesize);
        SetProblem(problem, files->idxName, nullptr, reason);
        return false;
    }
    size_t count = 0;
    if (!CountIndex(info, files, &count, problem))
        return false;
    if (count != info->wordcount) {
        char reason[128];
        snprintf(reason, sizeof reason, "holds %zu words, but the .ifo says wordcount=%" PRIu64, count,
                 info->wordcount);
        SetProblem(problem, files->idxName, nullptr, reason);
        return false;
    }
    // Every word and synonym is an entry: room for them all at once, so the
    // list never holds its old and its grown copy together. A synonym's
    // record takes at least 6 bytes of the .syn, whatever its header says.
    size_t synonyms = 0;
    if (files->hasSyn)
        synonyms = info->synwordcount < files->syn.length / 6 ? (size_t)info->synwordcount : files->syn.length / 6;
    OwnedList<Target> targets;
    if (!ReserveEntries(dictionary, count + synonyms)) {
        SetNoMemory(problem, files->idxName, "read it");
        return false;
    }
    return ReadIndex(info, files, options, count, &targets, dictionary, problem) &&
           (!files->hasSyn || ReadSynonyms(info, files, options, targets.items(), count, dictionary, problem));
}

// ----- the files -------------------------------------------------------------

// Keeps the first of two files, or the second when the first cannot be read;
// *path is the one kept. When neither can be read and the second failed for
// a reason of its own (it is there but broken), that is the one told. Either
// is read up to most bytes (LoadFileUpTo).
static const OwnedBytes *KeepEither(Dictionary *dictionary, const char (*names)[SOURCE_PATH_BYTES],
                                    const char **path, size_t most, bool cut, Problem *problem)
{
    *path = names[0];
    const OwnedBytes *file = KeepFileUpTo(dictionary, names[0], most, cut, problem);
    if (file)
        return file;
    Problem firstProblem = *problem;
    *path = names[1];
    file = KeepFileUpTo(dictionary, names[1], most, cut, problem);
    if (file)
        return file;
    if (problem->kind == firstProblem.kind && strcmp(problem->reason, firstProblem.reason) == 0)
        *problem = firstProblem;
    return nullptr;
}

// What the other files may hold at most, from the .ifo, so that a small
// gzip file that unpacks without end is stopped where its dictionary ends.
// A word is far shorter than this; an .ifo far shorter than its bound.
static const uint64_t MOST_WORD = 1024, MOST_IFO = 4 << 20;

static size_t MostBytes(uint64_t words, uint64_t each)
{
    if (words > (uint64_t)((size_t)-1 - 1) / each)
        return (size_t)-1 - 1;
    return (size_t)(words * each);
}

// The end of the last record the .idx points at: the .dict needs no byte
// past it. 0 when the .idx is cut short: its reader tells that first.
static size_t DictNeeded(const StarDictInfo *info, ByteSpan idx)
{
    uint64_t end = 0;
    size_t at = 0;
    while (at < idx.length) {
        ByteSpan word;
        if (!NextWord(idx, at, &word) || idx.length - at - word.length - 1 < 2 * info->offsetBytes)
            return 0;
        at += word.length + 1;
        uint64_t offset = BigEndian(idx.data + at, info->offsetBytes);
        uint64_t size = BigEndian(idx.data + at + info->offsetBytes, info->offsetBytes);
        at += 2 * info->offsetBytes;
        if (offset + size < offset)
            return 0;
        if (offset + size > end)
            end = offset + size;
    }
    return end >= (uint64_t)((size_t)-1) ? (size_t)-1 : (size_t)end;
}

// The .ifo's file name without its folder and ending, for a dictionary
// that names itself nothing.
static ByteSpan FileTitle(const char *ifoPath)
{
    const char *name = FileNameOf(ifoPath);
    size_t length = strlen(name);
    if (NameEndsWith(name, ".ifo", false))
        length -= 4;
    return {(const unsigned char *)name, length};
}

bool ReadStarDict(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
                  Problem *problem)
{
    const char *ifoName = names->main;
    const OwnedBytes *ifo = KeepFileUpTo(dictionary, ifoName, MOST_IFO, false, problem);
    if (!ifo)
        return false;
    StarDictInfo info;
    if (!ParseStarDictInfo({ifo->data(), ifo->size()}, ifoName, &info, problem))
        return false;
    // No longer .idx than the .ifo allows is read: a byte past idxfilesize
    // lets the reader say how they disagree.
    size_t idxMost = info.hasIdxfilesize ? MostBytes(info.idxfilesize, 1) + 1
                                         : MostBytes(info.wordcount, MOST_WORD + 1 + 2 * info.offsetBytes) + 1;
    const char *idxName, *dictName;
    const OwnedBytes *idx = KeepEither(dictionary, names->index, &idxName, idxMost, false, problem);
    if (!idx)
        return false;
    const OwnedBytes *dict =
        KeepEither(dictionary, names->text, &dictName, DictNeeded(&info, {idx->data(), idx->size()}), true, problem);
    if (!dict)
        return false;
    StarDictFiles files = {{idx->data(), idx->size()}, {dict->data(), dict->size()}, {nullptr, 0}, false,
                           dict->data(), idxName, dictName, names->synonyms};
    if (!info.hasSynonyms && FileExists(names->synonyms)) {
        // Its words would be left out without a word said.
        SetProblem(problem, names->synonyms, nullptr,
                   "a .syn is beside the dictionary, but the .ifo gives no synwordcount");
        return false;
    }
    if (info.hasSynonyms) {
        const OwnedBytes *syn = KeepFileUpTo(dictionary, names->synonyms,
                                             MostBytes(info.synwordcount, MOST_WORD + 1 + 4), false, problem);
        if (!syn)
            return false;
        files.syn = {syn->data(), syn->size()};
        files.hasSyn = true;
    }
    if (info.bookname.length) {
        dictionary->title = info.bookname;
    } else {
        ByteSpan name = FileTitle(ifoName);
        unsigned char *copy = StoreBytes(dictionary, name.length);
        if (!copy && name.length) {
            SetNoMemory(problem, ifoName, "read it");
            return false;
        }
        if (name.length)
            memcpy(copy, name.data, name.length);
        dictionary->title = {copy, name.length};
    }
    return ParseStarDictEntries(&info, &files, options, dictionary, problem);
}
