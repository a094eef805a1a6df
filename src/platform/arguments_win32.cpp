// The command line on Windows: the wide one, as UTF-8, so that any file name
// arrives whole, whatever the ANSI code page can show.
#include "platform.h"
#include "text_win32.h"

#include <cstdlib>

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
