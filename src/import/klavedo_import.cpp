// klavedo-import: entry and driver. It alone writes messages and decides the
// exit status.
#include "import/import.h"

#include <cstdio>
#include <cstring>

static const char USAGE[] = "usage: klavedo-import [options] SOURCE OUTPUT\n";

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs("klavedo-import " KLAVEDO_VERSION "\n", stdout);
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(USAGE, stdout);
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    }
    if (argc != 3) {
        fputs(USAGE, stderr);
        return 2;
    }
    // Not yet an importer: it only proves that the source can be read.
    Problem problem;
    LoadedFile source;
    if (!LoadFile(argv[1], &source, &problem)) {
        fprintf(stderr, "klavedo-import: %s\n", problem.text);
        return 1;
    }
    FreeLoadedFile(&source);
    fputs("klavedo-import: this format cannot be imported yet\n", stderr);
    return 1;
}
