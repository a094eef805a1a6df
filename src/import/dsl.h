// The DSL reader's parts that work on bytes already in memory: ReadDsl loads
// the source (and its abbreviations) and hands them here; the fuzz target
// hands its own bytes.
#ifndef KLAVEDO_IMPORT_DSL_H
#define KLAVEDO_IMPORT_DSL_H

#include "import/import.h"

// dsl.cpp: a whole DSL source in any of its encodings. name is what problems
// give; the title is set from #NAME, else from name without its folder and
// .dsl[.dz]. The entries point into source and the store, which must stay
// put until the dictionary is freed.
bool ReadDslBytes(const char *name, ByteSpan source, const ImportOptions *options, Dictionary *dictionary,
                  Problem *problem);

// dsl_markup.cpp: a card's body lines (UTF-8, each ended by LF or CR LF, the
// blanks that open them still there) as the text a reader sees: tags
// dropped, [mN] made N levels of indent, references kept as their words,
// ~ made tilde (^~ with its first letter in upper case), escapes resolved,
// comments and media dropped, a sub-card's @ dropped, lines left empty left
// out. Writes into out when it is not null; returns the length either way,
// so that a first call measures the room.
struct DslUnclosed {
    const char *tag;  // a paired tag opened and never closed, or null
    size_t line;      // its line, counted from 0 at the body's first
};
size_t DslPlainBody(ByteSpan body, ByteSpan tilde, unsigned char *out, DslUnclosed *unclosed);

// dsl_head.cpp: a head line (UTF-8, its line end and trailing blanks gone).
// As shown: {unsorted} parts' text kept without the braces or the tags inside
// them, (optional) parts kept with their parentheses, escapes resolved.
// out needs room for line.length bytes: nothing grows.
size_t DslShownHead(ByteSpan line, unsigned char *out);
// How many key variants the optional parts give: every part in or out, at
// most DSL_MAX_VARIANTS; with more parts, all in and all out.
enum { DSL_MAX_OPTIONAL = 4, DSL_MAX_VARIANTS = 1 << DSL_MAX_OPTIONAL };
size_t DslKeyVariants(ByteSpan line);
// Variant number k (0: every optional part in) as a key: unsorted parts out,
// escapes resolved, blanks run together and trimmed. out needs room for
// line.length bytes.
size_t DslKey(ByteSpan line, size_t k, unsigned char *out);

#endif
