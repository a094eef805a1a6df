// Whole source files in memory. zlib reads gzip and dictzip (gzip with an
// index of its own in the header) and passes any other file through as it is.
#include "import/import.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

// Larger sources than any dictionary known; past this the file is refused
// rather than let memory grow without end.
static const size_t MAX_SOURCE_BYTES = (size_t)1 << 31;
enum { READ_CHUNK = 1 << 20 };

bool LoadFile(const char *path, LoadedFile *file, Problem *problem)
{
    file->data = nullptr;
    file->length = 0;
    int fd = OpenDictionary(path);
    if (fd < 0) {
        SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, SystemReason());
        return false;
    }
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, path, nullptr, "not enough memory to read it");
        return false;
    }
    size_t capacity = 0;
    for (;;) {
        if (capacity - file->length < READ_CHUNK) {
            size_t grown = capacity ? capacity * 2 : (size_t)4 * READ_CHUNK;
            if (grown > MAX_SOURCE_BYTES + READ_CHUNK)
                grown = MAX_SOURCE_BYTES + READ_CHUNK;
            unsigned char *bigger =
                grown > capacity ? (unsigned char *)realloc(file->data, grown) : nullptr;
            if (!bigger) {
                SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr,
                           capacity >= MAX_SOURCE_BYTES ? "larger than 2 GiB, too large to import"
                                                        : "not enough memory to read it");
                break;
            }
            file->data = bigger;
            capacity = grown;
        }
        int n = gzread(in, file->data + file->length, READ_CHUNK);
        if (n < 0) {
            int code;
            const char *reason = gzerror(in, &code);
            SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr,
                       code == Z_ERRNO ? SystemReason() : reason && reason[0] ? reason : "corrupt data");
            break;
        }
        if (n == 0) {
            // A stream cut short ends quietly in gzread; gzerror tells.
            int code;
            const char *reason = gzerror(in, &code);
            if (code != Z_OK) {
                SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, code == Z_BUF_ERROR ? "truncated gzip data" : reason);
                break;
            }
            if (gzclose(in) != Z_OK) {
                SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, "could not be read to its end");
                FreeLoadedFile(file);
                return false;
            }
            return true;
        }
        file->length += (size_t)n;
        if (file->length > MAX_SOURCE_BYTES) {
            SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, "larger than 2 GiB, too large to import");
            break;
        }
    }
    gzclose(in);
    FreeLoadedFile(file);
    return false;
}

void FreeLoadedFile(LoadedFile *file)
{
    free(file->data);
    file->data = nullptr;
    file->length = 0;
}
