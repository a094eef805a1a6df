// What the importer needs of the operating system, one source per platform.
#ifndef KLAVEDO_IMPORT_SYSTEM_H
#define KLAVEDO_IMPORT_SYSTEM_H

#include <cstddef>

// Opens a source file read-only, bytes as stored (path in UTF-8); a file
// descriptor, or -1 with the reason in SystemReason().
int OpenSourceFile(const char *path);
// The system's words for the last failed call here.
const char *SystemReason();

#endif
