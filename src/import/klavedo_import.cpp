// klavedo-import: entry and driver. It alone writes messages and decides the
// exit status: 0 done, 1 the source could not be imported, 2 a usage mistake.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"
#include "lookup/layout_rules.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

enum { STATUS_DONE = 0, STATUS_FAILED = 1, STATUS_USAGE = 2 };
enum { PATH_BYTES = 4096 + 16, MESSAGE_BYTES = PROBLEM_SIZE + 2 * PATH_BYTES };

static const char USAGE[] = "usage: klavedo-import [options] SOURCE... OUTPUT\n";
static const char HELP[] =
    "Turns dictd, StarDict, Lingvo DSL or tab-separated dictionaries into\n"
    "klavedo's layout: several sources become one dictionary whose entries\n"
    "hold each source's part, in the order the sources are given.\n"
    "\n"
    "SOURCE  a dictd database (NAME.index, NAME.dict, NAME.dict.dz or NAME),\n"
    "        a StarDict dictionary (NAME.ifo or NAME), a Lingvo DSL source\n"
    "        (NAME.dsl, NAME.dsl.dz or NAME), a tab-separated glossary\n"
    "        (NAME.tsv or NAME.txt: head word TAB definition per line), or a\n"
    "        klavedo dictionary; written NAME=SOURCE, NAME names its part\n"
    "OUTPUT  the dictionary to write, or - for standard output\n"
    "\n"
    "  --crlf            end lines with CR LF instead of LF\n"
    "  --encoding NAME   write a single-byte encoding (cp1251, cp1252, koi8-r,\n"
    "                    iso-8859-1, ...) or utf-8; what it cannot hold becomes\n"
    "                    '?' and is counted (default: on Windows the system's\n"
    "                    ANSI code page, elsewhere UTF-8)\n"
    "  --metadata        keep the source's metadata entries as entries (a DSL\n"
    "                    source's NAME_abrv.dsl abbreviations too)\n"
    "  --keys=all|main   all: every head key the source lists (default);\n"
    "                    main: only keys that head their own text\n"
    "  --whole-texts     a key that shares a long text with others gets all of\n"
    "                    it, not the text's first line and its own paragraphs\n"
    "  --max-output SIZE the largest dictionary written (such as 4G); by\n"
    "                    default 16 times the unpacked source, at least 1 GiB\n"
    "  --max-memory SIZE the most memory the import may take; by default a\n"
    "                    quarter of the machine's\n"
    "  --forms SOURCE    add inflected forms as head words: en, de or ru (the\n"
    "                    forms installed for that language), a hunspell\n"
    "                    dictionary by name (en_US) or .dic path, or a list\n"
    "                    of irregular forms (.exc); repeatable\n"
    "  --help, --version\n";

// One line to standard error, its control bytes escaped: names and keys
// come from outside.
static void SayLine(const char *text)
{
    char shown[MESSAGE_BYTES];
    EscapeControls(text, shown, sizeof shown - 1);
    size_t n = strlen(shown);
    shown[n] = '\n';
    shown[n + 1] = '\0';
    WriteStandardError(shown);
}

enum { MAX_FORM_SOURCES = 16 };

// One SOURCE as given: its path, and the name its part is given when it
// was written NAME=PATH (else null: its title).
struct SourceArgument {
    const char *name;
    const char *path;
};

static void Say(const char *a, const char *b = "", const char *c = "")
{
    char message[MESSAGE_BYTES];
    snprintf(message, sizeof message, "klavedo-import: %s%s%s", a, b, c);
    SayLine(message);
}

// A problem; when memory ran short because the budget said so, the budget
// is named: the source was too large for it, not the machine.
static void SayProblem(const char *text)
{
    char why[PROBLEM_SIZE / 2];
    DescribeMemoryBudget(why, sizeof why);
    if (!MemoryBudgetRefused() || strstr(text, "--max-memory"))
        Say(text);
    else
        Say(text, ": it needs ", why);
}

struct SinkState {
    OutputFile *file;
    char reason[256];
};

static bool WriteToOutput(void *context, const unsigned char *bytes, size_t count)
{
    SinkState *state = (SinkState *)context;
    if (WriteOutputFile(state->file, bytes, count))
        return true;
    snprintf(state->reason, sizeof state->reason, "%s", SystemReason());
    return false;
}

static void SaySummary(const char *output, const ImportOptions *options, const ImportSummary *s,
                       const AddedHeads *a)
{
    char replaced[256] = "";
    if (s->replaced)
        snprintf(replaced, sizeof replaced, ", %zu characters not in %s%s replaced by '?'", s->replaced,
                 options->encoding ? options->encoding : "UTF-8",
                 options->encoding && options->encoding == SystemEncoding() ? " (the system's code page)" : "");
    char controls[64] = "";
    if (s->controls)
        snprintf(controls, sizeof controls, ", %zu control characters replaced by %s", s->controls,
                 options->encoding ? "'?'" : "U+FFFD");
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
             "(%zu equal bodies dropped), %zu skipped, %zu longer than a lookup prints (%d bytes)%s%s, "
             "%zu keys given the part of a shared text about them%s",
             output, s->written, merged, s->duplicates, s->skipped, s->longBodies, (int)MAX_ENTRY_BYTES,
             replaced, controls, s->parted, added);
    SayLine(message);
}

// The name an argument gives its source: NAME=PATH is split at its first
// '=' when the text before it is a name (not empty, no folder in it) and the
// whole argument is no file.
static SourceArgument SplitSource(const char *argument)
{
    const char *equals = strchr(argument, '=');
    if (!equals || equals == argument || FileExists(argument))
        return SourceArgument{nullptr, argument};
    for (const char *p = argument; p < equals; p++)
        if (*p == '/' || *p == '\\')
            return SourceArgument{nullptr, argument};
    return SourceArgument{argument, equals + 1};
}

static ByteSpan TextSpan(const char *text, size_t length)
{
    return ByteSpan{(const unsigned char *)text, length};
}

// With several sources the output's first line is their names joined by
// " + "; false when memory ran out.
static const char JOIN[] = " + ";

static bool JoinedTitle(Dictionary *dictionary)
{
    size_t length = 0;
    for (size_t k = 0; k < dictionary->sourceCount; k++)
        length += dictionary->sources[k].name.length + (k ? sizeof JOIN - 1 : 0);
    unsigned char *title = StoreBytes(dictionary, length ? length : 1);
    if (!title)
        return false;
    size_t at = 0;
    for (size_t k = 0; k < dictionary->sourceCount; k++) {
        if (k) {
            memcpy(title + at, JOIN, sizeof JOIN - 1);
            at += sizeof JOIN - 1;
        }
        ByteSpan name = dictionary->sources[k].name;
        if (name.length)
            memcpy(title + at, name.data, name.length);
        at += name.length;
    }
    dictionary->title = ByteSpan{title, at};
    return true;
}

// What each of several sources gave: "PATH (NAME): N entries read, M skipped".
struct SourceCounts {
    char name[128];  // as its naming line begins: the titles are freed with the dictionary
    size_t read, skipped;
};

static void SaySourceSummary(const SourceArgument *source, const SourceCounts *counts)
{
    char message[MESSAGE_BYTES];
    snprintf(message, sizeof message, "klavedo-import: %s (%s): %zu entries read, %zu skipped", source->path,
             counts->name, counts->read, counts->skipped);
    SayLine(message);
}

// The pipeline: find the sources, read them into one dictionary, add head
// words, give keys their parts of shared texts, make the heads as written,
// write the layout.
static int Import(const SourceArgument *sources, int sourceCount, const char *outputPath,
                  const ImportOptions *options, const char *const *formSources, int formCount)
{
    SourceNames source;
    const char *why;
    bool standardOutput = strcmp(outputPath, "-") == 0;
    // Every source found before any is read, and none of their files the output.
    for (int s = 0; s < sourceCount; s++) {
        if (!FindSource(sources[s].path, &source, &why)) {
            Say(sources[s].path, ": ", why);
            return STATUS_FAILED;
        }
        for (int k = 0; !standardOutput && k < source.allCount; k++) {
            if (SameFile(outputPath, source.all[k])) {
                Say(outputPath, ": is a file of the source; the source is never written, name another output",
                    "");
                return STATUS_USAGE;
            }
        }
    }
    SetMemoryBudget(options->maxMemory);
    Dictionary dictionary = {};
    Problem problem;
    bool shownWords = false;
    SourceCounts counts[MAX_SOURCES];
    for (int s = 0; s < sourceCount; s++) {
        size_t entriesBefore = dictionary.entries.size() + dictionary.repeated, skippedBefore = dictionary.skipped;
        FindSource(sources[s].path, &source, &why);
        dictionary.source = (uint32_t)s;
        dictionary.title = ByteSpan{nullptr, 0};
        if (!ReadSource(&source, options, &dictionary, &problem)) {
            // The problem names the source's file.
            SayProblem(problem.text);
            FreeDictionary(&dictionary);
            return STATUS_FAILED;
        }
        DictionarySource *named = &dictionary.sources[s];
        named->name = sources[s].name ? TextSpan(sources[s].name, (size_t)(strchr(sources[s].name, '=') - sources[s].name))
                                      : dictionary.title;
        // A title may lie in the names found, which the next source's replace.
        unsigned char *kept = StoreBytes(&dictionary, named->name.length ? named->name.length : 1);
        if (!kept) {
            Say(sources[s].path, ": not enough memory to read it");
            FreeDictionary(&dictionary);
            return STATUS_FAILED;
        }
        if (named->name.length)
            memcpy(kept, named->name.data, named->name.length);
        named->name.data = kept;
        const char *file = FileNameOf(sources[s].path);
        named->file = TextSpan(file, strlen(file));
        named->foldedKeys = source.kind == SOURCE_DICTD;
        shownWords = shownWords || named->foldedKeys;
        counts[s].read = dictionary.entries.size() + dictionary.repeated - entriesBefore;
        counts[s].skipped = dictionary.skipped - skippedBefore;
        snprintf(counts[s].name, sizeof counts[s].name, "%.*s", (int)(named->name.length < 120 ? named->name.length : 120),
                 (const char *)named->name.data);
    }
    dictionary.sourceCount = (size_t)sourceCount;
    if (sourceCount > 1 && !JoinedTitle(&dictionary)) {
        Say("output: not enough memory to write it");
        FreeDictionary(&dictionary);
        return STATUS_FAILED;
    }
    AddedHeads added;
    if (!AddHeads(&dictionary, options, shownWords, formSources, formCount, &added, &problem)) {
        SayProblem(problem.text);
        FreeDictionary(&dictionary);
        return STATUS_FAILED;
    }
    ImportSummary summary = {};
    summary.skipped = dictionary.skipped;
    // Before the heads are made what the output holds: a key is found in
    // its text as the source spells both.
    if (!options->wholeTexts)
        summary.parted = PartSharedTexts(&dictionary);
    if (!WrittenHeads(&dictionary, options->encoder, &summary.replaced, &summary.controls)) {
        SetProblemOf(&problem, PROBLEM_NO_MEMORY, "output", nullptr, "not enough memory to write it");
        SayProblem(problem.text);
        FreeDictionary(&dictionary);
        return STATUS_FAILED;
    }
    OutputFile output;
    const char *outputName = standardOutput ? "standard output" : outputPath;
    if (!CreateOutputFile(outputPath, options->encoding, &output)) {
        Say(outputName, ": ", SystemReason());
        FreeDictionary(&dictionary);
        return STATUS_FAILED;
    }
    SinkState state = {&output, ""};
    ByteSink sink = {WriteToOutput, &state};
    bool written = WriteLayout(&dictionary, options, &sink, &summary, &problem);
    FreeDictionary(&dictionary);
    if (!written) {
        AbandonOutputFile(&output);
        if (problem.kind == PROBLEM_OUTPUT)
            Say(outputName, ": ", state.reason);
        else
            SayProblem(problem.text);
        return STATUS_FAILED;
    }
    if (!CommitOutputFile(&output)) {
        Say(outputName, ": ", SystemReason());
        return STATUS_FAILED;
    }
    for (int s = 0; sourceCount > 1 && s < sourceCount; s++)
        SaySourceSummary(&sources[s], &counts[s]);
    SaySummary(outputName, options, &summary, &added);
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

// --forms LANG: the hunspell dictionary and the lists of irregular forms a
// reader of the language needs, where the system keeps them.
struct FormsLanguage {
    const char *code;
    const char *hunspell;
    bool exceptionLists;  // WordNet's lists too, where they are installed
};
static const FormsLanguage FORMS_LANGUAGES[] = {{"en", "en_US", true}, {"de", "de_DE", false}, {"ru", "ru_RU", false}};
static const char *const EXCEPTION_LISTS[] = {"noun.exc", "verb.exc", "adj.exc", "adv.exc"};

// The path of file in the first forms folder that has it; else false, with
// every path looked at added to looked.
static bool FindFormsFile(const char *file, char *path, char *looked, size_t lookedRoom)
{
    char folder[PATH_BYTES];
    for (int k = 0; FormsFolder(k, folder, sizeof folder); k++) {
        int n = snprintf(path, PATH_BYTES, "%s%s", folder, file);
        if (n > 0 && n < PATH_BYTES && FileExists(path))
            return true;
        size_t used = strlen(looked);
        snprintf(looked + used, lookedRoom - used, "%s%s", used ? ", " : "", path);
    }
    return false;
}

static bool AddFormsSource(const char *path, char (*paths)[PATH_BYTES], const char **resolved, int *count)
{
    if (*count == MAX_FORM_SOURCES)
        return false;
    snprintf(paths[*count], PATH_BYTES, "%s", path);
    resolved[*count] = paths[*count];
    (*count)++;
    return true;
}

// One --forms SOURCE as the files it stands for: a language (en, de, ru),
// a hunspell dictionary's name (en_US), or a path kept as it is.
static int ResolveForms(const char *given, char (*paths)[PATH_BYTES], const char **resolved, int *count)
{
    if (given[0] == '\0' || strpbrk(given, "/\\.")) {
        if (*count == MAX_FORM_SOURCES)
            return Usage("--forms: at most 16 sources", "");
        resolved[(*count)++] = given;
        return STATUS_DONE;
    }
    const FormsLanguage *language = nullptr;
    for (const FormsLanguage &l : FORMS_LANGUAGES)
        if (strcmp(given, l.code) == 0)
            language = &l;
    char file[PATH_BYTES], path[PATH_BYTES], looked[MESSAGE_BYTES / 2] = "";
    snprintf(file, sizeof file, "%s.dic", language ? language->hunspell : given);
    if (!FindFormsFile(file, path, looked, sizeof looked)) {
        char what[MESSAGE_BYTES / 2];
        snprintf(what, sizeof what, "--forms %s: %s%s not found; looked for ", given,
                 language ? "its hunspell dictionary " : "", file);
        return Usage(what, looked);
    }
    if (!AddFormsSource(path, paths, resolved, count))
        return Usage("--forms: at most 16 sources", "");
    for (size_t k = 0; language && language->exceptionLists && k < sizeof EXCEPTION_LISTS / sizeof EXCEPTION_LISTS[0];
         k++) {
        looked[0] = '\0';
        if (FindFormsFile(EXCEPTION_LISTS[k], path, looked, sizeof looked) &&
            !AddFormsSource(path, paths, resolved, count))
            return Usage("--forms: at most 16 sources", "");
    }
    return STATUS_DONE;
}

static int PrintText(const char *text, const char *more)
{
    bool ok = WriteStandardOutput((const unsigned char *)text, strlen(text)) &&
              WriteStandardOutput((const unsigned char *)more, strlen(more));
    return ok ? STATUS_DONE : STATUS_FAILED;
}

int main(int argc, char **argv)
{
    int count = argc;
    char **arguments = ProgramArguments(argc, argv);
    ImportOptions options = {false, nullptr, false, KEYS_ALL, nullptr, false, 0, 0};
    const char *paths[MAX_SOURCES + 1];
    const char *forms[MAX_FORM_SOURCES];
    int formCount = 0;
    int pathCount = 0;
    bool optionsEnd = false;
    bool encodingNamed = false;
    for (int k = 1; k < count; k++) {
        const char *a = arguments[k];
        if (optionsEnd || a[0] != '-' || strcmp(a, "-") == 0) {
            if (pathCount == MAX_SOURCES + 1)
                return Usage("at most 16 SOURCEs and one OUTPUT: ", a);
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
            encodingNamed = true;
            if (a[10] == '=')
                options.encoding = a + 11;
            else if (k + 1 < count)
                options.encoding = arguments[++k];
            else
                return Usage("--encoding needs a NAME", "");
        } else if (strcmp(a, "--whole-texts") == 0) {
            options.wholeTexts = true;
        } else if (strcmp(a, "--max-output") == 0 || strncmp(a, "--max-output=", 13) == 0) {
            const char *size = a[12] == '=' ? a + 13 : k + 1 < count ? arguments[++k] : nullptr;
            if (!size || !ParseSize(size, &options.maxOutput))
                return Usage("--max-output needs a SIZE such as 4G: ", size ? size : "");
        } else if (strcmp(a, "--max-memory") == 0 || strncmp(a, "--max-memory=", 13) == 0) {
            const char *size = a[12] == '=' ? a + 13 : k + 1 < count ? arguments[++k] : nullptr;
            if (!size || !ParseSize(size, &options.maxMemory))
                return Usage("--max-memory needs a SIZE such as 2G: ", size ? size : "");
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
    if (pathCount < 2)
        return Usage(pathCount ? "no OUTPUT named" : "no SOURCE and OUTPUT named", "");
    SourceArgument sources[MAX_SOURCES];
    for (int k = 0; k + 1 < pathCount; k++)
        sources[k] = SplitSource(paths[k]);
    // A language or a hunspell dictionary's name, found in the forms folders.
    char formPaths[MAX_FORM_SOURCES][PATH_BYTES];
    const char *resolved[MAX_FORM_SOURCES];
    int resolvedCount = 0;
    for (int k = 0; k < formCount; k++) {
        int status = ResolveForms(forms[k], formPaths, resolved, &resolvedCount);
        if (status != STATUS_DONE)
            return status;
    }
    // Unnamed, the encoding is the one klavedo compares in on this system
    // (Windows: the ANSI code page).
    if (!encodingNamed)
        options.encoding = SystemEncoding();
    if (options.encoding) {
        // Asked for by name, UTF-8 is no conversion.
        const char *e = options.encoding;
        if (SameName(e, "utf-8") || SameName(e, "utf8")) {
            options.encoding = nullptr;
        } else {
            // Opened once, here: the writer converts with it.
            options.encoder = OpenTextEncoder(e);
            if (!options.encoder)
                return Usage(e, ": not a single-byte encoding this system can write"
                                " (try cp1251, cp1252, koi8-r, iso-8859-1)");
        }
    }
    int status = Import(sources, pathCount - 1, paths[pathCount - 1], &options, resolved, resolvedCount);
    CloseTextEncoder(options.encoder);
    return status;
}
