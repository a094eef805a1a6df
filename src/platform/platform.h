// Everything that touches the operating system, for both programs: the
// command line, the clipboard (the lookup's alone), files in and out, the
// standard streams and text encodings. One source per platform implements
// each part; none of them decides an outcome.
#ifndef KLAVEDO_PLATFORM_H
#define KLAVEDO_PLATFORM_H

#include <cstddef>

// --- The command line (arguments_*.cpp) ---

// The program's arguments in the form the other calls here take (on Windows,
// the wide command line as UTF-8, so that any file name arrives whole); argv
// itself elsewhere. As many as argc.
char **ProgramArguments(int argc, char **argv);

// --- The clipboard (clipboard_*.cpp) ---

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

// Copies the clipboard's text in one short visit, never holding the
// clipboard while the dictionary is read.
ClipboardResult GetClipboardText();

// --- Files read (files_*.cpp) ---

// Opens a dictionary (or an importer's source) read-only, bytes as stored;
// -1 on failure, the reason in SystemReason() (a directory fails too). Never
// creates the file.
int OpenDictionary(const char *path);
// Reads up to size bytes (perhaps fewer); 0 at the end of the file, -1 when
// the read failed, the reason in SystemReason().
long ReadDictionary(int handle, unsigned char *buffer, size_t size);
// 0, or -1 when closing failed.
int CloseDictionary(int handle);

// The system's words for the last failed call among the files and the
// importer's standard streams.
const char *SystemReason();

// True when the path names an existing file (not a folder).
bool FileExists(const char *path);
// True when both paths exist and are the same file, whatever their spelling.
bool SameFile(const char *a, const char *b);

// --- The machine (machine_*.cpp) ---

// The machine's physical memory in bytes; 0 when it cannot be told.
unsigned long long MachineMemory();

// The folders where word forms for --forms LANG are looked for, each ended
// by its separator: folder number k into out (room bytes); false past the
// last one, or when it does not fit. On Linux the system's hunspell and
// WordNet folders; on Windows forms\ beside the running program, where the
// setup puts them.
bool FormsFolder(int k, char *out, size_t room);

// --- The importer's output file (output_file_*.cpp) ---

// A temporary file beside the final path, renamed onto it only when complete;
// standard output for "-"; written in place when the path is a device or a
// pipe (never replaced by a file). Paths longer than this are refused.
enum { OUTPUT_PATH_BYTES = 4096 };
struct OutputFile {
    bool standardOutput;
    bool inPlace;      // standard output, a device or a pipe: no temporary
    long long handle;  // the platform's file handle
    char path[OUTPUT_PATH_BYTES];
    char temporary[OUTPUT_PATH_BYTES + 32];
    // A console shows characters: the bytes are read in this encoding
    // (null: UTF-8), a character cut between two writes kept for the next.
    const char *encoding;
    unsigned char pending[4];
    size_t pendingCount;
};
// encoding: what the bytes written will be in (null: UTF-8).
bool CreateOutputFile(const char *path, const char *encoding, OutputFile *file);
bool WriteOutputFile(OutputFile *file, const unsigned char *bytes, size_t count);
// Closes the temporary and renames it onto the final path.
bool CommitOutputFile(OutputFile *file);
// Closes and removes the temporary: nothing is left.
void AbandonOutputFile(OutputFile *file);

// --- Standard streams (streams_*.cpp) ---

// The lookup's standard output: written at once to a console (on Windows as
// characters, converted from the ANSI code page), in blocks otherwise. Every
// write is checked; after the first failure the rest are not attempted.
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

// The importer's standard streams, unbuffered. Bytes to standard output go as
// they are; text to standard error is UTF-8, shown as the right characters on
// a console. False, with the reason in SystemReason(), when a write failed.
bool WriteStandardOutput(const unsigned char *bytes, size_t count);
bool WriteStandardError(const char *text);

// Called once at the end of a run: gives a person who started the program
// from a desktop shortcut the chance to read what it wrote (on Windows, a key
// press closes the console the program had to itself).
void FinishConsole();

// --- Text encodings (text_*.cpp) ---

// A single-byte, ASCII-compatible encoding to write instead of UTF-8; null
// when the name is unknown or the encoding needs more than a byte a character.
struct TextEncoder;
TextEncoder *OpenTextEncoder(const char *name);
// Converts whole UTF-8 characters into out (room for length bytes: one byte
// a character is never more); a character the encoding cannot hold becomes
// '?' and is counted in *replaced. Returns the bytes written.
size_t EncodeText(TextEncoder *encoder, const unsigned char *text, size_t length,
                  unsigned char *out, size_t *replaced);
void CloseTextEncoder(TextEncoder *encoder);
// Text read in another encoding and wanted as UTF-8: a word-form
// dictionary's character set, a source's code page or UTF-16. Null when the
// name is unknown here. Names are compared without case, '-' or '_'
// ("ISO8859-2" is "iso-8859-2"); "utf-16le" and "utf-16be" are known too.
struct TextDecoder;
TextDecoder *OpenTextDecoder(const char *name);
// Converts length bytes into UTF-8 in out, which needs room for
// DecodedRoom(length) bytes: no character of these encodings grows more.
// A byte (or UTF-16 unit) that is no character, or one cut off at the end,
// becomes U+FFFD and is counted in *invalid. Each call stands alone: a
// UTF-16 text is handed in whole, or in pieces cut between characters.
inline size_t DecodedRoom(size_t length)
{
    return length * 3 + 3;
}
size_t DecodeText(TextDecoder *decoder, const unsigned char *text, size_t length, unsigned char *out,
                  size_t *invalid);
void CloseTextDecoder(TextDecoder *decoder);

// The encoding klavedo compares in on this system, written when none is
// named: on Windows the ANSI code page's name ("cp1251"); elsewhere null,
// UTF-8. Null too for a code page that is not a single-byte one.
const char *SystemEncoding();

#endif
