// What the importer asks of the machine itself on Windows.
#include "platform.h"

#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

unsigned long long MachineMemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? (unsigned long long)status.ullTotalPhys : 0;
}

static const wchar_t FORMS[] = L"forms\\";

// forms\ beside klavedo-import.exe: the setup installs the word forms there,
// wherever the program itself was installed.
bool FormsFolder(int k, char *out, size_t room)
{
    if (k != 0)
        return false;
    wchar_t program[32768];
    DWORD n = GetModuleFileNameW(NULL, program, sizeof program / sizeof program[0]);
    if (n == 0 || n >= sizeof program / sizeof program[0])
        return false;
    while (n > 0 && program[n - 1] != L'\\' && program[n - 1] != L'/')
        n--;
    size_t formsLength = sizeof FORMS / sizeof FORMS[0] - 1;
    if (n + formsLength >= sizeof program / sizeof program[0])
        return false;
    memcpy(program + n, FORMS, (formsLength + 1) * sizeof(wchar_t));
    int bytes = WideCharToMultiByte(CP_UTF8, 0, program, -1, out, (int)(room < 0x7FFFFFFF ? room : 0x7FFFFFFF),
                                    NULL, NULL);
    return bytes > 0;
}
