// Tells the tests what a Windows program sees: "windows_probe code-page"
// writes the ANSI code page's number; "windows_probe clipboard" writes the
// clipboard's CF_TEXT bytes, the system's own conversion of its text (what
// klavedo searched for before it read CF_UNICODETEXT). Exits with 1 when the
// clipboard holds no text, 3 when it cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

static void Write(const char *bytes, size_t count)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, (DWORD)count, &written, NULL);
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "code-page") == 0) {
        char number[16];
        int length = snprintf(number, sizeof number, "%u", GetACP());
        Write(number, (size_t)length);
        return 0;
    }
    if (!OpenClipboard(NULL))
        return 3;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *text = data ? (const char *)GlobalLock(data) : NULL;
    if (!text) {
        CloseClipboard();
        return 1;
    }
    Write(text, strnlen(text, GlobalSize(data)));
    GlobalUnlock(data);
    CloseClipboard();
    return 0;
}
