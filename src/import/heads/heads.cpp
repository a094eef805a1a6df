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
#include <cstdio>
#include <cstring>

// A form's entry carries its lemmas' entries as far as the lookup prints
// them (MAX_ENTRY_BYTES); the rest would never show.
enum { MAX_LEMMA_ENTRIES = 64 };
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

// A word's first eight bytes as one number, zeros past its end: numbers in
// order are words in order, and most comparisons end there. fold: as the
// lookup folds them.
static uint64_t PrefixOf(const unsigned char *text, size_t length, bool fold)
{
    uint64_t prefix = 0;
    for (size_t k = 0; k < 8; k++) {
        unsigned char c = k < length ? text[k] : 0;
        prefix = prefix << 8 | (fold ? FoldByte(c) : c);
    }
    return prefix;
}

// Sorts items by before, a strict total order, with a merge sort that takes
// runs already in order as they are: head words mostly come in an order near
// the one wanted (a dictd index's, or the folded one for the lowered), and
// a quicksort may fall back to a heap sort on such input. The room to merge
// into is taken from the budget; false when it is refused.
template <typename T, typename Before>
static bool SortRuns(T *items, size_t count, Before before)
{
    enum { MIN_RUN = 32 };
    OwnedList<T> room;
    OwnedList<size_t> ends;  // where each run ends
    if (!room.Reserve(count) || !ends.Reserve(count / MIN_RUN + 2))
        return false;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && !before(items[end], items[end - 1]))
            end++;
        // A short run is made MIN_RUN long by inserting.
        size_t wanted = start + MIN_RUN < count ? start + MIN_RUN : count;
        for (; end < wanted; end++) {
            T item = items[end];
            size_t at = (size_t)(std::upper_bound(items + start, items + end, item, before) - items);
            memmove(items + at + 1, items + at, (end - at) * sizeof(T));
            items[at] = item;
        }
        ends.Push(end);
        start = end;
    }
    T *from = items, *to = room.items();
    while (ends.size() > 1) {
        size_t runs = ends.size(), kept = 0, start = 0;
        for (size_t r = 0; r < runs; r += 2) {
            size_t middle = ends[r], end = r + 1 < runs ? ends[r + 1] : middle;
            const T *a = from + start, *aEnd = from + middle, *b = aEnd, *bEnd = from + end;
            T *out = to + start;
            if (b == bEnd || !before(*b, *(aEnd - 1))) {
                memcpy(out, a, (end - start) * sizeof(T));
            } else {
                while (a < aEnd && b < bEnd)
                    *out++ = before(*b, *a) ? *b++ : *a++;
                memcpy(out, a, (size_t)(aEnd - a) * sizeof(T));
                out += aEnd - a;
                memcpy(out, b, (size_t)(bEnd - b) * sizeof(T));
            }
            ends[kept++] = end;
            start = end;
        }
        ends.Truncate(kept);
        T *swap = from;
        from = to;
        to = swap;
    }
    if (from != items)
        memcpy(items, from, count * sizeof(T));
    return true;
}

// An entry's place in the order of head words as the lookup folds them.
struct Placed {
    uint64_t prefix;
    size_t entry;
};

static bool PlacedBefore(const Dictionary *dictionary, const Placed &a, const Placed &b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    int c = CompareFolded(HeadOf(dictionary, a.entry), HeadOf(dictionary, b.entry));
    return c != 0 ? c < 0 : a.entry < b.entry;
}

// The entries [0, count) ordered by head word as the lookup folds them, made
// once and brought up to date as head words are added.
struct FoldedOrder {
    OwnedList<Placed> places;
    size_t count = 0;
};

// Places the entries added since the order was last brought up to date:
// they are sorted among themselves and merged in, the rest is not sorted
// again.
static bool UpdateFoldedOrder(const Dictionary *dictionary, FoldedOrder *order)
{
    size_t total = dictionary->entries.size(), first = order->count;
    if (first == total)
        return true;
    OwnedList<Placed> added;
    if (!added.Reserve(total - first))
        return false;
    for (size_t k = first; k < total; k++) {
        ByteSpan head = HeadOf(dictionary, k);
        added.Push(Placed{PrefixOf(head.data, head.length, true), k});
    }
    auto before = [dictionary](const Placed &a, const Placed &b) { return PlacedBefore(dictionary, a, b); };
    if (!SortRuns(added.items(), added.size(), before))
        return false;
    if (first == 0) {
        order->places = static_cast<OwnedList<Placed> &&>(added);
    } else {
        OwnedList<Placed> merged;
        if (!merged.Reserve(total))
            return false;
        const Placed *a = order->places.items(), *aEnd = a + order->places.size();
        const Placed *b = added.items(), *bEnd = b + added.size();
        while (a < aEnd || b < bEnd)
            merged.Push(b == bEnd || (a < aEnd && !before(*b, *a)) ? *a++ : *b++);
        order->places = static_cast<OwnedList<Placed> &&>(merged);
    }
    order->count = total;
    return true;
}

// Whether head, folded, is already a head word with this very body.
static bool HasEntry(const Dictionary *dictionary, const FoldedOrder *order, ByteSpan head, ByteSpan body)
{
    const Placed *begin = order->places.items(), *end = begin + order->places.size();
    uint64_t prefix = PrefixOf(head.data, head.length, true);
    const Placed *at = std::lower_bound(begin, end, head, [dictionary, prefix](const Placed &a, ByteSpan h) {
        return a.prefix != prefix ? a.prefix < prefix : CompareFolded(HeadOf(dictionary, a.entry), h) < 0;
    });
    for (; at < end && at->prefix == prefix && CompareFolded(HeadOf(dictionary, at->entry), head) == 0; at++) {
        if (SameSpan(dictionary->entries[at->entry].body, body))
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
        unsigned char kb = key.data[i], tb = text.data[j];
        if (kb < 0x80 && tb < 0x80) {
            // ASCII on both sides, as most words are: no character to decode.
            if (FoldByte(kb) == FoldByte(tb)) {
                i++;
                j++;
            } else if (FoldedAway(tb) && j > start) {
                dotted = dotted || tb == '.';
                j++;
            } else {
                return false;
            }
            continue;
        }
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

// A head word to add: the entry whose body it takes, and the word.
struct HeadToAdd {
    size_t entry;
    ByteSpan word;
};

// Appends the head words found, room for all of them taken at once: the
// entry list grows once, by no more than it needs.
static bool AppendHeads(Dictionary *dictionary, const OwnedList<HeadToAdd> &heads)
{
    if (!ReserveEntries(dictionary, heads.size()))
        return false;
    for (size_t k = 0; k < heads.size(); k++) {
        const ImportEntry *from = &dictionary->entries[heads[k].entry];
        if (!AppendEntryFrom(dictionary, heads[k].word, from->body, from->source))
            return false;
    }
    return true;
}

// The letters and digits of a and b, case aside, are the same: a folded key
// and a line spelt with blanks, slashes, commas or apostrophes.
static bool SameLetters(ByteSpan a, ByteSpan b)
{
    size_t i = 0, j = 0;
    for (;;) {
        uint32_t ac = 0, bc = 0;
        while (i < a.length) {
            i += DecodeCharacter(a.data + i, a.length - i, &ac);
            if (IsLetterOrDigit(ac))
                break;
            ac = 0;
        }
        while (j < b.length) {
            j += DecodeCharacter(b.data + j, b.length - j, &bc);
            if (IsLetterOrDigit(bc))
                break;
            bc = 0;
        }
        if (ac == 0 || bc == 0)
            return ac == bc;
        if (LowerLetter(ac) != LowerLetter(bc))
            return false;
    }
}

// Lines longer than this are no spelling a reader copies.
enum { MAX_SHOWN_LINE = 512, MAX_SHOWN_LINES = 4, MAX_SLASH_GROUPS = 2, MAX_ALTERNATIVES = 4 };

// The text's first line as it stands, when it spells the key with other
// marks between its letters (it has/had taken place for the key it hashad
// taken place, Isn't he happy with it? for Isnt he happy with it): without
// what a dictionary puts after a spelling on its line, a pronunciation
// /.../, grammar in {...} or [...]. It begins with a letter or digit, as a
// copied word does.
static bool ShownLines(ByteSpan key, ByteSpan line, ByteSpan *shown);

// A spelling too long for its line goes on at the start of the next ones
// (english-german's "Do not breathe dust and spray-mist. / Avoid breathing
// dust and" and "spray-mist."), before the indented translation: then the
// lines together are the spelling, with a line break where a copy has a
// space (see Flattened).
static bool ShownLine(ByteSpan key, ByteSpan text, ByteSpan *shown)
{
    size_t at = 0;
    ByteSpan line = {nullptr, 0};
    while (NextLine(text, &at, &line) && Trimmed(line).length == 0) {
    }
    if (ShownLines(key, line, shown))
        return true;
    ByteSpan next;
    for (int k = 1; k < MAX_SHOWN_LINES && NextLine(text, &at, &next) && next.length && !IsBlankByte(next.data[0]);
         k++) {
        line.length = (size_t)(next.data + next.length - line.data);
        if (line.length > MAX_SHOWN_LINE)
            return false;
        if (ShownLines(key, line, shown))
            return true;
    }
    return false;
}

// The spelling on line (one line, or a spelling's lines), when it is the key's.
static bool ShownLines(ByteSpan key, ByteSpan line, ByteSpan *shown)
{
    line = Trimmed(line);
    for (bool cut = true; cut && line.length;) {
        unsigned char last = line.data[line.length - 1];
        unsigned char open = last == '/' ? '/' : last == '}' ? '{' : last == ']' ? '[' : 0;
        cut = false;
        for (size_t k = line.length - 1; open && k-- > 0;) {
            if (line.data[k] == open) {
                if (k > 0 && IsBlankByte(line.data[k - 1])) {
                    line = Trimmed(ByteSpan{line.data, k});
                    cut = true;
                }
                break;
            }
        }
    }
    uint32_t first = 0;
    if (line.length == 0 || line.length > MAX_SHOWN_LINE)
        return false;
    DecodeCharacter(line.data, line.length, &first);
    if (!IsLetterOrDigit(first) || !SameLetters(key, line))
        return false;
    *shown = line;
    return true;
}

// Whether the byte ends a word of a slash group: a blank or the line's end.
static bool EndsWord(ByteSpan line, size_t k)
{
    return k >= line.length || IsBlankByte(line.data[k]);
}

// Whether line[start, end) reads as an alternative word: two characters or
// more, with a lower-case letter (not I of I/O, nor TCP of TCP/IP).
static bool ReadsAsWord(ByteSpan line, size_t start, size_t end)
{
    bool lower = false;
    size_t characters = 0;
    for (size_t k = start; k < end; characters++) {
        uint32_t code;
        k += DecodeCharacter(line.data + k, end - k, &code);
        lower = lower || (IsLetterOrDigit(code) && LowerLetter(code) == code && OtherCaseLetter(code) != 0);
    }
    return characters >= 2 && lower;
}

// The spellings a line with slashes between single words stands for, each
// alternative of each group taken in turn (it has taken place, it had taken
// place); at most MAX_SLASH_GROUPS groups of MAX_ALTERNATIVES words, else
// none. Each is stored in the dictionary's bytes and pushed onto found.
static bool AddAlternatives(Dictionary *dictionary, const FoldedOrder *order, size_t entry, ByteSpan line,
                            OwnedList<HeadToAdd> *found)
{
    struct Group {
        size_t start, end;                    // the group's bytes in line
        size_t words[MAX_ALTERNATIVES + 1];   // where each word begins; the last: end + 1
        size_t count;
    } groups[MAX_SLASH_GROUPS];
    size_t groupCount = 0;
    for (size_t k = 0; k < line.length; k++) {
        if (line.data[k] != '/' || k == 0 || IsBlankByte(line.data[k - 1]) || EndsWord(line, k + 1))
            continue;
        if (groupCount == MAX_SLASH_GROUPS)
            return true;
        Group *g = &groups[groupCount++];
        g->start = k;
        while (g->start > 0 && !IsBlankByte(line.data[g->start - 1]))
            g->start--;
        g->count = 0;
        g->words[g->count++] = g->start;
        for (; !EndsWord(line, k); k++) {
            if (line.data[k] != '/')
                continue;
            if (!ReadsAsWord(line, g->words[g->count - 1], k))
                return true;
            if (g->count == MAX_ALTERNATIVES || EndsWord(line, k + 1) || line.data[k + 1] == '/')
                return true;
            g->words[g->count++] = k + 1;
        }
        if (!ReadsAsWord(line, g->words[g->count - 1], k))
            return true;
        g->end = k;
        g->words[g->count] = k + 1;
    }
    if (groupCount == 0)
        return true;
    size_t choice[MAX_SLASH_GROUPS] = {0, 0};
    for (;;) {
        size_t length = 0;
        unsigned char made[MAX_SHOWN_LINE];
        size_t from = 0;
        for (size_t g = 0; g < groupCount; g++) {
            memcpy(made + length, line.data + from, groups[g].start - from);
            length += groups[g].start - from;
            size_t word = groups[g].words[choice[g]], wordEnd = groups[g].words[choice[g] + 1] - 1;
            memcpy(made + length, line.data + word, wordEnd - word);
            length += wordEnd - word;
            from = groups[g].end;
        }
        memcpy(made + length, line.data + from, line.length - from);
        length += line.length - from;
        ByteSpan body = dictionary->entries[entry].body;
        if (!HasEntry(dictionary, order, ByteSpan{made, length}, body)) {
            unsigned char *bytes = StoreBytes(dictionary, length);
            if (!bytes)
                return false;
            memcpy(bytes, made, length);
            if (!found->Push(HeadToAdd{entry, ByteSpan{bytes, length}}))
                return false;
        }
        size_t g = 0;
        while (g < groupCount && ++choice[g] == groups[g].count)
            choice[g++] = 0;
        if (g == groupCount)
            return true;
    }
}

// A spelling of several lines as one line, as a copy of it reads: each
// line break with the blanks around it becomes one space, in a copy kept in
// the dictionary's store. false when memory ran out.
static bool Flattened(Dictionary *dictionary, ByteSpan *word)
{
    if (!memchr(word->data, '\n', word->length))
        return true;
    unsigned char *copy = StoreBytes(dictionary, word->length);
    if (!copy)
        return false;
    size_t length = 0;
    for (size_t k = 0; k < word->length;) {
        if (!IsBlankByte(word->data[k])) {
            copy[length++] = word->data[k++];
            continue;
        }
        size_t end = k;
        bool lineBreak = false;
        while (end < word->length && IsBlankByte(word->data[end]))
            lineBreak = lineBreak || word->data[end++] == '\n';
        if (!lineBreak) {
            memcpy(copy + length, word->data + k, end - k);
            length += end - k;
        } else {
            copy[length++] = ' ';
        }
        k = end;
    }
    *word = ByteSpan{copy, length};
    return true;
}

static bool AddShownWords(Dictionary *dictionary, const FoldedOrder *order, size_t *added)
{
    OwnedList<HeadToAdd> found;
    for (size_t k = 0; k < order->count; k++) {
        const ImportEntry *entry = &dictionary->entries[k];
        // Of several sources, only those whose keys are folded.
        if (dictionary->sourceCount > 1 && entry->source < dictionary->sourceCount &&
            !dictionary->sources[entry->source].foldedKeys)
            continue;
        // The word as shown, and the whole line when it is more than that
        // only by its marks (the question mark of Isn't he happy with it?).
        ByteSpan shown[2];
        size_t count = 0;
        if (ShownWord(entry->head, entry->body, &shown[count]))
            count++;
        if (ShownLine(entry->head, entry->body, &shown[count]) && (count == 0 || shown[1].length != shown[0].length))
            count++;
        for (size_t s = 0; s < count; s++) {
            ByteSpan word = shown[s];
            if (CompareFolded(word, entry->head) == 0 || HasEntry(dictionary, order, word, entry->body)) {
                // A line with slashes may spell the key only with its alternatives together.
                if (!memchr(word.data, '/', word.length))
                    continue;
                word.length = 0;
            }
            if (!found.Push(HeadToAdd{k, word}))
                return false;
        }
    }
    // Keys that share a text show the same word: it is added once.
    std::sort(found.items(), found.items() + found.size(), [](const HeadToAdd &a, const HeadToAdd &b) {
        return a.word.data != b.word.data ? a.word.data < b.word.data : a.word.length < b.word.length;
    });
    size_t kept = 0;
    for (size_t k = 0; k < found.size(); k++) {
        if (k == 0 || !SameSpan(found[k].word, found[k - 1].word))
            found[kept++] = found[k];
    }
    found.Truncate(kept);
    // Each alternative of a slash is a head word too, made once a text.
    OwnedList<HeadToAdd> all;
    for (size_t k = 0; k < kept; k++) {
        ByteSpan word = found[k].word;
        if (word.length && (!Flattened(dictionary, &word) || !all.Push(HeadToAdd{found[k].entry, word})))
            return false;
        // Only where the key has dropped the slash (a folded key: it hashad
        // taken place): a key that keeps it names one thing (read/write head,
        // TCP/IP), not alternatives.
        const ImportEntry *entry = &dictionary->entries[found[k].entry];
        if ((word.length == 0 || memchr(word.data, '/', word.length)) &&
            !memchr(entry->head.data, '/', entry->head.length)) {
            ByteSpan line;
            if (ShownLine(entry->head, entry->body, &line) &&
                (!Flattened(dictionary, &line) || !AddAlternatives(dictionary, order, found[k].entry, line, &all)))
                return false;
        }
    }
    *added += all.size();
    return AppendHeads(dictionary, all);
}

// A head word in lower case, whole (Unicode), for matching stems and forms:
// the head word itself when lowering changes nothing.
struct LoweredHead {
    uint64_t prefix;
    ByteSpan lowered;
    size_t entry;
};

// The entries by lowered head word.
struct LoweredHeads {
    OwnedList<LoweredHead> order;
    OwnedArena bytes;  // the heads that lowering changes
};

static bool LoweredBefore(const LoweredHead &a, const LoweredHead &b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    int c = CompareBytes(a.lowered.data, a.lowered.length, b.lowered.data, b.lowered.length);
    return c != 0 ? c < 0 : a.entry < b.entry;
}

static bool LowerHeads(const Dictionary *dictionary, const FoldedOrder *folded, LoweredHeads *heads)
{
    size_t count = folded->count;
    if (!heads->order.Reserve(count))
        return false;
    // Taken in the folded order, which differs from the lowered one only
    // where letters outside ASCII are in upper case.
    for (size_t p = 0; p < count; p++) {
        size_t e = folded->places[p].entry;
        ByteSpan head = HeadOf(dictionary, e);
        bool same = true;
        for (size_t k = 0; k < head.length && same; k++)
            same = head.data[k] < 0x80 && !(head.data[k] >= 'A' && head.data[k] <= 'Z');
        ByteSpan lowered = head;
        if (!same) {
            unsigned char *bytes = heads->bytes.Take(head.length ? head.length : 1);
            if (!bytes)
                return false;
            lowered = ByteSpan{bytes, LowerText(head.data, head.length, bytes)};
        }
        heads->order.Push(LoweredHead{PrefixOf(lowered.data, lowered.length, false), lowered, e});
    }
    return SortRuns(heads->order.items(), count, LoweredBefore);
}

// The first place in the lowered order of the head word lowered; the count
// of heads when there is none.
static size_t FindLowered(const LoweredHeads *heads, const unsigned char *lowered, size_t length)
{
    const LoweredHead *begin = heads->order.items(), *end = begin + heads->order.size();
    uint64_t prefix = PrefixOf(lowered, length, false);
    const LoweredHead *at = std::lower_bound(begin, end, prefix, [lowered, length](const LoweredHead &a, uint64_t p) {
        return a.prefix != p ? a.prefix < p : CompareBytes(a.lowered.data, a.lowered.length, lowered, length) < 0;
    });
    if (at < end && at->prefix == prefix && CompareBytes(at->lowered.data, at->lowered.length, lowered, length) == 0)
        return (size_t)(at - begin);
    return heads->order.size();
}

struct FormCandidate {
    size_t lemma;            // the lemma's first place in the lowered order
    uint32_t text, lowered;  // in FormWork's bytes: the form as spelt, and in lower case
    uint16_t textLength, loweredLength;
    uint32_t distance;
    uint32_t sequence;
};

struct FormWork {
    const Dictionary *dictionary;
    const LoweredHeads *heads;
    OwnedList<FormCandidate> items;
    OwnedBytes bytes;
    bool full = false;  // a bound was reached: later forms are left out
};

static bool FormIsHead(void *context, const unsigned char *lowered, size_t length)
{
    const FormWork *work = (const FormWork *)context;
    return FindLowered(work->heads, lowered, length) < work->heads->order.size();
}

static uint32_t SourceBit(uint32_t source)
{
    return source < MAX_SOURCES ? 1u << source : 0;
}

// The sources that have lowered as a head word of their own, a bit each: a
// key that only points into other words' texts is none.
static uint32_t HeadSources(const Dictionary *dictionary, const LoweredHeads *heads, const unsigned char *lowered,
                            size_t length)
{
    uint32_t sources = 0;
    const LoweredHead *order = heads->order.items();
    for (size_t p = FindLowered(heads, lowered, length); p < heads->order.size(); p++) {
        if (CompareBytes(order[p].lowered.data, order[p].lowered.length, lowered, length) != 0)
            break;
        const ImportEntry *entry = &dictionary->entries[order[p].entry];
        if (entry->order < POINTS_ELSEWHERE)
            sources |= SourceBit(entry->source);
    }
    return sources;
}

// A head word that some source lacks is a form there: it gets its own part
// from the sources that have it and its lemma's part from the others. A key
// that only points into other words' texts (GCIDE's elders, whose one text
// is Eldership's) is a form too: its lemma's entry comes first.
static bool FormMayBeForm(void *context, const unsigned char *lowered, size_t length)
{
    const FormWork *work = (const FormWork *)context;
    size_t count = work->dictionary->sourceCount;
    if (count > MAX_SOURCES)
        return false;
    uint32_t all = count > 1 ? (uint32_t)((1ull << count) - 1) : 1u;
    return HeadSources(work->dictionary, work->heads, lowered, length) != all;
}

static bool FormFound(void *context, const unsigned char *form, size_t formLength, const unsigned char *lemma,
                      size_t lemmaLength, unsigned distance)
{
    FormWork *work = (FormWork *)context;
    size_t place = FindLowered(work->heads, lemma, lemmaLength);
    if (place == work->heads->order.size() || work->full)
        return true;
    if (work->items.size() == MAX_FORM_CANDIDATES || work->bytes.size() > MAX_FORM_BYTES) {
        work->full = true;
        return true;
    }
    unsigned char lowered[256];
    if (formLength > sizeof lowered)
        return true;
    size_t loweredLength = LowerText(form, formLength, lowered);
    FormCandidate c;
    c.lemma = place;
    c.text = (uint32_t)work->bytes.size();
    c.textLength = (uint16_t)formLength;
    c.loweredLength = (uint16_t)loweredLength;
    c.distance = distance;
    c.sequence = (uint32_t)work->items.size();
    if (!work->bytes.Append(form, formLength))
        return false;
    // A form in lower case already is kept once.
    c.lowered = c.text;
    if (CompareBytes(form, formLength, lowered, loweredLength) != 0) {
        c.lowered = (uint32_t)work->bytes.size();
        if (!work->bytes.Append(lowered, loweredLength))
            return false;
    }
    return work->items.Push(c);
}

// One form to add: its candidates [first, last) name its lemmas, nearest
// first.
struct FormGroup {
    size_t first, last;
};

// The entries one form takes: a first line naming its lemmas, then their
// entries as far as a lookup prints them. A lone lemma whose entry begins
// with its own name (as dictd texts do) is named by that line already.
// When form is set, they are appended; else only counted into *entries.
static bool FormEntries(Dictionary *dictionary, const LoweredHeads *heads, const FormWork *work, FormGroup group,
                        const ByteSpan *form, size_t *entries, size_t *parts)
{
    const LoweredHead *order = heads->order.items();
    // The sources that have the form as a head word give it their own part;
    // the lemmas' parts come from the others (one source: none has it).
    const FormCandidate *c = &work->items[group.first];
    uint32_t own = HeadSources(dictionary, heads, work->bytes.data() + c->lowered, c->loweredLength);
    uint32_t lineSource = SOURCE_NONE;
    if (own) {
        bool other = false;
        for (size_t k = group.first; k < group.last && !other; k++) {
            const LoweredHead *lemma = &order[work->items[k].lemma];
            for (const LoweredHead *p = lemma; p < order + heads->order.size() && !other; p++) {
                if (CompareBytes(p->lowered.data, p->lowered.length, lemma->lowered.data, lemma->lowered.length) != 0)
                    break;
                other = !(own & SourceBit(dictionary->entries[p->entry].source));
                // Beside the form's own part, the line naming the lemmas
                // opens the lemmas' part.
                if (other)
                    lineSource = dictionary->entries[p->entry].source;
            }
        }
        if (!other)
            return true;
    }
    size_t lemmaEntry = order[work->items[group.first].lemma].entry;
    ByteSpan named;
    bool namesItself = group.last == group.first + 1 &&
                       ShownWord(HeadOf(dictionary, lemmaEntry), dictionary->entries[lemmaEntry].body, &named);
    if (!namesItself) {
        if (form) {
            // "-> lemma, lemma": each lemma as the dictionary spells its head word.
            size_t lineLength = 3;
            for (size_t k = group.first; k < group.last; k++)
                lineLength += HeadOf(dictionary, order[work->items[k].lemma].entry).length + 2;
            unsigned char *line = StoreBytes(dictionary, lineLength);
            if (!line)
                return false;
            memcpy(line, "-> ", 3);
            size_t at = 3;
            for (size_t k = group.first; k < group.last; k++) {
                ByteSpan lemma = HeadOf(dictionary, order[work->items[k].lemma].entry);
                if (k > group.first) {
                    memcpy(line + at, ", ", 2);
                    at += 2;
                }
                memcpy(line + at, lemma.data, lemma.length);
                at += lemma.length;
            }
            // The line naming the lemmas is no source's: it comes before their parts.
            if (!AppendEntryFrom(dictionary, *form, ByteSpan{line, at}, lineSource))
                return false;
        }
        (*entries)++;
    }
    // As far as a lookup prints each source's part of the lemmas.
    size_t made = namesItself ? 0 : 1;
    size_t bytes[MAX_SOURCES], taken[MAX_SOURCES];
    for (size_t s = 0; s < MAX_SOURCES; s++) {
        bytes[s] = 0;
        taken[s] = made;
    }
    for (size_t k = group.first; k < group.last; k++) {
        const LoweredHead *lemma = &order[work->items[k].lemma];
        for (const LoweredHead *p = lemma; p < order + heads->order.size(); p++) {
            if (CompareBytes(p->lowered.data, p->lowered.length, lemma->lowered.data, lemma->lowered.length) != 0)
                break;
            uint32_t source = dictionary->entries[p->entry].source;
            size_t s = source < MAX_SOURCES ? source : 0;
            if (bytes[s] >= MAX_ENTRY_BYTES || taken[s] == MAX_LEMMA_ENTRIES || (own & SourceBit(source)))
                continue;
            ByteSpan body = dictionary->entries[p->entry].body;
            if (form && !AppendEntryFrom(dictionary, *form, body, source))
                return false;
            (*entries)++;
            bytes[s] += body.length;
            taken[s]++;
            if (made++ > 0 && form)
                (*parts)++;
        }
    }
    return true;
}

// "SOURCE: not enough memory WHAT its forms", or "SOURCE and 4 more --forms
// sources: ... their forms": which stage ran out, naming what it was given.
static void SetFormsProblem(Problem *problem, const char *const *sources, int sourceCount, const char *what)
{
    char name[PROBLEM_SIZE / 2], reason[REASON_SIZE];
    if (sourceCount > 1)
        snprintf(name, sizeof name, "%s and %d more --forms sources", sources[0], sourceCount - 1);
    else
        snprintf(name, sizeof name, "%s", sources[0]);
    snprintf(reason, sizeof reason, "not enough memory %s %s forms", what, sourceCount > 1 ? "their" : "its");
    SetProblemOf(problem, PROBLEM_NO_MEMORY, name, nullptr, reason);
}

static bool AddForms(Dictionary *dictionary, const FoldedOrder *folded, const char *const *sources,
                     int sourceCount, size_t *added, size_t *parts, Problem *problem)
{
    LoweredHeads heads;
    if (!LowerHeads(dictionary, folded, &heads)) {
        SetFormsProblem(problem, sources, sourceCount, "to match");
        return false;
    }
    FormWork work;
    work.dictionary = dictionary;
    work.heads = &heads;
    FormSink sink = {FormIsHead, FormFound, &work, FormMayBeForm};
    for (int s = 0; s < sourceCount; s++) {
        if (!ReadForms(sources[s], &sink, problem))
            return false;
    }
    // By form, the nearest lemmas first; all the lemmas at that distance stay.
    const unsigned char *bytes = work.bytes.data();
    std::sort(work.items.items(), work.items.items() + work.items.size(),
              [bytes](const FormCandidate &a, const FormCandidate &b) {
                  int c = CompareBytes(bytes + a.lowered, a.loweredLength, bytes + b.lowered, b.loweredLength);
                  if (c != 0)
                      return c < 0;
                  if (a.distance != b.distance)
                      return a.distance < b.distance;
                  return a.lemma != b.lemma ? a.lemma < b.lemma : a.sequence < b.sequence;
              });
    // The groups, each form's candidates at the nearest distance moved up
    // behind its first; their entries counted, so that the entry list grows
    // once.
    OwnedList<FormGroup> groups;
    size_t entries = 0, count = work.items.size();
    for (size_t first = 0; first < count;) {
        const FormCandidate *f = &work.items[first];
        size_t end = first + 1, kept = first + 1;
        while (end < count && CompareBytes(bytes + f->lowered, f->loweredLength, bytes + work.items[end].lowered,
                                           work.items[end].loweredLength) == 0) {
            // The nearest distance's distinct lemmas move up behind the first.
            if (work.items[end].distance == f->distance && work.items[end].lemma != work.items[kept - 1].lemma)
                work.items[kept++] = work.items[end];
            end++;
        }
        FormGroup group = {first, kept};
        if (!groups.Push(group) || !FormEntries(dictionary, &heads, &work, group, nullptr, &entries, parts)) {
            SetFormsProblem(problem, sources, sourceCount, "for");
            return false;
        }
        first = end;
    }
    bool done = ReserveEntries(dictionary, entries);
    for (size_t g = 0; done && g < groups.size(); g++) {
        const FormCandidate *c = &work.items[groups[g].first];
        unsigned char *head = StoreBytes(dictionary, c->textLength);
        if (!head) {
            done = false;
            break;
        }
        memcpy(head, bytes + c->text, c->textLength);
        ByteSpan form = {head, c->textLength};
        size_t made = 0;
        done = FormEntries(dictionary, &heads, &work, groups[g], &form, &made, parts);
        if (made)  // of several sources, a form all its lemmas' sources have as a head word makes none
            (*added)++;
    }
    if (!done)
        SetFormsProblem(problem, sources, sourceCount, "for");
    return done;
}

// A head word beginning with a letter outside ASCII that has another case
// also stands with that letter in the other case, when the output's encoding
// can hold it.
static bool AddOtherCase(Dictionary *dictionary, const ImportOptions *options, const FoldedOrder *order,
                         size_t *added, size_t *parts)
{
    TextEncoder *encoder = options->encoder;  // null: UTF-8 holds every letter
    OwnedList<HeadToAdd> found;
    const unsigned char *lastHead = nullptr;  // entries of one form share their head word
    ByteSpan lastMade = {nullptr, 0};
    bool lastCounted = false;
    for (size_t k = 0; k < order->count; k++) {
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
            if (!bytes)
                return false;
            memcpy(bytes, letter, letterLength);
            memcpy(bytes + letterLength, entry.head.data + n, entry.head.length - n);
            made = ByteSpan{bytes, entry.head.length - n + letterLength};
            lastHead = entry.head.data;
            lastMade = made;
            lastCounted = false;
        }
        if (!HasEntry(dictionary, order, made, entry.body)) {
            if (!found.Push(HeadToAdd{k, made}))
                return false;
            if (!lastCounted)
                (*added)++;
            else
                (*parts)++;  // a form's entry is made of several
            lastCounted = true;
        }
    }
    return AppendHeads(dictionary, found);
}

// A folded key's entries whose text it does not begin (GCIDE's a, which
// points into Gastropoda's text as well as heading the letter's and the
// article's) go after everything else its head word has: its own texts
// first, then, for a form, its lemma's, then the texts it merely points
// into. Their order keeps its rank among them.
static void PutPointersLast(Dictionary *dictionary, bool shownWords)
{
    for (size_t k = 0; k < dictionary->entries.size(); k++) {
        ImportEntry *entry = &dictionary->entries[k];
        bool folded = dictionary->sourceCount > 1
                          ? entry->source < dictionary->sourceCount && dictionary->sources[entry->source].foldedKeys
                          : shownWords;
        ByteSpan shown;
        if (folded && entry->order < POINTS_ELSEWHERE && !ShownWord(entry->head, entry->body, &shown))
            entry->order |= POINTS_ELSEWHERE;
    }
}

bool AddHeads(Dictionary *dictionary, const ImportOptions *options, bool shownWords,
              const char *const *formSources, int formCount, AddedHeads *added, Problem *problem)
{
    memset(added, 0, sizeof *added);
    PutPointersLast(dictionary, shownWords);
    // One order of the head words for every pass: made once, the words each
    // pass adds merged in.
    FoldedOrder order;
    if (shownWords && (!UpdateFoldedOrder(dictionary, &order) || !AddShownWords(dictionary, &order, &added->shown))) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, "the words as entries show them", nullptr,
                     "not enough memory to add them");
        return false;
    }
    if (formCount > 0) {
        if (!UpdateFoldedOrder(dictionary, &order)) {
            SetFormsProblem(problem, formSources, formCount, "to match");
            return false;
        }
        if (!AddForms(dictionary, &order, formSources, formCount, &added->forms, &added->parts, problem))
            return false;
    }
    // Only a head word that begins outside ASCII can have another case.
    bool outsideAscii = false;
    for (size_t k = 0; k < dictionary->entries.size() && !outsideAscii; k++)
        outsideAscii = dictionary->entries[k].head.length && dictionary->entries[k].head.data[0] >= 0x80;
    if (!outsideAscii)
        return true;
    if (!UpdateFoldedOrder(dictionary, &order) ||
        !AddOtherCase(dictionary, options, &order, &added->otherCase, &added->parts)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, "the other case of first letters", nullptr,
                     "not enough memory to add them");
        return false;
    }
    return true;
}
