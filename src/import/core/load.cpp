// Whole source files in memory. A file that begins as gzip does (dictzip is
// gzip with an index of its own in the header) is inflated member by member;
// any other file is taken as it is. Bytes after the last member are a fault,
// not passed over: a .dict.dz with more behind it is not what it says.
// Memory is taken from the import's budget as the file grows: a small gzip
// file that unpacks without end is refused, not read on.
#include "import/core/core.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

enum { READ_CHUNK = 1 << 20 };

bool LoadFile(const char *path, OwnedBytes *file, Problem *problem)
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
    OwnedBytes *file;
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
    OwnedBytes *file = r->file;
    if (file->capacity() - file->size() >= READ_CHUNK)
        return true;
    // A bounded file needs no more than its bound and one chunk to tell that
    // it is longer; it is never larger than its bound here.
    size_t bound = r->most != (size_t)-1 ? r->most + READ_CHUNK : (size_t)-1;
    size_t capacity = file->capacity();
    size_t next = capacity ? capacity + capacity / 2 : 4 * (size_t)READ_CHUNK;
    if (next >= bound ? file->Reserve(bound) : file->Reserve(next))
        return true;
    if (MemoryBudgetRefused()) {
        char reason[PROBLEM_SIZE / 2], why[PROBLEM_SIZE / 4];
        DescribeMemoryBudget(why, sizeof why);
        snprintf(reason, sizeof reason, "unpacked, it needs %s", why);
        SetProblemOf(r->problem, PROBLEM_NO_MEMORY, r->path, nullptr, reason);
    } else {
        SetProblemOf(r->problem, PROBLEM_NO_MEMORY, r->path, nullptr, "not enough memory to read it");
    }
    return false;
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
            OwnedBytes *file = r->file;
            size_t n = r->rawLength - r->rawUsed;
            if (n > file->capacity() - file->size())
                n = file->capacity() - file->size();
            file->Append(r->raw + r->rawUsed, n);  // within the room grown
            r->rawUsed += n;
            if (r->most != (size_t)-1 && file->size() > r->most) {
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
        OwnedBytes *file = r->file;
        size_t room = file->capacity() - file->size();
        if (room > (uInt)-1)
            room = (uInt)-1;
        z.next_out = file->data() + file->size();
        z.avail_out = (uInt)room;
        int code = inflate(&z, Z_NO_FLUSH);
        r->rawUsed = r->rawLength - z.avail_in;
        file->SetSize(file->size() + room - z.avail_out);
        if (code == Z_STREAM_END) {
            inMember = false;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
            SetProblemOf(r->problem, code == Z_MEM_ERROR ? PROBLEM_NO_MEMORY : PROBLEM_CANNOT_READ, r->path, nullptr,
                         code == Z_MEM_ERROR ? "not enough memory to read it" : z.msg ? z.msg : "corrupt gzip data");
            good = false;
        }
        if (good && r->most != (size_t)-1 && file->size() > r->most) {
            *full = true;
            break;
        }
    }
    inflateEnd(&z);
    return good;
}

bool LoadFileUpTo(const char *path, size_t most, bool cut, OwnedBytes *file, Problem *problem)
{
    file->Free();
    int fd = OpenDictionary(path);
    if (fd < 0) {
        SetProblemOf(problem, PROBLEM_CANNOT_READ, path, nullptr, SystemReason());
        return false;
    }
    OwnedBytes raw;
    if (!raw.Reserve(READ_CHUNK)) {
        CloseDictionary(fd);
        SetProblemOf(problem, PROBLEM_NO_MEMORY, path, nullptr, "not enough memory to read it");
        return false;
    }
    Reading r = {path, fd, raw.data(), 0, 0, false, file, most, problem};
    bool full = false;
    bool good = Refill(&r);
    if (good) {
        bool gzip = r.rawLength >= 2 && raw.data()[0] == 0x1F && raw.data()[1] == 0x8B;
        good = gzip ? ReadGzip(&r, &full) : ReadPlain(&r, &full);
    }
    CloseDictionary(fd);
    if (good && full && !cut) {
        TooLarge(problem, path, most);
        good = false;
    }
    if (!good) {
        file->Free();
        return false;
    }
    if (full)
        file->SetSize(most);  // the rest is nothing its dictionary points at
    // The room past the end given back, to the budget as well.
    file->Fit();
    return true;
}
