// Head words added before the writer runs, so that a word as a reader copies
// it finds its entry:
// - the word as a dictd entry shows it (e-mail, 2-Propanol, Übersetzung),
//   where the index key is folded (email, 2propanol, übersetzung);
// - inflected forms (tools, Verstrickungen) with the entries of the head
//   words they lead to;
// - the other case of a first letter outside ASCII (Öl and öl), which the
//   lookup's ASCII folding cannot give.
// An added head word shares its body with the entry it comes from: nothing
// of the text is copied.
#include "import/heads/heads.h"
#include "platform/platform.h"
#include "lookup/layout_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// A form's entry carries its lemmas' entries as far as the lookup prints
// them (the lookup stops after this many bytes); the rest would never show.
enum { PRINTED_BYTES = 8000, MAX_LEMMA_ENTRIES = 64 };
// Bounds on what the form sources may add, whatever they hold.
static const size_t MAX_FORM_CANDIDATES = (size_t)16 << 20;
static const size_t MAX_FORM_BYTES = (size_t)512 << 20;

static ByteSpan HeadOf(const Dictionary *dictionary, size_t index)
{
    return dictionary->entries[index].head;
}

static int CompareBytes(const unsigned char *a, size_t aLength, const unsigned char *b, size_t bLength)
{
    size_t n = aLength < bLength ? aLength : bLength;
    int c = n ? memcmp(a, b, n) : 0;
    return c != 0 ? c : aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

static bool SameSpan(ByteSpan a, ByteSpan b)
{
    return a.data == b.data && a.length == b.length;
}

// The entries [0, count) ordered by head word as the lookup folds it.
static size_t *FoldedOrder(const Dictionary *dictionary, size_t count)
{
    size_t *order = (size_t *)malloc((count ? count : 1) * sizeof(size_t));
    if (!order)
        return nullptr;
    for (size_t k = 0; k < count; k++)
        order[k] = k;
    std::sort(order, order + count, [dictionary](size_t a, size_t b) {
        int c = CompareFolded(HeadOf(dictionary, a), HeadOf(dictionary, b));
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

// Whether head, folded, is already a head word with this very body; *any
// tells whether it is a head word at all.
static bool HasEntry(const Dictionary *dictionary, const size_t *order, size_t count, ByteSpan head,
                     ByteSpan body)
{
    const size_t *at = std::lower_bound(order, order + count, head, [dictionary](size_t a, ByteSpan h) {
        return CompareFolded(HeadOf(dictionary, a), h) < 0;
    });
    for (; at < order + count && CompareFolded(HeadOf(dictionary, *at), head) == 0; at++) {
        if (SameSpan(dictionary->entries[*at].body, body))
            return true;
    }
    return false;
}

// Marks that may stand inside a word as shown and that a folded key leaves out.
static bool FoldedAway(uint32_t code)
{
    return code == '-' || code == '\'' || code == '.' || code == 0x2019 || code == 0x2010 || code == 0x2011;
}

// The word the text begins with, spelt as shown, when it is the key once
// case and the marks a folded key drops are set aside.
static bool ShownWord(ByteSpan key, ByteSpan text, ByteSpan *shown)
{
    size_t j = 0;
    while (j < text.length && IsBlankByte(text.data[j]))
        j++;
    size_t start = j, i = 0;
    bool dotted = false;
    while (i < key.length) {
        if (j >= text.length || text.data[j] == '\n' || text.data[j] == '\r')
            return false;
        uint32_t kc, tc;
        size_t kn = DecodeCharacter(key.data + i, key.length - i, &kc);
        size_t tn = DecodeCharacter(text.data + j, text.length - j, &tc);
        if (LowerLetter(kc) == LowerLetter(tc)) {
            i += kn;
            j += tn;
        } else if (FoldedAway(tc) && j > start) {
            dotted = dotted || tc == '.';
            j += tn;
        } else {
            return false;
        }
    }
    // e.g. keeps its last dot as shown; a sentence's full stop is not taken.
    if (dotted && j < text.length && text.data[j] == '.')
        j++;
    if (j < text.length) {
        uint32_t next;
        DecodeCharacter(text.data + j, text.length - j, &next);
        if (IsLetterOrDigit(next))
            return false;
    }
    *shown = ByteSpan{text.data + start, j - start};
    return true;
}

struct ShownCandidate {
    size_t entry;
    ByteSpan word;
};

static bool AddShownWords(Dictionary *dictionary, size_t *added)
{
    size_t count = dictionary->entries.size();
    ShownCandidate *found = nullptr;
    size_t *order = FoldedOrder(dictionary, count);
    bool done = order != nullptr;
    size_t used = 0, capacity = 0;
    for (size_t k = 0; done && k < count; k++) {
        const ImportEntry *entry = &dictionary->entries[k];
        ByteSpan word;
        // Of several sources, only those whose keys are folded.
        if (dictionary->sourceCount > 1 && entry->source < dictionary->sourceCount &&
            !dictionary->sources[entry->source].foldedKeys)
            continue;
        if (!ShownWord(entry->head, entry->body, &word) || CompareFolded(word, entry->head) == 0 ||
            HasEntry(dictionary, order, count, word, entry->body))
            continue;
        if (used == capacity) {
            capacity = capacity ? capacity * 2 : 1024;
            ShownCandidate *bigger = (ShownCandidate *)realloc(found, capacity * sizeof(ShownCandidate));
            if (!bigger) {
                done = false;
                break;
            }
            found = bigger;
        }
        found[used++] = ShownCandidate{k, word};
    }
    // Keys that share a text show the same word: it is added once.
    std::sort(found, found + (done ? used : 0), [](const ShownCandidate &a, const ShownCandidate &b) {
        return a.word.data != b.word.data ? a.word.data < b.word.data : a.word.length < b.word.length;
    });
    for (size_t k = 0; done && k < used; k++) {
        if (k > 0 && SameSpan(found[k].word, found[k - 1].word))
            continue;
        const ImportEntry *from = &dictionary->entries[found[k].entry];
        done = AppendEntryFrom(dictionary, found[k].word, from->body, from->source);
        (*added)++;
    }
    free(found);
    free(order);
    return done;
}

// Head words in lower case, whole (Unicode), for matching stems and forms.
struct LoweredHeads {
    unsigned char *bytes;
    size_t *start;   // per entry
    size_t *length;  // per entry
    size_t *order;   // entries by lowered head
    size_t count;
};

static void FreeLowered(LoweredHeads *heads)
{
    free(heads->bytes);
    free(heads->start);
    free(heads->length);
    free(heads->order);
}

static bool LowerHeads(const Dictionary *dictionary, LoweredHeads *heads)
{
    size_t count = dictionary->entries.size(), total = 0;
    for (size_t k = 0; k < count; k++)
        total += HeadOf(dictionary, k).length;
    heads->count = count;
    heads->bytes = (unsigned char *)malloc(total ? total : 1);
    heads->start = (size_t *)malloc((count ? count : 1) * sizeof(size_t));
    heads->length = (size_t *)malloc((count ? count : 1) * sizeof(size_t));
    heads->order = (size_t *)malloc((count ? count : 1) * sizeof(size_t));
    if (!heads->bytes || !heads->start || !heads->length || !heads->order)
        return false;
    size_t at = 0;
    for (size_t k = 0; k < count; k++) {
        ByteSpan head = HeadOf(dictionary, k);
        heads->start[k] = at;
        heads->length[k] = LowerText(head.data, head.length, heads->bytes + at);
        at += heads->length[k];
        heads->order[k] = k;
    }
    std::sort(heads->order, heads->order + count, [heads](size_t a, size_t b) {
        int c = CompareBytes(heads->bytes + heads->start[a], heads->length[a], heads->bytes + heads->start[b],
                             heads->length[b]);
        return c != 0 ? c < 0 : a < b;
    });
    return true;
}

// The first place in the lowered order of the head word lowered; count when
// there is none.
static size_t FindLowered(const LoweredHeads *heads, const unsigned char *lowered, size_t length)
{
    size_t low = 0, high = heads->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        size_t e = heads->order[middle];
        if (CompareBytes(heads->bytes + heads->start[e], heads->length[e], lowered, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < heads->count) {
        size_t e = heads->order[low];
        if (CompareBytes(heads->bytes + heads->start[e], heads->length[e], lowered, length) == 0)
            return low;
    }
    return heads->count;
}

struct FormCandidate {
    size_t text;      // in FormWork's bytes: the form as spelt
    size_t lowered;   // ...and in lower case
    uint32_t textLength, loweredLength;
    size_t lemma;     // the lemma's first place in the lowered order
    unsigned distance;
    size_t sequence;
};

struct FormWork {
    const Dictionary *dictionary;
    const LoweredHeads *heads;
    FormCandidate *items;
    size_t count, capacity;
    unsigned char *bytes;
    size_t used, room;
    bool full;  // a bound was reached: later forms are left out
};

static bool FormIsHead(void *context, const unsigned char *lowered, size_t length)
{
    const FormWork *work = (const FormWork *)context;
    return FindLowered(work->heads, lowered, length) < work->heads->count;
}

static uint32_t SourceBit(uint32_t source)
{
    return source < MAX_SOURCES ? 1u << source : 0;
}

// The sources that have lowered as a head word, a bit each.
static uint32_t HeadSources(const Dictionary *dictionary, const LoweredHeads *heads, const unsigned char *lowered,
                            size_t length)
{
    uint32_t sources = 0;
    for (size_t p = FindLowered(heads, lowered, length); p < heads->count; p++) {
        size_t e = heads->order[p];
        if (CompareBytes(heads->bytes + heads->start[e], heads->length[e], lowered, length) != 0)
            break;
        sources |= SourceBit(dictionary->entries[e].source);
    }
    return sources;
}

// Of several sources, a head word that some source lacks is a form there:
// it gets its own part from the sources that have it and its lemma's part
// from the others.
static bool FormMayBeForm(void *context, const unsigned char *lowered, size_t length)
{
    const FormWork *work = (const FormWork *)context;
    size_t count = work->dictionary->sourceCount;
    if (count <= 1 || count > MAX_SOURCES)
        return false;
    uint32_t all = (1u << count) - 1;
    return HeadSources(work->dictionary, work->heads, lowered, length) != all;
}

static bool KeepBytes(FormWork *work, const unsigned char *bytes, size_t length, size_t *at)
{
    if (work->room - work->used < length) {
        size_t grown = work->room ? work->room * 2 : (size_t)1 << 20;
        while (grown - work->used < length)
            grown *= 2;
        unsigned char *bigger = (unsigned char *)realloc(work->bytes, grown);
        if (!bigger)
            return false;
        work->bytes = bigger;
        work->room = grown;
    }
    memcpy(work->bytes + work->used, bytes, length);
    *at = work->used;
    work->used += length;
    return true;
}

static bool FormFound(void *context, const unsigned char *form, size_t formLength, const unsigned char *lemma,
                      size_t lemmaLength, unsigned distance)
{
    FormWork *work = (FormWork *)context;
    size_t place = FindLowered(work->heads, lemma, lemmaLength);
    if (place == work->heads->count || work->full)
        return true;
    if (work->count == MAX_FORM_CANDIDATES || work->used > MAX_FORM_BYTES) {
        work->full = true;
        return true;
    }
    if (work->count == work->capacity) {
        size_t grown = work->capacity ? work->capacity * 2 : 4096;
        FormCandidate *bigger = (FormCandidate *)realloc(work->items, grown * sizeof(FormCandidate));
        if (!bigger)
            return false;
        work->items = bigger;
        work->capacity = grown;
    }
    unsigned char lowered[256];
    if (formLength > sizeof lowered)
        return true;
    FormCandidate *c = &work->items[work->count];
    size_t loweredLength = LowerText(form, formLength, lowered);
    if (!KeepBytes(work, form, formLength, &c->text) || !KeepBytes(work, lowered, loweredLength, &c->lowered))
        return false;
    c->textLength = (uint32_t)formLength;
    c->loweredLength = (uint32_t)loweredLength;
    c->lemma = place;
    c->distance = distance;
    c->sequence = work->count;
    work->count++;
    return true;
}

// Appends one form: a first line naming its lemmas, then their entries. A
// lone lemma whose entry begins with its own name (as dictd texts do) is
// named by that line already.
static bool AppendForm(Dictionary *dictionary, const LoweredHeads *heads, const FormWork *work, size_t first,
                       size_t last, size_t *parts, bool *made)
{
    const FormCandidate *c = &work->items[first];
    // The sources that have the form as a head word give it their own part;
    // the lemmas' parts come from the others (one source: none has it).
    uint32_t own = HeadSources(dictionary, heads, work->bytes + c->lowered, c->loweredLength);
    uint32_t lineSource = SOURCE_NONE;
    *made = own == 0;
    for (size_t k = first; k < last && !*made; k++) {
        const unsigned char *lemma = heads->bytes + heads->start[heads->order[work->items[k].lemma]];
        size_t lemmaLength = heads->length[heads->order[work->items[k].lemma]];
        for (size_t p = work->items[k].lemma; p < heads->count && !*made; p++) {
            size_t e = heads->order[p];
            if (CompareBytes(heads->bytes + heads->start[e], heads->length[e], lemma, lemmaLength) != 0)
                break;
            *made = !(own & SourceBit(dictionary->entries[e].source));
            // Beside the form's own part, the line naming the lemmas opens
            // the lemmas' part.
            if (*made)
                lineSource = dictionary->entries[e].source;
        }
    }
    if (!*made)
        return true;
    unsigned char *head = StoreBytes(dictionary, c->textLength);
    if (!head)
        return false;
    memcpy(head, work->bytes + c->text, c->textLength);
    ByteSpan form = {head, c->textLength};
    // "-> lemma, lemma": each lemma as the dictionary spells its head word.
    size_t lineLength = 3;
    for (size_t k = first; k < last; k++)
        lineLength += HeadOf(dictionary, heads->order[work->items[k].lemma]).length + 2;
    unsigned char *line = StoreBytes(dictionary, lineLength);
    if (!line)
        return false;
    memcpy(line, "-> ", 3);
    size_t at = 3;
    for (size_t k = first; k < last; k++) {
        ByteSpan lemma = HeadOf(dictionary, heads->order[work->items[k].lemma]);
        if (k > first) {
            memcpy(line + at, ", ", 2);
            at += 2;
        }
        memcpy(line + at, lemma.data, lemma.length);
        at += lemma.length;
    }
    size_t lemmaEntry = heads->order[work->items[first].lemma];
    ByteSpan named;
    bool namesItself = last == first + 1 &&
                       ShownWord(HeadOf(dictionary, lemmaEntry), dictionary->entries[lemmaEntry].body, &named);
    // The line naming the lemmas is no source's: it comes before their parts.
    if (!namesItself && !AppendEntryFrom(dictionary, form, ByteSpan{line, at}, lineSource))
        return false;
    size_t entries = namesItself ? 0 : 1;
    // As far as a lookup prints each source's part of the lemmas.
    size_t bytes[MAX_SOURCES], taken[MAX_SOURCES];
    for (size_t s = 0; s < MAX_SOURCES; s++) {
        bytes[s] = 0;
        taken[s] = entries;
    }
    for (size_t k = first; k < last; k++) {
        const unsigned char *lemma = heads->bytes + heads->start[heads->order[work->items[k].lemma]];
        size_t lemmaLength = heads->length[heads->order[work->items[k].lemma]];
        for (size_t p = work->items[k].lemma; p < heads->count; p++) {
            size_t e = heads->order[p];
            if (CompareBytes(heads->bytes + heads->start[e], heads->length[e], lemma, lemmaLength) != 0)
                break;
            uint32_t source = dictionary->entries[e].source;
            size_t s = source < MAX_SOURCES ? source : 0;
            if (bytes[s] >= PRINTED_BYTES || taken[s] == MAX_LEMMA_ENTRIES || (own & SourceBit(source)))
                continue;
            ByteSpan body = dictionary->entries[e].body;
            if (!AppendEntryFrom(dictionary, form, body, source))
                return false;
            bytes[s] += body.length;
            taken[s]++;
            if (entries++ > 0)
                (*parts)++;
        }
    }
    return true;
}

static bool AddForms(Dictionary *dictionary, const char *const *sources, int sourceCount, size_t *added,
                     size_t *parts, Problem *problem)
{
    static LoweredHeads heads;
    memset(&heads, 0, sizeof heads);
    FormWork work;
    memset(&work, 0, sizeof work);
    work.heads = &heads;
    work.dictionary = dictionary;
    bool done = LowerHeads(dictionary, &heads);
    if (!done)
        SetProblem(problem, sources[0], nullptr, "not enough memory to match its forms");
    FormSink sink = {FormIsHead, FormFound, &work, FormMayBeForm};
    for (int s = 0; done && s < sourceCount; s++)
        done = ReadForms(sources[s], &sink, problem);
    if (done) {
        // By form, the nearest lemmas first; all the lemmas at that distance stay.
        std::sort(work.items, work.items + work.count, [&work](const FormCandidate &a, const FormCandidate &b) {
            int c = CompareBytes(work.bytes + a.lowered, a.loweredLength, work.bytes + b.lowered, b.loweredLength);
            if (c != 0)
                return c < 0;
            if (a.distance != b.distance)
                return a.distance < b.distance;
            return a.lemma != b.lemma ? a.lemma < b.lemma : a.sequence < b.sequence;
        });
        size_t first = 0;
        while (done && first < work.count) {
            const FormCandidate *f = &work.items[first];
            size_t end = first + 1, kept = first + 1;
            while (end < work.count &&
                   CompareBytes(work.bytes + f->lowered, f->loweredLength, work.bytes + work.items[end].lowered,
                                work.items[end].loweredLength) == 0) {
                // The nearest distance's distinct lemmas move up behind the first.
                if (work.items[end].distance == f->distance && work.items[end].lemma != work.items[kept - 1].lemma)
                    work.items[kept++] = work.items[end];
                end++;
            }
            bool made = false;
            done = AppendForm(dictionary, &heads, &work, first, kept, parts, &made);
            *added += made;
            first = end;
        }
        if (!done)
            SetProblem(problem, sources[0], nullptr, "not enough memory for its forms");
    }
    free(work.items);
    free(work.bytes);
    FreeLowered(&heads);
    return done;
}

// A head word beginning with a letter outside ASCII that has another case
// also stands with that letter in the other case, when the output's encoding
// can hold it.
static bool AddOtherCase(Dictionary *dictionary, const ImportOptions *options, size_t *added, size_t *parts)
{
    size_t count = dictionary->entries.size();
    size_t *order = FoldedOrder(dictionary, count);
    if (!order)
        return false;
    TextEncoder *encoder = options->encoder;  // null: UTF-8 holds every letter
    bool done = true;
    const unsigned char *lastHead = nullptr;  // entries of one form share their head word
    ByteSpan lastMade = {nullptr, 0};
    bool lastCounted = false;
    for (size_t k = 0; done && k < count; k++) {
        ImportEntry entry = dictionary->entries[k];
        if (entry.head.length == 0 || entry.head.data[0] < 0x80)
            continue;
        uint32_t code;
        size_t n = DecodeCharacter(entry.head.data, entry.head.length, &code);
        uint32_t other = n > 1 ? OtherCaseLetter(code) : 0;
        if (other == 0)
            continue;
        unsigned char letter[4], encoded[4];
        size_t letterLength = EncodeCharacter(other, letter), replaced = 0;
        if (encoder) {
            EncodeText(encoder, letter, letterLength, encoded, &replaced);
            if (replaced)
                continue;
        }
        ByteSpan made = lastMade;
        if (entry.head.data != lastHead) {
            unsigned char *bytes = StoreBytes(dictionary, entry.head.length - n + letterLength);
            if (!bytes) {
                done = false;
                break;
            }
            memcpy(bytes, letter, letterLength);
            memcpy(bytes + letterLength, entry.head.data + n, entry.head.length - n);
            made = ByteSpan{bytes, entry.head.length - n + letterLength};
            lastHead = entry.head.data;
            lastMade = made;
            lastCounted = false;
        }
        if (!HasEntry(dictionary, order, count, made, entry.body)) {
            done = AppendEntryFrom(dictionary, made, entry.body, entry.source);
            if (!lastCounted)
                (*added)++;
            else
                (*parts)++;  // a form's entry is made of several
            lastCounted = true;
        }
    }
    free(order);
    return done;
}

bool AddHeads(Dictionary *dictionary, const ImportOptions *options, bool shownWords,
              const char *const *formSources, int formCount, AddedHeads *added, Problem *problem)
{
    memset(added, 0, sizeof *added);
    if (shownWords && !AddShownWords(dictionary, &added->shown)) {
        SetProblem(problem, "the words as entries show them", nullptr, "not enough memory to add them");
        return false;
    }
    if (formCount > 0 && !AddForms(dictionary, formSources, formCount, &added->forms, &added->parts, problem))
        return false;
    if (!AddOtherCase(dictionary, options, &added->otherCase, &added->parts)) {
        SetProblem(problem, "the other case of first letters", nullptr, "not enough memory to add them");
        return false;
    }
    return true;
}
