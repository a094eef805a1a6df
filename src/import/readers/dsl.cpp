// DSL sources, the plain-text dictionaries of Lingvo: a header of #
// directives, then cards of head-word lines at the first column, each
// followed by body lines that open with a blank. Every head word of a card
// is an entry of the card's text; a sub-card ("@ phrase" ... "@") is an
// entry of its own too.
#include "import/readers/readers.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

// UTF-16 is decoded a piece at a time through a buffer on the stack.
// How far into a source without a byte-order mark its zero bytes are looked for.
enum { DSL_SNIFF = 4096 };

static void DslLineProblem(Problem *problem, const char *name, size_t line, const char *reason)
{
    char where[32];
    snprintf(where, sizeof where, "line %zu", line);
    SetProblem(problem, name, where, reason);
}

static bool DslNoMemory(Problem *problem, const char *name, size_t line)
{
    char where[32];
    snprintf(where, sizeof where, "line %zu", line);
    SetProblemOf(problem, PROBLEM_NO_MEMORY, name, where, "not enough memory to read it");
    return false;
}

static bool DslBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The line at *at: its bytes without the line end; false at the end.
static bool DslNextLine(ByteSpan text, size_t *at, ByteSpan *line)
{
    if (*at >= text.length)
        return false;
    const unsigned char *start = text.data + *at;
    const unsigned char *end = (const unsigned char *)memchr(start, '\n', text.length - *at);
    size_t length = end ? (size_t)(end - start) : text.length - *at;
    *at += length + (end ? 1 : 0);
    while (length > 0 && DslBlank(start[length - 1]))
        length--;
    line->data = start;
    line->length = length;
    return true;
}

static bool DslSameWord(ByteSpan a, const char *word)
{
    size_t n = strlen(word);
    if (a.length != n)
        return false;
    for (size_t k = 0; k < n; k++) {
        unsigned char c = a.data[k];
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c + 32);
        unsigned char w = (unsigned char)word[k];
        if (w >= 'A' && w <= 'Z')
            w = (unsigned char)(w + 32);
        if (c != w)
            return false;
    }
    return true;
}

// A header directive's value, in ASCII-compatible text: "#NAME "value"" or
// "#NAME value". The header is the lines before the first card: directives,
// blank lines and comments. false when there is none; *line its number.
static bool DslDirective(ByteSpan text, const char *directive, ByteSpan *value, size_t *line)
{
    size_t at = 0;
    ByteSpan l;
    for (*line = 1; DslNextLine(text, &at, &l); (*line)++) {
        if (l.length == 0 || (l.length >= 2 && l.data[0] == '{' && l.data[1] == '{'))
            continue;
        if (l.data[0] != '#')
            return false;
        size_t k = 1;
        while (k < l.length && !DslBlank(l.data[k]))
            k++;
        if (!DslSameWord(ByteSpan{l.data + 1, k - 1}, directive))
            continue;
        while (k < l.length && DslBlank(l.data[k]))
            k++;
        size_t end = l.length;
        if (k < l.length && l.data[k] == '"') {
            k++;
            const unsigned char *quote = (const unsigned char *)memchr(l.data + k, '"', l.length - k);
            if (quote)
                end = (size_t)(quote - l.data);
        }
        *value = ByteSpan{l.data + k, end - k};
        return true;
    }
    return false;
}

// Lingvo's names of the single-byte code pages a source may be in.
struct DslCodePage {
    const char *lingvo;
    const char *name;
};
static const DslCodePage DSL_CODE_PAGES[] = {
    {"Latin", "cp1252"},   {"Cyrillic", "cp1251"}, {"EasternEuropean", "cp1250"},
    {"Greek", "cp1253"},   {"Turkish", "cp1254"},  {"Hebrew", "cp1255"},
    {"Arabic", "cp1256"},  {"Baltic", "cp1257"},   {"Vietnamese", "cp1258"},
};

static size_t DslLineOf(ByteSpan text, size_t offset)
{
    size_t line = 1;
    for (size_t k = 0; k < offset && k < text.length; k++)
        line += text.data[k] == '\n';
    return line;
}

// The text in UTF-8, in the store.
static bool DslDecodeWith(const char *name, const char *encoding, ByteSpan raw, int utf16,
                          Dictionary *dictionary, ByteSpan *text, Problem *problem)
{
    bool known;
    if (DecodeIntoStore(dictionary, encoding, raw, utf16, text, &known))
        return true;
    if (known) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, name, nullptr, "not enough memory to read it");
    } else {
        char reason[REASON_SIZE];
        snprintf(reason, sizeof reason, "its encoding (%s) cannot be decoded on this system", encoding);
        SetProblem(problem, name, nullptr, reason);
    }
    return false;
}

// The source as UTF-8, from its byte-order mark, its zero bytes (UTF-16
// without a mark) or its #SOURCE_CODE_PAGE; without any of them, UTF-8
// where it is that, else Latin (Windows-1252), as Lingvo reads it.
static bool DslDecode(const char *name, ByteSpan raw, Dictionary *dictionary, ByteSpan *text, Problem *problem)
{
    const unsigned char *b = raw.data;
    const char *utf16 = nullptr;
    size_t skip = 0;
    if (raw.length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        *text = ByteSpan{b + 3, raw.length - 3};
        size_t bad;
        if (!ValidUtf8(text->data, text->length, &bad)) {
            DslLineProblem(problem, name, DslLineOf(*text, bad), "not UTF-8, though its byte-order mark says so");
            return false;
        }
        return true;
    }
    if (raw.length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        utf16 = "utf-16le";
        skip = 2;
    } else if (raw.length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        utf16 = "utf-16be";
        skip = 2;
    } else {
        // No mark: text in a code page has no zero byte, UTF-16 has one in
        // every ASCII character (each line end, each TAB): on the odd bytes
        // little-endian, on the even ones big-endian.
        size_t odd = 0, even = 0;
        for (size_t k = 0; k < raw.length && k < DSL_SNIFF; k++)
            if (b[k] == 0)
                (k % 2 ? odd : even)++;
        if (odd + even > 0)
            utf16 = odd >= even ? "utf-16le" : "utf-16be";
    }
    if (utf16) {
        ByteSpan units = {b + skip, raw.length - skip};
        if (units.length % 2) {
            // The line of the half character: the line ends before it, in units.
            size_t line = 1;
            int low = utf16[6] == 'l' ? 0 : 1;
            for (size_t k = 0; k + 1 < units.length; k += 2)
                line += units.data[k + low] == '\n' && units.data[k + 1 - low] == 0;
            DslLineProblem(problem, name, line, "UTF-16 of an odd length: its last byte is half a character");
            return false;
        }
        return DslDecodeWith(name, utf16, units, utf16[6] == 'l' ? UTF16_LITTLE_ENDIAN : UTF16_BIG_ENDIAN, dictionary,
                             text, problem);
    }
    ByteSpan page;
    size_t line;
    if (DslDirective(raw, "SOURCE_CODE_PAGE", &page, &line)) {
        for (const DslCodePage &p : DSL_CODE_PAGES)
            if (DslSameWord(page, p.lingvo))
                return DslDecodeWith(name, p.name, raw, UTF16_NONE, dictionary, text, problem);
        DslLineProblem(problem, name, line,
                       "#SOURCE_CODE_PAGE names no code page this reads (Latin, Cyrillic, EasternEuropean, "
                       "Greek, Turkish, Hebrew, Arabic, Baltic, Vietnamese)");
        return false;
    }
    size_t bad;
    if (ValidUtf8(raw.data, raw.length, &bad)) {
        *text = raw;
        return true;
    }
    return DslDecodeWith(name, "cp1252", raw, UTF16_NONE, dictionary, text, problem);
}

// Lines of a card that a plain copy of the source serves as its keys: no
// markup, escapes, optional parts or blanks to run together.
static bool DslPlainHead(ByteSpan line)
{
    for (size_t k = 0; k < line.length; k++) {
        unsigned char c = line.data[k];
        if (c == '{' || c == '}' || c == '(' || c == ')' || c == '\\' || c == '\t' ||
            (c == ' ' && k + 1 < line.length && line.data[k + 1] == ' '))
            return false;
    }
    return true;
}

static bool DslCommentLine(ByteSpan line)
{
    return line.length >= 2 && line.data[0] == '{' && line.data[1] == '{';
}

struct DslReading {
    const char *name;
    Dictionary *dictionary;
    Problem *problem;
};

// A head line's keys, each once, into keys (room for DSL_MAX_VARIANTS).
static bool DslKeysOf(DslReading *r, ByteSpan line, ByteSpan *keys, size_t *count)
{
    *count = 0;
    if (DslPlainHead(line)) {
        keys[(*count)++] = line;
        return true;
    }
    size_t variants = DslKeyVariants(line);
    for (size_t v = 0; v < variants; v++) {
        unsigned char *room = StoreBytes(r->dictionary, line.length ? line.length : 1);
        if (!room)
            return false;
        ByteSpan key = {room, DslKey(line, v, room)};
        bool seen = false;
        for (size_t k = 0; k < *count && !seen; k++)
            seen = keys[k].length == key.length && memcmp(keys[k].data, key.data, key.length) == 0;
        if (!seen)
            keys[(*count)++] = key;
    }
    return true;
}

// A card: its head lines (comment lines among them passed over), its body
// lines, where the body begins for problems, and whether an unclosed tag is
// checked (a sub-card's is, with its card).
static bool DslAddCard(DslReading *r, ByteSpan heads, ByteSpan body, size_t bodyLine, ByteSpan tilde,
                       bool check)
{
    DslUnclosed unclosed;
    size_t plain = DslPlainBody(body, tilde, nullptr, &unclosed);
    if (check && unclosed.tag) {
        char reason[REASON_SIZE];
        snprintf(reason, sizeof reason, "[%s] opened and never closed in its card", unclosed.tag);
        DslLineProblem(r->problem, r->name, bodyLine + unclosed.line, reason);
        return false;
    }
    size_t headLines = 0, at = 0;
    ByteSpan line;
    while (DslNextLine(heads, &at, &line))
        headLines += !DslCommentLine(line);
    if (plain == 0) {
        // Only comments, media or tags: nothing a reader would see.
        r->dictionary->skipped += headLines;
        return true;
    }
    // Head lines shown otherwise than their first key ("{the }word",
    // "colo(u)r") open the text: what the entry shows keeps them.
    size_t shownBytes = 0;
    for (at = 0; DslNextLine(heads, &at, &line);)
        if (!DslCommentLine(line) && !DslPlainHead(line))
            shownBytes += line.length + 1;
    unsigned char *text = StoreBytes(r->dictionary, shownBytes + plain);
    if (!text)
        return DslNoMemory(r->problem, r->name, bodyLine);
    size_t length = 0;
    for (at = 0; DslNextLine(heads, &at, &line);) {
        if (DslCommentLine(line) || DslPlainHead(line))
            continue;
        size_t shown = DslShownHead(line, text + length);
        // Kept only where it says more than the key does.
        unsigned char *key = StoreBytes(r->dictionary, line.length ? line.length : 1);
        if (!key)
            return DslNoMemory(r->problem, r->name, bodyLine);
        size_t keyLength = DslKey(line, 0, key);
        if (shown > 0 && (shown != keyLength || memcmp(key, text + length, shown) != 0)) {
            length += shown;
            text[length++] = '\n';
        }
    }
    length += DslPlainBody(body, tilde, text + length, &unclosed);
    ByteSpan entryText = {text, length};
    for (at = 0; DslNextLine(heads, &at, &line);) {
        if (DslCommentLine(line))
            continue;
        ByteSpan keys[DSL_MAX_VARIANTS];
        size_t count;
        if (!DslKeysOf(r, line, keys, &count))
            return DslNoMemory(r->problem, r->name, bodyLine);
        // A DSL source has no metadata keys: every head word is an entry.
        for (size_t k = 0; k < count; k++)
            if (AddSourceEntry(r->dictionary, keys[k], entryText, true) == SOURCE_ENTRY_NO_MEMORY)
                return DslNoMemory(r->problem, r->name, bodyLine);
    }
    return true;
}

// The sub-cards of a card's body: "@ phrase" up to a lone "@", the next
// "@ phrase" or the card's end.
static bool DslAddSubCards(DslReading *r, ByteSpan body, size_t bodyLine, ByteSpan tilde)
{
    size_t at = 0, number = bodyLine;
    ByteSpan line;
    ByteSpan phrase = {nullptr, 0};
    size_t subStart = 0, subLine = 0;
    for (;; number++) {
        size_t lineStart = at;
        bool more = DslNextLine(body, &at, &line);
        size_t k = 0;
        while (more && k < line.length && DslBlank(line.data[k]))
            k++;
        bool mark = more && k < line.length && line.data[k] == '@' &&
                    (k + 1 == line.length || DslBlank(line.data[k + 1]));
        if (!more || mark) {
            if (phrase.data) {
                ByteSpan sub = {body.data + subStart, lineStart - subStart};
                if (!DslAddCard(r, phrase, sub, subLine, tilde, false))
                    return false;
                phrase.data = nullptr;
            }
            if (!more)
                return true;
            k++;
            while (k < line.length && DslBlank(line.data[k]))
                k++;
            if (k < line.length) {
                phrase = ByteSpan{line.data + k, line.length - k};
                subStart = at;
                subLine = number + 1;
            }
        }
    }
}

// The card's first head word, as ~ stands for it: its first key.
static bool DslTilde(DslReading *r, ByteSpan heads, ByteSpan *tilde)
{
    size_t at = 0;
    ByteSpan line;
    while (DslNextLine(heads, &at, &line) && DslCommentLine(line)) {
    }
    if (DslPlainHead(line)) {
        *tilde = line;
        return true;
    }
    unsigned char *room = StoreBytes(r->dictionary, line.length ? line.length : 1);
    if (!room)
        return false;
    *tilde = ByteSpan{room, DslKey(line, 0, room)};
    return true;
}

static bool DslCard(DslReading *r, ByteSpan heads, ByteSpan body, size_t bodyLine)
{
    ByteSpan tilde;
    if (!DslTilde(r, heads, &tilde))
        return DslNoMemory(r->problem, r->name, bodyLine);
    return DslAddCard(r, heads, body, bodyLine, tilde, true) && DslAddSubCards(r, body, bodyLine, tilde);
}

bool ReadDslBytes(const char *name, ByteSpan source, const ImportOptions *, Dictionary *dictionary,
                  Problem *problem)
{
    ByteSpan text;
    if (!DslDecode(name, source, dictionary, &text, problem))
        return false;
    ByteSpan value;
    size_t line;
    if (DslDirective(text, "INCLUDE", &value, &line)) {
        // Not followed: a file named from inside a stranger's source is not
        // opened. Joined into the source by hand, its cards are read.
        DslLineProblem(problem, name, line,
                       "#INCLUDE is not followed: put the named file's text into this one in its place");
        return false;
    }
    if (DslDirective(text, "NAME", &value, &line) && value.length > 0) {
        dictionary->title = value;
    } else {
        // The file's name without its folder and its .dsl[.dz].
        const char *base = name;
        for (const char *p = name; *p; p++)
            if (*p == '/' || *p == '\\')
                base = p + 1;
        size_t n = strlen(base);
        if (n > 3 && DslSameWord(ByteSpan{(const unsigned char *)base + n - 3, 3}, ".dz"))
            n -= 3;
        if (n > 4 && DslSameWord(ByteSpan{(const unsigned char *)base + n - 4, 4}, ".dsl"))
            n -= 4;
        dictionary->title = ByteSpan{(const unsigned char *)base, n};
    }

    DslReading r = {name, dictionary, problem};
    bool header = true, comment = false;
    size_t headStart = 0, headEnd = 0, bodyStart = 0, bodyEnd = 0, bodyLine = 0;
    bool heads = false, body = false;
    size_t at = 0;
    ByteSpan l;
    for (line = 1;; line++) {
        size_t lineStart = at;
        bool more = DslNextLine(text, &at, &l);
        if (more && comment) {
            // A comment at the first column that spans lines.
            for (size_t k = 0; k + 1 < l.length; k++)
                comment = comment && !(l.data[k] == '}' && l.data[k + 1] == '}');
            continue;
        }
        if (more && DslCommentLine(l)) {
            // A comment at the first column: between cards or among a card's lines.
            bool closed = false;
            for (size_t k = 2; k + 1 < l.length && !closed; k++)
                closed = l.data[k] == '}' && l.data[k + 1] == '}';
            comment = !closed;
            continue;
        }
        bool blank = more && l.length == 0;
        if (more && header && (blank || l.data[0] == '#'))
            continue;
        header = false;
        if (more && !blank && DslBlank(l.data[0])) {
            if (!heads) {
                DslLineProblem(problem, name, line, "a body line (it opens with a blank) before any head word");
                return false;
            }
            if (!body) {
                body = true;
                bodyStart = lineStart;
                bodyLine = line;
            }
            bodyEnd = at;
            continue;
        }
        if (more && blank && !(heads && !body))
            continue;  // between cards, or between a card's body lines
        // A head line, a blank line after head words with no body, or the end:
        // the card before is whole.
        if (heads && (body || blank || !more)) {
            ByteSpan headSpan = {text.data + headStart, headEnd - headStart};
            if (body) {
                if (!DslCard(&r, headSpan, ByteSpan{text.data + bodyStart, bodyEnd - bodyStart}, bodyLine))
                    return false;
            } else {
                size_t hat = 0;
                ByteSpan h;
                while (DslNextLine(headSpan, &hat, &h))
                    dictionary->skipped += !DslCommentLine(h);
            }
            heads = body = false;
        }
        if (!more)
            return true;
        if (blank)
            continue;
        if (!heads) {
            heads = true;
            headStart = lineStart;
        }
        headEnd = at;
    }
}

bool ReadDsl(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary, Problem *problem)
{
    const OwnedBytes *file = KeepFile(dictionary, names->main, problem);
    if (!file || !ReadDslBytes(names->main, ByteSpan{file->data(), file->size()}, options, dictionary, problem))
        return false;
    // The abbreviations Lingvo explains [p] with: the text keeps them as
    // written; as entries of their own they are the source's metadata.
    if (!options->keepMetadata || names->textCount == 0)
        return true;
    ByteSpan title = dictionary->title;
    file = KeepFile(dictionary, names->text[0], problem);
    if (!file || !ReadDslBytes(names->text[0], ByteSpan{file->data(), file->size()}, options, dictionary, problem))
        return false;
    dictionary->title = title;
    return true;
}
