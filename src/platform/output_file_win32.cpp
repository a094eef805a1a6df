// The importer's output file on Windows: a temporary beside the final path,
// renamed onto it once complete; a console, when standard output is one,
// shown characters.
#include "console_win32.h"
#include "platform.h"
#include "internal.h"
#include "text_win32.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The temporary that Ctrl+C or a closed console must not leave behind: an
// interrupted import is a failed one. The handler runs on a thread of its
// own; the file is shared for deletion so that it can go while still open.
static wchar_t ctrlRemoves[OUTPUT_PATH_BYTES + 32];
static volatile LONG ctrlArmed;

static BOOL WINAPI RemoveTemporaryOnCtrl(DWORD)
{
    if (InterlockedCompareExchange(&ctrlArmed, 0, 1) == 1)
        DeleteFileW(ctrlRemoves);
    return FALSE;  // and the process ends as it would have
}

static void ArmRemoval(const wchar_t *temporary)
{
    size_t n = wcslen(temporary);
    if (n >= sizeof ctrlRemoves / sizeof ctrlRemoves[0])
        return;
    memcpy(ctrlRemoves, temporary, (n + 1) * sizeof(wchar_t));
    InterlockedExchange(&ctrlArmed, 1);
    SetConsoleCtrlHandler(RemoveTemporaryOnCtrl, TRUE);
}

static void DisarmRemoval()
{
    InterlockedExchange(&ctrlArmed, 0);
}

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
    if (FileAttributes(path, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        KeepSystemError(EISDIR);
        return false;
    }
    // A device (NUL, CON, COM1) or a pipe is written as it is; a rename
    // would replace it.
    wchar_t *target = WideFromUtf8(path);
    if (!target) {
        KeepSystemError(EINVAL);
        return false;
    }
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
    if (length >= sizeof file->path) {
        KeepSystemError(ENAMETOOLONG);
        return false;
    }
    memcpy(file->path, path, length + 1);
    // The temporary takes the attributes of the file it replaces (hidden,
    // say): the rename leaves the temporary's in place.
    DWORD kept = 0, now;
    if (FileAttributes(path, &now))
        kept = now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // A name too long to take the suffix is cut short for the temporary: a
    // name holds at most MAX_NAME UTF-16 units, never more than its UTF-8
    // bytes, cut where a character begins.
    enum { MAX_NAME = 255, SUFFIX = sizeof ".partial-12345678" - 1 };
    size_t folder = length;
    while (folder > 0 && path[folder - 1] != '/' && path[folder - 1] != '\\' && path[folder - 1] != ':')
        folder--;
    size_t name = length - folder;
    if (name + SUFFIX > MAX_NAME) {
        name = MAX_NAME - SUFFIX;
        while (name > 0 && ((unsigned char)path[folder + name] & 0xC0) == 0x80)
            name--;
    }
    // Beside the output, so that the rename stays on one volume; a name no
    // other file has (CREATE_NEW), tried a few times.
    DWORD seed = GetCurrentProcessId() ^ GetTickCount();
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(file->temporary, sizeof file->temporary, "%.*s.partial-%08lx", (int)(folder + name), path,
                 (unsigned long)(seed + (DWORD)attempt * 7919u));
        wchar_t *wide = WideFromUtf8(file->temporary);
        if (!wide) {
            KeepSystemError(EINVAL);
            file->temporary[0] = '\0';
            return false;
        }
        HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_DELETE, NULL, CREATE_NEW,
                               kept ? kept : FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            ArmRemoval(wide);
            free(wide);
            file->handle = (long long)(intptr_t)h;
            return true;
        }
        free(wide);
        if (GetLastError() != ERROR_FILE_EXISTS) {
            KeepWindowsError();
            break;
        }
    }
    file->temporary[0] = '\0';
    return false;
}

bool WriteOutputFile(OutputFile *file, const unsigned char *bytes, size_t count)
{
    HANDLE h = (HANDLE)(intptr_t)file->handle;
    if (!file->standardOutput || !IsConsoleHandle(h))
        return WriteHandle(h, bytes, count);
    // The dictionary shown on a console: its bytes as characters; a character
    // cut at the end of one piece waits for the next.
    ConsoleText console;
    SetUpConsoleText(&console, h, file->encoding ? CodePageOf(file->encoding) : CP_UTF8, false);
    memcpy(console.carry, file->pending, file->pendingCount);
    console.carryLength = file->pendingCount;
    unsigned long error;
    bool ok = WriteConsoleBytes(&console, bytes, count, &error);
    file->pendingCount = ok ? console.carryLength : 0;
    memcpy(file->pending, console.carry, file->pendingCount);
    if (!ok) {
        SetLastError(error);
        KeepWindowsError();
    }
    return ok;
}
static bool RemoveTemporary(OutputFile *file)
{
    DisarmRemoval();
    wchar_t *wide = WideFromUtf8(file->temporary);
    bool ok = wide && DeleteFileW(wide);
    free(wide);
    return ok;
}

bool CommitOutputFile(OutputFile *file)
{
    if (file->standardOutput)
        return true;
    HANDLE h = (HANDLE)(intptr_t)file->handle;
    file->handle = -1;
    if (!CloseHandle(h)) {
        KeepWindowsError();
        if (!file->inPlace)
            RemoveTemporary(file);
        return false;
    }
    if (file->inPlace)
        return true;
    wchar_t *from = WideFromUtf8(file->temporary);
    wchar_t *to = WideFromUtf8(file->path);
    bool ok = from && to && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        KeepWindowsError();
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
    if (file->handle != -1)
        CloseHandle((HANDLE)(intptr_t)file->handle);
    file->handle = -1;
    if (file->temporary[0])
        RemoveTemporary(file);
    DisarmRemoval();
}
