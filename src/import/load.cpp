// Whole source files in memory. A file that begins as gzip does (dictzip is
// gzip with an index of its own in the header) is inflated member by member;
// any other file is taken as it is. Bytes after the last member are a fault,
// not passed over: a .dict.dz with more behind it is not what it says.
// Memory is taken from the import's budget as the file grows: a small gzip
// file that unpacks without end is refused, not read on.
#include "import/budget.h"
#include "import/import.h"
#include "platform/platform.h"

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
    SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, reason);
}

// The file being read: its descriptor, the raw bytes read ahead, the
// unpacked bytes so far and the room taken for them.
struct Reading {
    const char *path;
    int fd;
    unsigned char *raw;
    size_t rawUsed, rawLength;
    bool ended;  // no more raw bytes
    LoadedFile *file;
    size_t capacity;
    size_t most;
    Problem *problem;
};

// More raw bytes when those read are used up; false on a read error.
static bool Refill(Reading *r)
{
    if (r->rawUsed < r->rawLength || r->ended)
        return true;
    long n = ReadDictionary(r->fd, r->raw, READ_CHUNK);
    if (n < 0) {
        SetProblemOf(r->problem, PROBLEM_CANNOT_READ, r->path, nullptr, SystemReason());
        return false;
    }
    r->rawUsed = 0;
    r->rawLength = (size_t)n;
    r->ended = n == 0;
    return true;
}

// Room for at least one more chunk of unpacked bytes, from the budget.
static bool Grow(Reading *r)
{
    LoadedFile *file = r->file;
    if (r->capacity - file->length >= READ_CHUNK)
        return true;
    size_t grown = r->capacity ? r->capacity + r->capacity / 2 : (size_t)4 * READ_CHUNK;
    if (r->most != (size_t)-1 && grown > r->most + READ_CHUNK)
        grown = r->most + READ_CHUNK;
    if (grown <= r->capacity || !TakeMemory(grown - r->capacity)) {
        char reason[PROBLEM_SIZE / 2], why[PROBLEM_SIZE / 4];
        DescribeMemoryBudget(why, sizeof why);
        snprintf(reason, sizeof reason, "unpacked, it needs %s", why);
        SetProblemOf(r->problem, PROBLEM_NO_MEMORY, r->path, nullptr, reason);
        return false;
    }
    unsigned char *bigger = (unsigned char *)realloc(file->data, grown);
    if (!bigger) {
        GiveMemory(grown - r->capacity);
        SetProblemOf(r->problem, PROBLEM_NO_MEMORY, r->path, nullptr, "not enough memory to read it");
        return false;
    }
    file->data = bigger;
    r->capacity = grown;
    return true;
}

// Appends raw bytes as they are (a file that is no gzip).
static bool ReadPlain(Reading *r, bool *full)
{
    for (;;) {
        if (!Refill(r))
            return false;
        if (r->ended)
            return true;
        while (r->rawUsed < r->rawLength) {
            if (!Grow(r))
                return false;
            size_t n = r->rawLength - r->rawUsed;
            if (n > r->capacity - r->file->length)
                n = r->capacity - r->file->length;
            memcpy(r->file->data + r->file->length, r->raw + r->rawUsed, n);
            r->file->length += n;
            r->rawUsed += n;
            if (r->most != (size_t)-1 && r->file->length > r->most) {
                *full = true;
                return true;
            }
        }
    }
}

// Inflates gzip members one after another to the end of the file.
static bool ReadGzip(Reading *r, bool *full)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        SetProblemOf(r->problem, PROBLEM_NO_MEMORY, r->path, nullptr, "not enough memory to read it");
        return false;
    }
    bool good = true, inMember = true;
    while (good) {
        good = Refill(r);
        if (!good)
            break;
        if (r->ended) {
            if (inMember)
                SetProblemOf(r->problem, PROBLEM_CANNOT_READ, r->path, nullptr, "truncated gzip data");
            good = !inMember;
            break;
        }
        if (!inMember) {
            // Another member, or bytes that are none.
            if (r->raw[r->rawUsed] != 0x1F) {
                SetProblem(r->problem, r->path, nullptr, "bytes that are no gzip data follow its end");
                good = false;
                break;
            }
            inflateReset(&z);
            inMember = true;
        }
        good = Grow(r);
        if (!good)
            break;
        z.next_in = r->raw + r->rawUsed;
        z.avail_in = (uInt)(r->rawLength - r->rawUsed);
        z.next_out = r->file->data + r->file->length;
        z.avail_out = (uInt)(r->capacity - r->file->length);
        int code = inflate(&z, Z_NO_FLUSH);
        r->rawUsed = r->rawLength - z.avail_in;
        r->file->length = r->capacity - z.avail_out;
        if (code == Z_STREAM_END) {
            inMember = false;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
            SetProblemOf(r->problem, code == Z_MEM_ERROR ? PROBLEM_NO_MEMORY : PROBLEM_CANNOT_READ, r->path, nullptr,
                         code == Z_MEM_ERROR ? "not enough memory to read it" : z.msg ? z.msg : "corrupt gzip data");
            good = false;
        }
        if (good && r->most != (size_t)-1 && r->file->length > r->most) {
            *full = true;
            break;
        }
    }
    inflateEnd(&z);
    return good;
}

bool LoadFileUpTo(const char *path, size_t most, bool cut, LoadedFile *file, Problem *problem)
{
    file->data = nullptr;
    file->length = 0;
    int fd = OpenDictionary(path);
    if (fd < 0) {
        SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, SystemReason());
        return false;
    }
    unsigned char *raw = (unsigned char *)malloc(READ_CHUNK);
    if (!raw) {
        CloseDictionary(fd);
        SetProblemOf(problem, PROBLEM_NO_MEMORY, path, nullptr, "not enough memory to read it");
        return false;
    }
    Reading r = {path, fd, raw, 0, 0, false, file, 0, most, problem};
    bool full = false;
    bool good = Refill(&r);
    if (good) {
        bool gzip = r.rawLength >= 2 && raw[0] == 0x1F && raw[1] == 0x8B;
        good = gzip ? ReadGzip(&r, &full) : ReadPlain(&r, &full);
    }
    CloseDictionary(fd);
    free(raw);
    if (good && full && !cut) {
        TooLarge(problem, path, most);
        good = false;
    }
    if (good && full)
        file->length = most;  // the rest is nothing its dictionary points at
    if (!good) {
        GiveMemory(r.capacity);
        free(file->data);
        file->data = nullptr;
        file->length = 0;
        return false;
    }
    // The room past the end given back, to the budget as well.
    unsigned char *fitted = (unsigned char *)realloc(file->data, file->length ? file->length : 1);
    if (fitted)
        file->data = fitted;
    GiveMemory(r.capacity - file->length);
    return true;
}

void FreeLoadedFile(LoadedFile *file)
{
    GiveMemory(file->length);
    free(file->data);
    file->data = nullptr;
    file->length = 0;
}
