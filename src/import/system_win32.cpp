// The importer's system calls on Windows: paths arrive in UTF-8 and are
// opened through the wide calls, so that any name opens.
#include "import/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

// Shared error state: a failing call sets either lastError directly or, through KeepWinError, a
// system code, and SystemReason reads the two to build its text.
static int lastError;        // a C runtime error number, or 0
static DWORD lastWinError;   // a system error code, when lastError is 0
// The text SystemReason returns; each call overwrites it.
static char reasonText[512];

// A UTF-8 path as the wide string the system takes; null when it is not UTF-8.
static wchar_t *WidePath(const char *path)
{
    // With no output buffer the call returns the units needed, terminator included because the
    // length is -1; MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0. For example, "a" needs 2.
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
    if (count <= 0)
        return nullptr;
    wchar_t *wide = (wchar_t *)malloc((size_t)count * sizeof(wchar_t));
    // A second conversion that fills a different count is treated as a failure. If malloc fails,
    // wide is null and null is returned. The caller frees the result with free.
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, count) != count) {
        free(wide);
        return nullptr;
    }
    return wide;
}

// Must run right after the failing call, before another call replaces GetLastError; clearing
// lastError makes SystemReason use the system code.
static void KeepWinError()
{
    lastError = 0;
    lastWinError = GetLastError();
}

int OpenSourceFile(const char *path)
{
    // A path that is not UTF-8 is reported as EINVAL.
    wchar_t *wide = WidePath(path);
    if (!wide) {
        lastError = EINVAL;
        return -1;
    }
    int fd = -1;
    // _wsopen_s returns an errno value. Binary mode keeps CR and LF bytes untranslated,
    // _O_NOINHERIT keeps the descriptor from child processes, and _SH_DENYNO lets others keep
    // reading and writing the file.
    int error = _wsopen_s(&fd, wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    free(wide);
    if (error != 0) {
        lastError = error;
        return -1;
    }
    struct _stat64 st;
    // A descriptor that turns out to name a directory is closed and reported as EISDIR; if
    // _fstat64 fails, the descriptor is returned as it is.
    if (_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        lastError = EISDIR;
        return -1;
    }
    return fd;
}

long ReadSourceFile(int fd, unsigned char *buffer, size_t count)
{
    // _read takes an unsigned count and returns an int, so one request asks for at most 1 << 30
    // bytes and a larger buffer gets a short read. 0 means end of file.
    int n = _read(fd, buffer, count < (size_t)1 << 30 ? (unsigned)count : 1u << 30);
    if (n < 0) {
        lastError = errno;
        return -1;
    }
    return n;
}

void CloseSourceFile(int fd)
{
    _close(fd);
}

unsigned long long MachineMemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    // Total physical memory in bytes, or 0 when the query fails; dwLength must be set before the
    // call.
    return GlobalMemoryStatusEx(&status) ? (unsigned long long)status.ullTotalPhys : 0;
}

const char *SystemReason()
{
    // A C runtime error wins. With neither error set, EIO's text serves as a general reason.
    if (lastError || !lastWinError)
        return strerror(lastError ? lastError : EIO);
    wchar_t wide[256];
    // Language 0 lets the system choose; the size is given in wchar_t units.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             lastWinError, 0, wide, sizeof wide / sizeof wide[0], NULL);
    // Trailing CR, LF and full stops are cut, so "Access is denied.\r\n" becomes "Access is
    // denied".
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.'))
        n--;
    // One byte is kept back for the terminator, which an explicit-length conversion does not
    // write. A message too long for the buffer fails here and falls back to the number.
    int bytes = n ? WideCharToMultiByte(CP_UTF8, 0, wide, (int)n, reasonText, sizeof reasonText - 1,
                                        NULL, NULL)
                  : 0;
    // For example, code 5 with no message gives "system error 5".
    if (bytes <= 0)
        snprintf(reasonText, sizeof reasonText, "system error %lu", (unsigned long)lastWinError);
    else
        reasonText[bytes] = '\0';
    return reasonText;
}

// False when the path is not UTF-8 (then *attributes is left unset) or when its attributes cannot
// be read, as for a missing file.
static bool Attributes(const char *path, DWORD *attributes)
{
    wchar_t *wide = WidePath(path);
    if (!wide)
        return false;
    *attributes = GetFileAttributesW(wide);
    free(wide);
    return *attributes != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const char *path)
{
    DWORD attributes;
    // A directory does not count as a file.
    return Attributes(path, &attributes) && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static bool Identity(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
    wchar_t *wide = WidePath(path);
    if (!wide)
        return false;
    // Access 0 only reads metadata, FILE_FLAG_BACKUP_SEMANTICS is what lets a directory open, and
    // full sharing lets a file that is open elsewhere still be opened.
    HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    free(wide);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

bool SameFile(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    // The volume serial number and the 64-bit file index together identify one file, so two
    // spellings of one path, or two hard links, compare equal. If either path cannot be opened,
    // the answer is false.
    return Identity(a, &x) && Identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// The arguments as the wide command line has them, each in UTF-8: the ANSI
// argv would have lost every character outside the code page.
char **ProgramArguments(int, char **, int *count)
{
    // The argc and argv parameters go unused; the list is rebuilt from the process's wide command
    // line.
    int wideCount = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (!wide)
        return nullptr;
    // The extra slot, zeroed by calloc, ends the list with a null pointer as argv does.
    char **arguments = (char **)calloc((size_t)wideCount + 1, sizeof(char *));
    for (int k = 0; arguments && k < wideCount; k++) {
        // The byte count includes the terminator, because the length is -1.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, NULL, 0, NULL, NULL);
        arguments[k] = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
        if (!arguments[k] ||
            WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, arguments[k], bytes, NULL, NULL) != bytes) {
            arguments = nullptr;  // left to the process's end, as the rest
            break;
        }
    }
    // CommandLineToArgvW's array is released with LocalFree, and the UTF-8 copies do not point
    // into it.
    LocalFree(wide);
    if (!arguments)
        return nullptr;
    *count = wideCount;
    return arguments;
}

// WriteFile may take less than asked, so the loop goes on from where it stopped. Each piece is
// capped at 1 << 30 bytes to fit a DWORD, and a write of zero bytes counts as a failure so the
// loop cannot spin.
static bool WriteHandle(HANDLE h, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        DWORD piece = count > (1u << 30) ? (1u << 30) : (DWORD)count;
        DWORD done = 0;
        if (!WriteFile(h, bytes, piece, &done, NULL) || done == 0) {
            KeepWinError();
            return false;
        }
        bytes += done;
        count -= done;
    }
    return true;
}

bool WriteStandardOutput(const unsigned char *bytes, size_t count)
{
    return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
}

bool WriteStandardError(const char *text)
{
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    size_t length = strlen(text);
    // GetConsoleMode succeeds only on a console handle; redirected error output gets the UTF-8
    // bytes unchanged.
    if (!GetConsoleMode(h, &mode))
        return WriteHandle(h, (const unsigned char *)text, length);
    // A console shows characters, not bytes: it gets the UTF-16 text.
    int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
    // Without MB_ERR_INVALID_CHARS, malformed bytes become U+FFFD rather than failing. An empty
    // text returns 0 here and goes to WriteHandle with count 0, which returns true.
    if (count <= 0)
        return WriteHandle(h, (const unsigned char *)text, length);
    wchar_t *wide = (wchar_t *)malloc((size_t)count * sizeof(wchar_t));
    if (!wide)
        return false;
    MultiByteToWideChar(CP_UTF8, 0, text, (int)length, wide, count);
    DWORD done = 0;
    // Success needs the console to take every UTF-16 unit.
    bool ok = WriteConsoleW(h, wide, (DWORD)count, &done, NULL) && done == (DWORD)count;
    free(wide);
    return ok;
}

// The temporary that Ctrl+C or a closed console must not leave behind: an
// interrupted import is a failed one. The handler runs on a thread of its
// own; the file is shared for deletion so that it can go while still open.
static wchar_t ctrlRemoves[OUTPUT_PATH_BYTES + 32];
// 1 while ctrlRemoves names a temporary that is still to be deleted; it is set only after the name
// is copied in.
static volatile LONG ctrlArmed;

static BOOL WINAPI RemoveTemporaryOnCtrl(DWORD)
{
    // The handler deletes only if the flag is still 1 and clears it in the same step, so the name
    // is deleted at most once and never after DisarmRemoval.
    if (InterlockedCompareExchange(&ctrlArmed, 0, 1) == 1)
        DeleteFileW(ctrlRemoves);
    return FALSE;  // and the process ends as it would have
}

static void ArmRemoval(const wchar_t *temporary)
{
    size_t n = wcslen(temporary);
    // A name that does not fit with its terminator leaves removal unarmed.
    if (n >= sizeof ctrlRemoves / sizeof ctrlRemoves[0])
        return;
    memcpy(ctrlRemoves, temporary, (n + 1) * sizeof(wchar_t));
    InterlockedExchange(&ctrlArmed, 1);
    // The handler joins the console's handler list; a later disarm leaves it there, and it does
    // nothing while the flag is 0.
    SetConsoleCtrlHandler(RemoveTemporaryOnCtrl, TRUE);
}

static void DisarmRemoval()
{
    InterlockedExchange(&ctrlArmed, 0);
}

// Three cases. "-" writes to standard output directly. An existing path that is not a disk file is
// written in place. Any other path gets a new temporary beside it, which CommitOutputFile renames
// over the path.
bool CreateOutputFile(const char *path, const char *encoding, OutputFile *file)
{
    file->encoding = encoding;
    file->pendingCount = 0;
    file->standardOutput = strcmp(path, "-") == 0;
    file->handle = -1;
    file->path[0] = file->temporary[0] = '\0';
    file->inPlace = file->standardOutput;
    if (file->standardOutput) {
        file->handle = (long long)(intptr_t)GetStdHandle(STD_OUTPUT_HANDLE);
        return true;
    }
    DWORD attributes;
    // A directory is refused before anything is created.
    if (Attributes(path, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        lastError = EISDIR;
        return false;
    }
    // A device (NUL, CON, COM1) or a pipe is written as it is; a rename
    // would replace it.
    wchar_t *target = WidePath(path);
    if (!target) {
        lastError = EINVAL;
        return false;
    }
    // OPEN_EXISTING neither creates nor truncates: a missing path fails here and goes on to the
    // temporary, and an existing disk file is closed untouched.
    HANDLE existing = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    free(target);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            file->inPlace = true;
            file->handle = (long long)(intptr_t)existing;
            return true;
        }
        CloseHandle(existing);
    }
    size_t length = strlen(path);
    // The path must fit with its terminator, because the commit renames to it.
    if (length >= sizeof file->path) {
        lastError = ENAMETOOLONG;
        return false;
    }
    memcpy(file->path, path, length + 1);
    // Beside the output, so that the rename stays on one volume; a name no
    // other file has (CREATE_NEW), tried a few times.
    DWORD seed = GetCurrentProcessId() ^ GetTickCount();
    // The seed mixes the process id and the tick count, and each attempt steps it by 7919. A seed
    // of 0x1a2b at attempt 1 gives "<path>.partial-0000391a".
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(file->temporary, sizeof file->temporary, "%s.partial-%08lx", path,
                 (unsigned long)(seed + (DWORD)attempt * 7919u));
        wchar_t *wide = WidePath(file->temporary);
        if (!wide) {
            lastError = EINVAL;
            file->temporary[0] = '\0';
            return false;
        }
        // CREATE_NEW fails with ERROR_FILE_EXISTS rather than taking over a file. Sharing only
        // deletion lets the Ctrl handler remove the file while it is open.
        HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_DELETE, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               NULL);
        if (h != INVALID_HANDLE_VALUE) {
            // Removal is armed only once the file exists, so the handler deletes only a file this
            // call made.
            ArmRemoval(wide);
            free(wide);
            file->handle = (long long)(intptr_t)h;
            return true;
        }
        free(wide);
        // Any error other than a taken name ends the attempts.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            KeepWinError();
            break;
        }
    }
    // An empty temporary tells AbandonOutputFile there is nothing to remove.
    file->temporary[0] = '\0';
    return false;
}

static UINT CodePageOf(const char *encoding);

// The dictionary shown on a console: its bytes as characters, through the
// wide call; a UTF-8 character cut at the end of one piece waits for the next.
static bool WriteConsoleText(OutputFile *file, HANDLE h, const unsigned char *bytes, size_t count)
{
    // The bytes are in the output's encoding, so they are turned back into UTF-16 through its code
    // page; no encoding, or an unknown name, means UTF-8.
    UINT codePage = file->encoding ? CodePageOf(file->encoding) : CP_UTF8;
    // The buffers are shared by every call. A 16,384-byte piece never yields more than 16,384
    // UTF-16 units in UTF-8 or a single-byte code page.
    static unsigned char piece[1 << 14];
    static wchar_t wide[1 << 14];
    while (count > 0) {
        // Bytes held back by the previous call go first.
        size_t n = file->pendingCount;
        memcpy(piece, file->pending, n);
        size_t take = count < sizeof piece - n ? count : sizeof piece - n;
        memcpy(piece + n, bytes, take);
        n += take;
        bytes += take;
        count -= take;
        // Cleared here, and refilled below only when the piece ends inside a character.
        file->pendingCount = 0;
        if (codePage == CP_UTF8) {
            // Keep back the start of a character whose end is still to come.
            size_t start = n;
            // The scan walks back over at most three continuation bytes to a lead byte. If the
            // piece ends E2 82, the lead E2 needs 3 bytes but only 2 are there, so both are held
            // and n drops by 2.
            while (start > 0 && n - start < 3 && (piece[start - 1] & 0xC0) == 0x80)
                start--;
            if (start > 0) {
                unsigned char lead = piece[start - 1];
                // A byte below 0xC0 needs 1, so ASCII or a stray continuation byte is never held.
                size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (need > n - (start - 1)) {
                    file->pendingCount = n - (start - 1);
                    memcpy(file->pending, piece + start - 1, file->pendingCount);
                    n = start - 1;
                }
            }
        }
        // n is 0 when the whole piece was held back; then nothing is written.
        int wideCount = n ? MultiByteToWideChar(codePage, 0, (const char *)piece, (int)n, wide,
                                                (int)(sizeof wide / sizeof wide[0]))
                          : 0;
        DWORD done = 0;
        if (wideCount > 0 && (!WriteConsoleW(h, wide, (DWORD)wideCount, &done, NULL) || done != (DWORD)wideCount)) {
            KeepWinError();
            return false;
        }
    }
    return true;
}

// Only standard output on a console is converted to characters; a file, a pipe or redirected
// output gets the bytes as they are.
bool WriteOutputFile(OutputFile *file, const unsigned char *bytes, size_t count)
{
    HANDLE h = (HANDLE)(intptr_t)file->handle;
    DWORD mode;
    if (file->standardOutput && GetConsoleMode(h, &mode))
        return WriteConsoleText(file, h, bytes, count);
    return WriteHandle(h, bytes, count);
}

// Disarming first keeps the handler from deleting the same name at the same time. The result is
// false when the name is not UTF-8 or the delete fails.
static bool RemoveTemporary(OutputFile *file)
{
    DisarmRemoval();
    wchar_t *wide = WidePath(file->temporary);
    bool ok = wide && DeleteFileW(wide);
    free(wide);
    return ok;
}

bool CommitOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return true;
    // Closing first writes out and releases the file before the rename. The handle is set to -1 so
    // a later AbandonOutputFile does not close it again.
    HANDLE h = (HANDLE)(intptr_t)file->handle;
    file->handle = -1;
    if (!CloseHandle(h)) {
        KeepWinError();
        if (!file->inPlace)
            RemoveTemporary(file);
        return false;
    }
    if (file->inPlace)
        return true;
    wchar_t *from = WidePath(file->temporary);
    wchar_t *to = WidePath(file->path);
    // MOVEFILE_REPLACE_EXISTING replaces an existing output in one step; MOVEFILE_WRITE_THROUGH
    // returns only once the move is on disk.
    bool ok = from && to && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        KeepWinError();
    else
        DisarmRemoval();
    free(from);
    free(to);
    if (!ok)
        RemoveTemporary(file);
    return ok;
}

void AbandonOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return;
    // After a commit the handle is -1 and nothing is closed. An in-place output has an empty
    // temporary, so it is only closed.
    if (file->handle != -1)
        CloseHandle((HANDLE)(intptr_t)file->handle);
    file->handle = -1;
    if (file->temporary[0])
        RemoveTemporary(file);
    DisarmRemoval();
}

// The single-byte code pages that can be asked for by name: all of them keep
// ASCII as it is.
struct CodePageName {
    // Several names share one code page; the first matching name wins.
    const char *name;
    UINT codePage;
};
static const CodePageName CODE_PAGES[] = {
    {"cp437", 437},         {"cp850", 850},         {"cp852", 852},         {"cp866", 866},
    {"cp874", 874},         {"cp1250", 1250},       {"cp1251", 1251},       {"cp1252", 1252},
    {"cp1253", 1253},       {"cp1254", 1254},       {"cp1255", 1255},       {"cp1256", 1256},
    {"cp1257", 1257},       {"cp1258", 1258},       {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258}, {"koi8-r", 20866},
    {"koi8-u", 21866},      {"iso-8859-1", 28591},  {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"latin1", 28591},      {"us-ascii", 20127},    {"ascii", 20127},
};

// Folds only ASCII A-Z, and the names are equal only when both end together: "CP437" matches
// "cp437", "cp43" does not.
static bool SameName(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

static UINT CodePageOf(const char *encoding)
{
    for (const CodePageName &entry : CODE_PAGES)
        if (SameName(entry.name, encoding))
            return entry.codePage;
    // An unknown name falls back to UTF-8, which is what console output uses.
    return CP_UTF8;
}

struct TextEncoder {
    UINT codePage;
    // Each encoder has its own buffer, so encoders do not share state.
    wchar_t wide[1 << 14];  // one piece of text as UTF-16
};

// Returns null for an unknown name (unlike CodePageOf), for a code page the system lacks, or when
// memory runs out; CloseTextEncoder frees the result.
TextEncoder *OpenTextEncoder(const char *name)
{
    for (const CodePageName &entry : CODE_PAGES) {
        if (SameName(entry.name, name)) {
            if (!IsValidCodePage(entry.codePage))
                return nullptr;
            TextEncoder *encoder = (TextEncoder *)malloc(sizeof *encoder);
            if (encoder)
                encoder->codePage = entry.codePage;
            return encoder;
        }
    }
    return nullptr;
}

// One UTF-16 character (a pair of surrogates is one) into one byte.
static size_t EncodeCharacter(TextEncoder *encoder, const wchar_t *wide, int count, unsigned char *out,
                              size_t *replaced)
{
    // Always exactly one byte out. A character the code page cannot hold, or one it would write as
    // more bytes, becomes '?' and is counted; WC_NO_BEST_FIT_CHARS refuses look-alike substitutes.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS, wide, count, (char *)out, 1, "?",
                                &usedDefault);
    if (n != 1 || usedDefault) {
        out[0] = '?';
        (*replaced)++;
    }
    return 1;
}

// Each UTF-8 character takes at least one byte and gives one byte out, so out needs no more than
// length bytes. The result is the count written.
size_t EncodeText(TextEncoder *encoder, const unsigned char *text, size_t length, unsigned char *out,
                  size_t *replaced)
{
    size_t written = 0;
    // Pieces hold at most 8,192 bytes, which convert to at most 8,192 UTF-16 units, within the
    // buffer.
    while (length > 0) {
        // Whole characters, never more than the wide buffer holds.
        size_t n = length < sizeof encoder->wide / sizeof encoder->wide[0] / 2
                       ? length
                       : sizeof encoder->wide / sizeof encoder->wide[0] / 2;
        // The piece is moved back until it does not end inside a character.
        while (n < length && n > 0 && (text[n] & 0xC0) == 0x80)
            n--;
        // n reaches 0 when the text opens with continuation bytes; up to four of them are taken so
        // the loop still advances.
        if (n == 0)
            n = length < 4 ? length : 4;
        int wideCount = MultiByteToWideChar(CP_UTF8, 0, (const char *)text, (int)n, encoder->wide,
                                            (int)(sizeof encoder->wide / sizeof encoder->wide[0]));
        BOOL usedDefault = FALSE;
        int bytes = wideCount > 0 ? WideCharToMultiByte(encoder->codePage, WC_NO_BEST_FIT_CHARS,
                                                        encoder->wide, wideCount, (char *)out + written,
                                                        (int)length, "?", &usedDefault)
                                  : 0;
        if (bytes <= 0 || usedDefault || bytes != wideCount) {
            // Some character was not held (or a surrogate pair made two
            // bytes): once more a character at a time, to count each.
            size_t at = written;
            // The retry starts again at written, overwriting what the whole-piece conversion put
            // there.
            for (int k = 0; k < wideCount;) {
                // A high surrogate with a unit after it in the piece is one character; any other
                // unit is converted alone.
                int units = (encoder->wide[k] >= 0xD800 && encoder->wide[k] <= 0xDBFF && k + 1 < wideCount) ? 2 : 1;
                at += EncodeCharacter(encoder, encoder->wide + k, units, out + at, replaced);
                k += units;
            }
            bytes = (int)(at - written);
        }
        written += (size_t)bytes;
        text += n;
        length -= n;
    }
    return written;
}

void CloseTextEncoder(TextEncoder *encoder)
{
    free(encoder);
}
