// StarDict's field types, and their markup reduced to the text a person
// reads: tags dropped, line breaks and block ends made line ends, character
// references decoded once. Every step writes no more bytes than it reads, so
// the result always fits in the room the input took.
#include "import/readers/readers.h"

#include <cstring>

FieldKind StarDictFieldKind(unsigned char type)
{
    switch (type) {
    case 'h':  // HTML
    case 'x':  // XDXF
    case 'g':  // Pango markup
    case 'k':  // XML of the PowerWord dictionaries
        return FIELD_MARKUP;
    case 'r':  // a list of resource files: nothing to read
        return FIELD_OTHER;
    default:
        // Lowercase types are text; uppercase ones (sounds, pictures, ...)
        // are binary data with a size in front.
        return type >= 'a' && type <= 'z' ? FIELD_PLAIN : FIELD_OTHER;
    }
}

static bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static unsigned char Lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c;
}

// True when the tag name at name (length bytes) equals word, in any case.
static bool NameIs(const unsigned char *name, size_t length, const char *word)
{
    size_t n = strlen(word);
    if (length != n)
        return false;
    for (size_t k = 0; k < n; k++) {
        if (Lower(name[k]) != (unsigned char)word[k])
            return false;
    }
    return true;
}

// Tags that end a line wherever they stand.
static bool BreaksLine(const unsigned char *name, size_t length)
{
    return NameIs(name, length, "br") || NameIs(name, length, "hr");
}

// HTML blocks: where one opens or closes, another line begins unless one
// has just begun. XDXF and Pango mark lines with line ends of their own, and
// XDXF's <tr> is a transcription, not a row.
static const char *const BLOCKS[] = {"p",  "div", "li", "tr", "dd", "dt", "h1",  "h2",    "h3",
                                     "h4", "h5",  "h6", "ul", "ol", "dl", "table", "pre", "blockquote"};

static bool IsBlock(const unsigned char *name, size_t length)
{
    for (const char *block : BLOCKS) {
        if (NameIs(name, length, block))
            return true;
    }
    return false;
}

// The end of the tag or comment that opens at in[at] ('<'), one past its
// '>'; 0 when it is no tag (a lone '<' in text, or one never closed).
static size_t TagEnd(const unsigned char *in, size_t length, size_t at)
{
    size_t k = at + 1;
    if (k >= length)
        return 0;
    if (in[k] == '!') {
        if (length - k >= 3 && in[k + 1] == '-' && in[k + 2] == '-') {
            for (size_t m = k + 3; m + 2 < length; m++) {
                if (in[m] == '-' && in[m + 1] == '-' && in[m + 2] == '>')
                    return m + 3;
            }
            return 0;
        }
    } else if (in[k] == '/' || in[k] == '?') {
        k++;
        if (k >= length || !IsLetter(in[k]))
            return 0;
    } else if (!IsLetter(in[k])) {
        return 0;
    }
    unsigned char quote = 0;
    for (; k < length; k++) {
        unsigned char c = in[k];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return k + 1;
        }
    }
    return 0;
}

// A numeric reference "&#NNN;" or "&#xHH;" at in[at]: its length and the
// character's bytes in out, or 0 when it names no character (kept as text).
static size_t NumericReference(const unsigned char *in, size_t length, size_t at, unsigned char *out,
                               size_t *written)
{
    size_t k = at + 2;
    bool hex = k < length && (in[k] == 'x' || in[k] == 'X');
    if (hex)
        k++;
    unsigned long code = 0;
    size_t digits = 0;
    for (; k < length && digits < 8; k++, digits++) {
        unsigned char c = in[k];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f')
            digit = Lower(c) - 'a' + 10;
        else
            break;
        code = code * (hex ? 16 : 10) + digit;
    }
    if (digits == 0 || k >= length || in[k] != ';')
        return 0;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // "&#1;" is the shortest reference and 4 bytes; no character takes more
    // bytes than the reference that names it.
    *written = EncodeCharacter((uint32_t)code, out);
    return k + 1 - at;
}

// The named references markup uses for characters that would be taken as
// markup, and the no-break space.
static const struct NamedReference {
    const char *name;  // with its '&' and ';'
    const char *text;
} NAMED_REFERENCES[] = {
    {"&lt;", "<"},   {"&gt;", ">"},     {"&amp;", "&"},
    {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xc2\xa0"},
};

// A reference at in[at] ('&'): how many input bytes it takes and its text
// in out, or 0 when it is kept as it stands.
static size_t Reference(const unsigned char *in, size_t length, size_t at, unsigned char *out,
                        size_t *written)
{
    if (at + 1 < length && in[at + 1] == '#')
        return NumericReference(in, length, at, out, written);
    for (const NamedReference &entity : NAMED_REFERENCES) {
        size_t n = strlen(entity.name);
        if (length - at >= n && memcmp(in + at, entity.name, n) == 0) {
            *written = strlen(entity.text);
            memcpy(out, entity.text, *written);
            return n;
        }
    }
    return 0;
}

size_t ReduceMarkup(unsigned char type, const unsigned char *in, size_t length, unsigned char *out)
{
    // HTML's line ends are spaces; XDXF and Pango keep theirs.
    bool html = type == 'h';
    size_t used = 0;
    size_t k = 0;
    while (k < length) {
        unsigned char c = in[k];
        if (c == '<') {
            size_t end = TagEnd(in, length, k);
            if (end) {
                size_t nameAt = k + 1;
                if (in[nameAt] == '/')
                    nameAt++;
                size_t nameEnd = nameAt;
                while (nameEnd < end && (IsLetter(in[nameEnd]) || (in[nameEnd] >= '0' && in[nameEnd] <= '9')))
                    nameEnd++;
                const unsigned char *name = in + nameAt;
                size_t nameLength = nameEnd - nameAt;
                bool atLineStart = used == 0 || out[used - 1] == '\n';
                if (BreaksLine(name, nameLength) ||
                    (html && !atLineStart && IsBlock(name, nameLength)))
                    out[used++] = '\n';
                k = end;
                continue;
            }
        } else if (c == '&') {
            size_t written = 0;
            size_t taken = Reference(in, length, k, out + used, &written);
            if (taken) {
                used += written;
                k += taken;
                continue;
            }
        } else if (html && (c == '\n' || c == '\r')) {
            out[used++] = ' ';
            k++;
            continue;
        }
        out[used++] = c;
        k++;
    }
    return used;
}
