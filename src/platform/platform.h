// Everything that touches the operating system: the command line, the
// clipboard, the dictionary file calls and the standard streams. One source
// per platform implements each part; none of them decides an outcome.
#ifndef KLAVEDO_PLATFORM_H
#define KLAVEDO_PLATFORM_H

#include <cstddef>

// A clipboard text larger than this cannot be a useful query (no head line is
// that long); reading stops there and the clipboard counts as holding no text.
enum { MAX_CLIPBOARD_BYTES = 32 << 20 };

enum ClipboardOutcome {
    CLIPBOARD_TEXT,
    CLIPBOARD_NO_TEXT,      // nothing to look up, or it could not be had
    CLIPBOARD_UNREACHABLE,  // no clipboard could be opened at all
};

struct ClipboardResult {
    ClipboardOutcome outcome;
    char *text;     // CLIPBOARD_TEXT: NUL-terminated, from malloc; the caller frees it
    size_t length;  // bytes before the NUL, which is the text's first
    int status;     // CLIPBOARD_NO_TEXT: what releasing the clipboard gave,
                    // non-zero once it was released
    bool substituted;  // CLIPBOARD_TEXT: a copied character has no bytes in the
                       // text's encoding and a stand-in ('?') took its place, so
                       // no dictionary line holds what was copied
};

// The program's arguments in the form the other calls here take (on Windows,
// the wide command line as UTF-8); argv itself elsewhere.
char **ProgramArguments(int argc, char **argv);

// Copies the clipboard's text in one short visit, never holding the
// clipboard while the dictionary is read.
ClipboardResult GetClipboardText();

// Opens the dictionary read-only, bytes as stored; -1 on failure (a directory
// fails too). Never creates the file.
int OpenDictionary(const char *path);
// Reads up to size bytes; 0 at the end of the file, -1 when the read failed.
long ReadDictionary(int handle, unsigned char *buffer, size_t size);
// 0, or -1 when closing failed.
int CloseDictionary(int handle);

// Standard output: written at once to a console (on Windows as characters,
// converted from the ANSI code page), in blocks otherwise. Every write is
// checked; after the first failure the rest are not attempted.
void SetUpStandardOutput();
// Bytes of the dictionary or of the clipboard's text, as they are.
bool WriteOutput(const void *bytes, size_t count);
// A path as ProgramArguments gave it, shown as the system names it.
bool WriteOutputPath(const char *path);
// Hands everything written so far to the system.
bool FlushOutput();
// The system's words for the failure that ended the output.
const char *OutputFailure();

// Standard error, written at once; nothing that goes wrong there is reported.
void WriteDiagnostic(const char *bytes, size_t count);

// Called once at the end of a run: gives a person who started the program
// from a desktop shortcut the chance to read what it wrote (on Windows, a key
// press closes the console the program had to itself).
void FinishConsole();

#endif
