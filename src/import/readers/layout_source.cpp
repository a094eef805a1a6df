// klavedo's own layout as a source, so that a dictionary already imported
// can be imported again with others: the first line is the title, a line
// that begins with exactly three spaces and a word is a head line, and the
// lines up to the next head line are its body. Each entry becomes its head
// word (the head line without its three spaces and the space after the word)
// and its body, so that importing an imported dictionary gives it back.
#include "import/readers/readers.h"
#include "lookup/layout_rules.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>


// A head line as the writer makes it: exactly HEAD_INDENT spaces, then a
// byte that is no blank. A body line that begins with more spaces, or with a
// TAB, stays a body line.
bool IsLayoutHeadLine(ByteSpan line)
{
    if (line.length <= HEAD_INDENT)
        return false;
    for (size_t k = 0; k < HEAD_INDENT; k++)
        if (line.data[k] != ' ')
            return false;
    return !IsBlankByte(line.data[HEAD_INDENT]);
}

// A dictionary written in a single-byte encoding (--encoding, the Windows
// code page) is read back in the encoding named for this import's output.
static bool DecodeLayout(const char *path, ByteSpan raw, const char *encoding, Dictionary *dictionary,
                         ByteSpan *text, Problem *problem)
{
    bool known;
    if (DecodeIntoStore(dictionary, encoding, raw, UTF16_NONE, text, &known))
        return true;
    if (known)
        SetProblemOf(problem, PROBLEM_NO_MEMORY, path, nullptr, "not enough memory to read it");
    else
        SetProblem(problem, path, nullptr, "not UTF-8, and the encoding named cannot be read on this system");
    return false;
}

bool ReadLayoutBytes(const char *path, ByteSpan raw, const ImportOptions *options, Dictionary *dictionary,
                     Problem *problem)
{
    ByteSpan text = raw;
    size_t bad;
    if (!ValidUtf8(raw.data, raw.length, &bad)) {
        if (!options->encoding) {
            char where[32];
            size_t line = 1;
            for (size_t k = 0; k < bad; k++)
                line += raw.data[k] == '\n';
            snprintf(where, sizeof where, "line %zu", line);
            SetProblem(problem, path, where, "not UTF-8: name the encoding it was written in with --encoding");
            return false;
        }
        if (!DecodeLayout(path, raw, options->encoding, dictionary, &text, problem))
            return false;
    }
    size_t at = 0;
    ByteSpan line;
    if (!NextLine(text, &at, &line))
        line = ByteSpan{text.data, 0};
    dictionary->title = line;
    // Each head line's body runs to the next head line; what stands before
    // the first head line belongs to no entry and cannot be looked up.
    ByteSpan key = {nullptr, 0};
    size_t bodyStart = at;
    bool inEntry = false, stray = false;
    for (;;) {
        size_t lineStart = at;
        bool more = NextLine(text, &at, &line);
        if (!more || IsLayoutHeadLine(line)) {
            if (inEntry) {
                ByteSpan body = {text.data + bodyStart, lineStart - bodyStart};
                // The head line's own space after the word goes with the trim.
                if (AddSourceEntry(dictionary, key, body, true) == SOURCE_ENTRY_NO_MEMORY) {
                    SetProblemOf(problem, PROBLEM_NO_MEMORY, path, nullptr, "not enough memory to read it");
                    return false;
                }
            }
            if (!more)
                break;
            key = ByteSpan{line.data + HEAD_INDENT, line.length - HEAD_INDENT};
            bodyStart = at;
            inEntry = true;
        } else if (!inEntry && Trimmed(line).length) {
            stray = true;
        }
    }
    if (stray)
        dictionary->skipped++;
    return true;
}

bool ReadLayout(const char *path, const ImportOptions *options, Dictionary *dictionary, Problem *problem)
{
    const OwnedBytes *file = KeepFile(dictionary, path, problem);
    return file && ReadLayoutBytes(path, ByteSpan{file->data(), file->size()}, options, dictionary, problem);
}
