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

static const char USAGE[] = "usage: klavedo-import [options] SOURCE OUTPUT\n";
static const char HELP[] =
    "Turns a dictd, StarDict, Lingvo DSL or tab-separated dictionary into\n"
    "klavedo's layout.\n"
    "\n"
    "SOURCE  a dictd database (NAME.index, NAME.dict, NAME.dict.dz or NAME),\n"
    "        a StarDict dictionary (NAME.ifo or NAME), a Lingvo DSL source\n"
    "        (NAME.dsl, NAME.dsl.dz or NAME), or a tab-separated glossary\n"
    "        (NAME.tsv or NAME.txt: head word TAB definition per line)\n"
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

// The pipeline: find the source, read it, add head words, give keys their
// parts of shared texts, make the heads as written, write the layout.
static int Import(const char *sourcePath, const char *outputPath, const ImportOptions *options,
                  const char *const *formSources, int formCount)
{
    SourceNames source;
    const char *why;
    if (!FindSource(sourcePath, &source, &why)) {
        Say(sourcePath, ": ", why);
        return STATUS_FAILED;
    }
    bool standardOutput = strcmp(outputPath, "-") == 0;
    for (int k = 0; !standardOutput && k < source.allCount; k++) {
        if (SameFile(outputPath, source.all[k])) {
            Say(outputPath, ": is a file of the source; the source is never written, name another output",
                "");
            return STATUS_USAGE;
        }
    }
    SetMemoryBudget(options->maxMemory);
    Dictionary dictionary = {};
    Problem problem;
    if (!ReadSource(&source, options, &dictionary, &problem)) {
        SayProblem(problem.text);
        return STATUS_FAILED;
    }
    AddedHeads added;
    if (!AddHeads(&dictionary, options, source.kind == SOURCE_DICTD, formSources, formCount, &added, &problem)) {
        SayProblem(problem.text);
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
        return STATUS_FAILED;
    }
    OutputFile output;
    const char *outputName = standardOutput ? "standard output" : outputPath;
    if (!CreateOutputFile(outputPath, options->encoding, &output)) {
        Say(outputName, ": ", SystemReason());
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
    const char *paths[2] = {nullptr, nullptr};
    const char *forms[MAX_FORM_SOURCES];
    int formCount = 0;
    int pathCount = 0;
    bool optionsEnd = false;
    bool encodingNamed = false;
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
    if (pathCount != 2)
        return Usage(pathCount ? "no OUTPUT named" : "no SOURCE and OUTPUT named", "");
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
    int status = Import(paths[0], paths[1], &options, forms, formCount);
    CloseTextEncoder(options.encoder);
    return status;
}
