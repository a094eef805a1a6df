// What the importer asks of the machine itself on POSIX systems.
#include "platform.h"

#include <unistd.h>

unsigned long long MachineMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size : 0;
}
