// A DSL card's body as a reader sees it: its markup gone, its margins kept as
// indent, so that the entry keeps its shape in a console.
#include "import/readers/readers.h"

#include <cstring>

// How a tag is read. Paired tags opened and never closed in a card break the
// format; margins end with their line in practice, and a stray [/m] or an
// open [m1] is everywhere in real sources, so they are not counted.
enum DslTagKind {
    DSL_TAG_PAIRED,  // shown text around it, the tag itself dropped
    DSL_TAG_MEDIA,   // a sound, picture or video file's name: dropped with its text
    DSL_TAG_LOOSE,   // dropped, never counted
};
struct DslTag {
    const char *name;
    DslTagKind kind;
};
static const DslTag DSL_TAGS[] = {
    {"b", DSL_TAG_PAIRED},     {"i", DSL_TAG_PAIRED},    {"u", DSL_TAG_PAIRED},   {"c", DSL_TAG_PAIRED},
    {"sub", DSL_TAG_PAIRED},   {"sup", DSL_TAG_PAIRED},  {"p", DSL_TAG_PAIRED},   {"trn", DSL_TAG_PAIRED},
    {"trn1", DSL_TAG_PAIRED},  {"!trs", DSL_TAG_PAIRED}, {"trs", DSL_TAG_PAIRED}, {"ex", DSL_TAG_PAIRED},
    {"com", DSL_TAG_PAIRED},   {"*", DSL_TAG_PAIRED},    {"lang", DSL_TAG_PAIRED}, {"'", DSL_TAG_PAIRED},
    {"t", DSL_TAG_PAIRED},     {"ref", DSL_TAG_PAIRED},  {"url", DSL_TAG_PAIRED}, {"s", DSL_TAG_MEDIA},
    {"video", DSL_TAG_MEDIA},  {"preview", DSL_TAG_LOOSE},
};
enum { DSL_TAG_COUNT = sizeof DSL_TAGS / sizeof DSL_TAGS[0] };
// A tag is short: a '[' with no ']' this near is text.
enum { DSL_TAG_MOST = 128 };
// Two spaces a level: [m1] and deeper read as steps; the writer puts a tab
// before every line of an entry where one would open with three spaces.
enum { DSL_INDENT = 2, DSL_MARGIN_MOST = 9 };

struct DslOut {
    unsigned char *bytes;  // null: only measured
    size_t length;
    size_t kept;        // the length up to the last byte that is not blank
    bool lineStarted;   // the current line has a byte shown
    int margin;
};

static void DslRaw(DslOut *out, unsigned char c)
{
    if (out->bytes)
        out->bytes[out->length] = c;
    out->length++;
}

// A byte of shown text: blanks before a line's first byte go, blanks after
// its last are cut when the line ends; its first byte brings the indent.
static void DslPut(DslOut *out, unsigned char c)
{
    bool blank = c == ' ' || c == '\t';
    if (!out->lineStarted) {
        if (blank)
            return;
        if (out->length > 0)
            DslRaw(out, '\n');
        for (int k = 0; k < out->margin * DSL_INDENT; k++)
            DslRaw(out, ' ');
        out->lineStarted = true;
    }
    DslRaw(out, c);
    if (!blank)
        out->kept = out->length;
}

static void DslEndLine(DslOut *out)
{
    if (out->lineStarted)
        out->length = out->kept;
    out->lineStarted = false;
}

// The letter in upper case, for ^~, in the scripts DSL sources are written
// in; a code with no upper case comes back as it is. Lengths never change.
static unsigned DslUpper(unsigned c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    // Runs of upper, lower pairs: Latin Extended-A, Cyrillic's extended letters.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
         (c >= 0x48A && c <= 0x4BF)) && (c & 1))
        return c - 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1))
        return c - 1;
    return c;
}

// ~ as the card's first head word; with upper, its first letter in upper case.
static void DslPutTilde(DslOut *out, ByteSpan tilde, bool upper)
{
    size_t k = 0;
    if (upper && tilde.length > 0) {
        unsigned char c = tilde.data[0];
        if (c < 0x80) {
            DslPut(out, (unsigned char)DslUpper(c));
            k = 1;
        } else if ((c & 0xE0) == 0xC0 && tilde.length >= 2) {
            unsigned code = DslUpper(((unsigned)(c & 0x1F) << 6) | (tilde.data[1] & 0x3F));
            DslPut(out, (unsigned char)(0xC0 | (code >> 6)));
            DslPut(out, (unsigned char)(0x80 | (code & 0x3F)));
            k = 2;
        }
    }
    for (; k < tilde.length; k++)
        DslPut(out, tilde.data[k]);
}

// The tag that opens at text[0] ('['), read up to its ']' on the same line:
// its index in DSL_TAGS, or DSL_TAG_COUNT + level for a margin [mN] ([m] is
// level 0); -1 when it is no tag this knows. *length is its bytes, ']' in.
static int DslReadTag(const unsigned char *text, size_t left, bool *closing, size_t *length)
{
    size_t most = left < (size_t)DSL_TAG_MOST ? left : (size_t)DSL_TAG_MOST;
    const unsigned char *end = (const unsigned char *)memchr(text, ']', most);
    if (!end)
        return -1;
    size_t j = 1;
    *closing = j < most && text[j] == '/';
    j += *closing;
    size_t start = j;
    while (text + j < end && text[j] != ' ')
        j++;
    size_t n = j - start;
    *length = (size_t)(end - text) + 1;
    const unsigned char *name = text + start;
    if (n >= 1 && name[0] == 'm' && (n == 1 || (n == 2 && name[1] >= '0' && name[1] <= '9')))
        return DSL_TAG_COUNT + (n == 2 ? name[1] - '0' : 0);
    for (int k = 0; k < DSL_TAG_COUNT; k++)
        if (strlen(DSL_TAGS[k].name) == n && memcmp(DSL_TAGS[k].name, name, n) == 0)
            return k;
    return -1;
}

size_t DslPlainBody(ByteSpan body, ByteSpan tilde, unsigned char *bytes, DslUnclosed *unclosed)
{
    DslOut out = {bytes, 0, 0, false, 0};
    size_t open[DSL_TAG_COUNT] = {0};
    size_t openLine[DSL_TAG_COUNT] = {0};
    size_t media = 0;  // inside this many media tags: their text is a file name
    bool comment = false, reference = false;
    size_t at = 0;
    for (size_t line = 0; at < body.length; line++) {
        const unsigned char *text = body.data + at;
        const unsigned char *lineEnd = (const unsigned char *)memchr(text, '\n', body.length - at);
        size_t length = lineEnd ? (size_t)(lineEnd - text) : body.length - at;
        at += length + (lineEnd ? 1 : 0);
        if (length > 0 && text[length - 1] == '\r')
            length--;
        size_t k = 0;
        while (k < length && (text[k] == ' ' || text[k] == '\t'))
            k++;
        // "@ phrase" opens a sub-card and a lone "@" ends it: the phrase is
        // shown as a line of its own, the @ never.
        if (!comment && k < length && text[k] == '@' && (k + 1 == length || text[k + 1] == ' ' || text[k + 1] == '\t'))
            k++;
        for (; k < length; k++) {
            unsigned char c = text[k];
            if (comment) {
                if (c == '}' && k + 1 < length && text[k + 1] == '}') {
                    comment = false;
                    k++;
                }
                continue;
            }
            if (c == '{' && k + 1 < length && text[k + 1] == '{') {
                comment = true;
                k++;
                continue;
            }
            if (c == '[') {
                bool closing;
                size_t tagLength;
                int tag = DslReadTag(text + k, length - k, &closing, &tagLength);
                if (tag >= 0) {
                    k += tagLength - 1;
                    if (tag >= DSL_TAG_COUNT) {
                        // The margin for lines from here: a line's indent is the
                        // one in force where its first shown byte comes.
                        out.margin = closing ? 0 : tag - DSL_TAG_COUNT;
                        if (out.margin > DSL_MARGIN_MOST)
                            out.margin = DSL_MARGIN_MOST;
                        continue;
                    }
                    if (DSL_TAGS[tag].kind == DSL_TAG_LOOSE)
                        continue;
                    if (DSL_TAGS[tag].kind == DSL_TAG_MEDIA && !closing)
                        media++;
                    else if (DSL_TAGS[tag].kind == DSL_TAG_MEDIA && media > 0)
                        media--;
                    if (!closing && open[tag]++ == 0)
                        openLine[tag] = line;
                    else if (closing && open[tag] > 0)
                        open[tag]--;
                    continue;
                }
            }
            if (media > 0)
                continue;
            if (c == '\\') {
                if (k + 1 < length)
                    DslPut(&out, text[++k]);
                continue;
            }
            if (c == '<' && k + 1 < length && text[k + 1] == '<') {
                reference = true;
                k++;
                continue;
            }
            if (reference && c == '>' && k + 1 < length && text[k + 1] == '>') {
                reference = false;
                k++;
                continue;
            }
            if (c == '~' || (c == '^' && k + 1 < length && text[k + 1] == '~')) {
                DslPutTilde(&out, tilde, c == '^');
                k += c == '^';
                continue;
            }
            DslPut(&out, c);
        }
        DslEndLine(&out);
    }
    unclosed->tag = nullptr;
    unclosed->line = 0;
    for (int k = 0; k < DSL_TAG_COUNT; k++) {
        if (open[k] > 0 && (!unclosed->tag || openLine[k] < unclosed->line)) {
            unclosed->tag = DSL_TAGS[k].name;
            unclosed->line = openLine[k];
        }
    }
    return out.length;
}
