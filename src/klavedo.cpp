// klavedo: looks up the text on the clipboard in a plain-text dictionary and
// writes its entry. This file alone decides the outcome of a run: its exit
// status and every message.
#include "lookup/lookup.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

enum {
    STATUS_USAGE = 1,
    STATUS_NO_TEXT = 1,  // when the platform gave no value of its own
    STATUS_CANNOT_OPEN = 2,
    STATUS_CLIPBOARD_UNREACHABLE = 3,
    STATUS_CANNOT_READ = 4,
    STATUS_CANNOT_WRITE = 5,
    STATUS_CANNOT_CLOSE = 255,
};

// Written when no clipboard can be reached, in the words callers have long
// matched on; each line stands between CR LF pairs on every platform.
static const char CLIPBOARD_DIAGNOSTIC[] =
    "\r\nAssertion failed: fOpen, file klavedo, line 46\r\n"
    "\r\nAbnormal program termination\r\n";

static bool WriteText(const char *text)
{
    return WriteOutput(text, strlen(text));
}

static bool WriteUsage()
{
    // Both lines end with a space before the line end; callers may match on it.
    return WriteText("Command line: KLAVEDO [dictionary file] \n") &&
           WriteText("Description: Performs bynary search of string=[3 spaces + ClipboardText] "
                     "in [dictionary file] and output the following text \n") &&
           FlushOutput();
}

// "Cannot open file PATH" and its kin: one line naming the dictionary.
static bool WriteFileMessage(const char *lead, const char *path)
{
    return WriteText(lead) && WriteOutputPath(path) && WriteText("\n") && FlushOutput();
}

bool ReportNotFound(const QueryPattern &pattern, const char *path)
{
    return WriteText("\"") && WriteOutput(pattern.bytes, pattern.length) &&
           WriteText("\" not found in ") && WriteOutputPath(path) && WriteText(".\n") &&
           FlushOutput();
}

// The output could not be written: say so where it can still be seen.
static int FailedOutput()
{
    const char *reason = OutputFailure();
    static const char lead[] = "Cannot write standard output: ";
    WriteDiagnostic(lead, sizeof lead - 1);
    WriteDiagnostic(reason, strlen(reason));
    WriteDiagnostic("\n", 1);
    return STATUS_CANNOT_WRITE;
}

static long ReadFromDictionary(void *context, unsigned char *buffer, size_t size)
{
    return ReadDictionary(*static_cast<int *>(context), buffer, size);
}

static bool WriteToOutput(void *, const void *bytes, size_t count)
{
    return WriteOutput(bytes, count);
}

// The search and its output, once the dictionary is open and the pattern made.
// A text that stands in for what was copied matches nothing real: it is not
// found, without a search (its '?' could match a head line).
static int SearchAndPrint(int handle, const QueryPattern &pattern, const char *path, bool searchable)
{
    DictionaryReader reader = {ReadFromDictionary, &handle};
    const EntryWriter out = {WriteToOutput, nullptr};
    LookupResult result = {SEARCH_NOT_FOUND, ENTRY_COMPLETE};
    if (searchable)
        result = LookUp(pattern, reader, out);
    bool written = true;
    bool readFailed = false;
    switch (result.search) {
    case SEARCH_FOUND:
        written = result.entry != ENTRY_WRITE_ERROR && FlushOutput();
        readFailed = result.entry == ENTRY_READ_ERROR;
        break;
    case SEARCH_NOT_FOUND:
        written = ReportNotFound(pattern, path);
        break;
    case SEARCH_READ_ERROR:
        written = WriteFileMessage("Cannot read file ", path);
        readFailed = true;
        break;
    }
    int closed = CloseDictionary(handle);
    if (!written)
        return FailedOutput();
    if (readFailed)
        return STATUS_CANNOT_READ;
    return closed == 0 ? 0 : STATUS_CANNOT_CLOSE;
}

int RunLookup(int argc, char **argv)
{
    if (argc < 2)
        return WriteUsage() ? STATUS_USAGE : FailedOutput();
    const char *path = argv[1];

    // Opened before the clipboard is read, reported only once there is text.
    int handle = OpenDictionary(path);

    ClipboardResult clip = GetClipboardText();
    if (clip.outcome == CLIPBOARD_UNREACHABLE) {
        WriteDiagnostic(CLIPBOARD_DIAGNOSTIC, sizeof CLIPBOARD_DIAGNOSTIC - 1);
        return STATUS_CLIPBOARD_UNREACHABLE;
    }
    if (clip.outcome == CLIPBOARD_NO_TEXT)
        return clip.status != 0 ? clip.status : STATUS_NO_TEXT;

    QueryPattern pattern = BuildQueryPattern(clip.text, clip.length);
    free(clip.text);
    // A character of the copied text had no bytes of the dictionary's kind.
    const bool searchable = !clip.substituted;
    // Without memory for the pattern there is nothing to look up.
    if (!pattern.bytes)
        return STATUS_NO_TEXT;

    int status;
    if (handle == -1)
        status = WriteFileMessage("Cannot open file ", path) ? STATUS_CANNOT_OPEN : FailedOutput();
    else
        status = SearchAndPrint(handle, pattern, path, searchable);
    free(pattern.bytes);
    return status;
}

int main(int argc, char **argv)
{
    SetUpStandardOutput();
    int status = RunLookup(argc, ProgramArguments(argc, argv));
    FinishConsole();
    return status;
}
