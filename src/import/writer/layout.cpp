// Writes a dictionary in klavedo's layout: a title line, then the entries in
// the order the lookup needs (a word before every longer head word that
// begins with it), equal head words merged, bodies re-indented so that no
// body line reads as a head line. With several sources, each head word's
// entry holds every source's part in the sources' order, each opened by a
// line naming its source, and long parts are cut so that every part begins
// within what a lookup prints.
#include "import/writer/writer.h"
#include "platform/platform.h"
#include "lookup/layout_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { OUTPUT_BUFFER = 1 << 16, ENCODE_PIECE = 1 << 14 };
// A source's name on its naming line, and in a cut part's line, at most this
// long: a stranger's title cannot push the next part out of sight.
enum { MAX_NAMING_BYTES = 120, CUT_LINE_BYTES = 96 + MAX_NAMING_BYTES };
static const unsigned long long NO_LIMIT = ~0ULL;

struct Output {
    ByteSink *sink;
    TextEncoder *encoder;  // null: UTF-8 as it is
    bool crlf;
    bool failed;
    bool measuring;  // only counting what would be put

    size_t used;
    unsigned long long total;  // bytes put so far, as written
    size_t replaced;
    size_t controls;  // control characters written as U+FFFD or '?'
    unsigned char buffer[OUTPUT_BUFFER];
};

static void Flush(Output *out)
{
    if (!out->failed && out->used > 0 && !out->sink->put(out->sink->context, out->buffer, out->used))
        out->failed = true;
    out->used = 0;
}

// Bytes already in the output's encoding.
static void PutRaw(Output *out, const unsigned char *bytes, size_t count)
{
    out->total += count;
    if (out->measuring)
        return;
    while (count > 0) {
        size_t room = OUTPUT_BUFFER - out->used;
        size_t n = count < room ? count : room;
        memcpy(out->buffer + out->used, bytes, n);
        out->used += n;
        bytes += n;
        count -= n;
        if (out->used == OUTPUT_BUFFER)
            Flush(out);
    }
}

// UTF-8 text, converted to the chosen encoding a piece at a time; pieces end
// on character boundaries.
static void PutEncoded(Output *out, const unsigned char *text, size_t length)
{
    if (!out->encoder) {
        PutRaw(out, text, length);
        return;
    }
    unsigned char encoded[ENCODE_PIECE];
    while (length > 0) {
        size_t n = length < (size_t)ENCODE_PIECE ? length : (size_t)ENCODE_PIECE;
        while (n < length && n > 0 && (text[n] & 0xC0) == 0x80)
            n--;
        if (n == 0)  // not UTF-8 after all; readers never hand such text in
            n = length < (size_t)ENCODE_PIECE ? length : (size_t)ENCODE_PIECE;
        PutRaw(out, encoded, EncodeText(out->encoder, text, n, encoded, &out->replaced));
        text += n;
        length -= n;
    }
}

// UTF-8 text with its control characters made U+FFFD ('?' in a single-byte
// encoding): a dictionary's bytes are printed as they are, and must not
// steer the terminal that shows them.
static void PutText(Output *out, const unsigned char *text, size_t length)
{
    static const unsigned char REPLACEMENT[] = {0xEF, 0xBF, 0xBD}, QUESTION = '?';
    size_t start = 0;
    for (size_t k = 0; k < length;) {
        // Most bytes can be no control: only those that may are looked at closer.
        k += ControlCandidate(text + k, length - k, false);
        size_t n = k < length ? ControlLength(text + k, length - k) : 0;
        if (!n) {
            k++;
            continue;
        }
        PutEncoded(out, text + start, k - start);
        if (out->encoder)
            PutRaw(out, &QUESTION, 1);
        else
            PutRaw(out, REPLACEMENT, sizeof REPLACEMENT);
        out->controls++;
        k += n;
        start = k;
    }
    PutEncoded(out, text + start, length - start);
}

static void PutLineEnd(Output *out)
{
    static const unsigned char CRLF[] = {'\r', '\n'};
    if (out->crlf)
        PutRaw(out, CRLF, 2);
    else
        PutRaw(out, CRLF + 1, 1);
}

// One line of text: any CR or LF inside it becomes a space, so that it
// stays one line whatever a reader handed in.
static void PutOneLine(Output *out, ByteSpan text)
{
    static const unsigned char SPACE = ' ';
    size_t start = 0;
    for (size_t k = 0; k < text.length; k++) {
        if (text.data[k] == '\r' || text.data[k] == '\n') {
            PutText(out, text.data + start, k - start);
            PutRaw(out, &SPACE, 1);
            start = k + 1;
        }
    }
    PutText(out, text.data + start, text.length - start);
}

// An entry's place in the folded order: its prefix decides most comparisons,
// so the sort moves these and not the entries themselves.
struct SortKey {
    uint64_t prefix;
    size_t entry;
};

// The entries in the lookup's order (a word before every longer one it
// begins), equal heads in source order; false when there is no room to sort.
// A source's place in an entry: the lines the import made (a form's line
// naming its lemmas) before every source's part.
static unsigned long long SourceRank(uint32_t source)
{
    return source == SOURCE_NONE ? 0 : (unsigned long long)source + 1;
}

// bySource: several sources, each head word's entries by source, then in
// source order.
static bool SortEntries(ImportEntry *items, size_t count, bool bySource)
{
    OwnedList<SortKey> keys;
    if (!keys.Reserve(count))
        return false;
    for (size_t k = 0; k < count; k++)
        keys.Push(SortKey{FoldedPrefix(items[k].head), k});  // within the room reserved
    std::sort(keys.items(), keys.items() + count, [items, bySource](const SortKey &a, const SortKey &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        int c = CompareFolded(items[a.entry].head, items[b.entry].head);
        if (c != 0)
            return c < 0;
        if (bySource && items[a.entry].source != items[b.entry].source)
            return SourceRank(items[a.entry].source) < SourceRank(items[b.entry].source);
        return items[a.entry].order < items[b.entry].order;
    });
    // The entries moved to their places by following each cycle of the
    // permutation, one spare entry at a time.
    SortKey *key = keys.items();
    for (size_t start = 0; start < count; start++) {
        if (key[start].entry == start || key[start].entry == (size_t)-1)
            continue;
        ImportEntry spare = items[start];
        size_t at = start;
        while (key[at].entry != start) {
            size_t from = key[at].entry;
            items[at] = items[from];
            key[at].entry = (size_t)-1;
            at = from;
        }
        items[at] = spare;
        key[at].entry = (size_t)-1;
    }
    return true;
}

static bool Blank(const unsigned char *line, size_t length)
{
    for (size_t k = 0; k < length; k++)
        if (line[k] != ' ' && line[k] != '\t')
            return false;
    return true;
}

// A byte of a blank line or a line end: a CR only where it ends a line.
static bool BlankByte(ByteSpan text, size_t k)
{
    unsigned char c = text.data[k];
    return c == ' ' || c == '\t' || c == '\n' ||
           (c == '\r' && (k + 1 == text.length || text.data[k + 1] == '\n'));
}

// A body without its leading and trailing blank lines. Only the blanks at
// either end are read: many keys may share one long text.
static ByteSpan TrimBody(ByteSpan body)
{
    size_t first = 0;
    while (first < body.length && BlankByte(body, first))
        first++;
    if (first == body.length)
        return ByteSpan{body.data, 0};
    size_t last = body.length - 1;
    while (BlankByte(body, last))
        last--;
    // Whole lines: from the start of the first one with words to the end of
    // the last one, without its line end.
    while (first > 0 && body.data[first - 1] != '\n')
        first--;
    size_t end = last + 1;
    while (end < body.length && body.data[end] != '\n')
        end++;
    if (end > last + 1 && body.data[end - 1] == '\r')
        end--;
    return ByteSpan{body.data + first, end - first};
}

// A line that would begin with the head line's three spaces.
static bool LooksLikeHead(ByteSpan line)
{
    if (line.length < HEAD_INDENT || Blank(line.data, line.length))
        return false;
    for (size_t k = 0; k < HEAD_INDENT; k++)
        if (line.data[k] != ' ')
            return false;
    return true;
}

static void PutLine(Output *out, ByteSpan line, bool indent)
{
    static const unsigned char TAB = '\t';
    if (!Blank(line.data, line.length)) {
        if (indent)
            PutRaw(out, &TAB, 1);
        PutText(out, line.data, line.length);
    }
    PutLineEnd(out);
}

static void PutBody(Output *out, ByteSpan body, bool indent)
{
    size_t at = 0;
    ByteSpan line;
    while (NextLine(body, &at, &line))
        PutLine(out, line, indent);
}

// An entry's text as written: its body, then its part of a shared text.
// The same bytes in the same place (keys that share one text) need no
// comparing.
static int CompareTexts(const ImportEntry &a, const ImportEntry &b)
{
    const ByteSpan x[2] = {a.body, a.part}, y[2] = {b.body, b.part};
    for (int k = 0; k < 2; k++) {
        if (x[k].length != y[k].length)
            return x[k].length < y[k].length ? -1 : 1;
        int c = x[k].length && x[k].data != y[k].data ? memcmp(x[k].data, y[k].data, x[k].length) : 0;
        if (c != 0)
            return c;
    }
    return 0;
}

// Marks every body of items[first, last) that equals an earlier one as
// dropped (its head's data set to null) and returns how many. Sorted by
// their bytes, equal bodies meet, so many entries of one head word cost
// n log n comparisons, not n squared.
static size_t DropDuplicates(ImportEntry *items, size_t first, size_t last)
{
    size_t count = last - first, dropped = 0;
    if (count < 2)
        return 0;
    OwnedList<size_t> orderList;
    if (!orderList.Reserve(count)) {
        // No room to sort: the same answer the slow way.
        for (size_t k = first + 1; k < last; k++) {
            bool duplicate = false;
            for (size_t j = first; j < k && !duplicate; j++)
                duplicate = items[j].head.data && CompareTexts(items[j], items[k]) == 0;
            if (duplicate) {
                items[k].head.data = nullptr;
                dropped++;
            }
        }
        return dropped;
    }
    for (size_t k = 0; k < count; k++)
        orderList.Push(first + k);  // within the room reserved
    size_t *order = orderList.items();
    std::sort(order, order + count, [items](size_t a, size_t b) {
        int c = CompareTexts(items[a], items[b]);
        return c != 0 ? c < 0 : a < b;
    });
    // Within a run of equal bodies the first in source order is kept.
    for (size_t k = 1; k < count; k++) {
        if (CompareTexts(items[order[k - 1]], items[order[k]]) == 0) {
            items[order[k]].head.data = nullptr;
            dropped++;
        }
    }
    return dropped;
}

// Whether an entry's body lines would read as head lines: then every body
// line of the entry is indented.
static bool NeedsIndent(const ImportEntry *items, size_t first, size_t last)
{
    bool indent = false;
    for (size_t k = first; k < last && !indent; k++) {
        size_t at = 0;
        ByteSpan line;
        while (items[k].head.data && !indent && NextLine(items[k].body, &at, &line))
            indent = LooksLikeHead(line);
        for (at = 0; items[k].head.data && !indent && NextLine(items[k].part, &at, &line);)
            indent = LooksLikeHead(line);
    }
    return indent;
}

// What StartMeasuring keeps to go back to.
struct Measure {
    bool measuring;
    unsigned long long total;
    size_t replaced, controls;
};

// What is put from here on only counted: *saved keeps what to go back to.
static void StartMeasuring(Output *out, Measure *saved)
{
    saved->measuring = out->measuring;
    saved->total = out->total;
    saved->replaced = out->replaced;
    saved->controls = out->controls;
    out->measuring = true;
}

// The bytes counted since StartMeasuring, and the output as it was.
static unsigned long long StopMeasuring(Output *out, const Measure *saved)
{
    unsigned long long size = out->total - saved->total;
    out->measuring = saved->measuring;
    out->total = saved->total;
    out->replaced = saved->replaced;
    out->controls = saved->controls;
    return size;
}

// One line, when the output stays within limit with it.
static bool PutLineWithin(Output *out, ByteSpan line, bool indent, unsigned long long limit)
{
    if (limit != NO_LIMIT) {
        Measure saved;
        StartMeasuring(out, &saved);
        PutLine(out, line, indent);
        if (saved.total + StopMeasuring(out, &saved) > limit)
            return false;
    }
    PutLine(out, line, indent);
    return true;
}

// The bodies of items[from, to), an empty line between them, line by line
// as far as the output stays within limit; false where a line did not fit.
static bool PutBodiesWithin(Output *out, const ImportEntry *items, size_t from, size_t to, bool indent,
                            unsigned long long limit)
{
    bool separate = false;
    for (size_t k = from; k < to; k++) {
        if (!items[k].head.data || (items[k].body.length == 0 && items[k].part.length == 0))
            continue;
        if (separate && !PutLineWithin(out, ByteSpan{nullptr, 0}, false, limit))
            return false;
        const ByteSpan pieces[2] = {items[k].body, items[k].part};
        for (const ByteSpan &piece : pieces) {
            size_t at = 0;
            ByteSpan line;
            while (NextLine(piece, &at, &line))
                if (!PutLineWithin(out, line, indent, limit))
                    return false;
        }
        separate = true;
    }
    return true;
}

// A source's name as its lines show it: at most MAX_NAMING_BYTES, cut
// between characters.
static ByteSpan NamingText(ByteSpan name)
{
    if (name.length <= MAX_NAMING_BYTES)
        return name;
    size_t n = MAX_NAMING_BYTES;
    while (n > 0 && (name.data[n] & 0xC0) == 0x80)
        n--;
    return ByteSpan{name.data, n};
}

// "-- NAME --": it never reads as a head line, and its ASCII survives any
// single-byte encoding.
static const unsigned char NAMING_OPEN[] = {'-', '-', ' '}, NAMING_CLOSE[] = {' ', '-', '-'};

static void PutNamingLine(Output *out, ByteSpan name)
{
    PutRaw(out, NAMING_OPEN, sizeof NAMING_OPEN);
    PutOneLine(out, NamingText(name));
    PutRaw(out, NAMING_CLOSE, sizeof NAMING_CLOSE);
    PutLineEnd(out);
}

// "12,345": a count as people read it.
static void GroupedNumber(unsigned long long n, char *out, size_t room)
{
    char digits[32];
    int length = snprintf(digits, sizeof digits, "%llu", n);
    size_t at = 0;
    for (int k = 0; k < length && at + 2 < room; k++) {
        if (k > 0 && (length - k) % 3 == 0)
            out[at++] = ',';
        out[at++] = digits[k];
    }
    out[at] = '\0';
}

// "[... 12,345 bytes more: import wn.index on its own for all of it]".
static void PutCutLine(Output *out, unsigned long long more, ByteSpan file)
{
    char number[40], line[CUT_LINE_BYTES];
    GroupedNumber(more, number, sizeof number);
    ByteSpan shown = NamingText(file);
    int n = snprintf(line, sizeof line, "[... %s bytes more: import %.*s on its own for all of it]", number,
                     (int)shown.length, (const char *)shown.data);
    if (n < 0)
        n = 0;
    size_t length = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    PutLine(out, ByteSpan{(const unsigned char *)line, length}, false);
}

// One source's part of an entry: an empty line after what came before, its
// naming line, its bodies. Within limit, or cut at a line end with a line
// saying how much was left out; size is the whole part's, as written.
static void PutPart(Output *out, const Dictionary *dictionary, const ImportEntry *items, size_t from, size_t to,
                    bool separate, bool indent, unsigned long long size, unsigned long long limit)
{
    unsigned long long start = out->total;
    const DictionarySource *source = &dictionary->sources[items[from].source];
    if (separate)
        PutLineEnd(out);
    PutNamingLine(out, source->name);
    if (limit == NO_LIMIT || start + size <= limit) {
        PutBodiesWithin(out, items, from, to, indent, NO_LIMIT);
        return;
    }
    // Room kept for the line that tells of the cut, at its longest.
    Measure saved;
    StartMeasuring(out, &saved);
    PutCutLine(out, size, source->file);
    unsigned long long cutLine = StopMeasuring(out, &saved);
    unsigned long long within = limit > cutLine ? limit - cutLine : 0;
    PutBodiesWithin(out, items, from, to, indent, within);
    unsigned long long kept = out->total - start;
    PutCutLine(out, size > kept ? size - kept : 0, source->file);
}

// The entries of a head word with several sources' parts: the lines of no
// source first (a form's line naming its lemmas), then each source's part.
// When the parts are longer than a lookup prints, each but the last is cut
// so that the ones after it still begin within the print limit, each keeping
// a share of the room (up to half of it between them, the first source
// getting the most).
static void PutParts(Output *out, const Dictionary *dictionary, const ImportEntry *items, size_t first,
                     size_t last, bool indent, unsigned long long start)
{
    size_t k = first;
    while (k < last && items[k].source == SOURCE_NONE)
        k++;
    PutBodiesWithin(out, items, first, k, indent, NO_LIMIT);
    bool separate = false;
    for (size_t j = first; j < k && !separate; j++)
        separate = items[j].head.data && (items[j].body.length || items[j].part.length);
    // The parts: runs of one source with something to write.
    enum { MAX_PARTS = MAX_SOURCES };
    size_t from[MAX_PARTS], to[MAX_PARTS];
    unsigned long long size[MAX_PARTS];
    size_t parts = 0;
    while (k < last) {
        size_t end = k + 1;
        while (end < last && items[end].source == items[k].source)
            end++;
        bool any = false;
        for (size_t j = k; j < end && !any; j++)
            any = items[j].head.data && (items[j].body.length || items[j].part.length);
        if (any && parts < MAX_PARTS && items[k].source < dictionary->sourceCount) {
            from[parts] = k;
            to[parts] = end;
            Measure saved;
            StartMeasuring(out, &saved);
            PutPart(out, dictionary, items, k, end, separate || parts > 0, indent, 0, NO_LIMIT);
            size[parts] = StopMeasuring(out, &saved);
            parts++;
        }
        k = end;
    }
    unsigned long long end = start + MAX_ENTRY_BYTES;
    unsigned long long room = end > out->total ? end - out->total : 0;
    unsigned long long share = parts ? room / (2 * parts) : 0;
    for (size_t p = 0; p < parts; p++) {
        unsigned long long later = 0;
        for (size_t q = p + 1; q < parts; q++)
            later += size[q] < share ? size[q] : share;
        // The last part is cut by the lookup alone: nothing comes after it.
        unsigned long long limit = p + 1 == parts ? NO_LIMIT : end > later ? end - later : 0;
        PutPart(out, dictionary, items, from[p], to[p], separate || p > 0, indent, size[p], limit);
    }
}

// Writes the entries items[first, last), whose head words are equal once
// folded, as one entry.
static void PutEntry(Output *out, const Dictionary *dictionary, ImportEntry *items, size_t first, size_t last,
                     bool lastEntry, ImportSummary *summary)
{
    unsigned char headIndent[HEAD_INDENT];
    memset(headIndent, ' ', sizeof headIndent);
    PutRaw(out, headIndent, sizeof headIndent);
    // WrittenHeads made it one line in the output's encoding.
    PutRaw(out, items[first].head.data, items[first].head.length);
    // A space after the head word: a word copied with the space after it
    // (a double-click selects it) finds its head line as well as a bare one.
    // The lookup counts what it prints from the end of the query: the space on.
    static const unsigned char SPACE = ' ';
    unsigned long long start = out->total;
    PutRaw(out, &SPACE, 1);
    PutLineEnd(out);

    bool indent = NeedsIndent(items, first, last);
    if (dictionary->sourceCount > 1)
        PutParts(out, dictionary, items, first, last, indent, start);
    bool separate = false;
    for (size_t k = first; k < last && dictionary->sourceCount <= 1; k++) {
        if (!items[k].head.data || (items[k].body.length == 0 && items[k].part.length == 0))
            continue;
        if (separate)
            PutLineEnd(out);
        PutBody(out, items[k].body, indent);
        PutBody(out, items[k].part, indent);
        separate = true;
    }
    // The lookup's count runs on to the next head line's three spaces.
    unsigned long long printed = out->total - start + (lastEntry ? 0 : HEAD_INDENT);
    if (printed > MAX_ENTRY_BYTES)
        summary->longBodies++;
    summary->written++;
}

bool WriteLayout(Dictionary *dictionary, const ImportOptions *options, ByteSink *sink,
                 ImportSummary *summary, Problem *problem)
{
    // Entries a reader dropped as repeats were merged, and their bodies equal.
    summary->merged += dictionary->repeated;
    summary->duplicates += dictionary->repeated;
    Output out;
    out.sink = sink;
    out.encoder = options->encoder;
    out.crlf = options->crlf;
    out.failed = false;
    out.measuring = false;
    out.used = 0;
    out.total = 0;
    out.replaced = 0;
    out.controls = 0;
    ImportEntry *items = dictionary->entries.items();
    size_t count = dictionary->entries.size();
    bool several = dictionary->sourceCount > 1;
    if (!SortEntries(items, count, several)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, "output", nullptr, "not enough memory to sort it");
        return false;
    }

    // The title must not read as a head line: its leading blanks go.
    ByteSpan title = dictionary->title;
    while (title.length > 0 && (title.data[0] == ' ' || title.data[0] == '\t')) {
        title.data++;
        title.length--;
    }
    // Before a byte is written, the output's size: bodies trimmed in place
    // (the entry list is the writer's to use) and duplicates dropped, so
    // that a source whose keys multiply one text is refused, not written.
    unsigned long long size = title.length + 1;
    for (size_t first = 0; first < count;) {
        size_t last = first + 1;
        while (last < count && CompareFolded(items[first].head, items[last].head) == 0)
            last++;
        for (size_t k = first; k < last; k++) {
            items[k].body = TrimBody(items[k].body);
            items[k].part = TrimBody(items[k].part);
        }
        summary->merged += last - first - 1;
        summary->duplicates += DropDuplicates(items, first, last);
        size += HEAD_INDENT + items[first].head.length + 2;  // the space after it, the line end
        for (size_t k = first; k < last; k++) {
            if (!items[k].head.data) {
                // Dropped: no body, and the head back for the groups to be found again.
                items[k].head = items[first].head;
                items[k].body = items[k].part = ByteSpan{nullptr, 0};
            }
            // A body's lines, each perhaps a tab in and a CR longer, and
            // the empty line between bodies; the part's lines the same.
            if (items[k].body.length)
                size += items[k].body.length + 2;
            if (items[k].part.length)
                size += items[k].part.length + 2;
            // A part's naming line (a control in its name written as three
            // bytes) and the empty line before it. A cut part is shorter
            // than the whole one, the line that tells of the cut included.
            if (several && (k == first || items[k].source != items[k - 1].source) &&
                items[k].source < dictionary->sourceCount)
                size += 3 * NamingText(dictionary->sources[items[k].source].name).length + 10;
        }
        first = last;
    }
    if (!OutputWithinBound(dictionary, size, options, problem))
        return false;
    PutOneLine(&out, title);
    PutLineEnd(&out);
    for (size_t first = 0; first < count && !out.failed;) {
        size_t last = first + 1;
        while (last < count && CompareFolded(items[first].head, items[last].head) == 0)
            last++;
        PutEntry(&out, dictionary, items, first, last, last == count, summary);
        first = last;
    }
    Flush(&out);
    summary->replaced += out.replaced;
    summary->controls += out.controls;
    if (out.failed) {
        SetProblemOf(problem, PROBLEM_OUTPUT, "output", nullptr, "could not be written");
        return false;
    }
    return true;
}
