// Writes a dictionary in klavedo's layout: a title line, then the entries in
// the order the lookup needs (a word before every longer head word that
// begins with it), equal head words merged, bodies re-indented so that no
// body line reads as a head line.
#include "import/writer/writer.h"
#include "platform/platform.h"
#include "lookup/layout_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

enum { OUTPUT_BUFFER = 1 << 16, ENCODE_PIECE = 1 << 14 };

struct Output {
    ByteSink *sink;
    TextEncoder *encoder;  // null: UTF-8 as it is
    bool crlf;
    bool failed;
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
// begins), equal heads in source order, as pointers: the entries stay where
// they are, for moving them would miss the cache on every one. False when
// there is no room to sort.
static bool SortEntries(ImportEntry *items, size_t count, OwnedList<ImportEntry *> *sorted)
{
    OwnedList<SortKey> keys;
    if (!keys.Reserve(count) || !sorted->Reserve(count))
        return false;
    for (size_t k = 0; k < count; k++)
        keys.Push(SortKey{FoldedPrefix(items[k].head), k});  // within the room reserved
    std::sort(keys.items(), keys.items() + count, [items](const SortKey &a, const SortKey &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        int c = CompareFolded(items[a.entry].head, items[b.entry].head);
        return c != 0 ? c < 0 : items[a.entry].order < items[b.entry].order;
    });
    for (size_t k = 0; k < count; k++)
        sorted->Push(&items[keys[k].entry]);  // within the room reserved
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

static void PutBody(Output *out, ByteSpan body, bool indent)
{
    static const unsigned char TAB = '\t';
    size_t at = 0;
    ByteSpan line;
    while (NextLine(body, &at, &line)) {
        if (!Blank(line.data, line.length)) {
            if (indent)
                PutRaw(out, &TAB, 1);
            PutText(out, line.data, line.length);
        }
        PutLineEnd(out);
    }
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
static size_t DropDuplicates(ImportEntry *const *items, size_t first, size_t last)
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
                duplicate = items[j]->head.data && CompareTexts(*items[j], *items[k]) == 0;
            if (duplicate) {
                items[k]->head.data = nullptr;
                dropped++;
            }
        }
        return dropped;
    }
    for (size_t k = 0; k < count; k++)
        orderList.Push(first + k);  // within the room reserved
    size_t *order = orderList.items();
    std::sort(order, order + count, [items](size_t a, size_t b) {
        int c = CompareTexts(*items[a], *items[b]);
        return c != 0 ? c < 0 : a < b;
    });
    // Within a run of equal bodies the first in source order is kept.
    for (size_t k = 1; k < count; k++) {
        if (CompareTexts(*items[order[k - 1]], *items[order[k]]) == 0) {
            items[order[k]]->head.data = nullptr;
            dropped++;
        }
    }
    return dropped;
}

// Writes the entries items[first, last), whose head words are equal once
// folded, as one entry.
static void PutEntry(Output *out, ImportEntry *const *items, size_t first, size_t last, bool lastEntry,
                     ImportSummary *summary)
{
    unsigned char headIndent[HEAD_INDENT];
    memset(headIndent, ' ', sizeof headIndent);
    PutRaw(out, headIndent, sizeof headIndent);
    // WrittenHeads made it one line in the output's encoding.
    PutRaw(out, items[first]->head.data, items[first]->head.length);
    // A space after the head word: a word copied with the space after it
    // (a double-click selects it) finds its head line as well as a bare one.
    // The lookup counts what it prints from the end of the query: the space on.
    static const unsigned char SPACE = ' ';
    unsigned long long start = out->total;
    PutRaw(out, &SPACE, 1);
    PutLineEnd(out);

    bool indent = false;
    for (size_t k = first; k < last && !indent; k++) {
        size_t at = 0;
        ByteSpan line;
        while (items[k]->head.data && !indent && NextLine(items[k]->body, &at, &line))
            indent = LooksLikeHead(line);
        for (at = 0; items[k]->head.data && !indent && NextLine(items[k]->part, &at, &line);)
            indent = LooksLikeHead(line);
    }
    bool separate = false;
    for (size_t k = first; k < last; k++) {
        if (!items[k]->head.data || (items[k]->body.length == 0 && items[k]->part.length == 0))
            continue;
        if (separate)
            PutLineEnd(out);
        PutBody(out, items[k]->body, indent);
        PutBody(out, items[k]->part, indent);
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
    out.used = 0;
    out.total = 0;
    out.replaced = 0;
    out.controls = 0;
    size_t count = dictionary->entries.size();
    OwnedList<ImportEntry *> sorted;
    if (!SortEntries(dictionary->entries.items(), count, &sorted)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, "output", nullptr, "not enough memory to sort it");
        return false;
    }

    ImportEntry *const *items = sorted.items();

    // The title must not read as a head line: its leading blanks go.
    ByteSpan title = dictionary->title;
    while (title.length > 0 && (title.data[0] == ' ' || title.data[0] == '\t')) {
        title.data++;
        title.length--;
    }
    // Before a byte is written, the output's size: bodies trimmed in place
    // (the entries are the writer's to use) and duplicates dropped, so
    // that a source whose keys multiply one text is refused, not written.
    unsigned long long size = title.length + 1;
    for (size_t first = 0; first < count;) {
        size_t last = first + 1;
        while (last < count && CompareFolded(items[first]->head, items[last]->head) == 0)
            last++;
        for (size_t k = first; k < last; k++) {
            items[k]->body = TrimBody(items[k]->body);
            items[k]->part = TrimBody(items[k]->part);
        }
        summary->merged += last - first - 1;
        summary->duplicates += DropDuplicates(items, first, last);
        size += HEAD_INDENT + items[first]->head.length + 2;  // the space after it, the line end
        for (size_t k = first; k < last; k++) {
            if (!items[k]->head.data) {
                // Dropped: no body, and the head back for the groups to be found again.
                items[k]->head = items[first]->head;
                items[k]->body = items[k]->part = ByteSpan{nullptr, 0};
            }
            // A body's lines, each perhaps a tab in and a CR longer, and
            // the empty line between bodies; the part's lines the same.
            if (items[k]->body.length)
                size += items[k]->body.length + 2;
            if (items[k]->part.length)
                size += items[k]->part.length + 2;
        }
        first = last;
    }
    if (!OutputWithinBound(dictionary, size, options, problem))
        return false;
    PutOneLine(&out, title);
    PutLineEnd(&out);
    for (size_t first = 0; first < count && !out.failed;) {
        size_t last = first + 1;
        while (last < count && CompareFolded(items[first]->head, items[last]->head) == 0)
            last++;
        PutEntry(&out, items, first, last, last == count, summary);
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
