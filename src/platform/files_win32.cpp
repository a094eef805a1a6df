// The command line and the dictionary file calls on Windows, through the C
// runtime's low-level calls on integer handles. Paths travel as UTF-8 between
// these calls and are used as the system's wide (UTF-16) names, so that any
// name opens, whatever the ANSI code page can show.
#include "platform.h"
#include "text_win32.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

// The runtime's own arguments, from the ANSI command line, as UTF-8: what
// there is when the wide command line cannot be had. Names the code page
// cannot show have already lost their characters here.
static char **ArgumentsFromAnsi(int argc, char **argv)
{
    char **utf8 = (char **)calloc((size_t)argc + 1, sizeof(char *));
    if (!utf8)
        return argv;
    for (int k = 0; k < argc; k++) {
        int units = MultiByteToWideChar(CP_ACP, 0, argv[k], -1, nullptr, 0);
        wchar_t *wide = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
        if (wide && MultiByteToWideChar(CP_ACP, 0, argv[k], -1, wide, units) == units)
            utf8[k] = Utf8FromWide(wide);
        free(wide);
        if (!utf8[k])
            return argv;
    }
    return utf8;
}

char **ProgramArguments(int argc, char **argv)
{
    // The wide command line, split by the same rules as the runtime splits
    // the ANSI one. Kept for the whole run, like argv.
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The caller counts on argc: should the two splits ever disagree, the
    // runtime's stands.
    if (!wide || count != argc) {
        if (wide)
            LocalFree(wide);
        return ArgumentsFromAnsi(argc, argv);
    }
    char **utf8 = (char **)calloc((size_t)argc + 1, sizeof(char *));
    for (int k = 0; utf8 && k < argc; k++) {
        utf8[k] = Utf8FromWide(wide[k]);
        if (!utf8[k])
            utf8 = nullptr;
    }
    LocalFree(wide);
    return utf8 ? utf8 : ArgumentsFromAnsi(argc, argv);
}

int OpenDictionary(const char *path)
{
    wchar_t *name = WideFromUtf8(path);
    if (!name)
        return -1;
    // Binary: bytes as stored, no line-end translation and no end at Ctrl+Z.
    // Other programs may go on reading and writing the file meanwhile.
    int handle = -1;
    errno_t failed = _wsopen_s(&handle, name, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    free(name);
    if (failed != 0)
        return -1;
    // The runtime refuses to open a folder; should some runtime not, a folder
    // still is no dictionary.
    struct _stat64 st;
    if (_fstat64(handle, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(handle);
        return -1;
    }
    return handle;
}

long ReadDictionary(int handle, unsigned char *buffer, size_t size)
{
    // _read counts in unsigned int; the engine asks for one block at a time.
    unsigned int count = size > 0x7fffffffu ? 0x7fffffffu : (unsigned int)size;
    int n = _read(handle, buffer, count);
    return n < 0 ? -1 : (long)n;
}

int CloseDictionary(int handle)
{
    return _close(handle) == 0 ? 0 : -1;
}
