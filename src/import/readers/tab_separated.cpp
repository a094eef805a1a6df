// Tab-separated glossaries: head word TAB definition on each line, the
// definition's line ends written as \n (and a backslash as \\, a tab as \t).
#include "import/readers/readers.h"

#include <cstdio>
#include <cstring>

static bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The line's number, counted from 1, of the byte at offset: lines end
// with LF, or with CR in a file that has no LF.
static size_t LineOf(const unsigned char *data, size_t length, size_t offset)
{
    unsigned char lineEnd = !memchr(data, '\n', length) && memchr(data, '\r', length) ? '\r' : '\n';
    size_t line = 1;
    for (size_t k = 0; k < offset; k++)
        line += data[k] == lineEnd;
    return line;
}

static void LineProblem(Problem *problem, const char *path, size_t line, const char *reason)
{
    char where[32];
    snprintf(where, sizeof where, "line %zu", line);
    SetProblem(problem, path, where, reason);
}

// The definition with its escapes turned into the characters they stand for;
// it points into the file when it has none.
static bool Unescape(Dictionary *dictionary, ByteSpan text, ByteSpan *out)
{
    if (!memchr(text.data, '\\', text.length)) {
        *out = text;
        return true;
    }
    unsigned char *room = StoreBytes(dictionary, text.length);
    if (!room)
        return false;
    size_t n = 0;
    for (size_t k = 0; k < text.length; k++) {
        unsigned char c = text.data[k];
        if (c == '\\' && k + 1 < text.length) {
            unsigned char next = text.data[k + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                room[n++] = next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                k++;
                continue;
            }
        }
        room[n++] = c;  // any other backslash stays as it is
    }
    out->data = room;
    out->length = n;
    return true;
}

bool ReadTabSeparated(const char *path, const ImportOptions *options, Dictionary *dictionary,
                      Problem *problem)
{
    const OwnedBytes *file = KeepFile(dictionary, path, problem);
    return file && ReadTabSeparatedText(path, file->data(), file->size(), options, dictionary, problem);
}

bool ReadTabSeparatedText(const char *path, const unsigned char *data, size_t length, const ImportOptions *,
                          Dictionary *dictionary, Problem *problem)
{
    size_t bad;
    if (!ValidUtf8(data, length, &bad)) {
        LineProblem(problem, path, LineOf(data, length, bad), "not UTF-8");
        return false;
    }

    // The title: the file's name without its folder.
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    dictionary->title.data = (const unsigned char *)name;
    dictionary->title.length = strlen(name);
    // An empty file has no entries, nor any bytes to look at (its data may be
    // null).
    if (length == 0)
        return true;

    if (length == 0)
        return true;  // an empty glossary: no entries, and no bytes to search
    size_t at = 0;
    // A byte order mark, as Windows editors write it, is no part of the first head word.
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        at = 3;
    // Old Mac files end their lines with a lone CR and have no LF at all;
    // elsewhere a lone CR is a byte of its line.
    unsigned char lineEnd = !memchr(data, '\n', length) && memchr(data, '\r', length) ? '\r' : '\n';
    // An entry a line at most: room for them all at once, none to spare.
    size_t lines = 1;
    for (const unsigned char *p = data; (p = (const unsigned char *)memchr(p, lineEnd, length - (size_t)(p - data)));
         p++)
        lines++;
    if (!ReserveEntries(dictionary, lines)) {
        SetNoMemory(problem, path, "read it");
        return false;
    }
    for (size_t line = 1; at < length; line++) {
        const unsigned char *start = data + at;
        const unsigned char *end = (const unsigned char *)memchr(start, lineEnd, length - at);
        size_t lineLength = end ? (size_t)(end - start) : length - at;
        at += lineLength + (end ? 1 : 0);
        if (lineLength > 0 && start[lineLength - 1] == '\r')
            lineLength--;

        size_t k = 0;
        while (k < lineLength && IsBlank(start[k]))
            k++;
        if (k == lineLength)
            continue;  // a blank line
        const unsigned char *tab = (const unsigned char *)memchr(start, '\t', lineLength);
        if (!tab) {
            LineProblem(problem, path, line, "no TAB between the head word and its definition");
            return false;
        }
        ByteSpan key = {start, (size_t)(tab - start)};
        ByteSpan raw = {tab + 1, lineLength - (size_t)(tab + 1 - start)};
        ByteSpan body;
        // A glossary has no metadata: every line with a head word is an entry.
        if (!Unescape(dictionary, raw, &body) ||
            AddSourceEntry(dictionary, key, body, true) == SOURCE_ENTRY_NO_MEMORY) {
            SetNoMemory(problem, path, "read it");
            return false;
        }
    }
    return true;
}
