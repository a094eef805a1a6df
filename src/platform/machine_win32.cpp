// What the importer asks of the machine itself on Windows.
#include "platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

unsigned long long MachineMemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? (unsigned long long)status.ullTotalPhys : 0;
}
