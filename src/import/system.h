// What the importer needs of the operating system, one source per platform.
#ifndef KLAVEDO_IMPORT_SYSTEM_H
#define KLAVEDO_IMPORT_SYSTEM_H

#include <cstddef>

// Opens a source file read-only, bytes as stored (path in UTF-8); a file
// descriptor, or -1 with the reason in SystemReason().
int OpenSourceFile(const char *path);
// Reads up to count bytes of it: how many, 0 at its end, -1 with the reason
// in SystemReason().
long ReadSourceFile(int fd, unsigned char *buffer, size_t count);
void CloseSourceFile(int fd);
// The system's words for the last failed call here.
const char *SystemReason();

// The machine's physical memory in bytes; 0 when it cannot be told.
unsigned long long MachineMemory();

// True when the path names an existing file (not a folder).
bool FileExists(const char *path);
// True when both paths exist and are the same file, whatever their spelling.
bool SameFile(const char *a, const char *b);

// The program's arguments in UTF-8 (on Windows from the wide command line,
// so that any file name arrives whole); null when they cannot be had.
char **ProgramArguments(int argc, char **argv, int *count);

// Standard output and error. Bytes to standard output go as they are (a
// dictionary's bytes); text to standard error is UTF-8, shown as the right
// characters on a console.
bool WriteStandardOutput(const unsigned char *bytes, size_t count);
bool WriteStandardError(const char *text);

// The output: a temporary file beside the final path, renamed onto it only
// when complete; standard output for "-"; written in place when the path is
// a device or a pipe (never replaced by a file). Paths longer than this are
// refused.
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

#endif
