// Which format a source is and every file it is read from, worked out once
// from the name given: the readers and the driver take the names from here.
#include "import/readers/readers.h"
#include "platform/platform.h"

#include <cstring>

// base + suffix into out, bounded; false when it does not fit.
static bool Join(char *out, const char *base, size_t baseLength, const char *suffix)
{
    size_t m = strlen(suffix);
    if (baseLength + m >= SOURCE_PATH_BYTES)
        return false;
    memcpy(out, base, baseLength);
    memcpy(out + baseLength, suffix, m + 1);
    return true;
}

static bool AddName(SourceNames *names, const char *path)
{
    if (names->allCount == MAX_SOURCE_NAMES)
        return false;
    return Join(names->all[names->allCount++], path, strlen(path), "");
}

// The files beside a base name, in the order they are tried: dictd's
// compressed text before its plain one, StarDict's plain files before
// their compressed ones.
static const char *const DICTD_TEXTS[] = {".dict.dz", ".dict"};
static const char *const STARDICT_INDEXES[] = {".idx", ".idx.gz"};
static const char *const STARDICT_TEXTS[] = {".dict", ".dict.dz"};

// The names of one source from its base name. namedText: the text file the
// caller named, or null for the text beside the index.
static bool NameSource(SourceKind kind, const char *base, size_t baseLength, const char *namedText,
                       SourceNames *names)
{
    names->kind = kind;
    names->textCount = 0;
    names->allCount = 0;
    names->synonyms[0] = '\0';
    names->textBeside = false;
    if (kind == SOURCE_DICTD) {
        if (!Join(names->main, base, baseLength, ".index") || !AddName(names, names->main))
            return false;
        for (int k = 0; k < 2; k++) {
            if (!Join(names->text[k], base, baseLength, DICTD_TEXTS[k]) || !AddName(names, names->text[k]))
                return false;
        }
        names->textCount = 1;
        if (namedText)
            return Join(names->text[0], namedText, strlen(namedText), "");
        // The compressed text where it is there, whole or broken (a broken
        // one is told, never passed over): it is what dictd serves.
        if (!FileExists(names->text[0])) {
            memcpy(names->text[0], names->text[1], sizeof names->text[0]);
            names->textBeside = true;
        }
        return true;
    }
    if (!Join(names->main, base, baseLength, ".ifo") || !AddName(names, names->main))
        return false;
    for (int k = 0; k < 2; k++) {
        if (!Join(names->index[k], base, baseLength, STARDICT_INDEXES[k]) || !AddName(names, names->index[k]))
            return false;
    }
    for (int k = 0; k < 2; k++) {
        if (!Join(names->text[k], base, baseLength, STARDICT_TEXTS[k]) || !AddName(names, names->text[k]))
            return false;
    }
    names->textCount = 2;
    return Join(names->synonyms, base, baseLength, ".syn") && AddName(names, names->synonyms);
}

// A DSL source's abbreviations, and the names a base name may stand for.
static const char *const DSL_ABBREVIATIONS[] = {"_abrv.dsl", "_abrv.dsl.dz"};
static const char *const DSL_NAMES[] = {".dsl.dz", ".dsl"};

// A DSL source: the file named (main), its abbreviations NAME_abrv.dsl when
// they are there, and its annotation, which is never written over either.
static bool NameDsl(const char *base, size_t baseLength, const char *main, SourceNames *names)
{
    names->kind = SOURCE_DSL;
    names->textCount = 0;
    names->allCount = 0;
    names->synonyms[0] = '\0';
    names->textBeside = false;
    if (!Join(names->main, main, strlen(main), "") || !AddName(names, names->main))
        return false;
    for (int k = 0; k < 2; k++) {
        if (!Join(names->text[k], base, baseLength, DSL_ABBREVIATIONS[k]) || !AddName(names, names->text[k]))
            return false;
    }
    // The one there, if any, as text[0]: read only with --metadata.
    if (!FileExists(names->text[0]) && FileExists(names->text[1]))
        memcpy(names->text[0], names->text[1], sizeof names->text[0]);
    names->textCount = FileExists(names->text[0]) ? 1 : 0;
    char annotation[SOURCE_PATH_BYTES];
    return Join(annotation, base, baseLength, ".ann") && AddName(names, annotation);
}

// klavedo's layout, told by its first two lines: a title that is no
// glossary line (not blank, no TAB) and then a head line. A tab-separated
// glossary cannot begin so: its first line with words has a TAB.
static bool LooksLikeLayout(const char *path)
{
    enum { PEEK_BYTES = 1 << 14 };
    unsigned char peek[PEEK_BYTES];
    int handle = OpenDictionary(path);
    if (handle < 0)
        return false;
    size_t length = 0;
    for (long n = 1; n > 0 && length < sizeof peek; length += (size_t)n)
        if ((n = ReadDictionary(handle, peek + length, sizeof peek - length)) < 0)
            n = 0;
    CloseDictionary(handle);
    ByteSpan text = {peek, length}, title, head;
    size_t at = 0;
    if (!NextLine(text, &at, &title) || at == length || !Trimmed(title).length ||
        memchr(title.data, '\t', title.length))
        return false;
    // The head line whole within what was read: its word is there.
    return NextLine(text, &at, &head) && IsLayoutHeadLine(head);
}

static bool NameLayout(const char *path, size_t n, SourceNames *names)
{
    names->kind = SOURCE_LAYOUT;
    names->textCount = 0;
    names->allCount = 0;
    return Join(names->main, path, n, "") && AddName(names, path);
}

bool FindSource(const char *path, SourceNames *names, const char **why)
{
    size_t n = strlen(path);
    *why = "too long a path";
    if (n + 16 >= SOURCE_PATH_BYTES)
        return false;
    if (NameEndsWith(path, ".index", true))
        return NameSource(SOURCE_DICTD, path, n - 6, nullptr, names);
    if (NameEndsWith(path, ".ifo", true) || NameEndsWith(path, ".idx", true) || NameEndsWith(path, ".syn", true))
        return NameSource(SOURCE_STARDICT, path, n - 4, nullptr, names);
    if (NameEndsWith(path, ".idx.gz", true))
        return NameSource(SOURCE_STARDICT, path, n - 7, nullptr, names);
    if (NameEndsWith(path, ".dsl.dz", true))
        return NameDsl(path, n - 7, path, names);
    if (NameEndsWith(path, ".dsl", true))
        return NameDsl(path, n - 4, path, names);
    if (NameEndsWith(path, ".txt", true) && LooksLikeLayout(path))
        return NameLayout(path, n, names);
    if (NameEndsWith(path, ".tsv", true) || NameEndsWith(path, ".txt", true)) {
        names->kind = SOURCE_TAB_SEPARATED;
        names->textCount = 0;
        names->allCount = 0;
        return Join(names->main, path, n, "") && AddName(names, path);
    }
    // dictd and StarDict both call their text .dict: the index beside it tells.
    size_t base = NameEndsWith(path, ".dict.dz", true) ? n - 8 : NameEndsWith(path, ".dict", true) ? n - 5 : n;
    bool text = base != n;
    char probe[SOURCE_PATH_BYTES] = "";
    Join(probe, path, base, ".index");
    if (FileExists(probe))
        return NameSource(SOURCE_DICTD, path, base, text ? path : nullptr, names);
    Join(probe, path, base, ".ifo");
    if (FileExists(probe))
        return NameSource(SOURCE_STARDICT, path, base, nullptr, names);
    if (!text) {
        for (const char *suffix : DSL_NAMES) {
            Join(probe, path, base, suffix);
            if (FileExists(probe))
                return NameDsl(path, base, probe, names);
        }
    }
    if (LooksLikeLayout(path))
        return NameLayout(path, n, names);
    *why = text ? "neither a dictd .index nor a StarDict .ifo is beside it"
                : FileExists(path) ? "not a dictionary this program reads: name a dictd .index, a StarDict "
                                     ".ifo, a Lingvo .dsl or .dsl.dz, or a tab-separated .tsv or .txt"
                                   : "no such file, nor a .index, .ifo, .dsl or .dsl.dz of that name";
    return false;
}

bool ReadSource(const SourceNames *names, const ImportOptions *options, Dictionary *dictionary,
                Problem *problem)
{
    switch (names->kind) {
    case SOURCE_DICTD:
        return ReadDictd(names, options, dictionary, problem);
    case SOURCE_STARDICT:
        return ReadStarDict(names, options, dictionary, problem);
    case SOURCE_TAB_SEPARATED:
        return ReadTabSeparated(names->main, options, dictionary, problem);
    case SOURCE_DSL:
        return ReadDsl(names, options, dictionary, problem);
    case SOURCE_LAYOUT:
        return ReadLayout(names->main, options, dictionary, problem);
    }
    return false;
}
