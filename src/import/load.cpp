// Whole source files in memory. zlib reads gzip and dictzip (gzip with an
// index of its own in the header) and passes any other file through as it is.
// Memory is taken from the import's budget as the file grows: a small gzip
// file that unpacks without end is refused, not read on.
#include "import/budget.h"
#include "import/import.h"
#include "import/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

enum { READ_CHUNK = 1 << 20 };

bool LoadFile(const char *path, LoadedFile *file, Problem *problem)
{
    return LoadFileUpTo(path, (size_t)-1, false, file, problem);
}

static void TooLarge(Problem *problem, const char *path, size_t most)
{
    char reason[PROBLEM_SIZE / 2], size[32];
    DescribeSize(most, size, sizeof size);
    snprintf(reason, sizeof reason, "unpacked, it is larger than its dictionary can need (%s)", size);
    SetProblem(problem, path, nullptr, reason);
}

// zlib's words without the "<fd:3>: " it puts before them: the message
// names the file already.
static const char *ZlibReason(const char *text)
{
    if (!text)
        return "";
    if (strncmp(text, "<fd:", 4) == 0) {
        const char *end = strstr(text, ">: ");
        if (end)
            return end + 3;
    }
    return text;
}

// The room past the file's end given back, to the budget as well.
static bool Fitted(LoadedFile *file, size_t capacity)
{
    unsigned char *fitted = (unsigned char *)realloc(file->data, file->length ? file->length : 1);
    if (fitted)
        file->data = fitted;
    GiveMemory(capacity - file->length);
    return true;
}

bool LoadFileUpTo(const char *path, size_t most, bool cut, LoadedFile *file, Problem *problem)
{
    file->data = nullptr;
    file->length = 0;
    int fd = OpenSourceFile(path);
    if (fd < 0) {
        SetProblem(problem, path, nullptr, SystemReason());
        return false;
    }
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        SetProblem(problem, path, nullptr, "not enough memory to read it");
        return false;
    }
    size_t capacity = 0;
    for (;;) {
        if (capacity - file->length < READ_CHUNK) {
            size_t grown = capacity ? capacity + capacity / 2 : (size_t)4 * READ_CHUNK;
            if (most != (size_t)-1 && grown > most + READ_CHUNK)
                grown = most + READ_CHUNK;
            if (grown <= capacity || !TakeMemory(grown - capacity)) {
                char reason[PROBLEM_SIZE / 2], why[PROBLEM_SIZE / 4];
                DescribeMemoryBudget(why, sizeof why);
                snprintf(reason, sizeof reason, "unpacked, it needs %s", why);
                SetProblem(problem, path, nullptr, reason);
                break;
            }
            unsigned char *bigger = (unsigned char *)realloc(file->data, grown);
            if (!bigger) {
                GiveMemory(grown - capacity);
                SetProblem(problem, path, nullptr, "not enough memory to read it");
                break;
            }
            file->data = bigger;
            capacity = grown;
        }
        size_t want = READ_CHUNK;
        if (most != (size_t)-1 && most + 1 - file->length < want)
            want = most + 1 - file->length;  // one byte past the most tells a file too large
        int n = gzread(in, file->data + file->length, (unsigned)want);
        if (n < 0) {
            int code;
            const char *reason = ZlibReason(gzerror(in, &code));
            SetProblem(problem, path, nullptr,
                       code == Z_ERRNO ? SystemReason() : reason[0] ? reason : "corrupt data");
            break;
        }
        if (n == 0) {
            // A stream cut short ends quietly in gzread; gzerror tells.
            int code;
            const char *reason = ZlibReason(gzerror(in, &code));
            if (code != Z_OK) {
                SetProblem(problem, path, nullptr, code == Z_BUF_ERROR ? "truncated gzip data" : reason);
                break;
            }
            if (gzclose(in) != Z_OK) {
                SetProblem(problem, path, nullptr, "could not be read to its end");
                GiveMemory(capacity - file->length);
                FreeLoadedFile(file);
                return false;
            }
            return Fitted(file, capacity);
        }
        file->length += (size_t)n;
        if (most != (size_t)-1 && file->length > most) {
            if (cut) {
                // The rest is nothing its dictionary points at.
                file->length = most;
                gzclose(in);
                return Fitted(file, capacity);
            }
            TooLarge(problem, path, most);
            break;
        }
    }
    gzclose(in);
    GiveMemory(capacity - file->length);
    FreeLoadedFile(file);
    return false;
}

void FreeLoadedFile(LoadedFile *file)
{
    GiveMemory(file->length);
    free(file->data);
    file->data = nullptr;
    file->length = 0;
}
