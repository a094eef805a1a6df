// Keys that share one long text get the part of it about them. A dictionary
// such as GCIDE points a phrase ("Letter box") at the whole text of its head
// word ("Letter"), where the phrase is one paragraph deep inside; written
// whole under every key, the text is copied once per key and the phrase's
// own paragraph may lie past what a lookup prints. Such a key gets the text's
// first line (what the text is about) and then its paragraph: two spans into
// the text, never a copy. A part must say what the key means: a quotation
// that happens to open with the key's word is none, and a lead cut at "or",
// "and" or a comma goes on to the line that completes it; a key with no such
// part keeps the whole text.
#include "import/writer/writer.h"

#include "lookup/layout_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A text this long or shorter is written whole under every key: its copies
// cost little and its part would say little less.
enum { SHORT_TEXT = 1024 };
// A part is looked for this far at most; one that runs on further (a
// crafted staircase of indents) leaves its key the whole text.
enum { PART_SEARCH = 1 << 16 };
// A braced phrase closes within this many bytes or is none: a text of
// unclosed braces then costs a bounded look at each.
enum { PHRASE_BYTES = 512 };

// Where a key may stand in a text, best first.
enum Rank {
    RANK_LEAD = 0,   // "{Key}" among the braced phrases that open a line
    RANK_PLAIN = 1,  // "Key, ..." opening a paragraph: sources without marks
    RANK_CITED = 2,  // "{Key}" anywhere past the first paragraph
};

struct Place {
    ByteSpan name;  // the phrase as the text spells it
    size_t start;   // the line the part begins with
    int rank;
    size_t end;     // the part's end once found; 0 until then
    bool searched;
    bool deeper;    // a plain lead indented deeper than the line before it
};

typedef OwnedList<Place> Places;

static bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Phrases compared as a reader sees them: ASCII letters in one case, any run
// of blanks and line ends one space, none at either end.
static int CompareLoose(ByteSpan a, ByteSpan b)
{
    size_t i = 0, j = 0;
    while (i < a.length && IsSpace(a.data[i]))
        i++;
    while (j < b.length && IsSpace(b.data[j]))
        j++;
    while (a.length > i && IsSpace(a.data[a.length - 1]))
        a.length--;
    while (b.length > j && IsSpace(b.data[b.length - 1]))
        b.length--;
    for (;;) {
        bool endA = i == a.length, endB = j == b.length;
        if (endA || endB)
            return endA && endB ? 0 : endA ? -1 : 1;
        unsigned char x = a.data[i], y = b.data[j];
        if (IsSpace(x)) {
            while (i < a.length && IsSpace(a.data[i]))
                i++;
            x = i == a.length ? 0 : ' ';
        } else {
            x = FoldByte(x);
            i++;
        }
        if (IsSpace(y)) {
            while (j < b.length && IsSpace(b.data[j]))
                j++;
            y = j == b.length ? 0 : ' ';
        } else {
            y = FoldByte(y);
            j++;
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
}

static size_t LineEnd(ByteSpan text, size_t at)
{
    const unsigned char *end = (const unsigned char *)memchr(text.data + at, '\n', text.length - at);
    return end ? (size_t)(end - text.data) : text.length;
}

// Blanks at the line's start; the whole line's length when it has nothing else.
static size_t Indent(ByteSpan text, size_t at, size_t end)
{
    size_t k = at;
    while (k < end && (text.data[k] == ' ' || text.data[k] == '\t' || text.data[k] == '\r'))
        k++;
    return k - at;
}

// The text's first line that has words: what the text is about.
static ByteSpan FirstLine(ByteSpan text)
{
    size_t start = 0;
    while (start < text.length && IsSpace(text.data[start]))
        start++;
    return ByteSpan{text.data + start, LineEnd(text, start) - start};
}

static bool AddPlace(Places *places, ByteSpan name, size_t start, int rank, bool deeper = false)
{
    return places->Push(Place{name, start, rank, 0, false, deeper});
}

// The braced phrase that begins at text[at] == '{': its inside, and where
// the text goes on after it; false when it never closes.
static bool Braced(ByteSpan text, size_t at, ByteSpan *inside, size_t *after)
{
    size_t left = text.length - at < (size_t)PHRASE_BYTES ? text.length - at : (size_t)PHRASE_BYTES;
    const unsigned char *close = (const unsigned char *)memchr(text.data + at, '}', left);
    if (!close)
        return false;
    size_t end = (size_t)(close - text.data);
    *inside = ByteSpan{text.data + at + 1, end - at - 1};
    *after = end + 1;
    return true;
}

// Past what may stand between the phrases of one lead: blanks, line ends,
// commas, semicolons, "or", "and".
static size_t SkipJoiners(ByteSpan text, size_t at)
{
    for (;;) {
        while (at < text.length && (IsSpace(text.data[at]) || text.data[at] == ',' || text.data[at] == ';'))
            at++;
        size_t word = 0;
        if (text.length - at >= 3 && FoldByte(text.data[at]) == 'O' && FoldByte(text.data[at + 1]) == 'R' &&
            IsSpace(text.data[at + 2]))
            word = 2;
        else if (text.length - at >= 4 && FoldByte(text.data[at]) == 'A' && FoldByte(text.data[at + 1]) == 'N' &&
                 FoldByte(text.data[at + 2]) == 'D' && IsSpace(text.data[at + 3]))
            word = 3;
        if (word == 0)
            return at;
        at += word;
    }
}

// A paragraph's opening words in a text without marks: up to the first
// comma, colon, semicolon, full stop, parenthesis, tab or dash between blanks.
static ByteSpan PlainLead(ByteSpan text, size_t at, size_t end)
{
    size_t k = at;
    while (k < end) {
        unsigned char c = text.data[k];
        if (c == ',' || c == ':' || c == ';' || c == '.' || c == '(' || c == '\t' || c == '\r')
            break;
        if (c == ' ' && k + 2 < end && (text.data[k + 1] == '-' || text.data[k + 1] == 0xE2))
            break;
        k++;
    }
    return ByteSpan{text.data + at, k - at};
}

// The line's last byte that is not a blank: '.' or ']' ends a sentence.
static bool EndsSentence(ByteSpan text, size_t at, size_t end)
{
    while (end > at && (text.data[end - 1] == ' ' || text.data[end - 1] == '\t' || text.data[end - 1] == '\r'))
        end--;
    return end > at && (text.data[end - 1] == '.' || text.data[end - 1] == ']');
}

// The line ends mid-phrase: in a comma, "or" or "and". GCIDE parts the
// synonyms of one sub-entry by blank lines ("{Holly oak}, or", blank,
// "{Holm oak}, {Quercus Ilex}."), so such a line does not end its part.
static bool EndsMidPhrase(ByteSpan text, size_t at, size_t end)
{
    while (end > at && (text.data[end - 1] == ' ' || text.data[end - 1] == '\t' || text.data[end - 1] == '\r'))
        end--;
    if (end > at && text.data[end - 1] == ',')
        return true;
    size_t word = end;
    while (word > at && text.data[word - 1] >= 'a' && text.data[word - 1] <= 'z')
        word--;
    ByteSpan last = {text.data + word, end - word};
    bool joiner = SpanIs(last, "or") || SpanIs(last, "and");
    return joiner && (word == at || text.data[word - 1] == ' ' || text.data[word - 1] == '}');
}

// A quotation's attribution: "--" after a blank and straight before a word,
// as GCIDE closes one ("--Longfellow.", "--1 Kings iii."); a dash between
// blanks ("; -- followed by with") is a definition's.
static bool HasAttribution(ByteSpan text, size_t at, size_t end)
{
    for (size_t k = at + 1; k + 2 < end; k++) {
        if (text.data[k] == '-' && text.data[k + 1] == '-' && IsSpace(text.data[k - 1]) &&
            !IsSpace(text.data[k + 2]) && text.data[k + 2] != '-')
            return true;
    }
    return false;
}

// Every place of the text where a key may stand as a sub-entry. The first
// paragraph is the head word's own (GCIDE lists inflections there, "{Adding}"
// in "Add"): nothing in it counts, unless the text has no other.
static bool FindPlaces(ByteSpan text, Places *places)
{
    ByteSpan head = FirstLine(text);
    size_t at = (size_t)(head.data - text.data) + head.length;
    if (at < text.length)
        at++;
    bool firstParagraph = true, afterBlank = false, sentenceEnd = true;
    size_t paragraph = at, paragraphIndent = 0, lastIndent = 0;
    while (at < text.length) {
        size_t end = LineEnd(text, at);
        size_t indent = Indent(text, at, end);
        if (at + indent == end) {
            if (firstParagraph && !afterBlank)
                places->Truncate(0);
            afterBlank = true;
            at = end < text.length ? end + 1 : end;
            continue;
        }
        if (afterBlank) {
            firstParagraph = false;
            paragraph = at;
            paragraphIndent = indent;
        } else if (indent < paragraphIndent) {
            // A quotation opened the paragraph, set deeper than the sense
            // that goes on after it: a key cited there has that sense as
            // its part, not the quotation.
            paragraph = at;
            paragraphIndent = indent;
        }
        size_t lead = at + indent;
        if (text.data[lead] == '{') {
            // The braced phrases that open the line, however many lines they
            // take. Opening a sentence they begin a part of their own; inside
            // one ("called also\n {acid green}, ...") they are cited.
            bool opens = afterBlank || sentenceEnd;
            size_t k = lead;
            ByteSpan inside;
            size_t after;
            while (k < text.length && text.data[k] == '{' && Braced(text, k, &inside, &after)) {
                if (!AddPlace(places, inside, opens ? at : paragraph, opens ? RANK_LEAD : RANK_CITED))
                    return false;
                k = SkipJoiners(text, after);
            }
        } else if (afterBlank) {
            ByteSpan words = PlainLead(text, lead, end);
            if (words.length && !AddPlace(places, words, at, RANK_PLAIN, indent > lastIndent))
                return false;
        }
        // Braced phrases inside the line: their part is the paragraph.
        for (size_t k = lead + 1; k < end; k++) {
            ByteSpan inside;
            size_t after;
            if (text.data[k] == '{' && Braced(text, k, &inside, &after) &&
                !AddPlace(places, inside, paragraph, RANK_CITED))
                return false;
        }
        afterBlank = false;
        sentenceEnd = EndsSentence(text, at, end);
        lastIndent = indent;
        at = end < text.length ? end + 1 : end;
    }
    return true;
}

// Where the part that begins with the line at start ends: its paragraph,
// then every following paragraph indented deeper than its first line.
// Within the paragraph, a line less deep than the first ends it, and so does
// one as deep that opens a new sentence with a braced phrase (the next
// sub-entry, where no blank line parts them). A line that ends mid-phrase
// goes on past blank lines. False when it runs on too far, or ends
// mid-phrase with nothing to complete it.
static bool PartEnd(ByteSpan text, size_t start, size_t *partEnd)
{
    size_t first = LineEnd(text, start);
    size_t base = Indent(text, start, first);
    size_t last = first;
    bool inParagraph = true, sentenceEnd = EndsSentence(text, start, first);
    bool midPhrase = EndsMidPhrase(text, start, first);
    size_t at = first < text.length ? first + 1 : first;
    while (at < text.length) {
        if (at - start > PART_SEARCH)
            return false;
        size_t end = LineEnd(text, at);
        size_t indent = Indent(text, at, end);
        if (at + indent == end) {
            inParagraph = midPhrase;
        } else {
            if (indent < base ||
                (indent == base && (!inParagraph || (sentenceEnd && text.data[at + indent] == '{'))))
                break;
            last = end;
            inParagraph = true;
            sentenceEnd = EndsSentence(text, at, end);
            midPhrase = EndsMidPhrase(text, at, end);
        }
        at = end < text.length ? end + 1 : end;
    }
    if (midPhrase)
        return false;
    *partEnd = last;
    return true;
}

// A plain lead's paragraph that is a quotation of the key's word ("Thanks,
// thanks to thee, most worthy friend" under "thank"): set deeper than the
// text around it, or closed by an attribution. It defines nothing.
static bool IsQuotation(ByteSpan text, const Place &place, size_t end)
{
    return place.deeper || HasAttribution(text, place.start, end);
}

static bool PlaceBefore(const Place &a, const Place &b)
{
    int c = CompareLoose(a.name, b.name);
    if (c != 0)
        return c < 0;
    if (a.rank != b.rank)
        return a.rank < b.rank;
    return a.start < b.start;
}

// The best place of the sorted places for the key whose part defines it;
// false when it stands nowhere, or no part of it can be told.
static bool PartFor(ByteSpan text, Places *places, ByteSpan key, ByteSpan *part)
{
    Place probe = {key, 0, RANK_LEAD, 0, false, false};
    Place *found = std::lower_bound(places->items(), places->items() + places->size(), probe,
                                    [](const Place &p, const Place &q) { return CompareLoose(p.name, q.name) < 0; });
    for (Place *end = places->items() + places->size(); found != end && CompareLoose(found->name, key) == 0;
         found++) {
        if (!found->searched) {
            found->searched = true;
            if (!PartEnd(text, found->start, &found->end) ||
                (found->rank == RANK_PLAIN && IsQuotation(text, *found, found->end)))
                found->end = 0;
        }
        if (found->end != 0) {
            *part = ByteSpan{text.data + found->start, found->end - found->start};
            return true;
        }
    }
    return false;
}

bool FindSubEntry(ByteSpan text, ByteSpan key, ByteSpan *firstLine, ByteSpan *part)
{
    if (KeyHeadsText(key, text))
        return false;
    Places places;
    bool found = FindPlaces(text, &places);
    if (found) {
        std::sort(places.items(), places.items() + places.size(), PlaceBefore);
        found = PartFor(text, &places, key, part);
    }
    if (found)
        *firstLine = FirstLine(text);
    return found;
}

// An entry's place in the list, with what sorts the entries that share a text
// next to each other.
struct TextKey {
    size_t entry;
    const unsigned char *data;
    size_t length;
    uint64_t hash;
};

static uint64_t HashBytes(const unsigned char *data, size_t length)
{
    uint64_t hash = 1469598103934665603ULL;
    for (size_t k = 0; k < length; k++)
        hash = (hash ^ data[k]) * 1099511628211ULL;
    return hash;
}

static bool SameText(const TextKey &a, const TextKey &b)
{
    return a.length == b.length && a.hash == b.hash &&
           (a.data == b.data || memcmp(a.data, b.data, a.length) == 0);
}

size_t PartSharedTexts(Dictionary *dictionary)
{
    ImportEntry *items = dictionary->entries.items();
    size_t count = dictionary->entries.size();
    if (count < 2)
        return 0;
    OwnedList<TextKey> keyList;
    for (size_t k = 0; k < count; k++) {
        // No memory to tell: every key keeps its whole text.
        if (items[k].body.length > SHORT_TEXT && !keyList.Push(TextKey{k, items[k].body.data, items[k].body.length, 0}))
            return 0;
    }
    TextKey *keys = keyList.items();
    size_t used = keyList.size();
    // Keys pointing at the very same bytes are hashed once; equal texts in
    // different places (a reader's copies) then meet by their hash.
    std::sort(keys, keys + used, [](const TextKey &a, const TextKey &b) {
        return a.data != b.data ? a.data < b.data : a.length < b.length;
    });
    for (size_t k = 0; k < used; k++) {
        bool same = k > 0 && keys[k].data == keys[k - 1].data && keys[k].length == keys[k - 1].length;
        keys[k].hash = same ? keys[k - 1].hash : HashBytes(keys[k].data, keys[k].length);
    }
    std::sort(keys, keys + used, [](const TextKey &a, const TextKey &b) {
        if (a.length != b.length)
            return a.length < b.length;
        if (a.hash != b.hash)
            return a.hash < b.hash;
        return a.data < b.data;
    });
    size_t parted = 0;
    Places places;
    for (size_t first = 0; first < used;) {
        size_t end = first + 1;
        while (end < used && SameText(keys[first], keys[end]))
            end++;
        ByteSpan text = items[keys[first].entry].body;
        places.Truncate(0);
        if (end - first >= 2 && FindPlaces(text, &places)) {
            std::sort(places.items(), places.items() + places.size(), PlaceBefore);
            for (size_t k = first; k < end; k++) {
                ImportEntry *entry = &items[keys[k].entry];
                ByteSpan part;
                if (KeyHeadsText(entry->head, entry->body) || !PartFor(entry->body, &places, entry->head, &part))
                    continue;
                // Places are offsets: they hold in this entry's own copy of the text.
                entry->part = part;
                entry->body = FirstLine(entry->body);
                parted++;
            }
        }
        first = end;
    }
    return parted;
}
