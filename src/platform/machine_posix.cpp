// What the importer asks of the machine itself on POSIX systems.
#include "platform.h"

#include <cstring>
#include <unistd.h>

unsigned long long MachineMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size : 0;
}

// Where Debian's hunspell-* and wordnet-base packages put their files.
static const char *const FORMS_FOLDERS[] = {"/usr/share/hunspell/", "/usr/share/wordnet/"};

bool FormsFolder(int k, char *out, size_t room)
{
    if (k < 0 || k >= (int)(sizeof FORMS_FOLDERS / sizeof FORMS_FOLDERS[0]))
        return false;
    size_t n = strlen(FORMS_FOLDERS[k]);
    if (n + 1 > room)
        return false;
    memcpy(out, FORMS_FOLDERS[k], n + 1);
    return true;
}
