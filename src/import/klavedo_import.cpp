// klavedo-import: entry and driver. It alone writes messages and decides the
// exit status: 0 done, 1 the source could not be imported, 2 a usage mistake.
#include "import/heads.h"
#include "import/import.h"
#include "import/system.h"

#include <cstdio>
#include <cstring>

enum { STATUS_DONE = 0, STATUS_FAILED = 1, STATUS_USAGE = 2 };
enum { PATH_BYTES = 4096 + 16, MESSAGE_BYTES = PROBLEM_SIZE + 2 * PATH_BYTES };

static const char USAGE[] = "usage: klavedo-import [options] SOURCE OUTPUT\n";
static const char HELP[] =
    "Turns a dictd, StarDict or tab-separated dictionary into klavedo's layout.\n"
    "\n"
    "SOURCE  a dictd database (NAME.index, NAME.dict, NAME.dict.dz or NAME),\n"
    "        a StarDict dictionary (NAME.ifo or NAME), or a tab-separated\n"
    "        glossary (NAME.tsv or NAME.txt: head word TAB definition per line)\n"
    "OUTPUT  the dictionary to write, or - for standard output\n"
    "\n"
    "  --crlf            end lines with CR LF instead of LF\n"
    "  --encoding NAME   write a single-byte encoding (cp1251, cp1252, koi8-r,\n"
    "                    iso-8859-1, ...) instead of UTF-8; what it cannot hold\n"
    "                    becomes '?' and is counted\n"
    "  --metadata        keep the source's metadata entries as entries\n"
    "  --keys=all|main   all: every head key the source lists (default);\n"
    "                    main: only keys that head their own text\n"
    "  --help, --version\n";

enum SourceKind { SOURCE_DICTD, SOURCE_STARDICT, SOURCE_TAB_SEPARATED };
enum { MAX_FORM_SOURCES = 16 };
enum { MAX_SIBLINGS = 6 };

struct Source {
    SourceKind kind;
    char main[PATH_BYTES];  // .index, .ifo or the glossary
    char dict[PATH_BYTES];  // dictd's text file
    // Every file the source may be read from: none may become the output.
    char siblings[MAX_SIBLINGS][PATH_BYTES];
    int siblingCount;
};

static void Say(const char *a, const char *b = "", const char *c = "")
{
    char message[MESSAGE_BYTES];
    snprintf(message, sizeof message, "klavedo-import: %s%s%s\n", a, b, c);
    WriteStandardError(message);
}

// Case-blind on the suffix: Windows names are.
static bool EndsWith(const char *path, const char *suffix)
{
    size_t n = strlen(path), m = strlen(suffix);
    if (n <= m)
        return false;
    for (size_t k = 0; k < m; k++) {
        char c = path[n - m + k];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        if (c != suffix[k])
            return false;
    }
    return true;
}

// base + suffix into out, bounded; false when it does not fit.
static bool Join(char *out, const char *base, size_t baseLength, const char *suffix)
{
    size_t m = strlen(suffix);
    if (baseLength + m >= PATH_BYTES)
        return false;
    memcpy(out, base, baseLength);
    memcpy(out + baseLength, suffix, m + 1);
    return true;
}

static bool AddSiblings(Source *source, const char *base, size_t baseLength, const char *const *suffixes,
                        int count)
{
    source->siblingCount = 0;
    for (int k = 0; k < count && k < MAX_SIBLINGS; k++) {
        if (!Join(source->siblings[k], base, baseLength, suffixes[k]))
            return false;
        source->siblingCount++;
    }
    return true;
}

static const char *const DICTD_FILES[] = {".index", ".dict", ".dict.dz"};
static const char *const STARDICT_FILES[] = {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"};

static bool SetDictd(Source *source, const char *base, size_t baseLength, const char *dictPath)
{
    source->kind = SOURCE_DICTD;
    if (!Join(source->main, base, baseLength, ".index") || !AddSiblings(source, base, baseLength, DICTD_FILES, 3))
        return false;
    if (dictPath)
        return Join(source->dict, dictPath, strlen(dictPath), "");
    // The compressed text where both are there: it is what dictd serves.
    if (!Join(source->dict, base, baseLength, ".dict.dz"))
        return false;
    if (!FileExists(source->dict))
        Join(source->dict, base, baseLength, ".dict");
    return true;
}

static bool SetStarDict(Source *source, const char *base, size_t baseLength)
{
    source->kind = SOURCE_STARDICT;
    return Join(source->main, base, baseLength, ".ifo") &&
           AddSiblings(source, base, baseLength, STARDICT_FILES, 6);
}

// Which format SOURCE is, from its name and the files beside it. On false,
// *why says what is wrong (the path too long, no known files).
static bool Recognize(const char *path, Source *source, const char **why)
{
    size_t n = strlen(path);
    *why = "too long a path";
    if (n + 16 >= PATH_BYTES)
        return false;
    char probe[PATH_BYTES];
    if (EndsWith(path, ".index"))
        return SetDictd(source, path, n - 6, nullptr);
    if (EndsWith(path, ".ifo"))
        return SetStarDict(source, path, n - 4);
    if (EndsWith(path, ".idx") || EndsWith(path, ".syn"))
        return SetStarDict(source, path, n - 4);
    if (EndsWith(path, ".idx.gz"))
        return SetStarDict(source, path, n - 7);
    if (EndsWith(path, ".tsv") || EndsWith(path, ".txt")) {
        source->kind = SOURCE_TAB_SEPARATED;
        Join(source->main, path, n, "");
        Join(source->siblings[0], path, n, "");
        source->siblingCount = 1;
        return true;
    }
    // dictd and StarDict both call their text .dict: the index beside it tells.
    size_t base = EndsWith(path, ".dict.dz") ? n - 8 : EndsWith(path, ".dict") ? n - 5 : n;
    bool text = base != n;
    Join(probe, path, base, ".index");
    if (FileExists(probe))
        return SetDictd(source, path, base, text ? path : nullptr);
    Join(probe, path, base, ".ifo");
    if (FileExists(probe))
        return SetStarDict(source, path, base);
    *why = text ? "neither a dictd .index nor a StarDict .ifo is beside it"
                : FileExists(path) ? "not a dictionary this program reads: name a dictd .index, a StarDict "
                                     ".ifo, or a tab-separated .tsv or .txt"
                                   : "no such file, nor a .index or .ifo of that name";
    return false;
}

struct SinkState {
    OutputFile *file;
    bool failed;
    char reason[256];
};

static bool WriteToOutput(void *context, const unsigned char *bytes, size_t count)
{
    SinkState *state = (SinkState *)context;
    if (WriteOutputFile(state->file, bytes, count))
        return true;
    state->failed = true;
    snprintf(state->reason, sizeof state->reason, "%s", SystemReason());
    return false;
}

static void SaySummary(const char *output, const char *encoding, const ImportSummary *s, const AddedHeads *a)
{
    char replaced[256] = "";
    if (s->replaced)
        snprintf(replaced, sizeof replaced, ", %zu characters not in %s replaced by '?'", s->replaced,
                 encoding ? encoding : "UTF-8");
    char added[256] = "";
    if (a->forms || a->shown || a->otherCase)
        snprintf(added, sizeof added,
                 "; head words added: %zu inflected forms, %zu as entries show them, %zu with the other "
                 "case of their first letter",
                 a->forms, a->shown, a->otherCase);
    // An added head word's entry is made of several (a form's naming line and
    // its lemmas' entries): the writer's merges of those are no merges.
    size_t merged = s->merged - (a->parts < s->merged ? a->parts : s->merged);
    char message[MESSAGE_BYTES];
    snprintf(message, sizeof message,
             "klavedo-import: %s: %zu entries written, %zu merged into an entry of the same head word "
             "(%zu equal bodies dropped), %zu skipped, %zu longer than a lookup prints (8000 bytes)%s%s\n",
             output, s->written, merged, s->duplicates, s->skipped, s->longBodies, replaced, added);
    WriteStandardError(message);
}

static bool ReadSource(const Source *source, const ImportOptions *options, Dictionary *dictionary,
                       Problem *problem)
{
    switch (source->kind) {
    case SOURCE_DICTD:
        return ReadDictd(source->main, source->dict, options, dictionary, problem);
    case SOURCE_STARDICT:
        return ReadStarDict(source->main, options, dictionary, problem);
    case SOURCE_TAB_SEPARATED:
        return ReadTabSeparated(source->main, options, dictionary, problem);
    }
    return false;
}

static int Import(const char *sourcePath, const char *outputPath, const ImportOptions *options,
                  const char *const *formSources, int formCount)
{
    static Source source;  // several paths long: kept off the stack
    const char *why;
    if (!Recognize(sourcePath, &source, &why)) {
        Say(sourcePath, ": ", why);
        return STATUS_FAILED;
    }
    bool standardOutput = strcmp(outputPath, "-") == 0;
    for (int k = 0; !standardOutput && k < source.siblingCount; k++) {
        if (SameFile(outputPath, source.siblings[k])) {
            Say(outputPath, ": is a file of the source; the source is never written, name another output",
                "");
            return STATUS_USAGE;
        }
    }
    static Dictionary dictionary;
    static Problem problem;
    memset(&dictionary, 0, sizeof dictionary);
    if (!ReadSource(&source, options, &dictionary, &problem)) {
        FreeDictionary(&dictionary);
        Say(problem.text);
        return STATUS_FAILED;
    }
    AddedHeads added;
    if (!AddHeads(&dictionary, options, source.kind == SOURCE_DICTD, formSources, formCount, &added, &problem)) {
        FreeDictionary(&dictionary);
        Say(problem.text);
        return STATUS_FAILED;
    }
    static OutputFile output;
    const char *outputName = standardOutput ? "standard output" : outputPath;
    if (!CreateOutputFile(outputPath, options->encoding, &output)) {
        FreeDictionary(&dictionary);
        Say(outputName, ": ", SystemReason());
        return STATUS_FAILED;
    }
    SinkState state = {&output, false, ""};
    ByteSink sink = {WriteToOutput, &state};
    ImportSummary summary;
    bool written = WriteLayout(&dictionary, options, &sink, &summary, &problem);
    FreeDictionary(&dictionary);
    if (!written) {
        AbandonOutputFile(&output);
        if (state.failed)
            Say(outputName, ": ", state.reason);
        else
            Say(problem.text);
        return STATUS_FAILED;
    }
    if (!CommitOutputFile(&output)) {
        Say(outputName, ": ", SystemReason());
        return STATUS_FAILED;
    }
    SaySummary(outputName, options->encoding, &summary, &added);
    return STATUS_DONE;
}

// Case-blind equality of an encoding's name with b, written in lower case.
static bool SameName(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        char c = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        if (c != *b)
            return false;
    }
    return *a == *b;
}

static int Usage(const char *what, const char *detail)
{
    Say(what, detail);
    WriteStandardError(USAGE);
    return STATUS_USAGE;
}

static int PrintText(const char *text, const char *more)
{
    bool ok = WriteStandardOutput((const unsigned char *)text, strlen(text)) &&
              WriteStandardOutput((const unsigned char *)more, strlen(more));
    return ok ? STATUS_DONE : STATUS_FAILED;
}

int main(int argc, char **argv)
{
    int count = 0;
    char **arguments = ProgramArguments(argc, argv, &count);
    if (!arguments) {
        Say("cannot read the command line");
        return STATUS_USAGE;
    }
    ImportOptions options = {false, nullptr, false, KEYS_ALL};
    const char *paths[2] = {nullptr, nullptr};
    const char *forms[MAX_FORM_SOURCES];
    int formCount = 0;
    int pathCount = 0;
    bool optionsEnd = false;
    for (int k = 1; k < count; k++) {
        const char *a = arguments[k];
        if (optionsEnd || a[0] != '-' || strcmp(a, "-") == 0) {
            if (pathCount == 2)
                return Usage("one SOURCE and one OUTPUT, no more: ", a);
            paths[pathCount++] = a;
        } else if (strcmp(a, "--") == 0) {
            optionsEnd = true;
        } else if (strcmp(a, "--help") == 0) {
            return PrintText(USAGE, HELP);
        } else if (strcmp(a, "--version") == 0) {
            return PrintText("klavedo-import " KLAVEDO_VERSION "\n", "");
        } else if (strcmp(a, "--crlf") == 0) {
            options.crlf = true;
        } else if (strcmp(a, "--metadata") == 0) {
            options.keepMetadata = true;
        } else if (strcmp(a, "--encoding") == 0 || strncmp(a, "--encoding=", 11) == 0) {
            if (a[10] == '=')
                options.encoding = a + 11;
            else if (k + 1 < count)
                options.encoding = arguments[++k];
            else
                return Usage("--encoding needs a NAME", "");
        } else if (strcmp(a, "--forms") == 0 || strncmp(a, "--forms=", 8) == 0) {
            if (formCount == MAX_FORM_SOURCES)
                return Usage("--forms: at most 16 sources", "");
            if (a[7] == '=')
                forms[formCount++] = a + 8;
            else if (k + 1 < count)
                forms[formCount++] = arguments[++k];
            else
                return Usage("--forms needs a SOURCE", "");
        } else if (strcmp(a, "--keys=all") == 0) {
            options.keys = KEYS_ALL;
        } else if (strcmp(a, "--keys=main") == 0) {
            options.keys = KEYS_MAIN;
        } else if (strncmp(a, "--keys", 6) == 0) {
            return Usage("--keys takes all or main: ", a);
        } else {
            return Usage("unknown option: ", a);
        }
    }
    if (pathCount != 2)
        return Usage(pathCount ? "no OUTPUT named" : "no SOURCE and OUTPUT named", "");
    if (options.encoding) {
        // UTF-8 is the default; asked for by name it is no conversion.
        const char *e = options.encoding;
        if (SameName(e, "utf-8") || SameName(e, "utf8")) {
            options.encoding = nullptr;
        } else {
            TextEncoder *encoder = OpenTextEncoder(e);
            if (!encoder)
                return Usage(e, ": not a single-byte encoding this system can write (try cp1251, cp1252, "
                                "koi8-r, iso-8859-1)");
            CloseTextEncoder(encoder);
        }
    }
    return Import(paths[0], paths[1], &options, forms, formCount);
}
