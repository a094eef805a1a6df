// One search through a dictionary file with a search kernel picked by name
// and the query given on the command line, no clipboard: what the benchmarks
// time and count instructions of, kernel by kernel, also under an emulator.
//
//   search_file KERNEL QUERY FILE
//
// KERNEL is best, portable, sse2, avx2 or neon. QUERY is taken as it stands;
// "\n" in it stands for a line end, so that a query of line ends can be
// given. Prints "found at OFFSET" or "not found"; status 0 found, 1 not
// found, 2 for a usage mistake or a kernel this build or processor lacks,
// 3 for a read error.
#include "lookup/lookup.h"
#include "lookup/scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct FileSource {
    FILE *file;
    unsigned long long offset;  // file offset of the block last read
    size_t lastCount;
};

long ReadFile(void *context, unsigned char *buffer, size_t size)
{
    FileSource &source = *static_cast<FileSource *>(context);
    source.offset += source.lastCount;
    size_t n = fread(buffer, 1, size, source.file);
    source.lastCount = n;
    if (n == 0 && ferror(source.file))
        return -1;
    return (long)n;
}

bool KernelNamed(const char *name, ScanKernelKind *kind)
{
    static const struct {
        const char *name;
        ScanKernelKind kind;
    } kernels[] = {{"best", SCAN_KERNEL_BEST}, {"portable", SCAN_KERNEL_PORTABLE},
                   {"sse2", SCAN_KERNEL_SSE2}, {"avx2", SCAN_KERNEL_AVX2},
                   {"neon", SCAN_KERNEL_NEON}};
    for (const auto &k : kernels)
        if (strcmp(name, k.name) == 0) {
            *kind = k.kind;
            return true;
        }
    return false;
}

// The query with each "\n" made a line end, in place; returns its length.
size_t Unescape(char *text)
{
    size_t out = 0;
    for (size_t in = 0; text[in]; in++) {
        if (text[in] == '\\' && text[in + 1] == 'n') {
            text[out++] = '\n';
            in++;
        } else {
            text[out++] = text[in];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    ScanKernelKind kind;
    if (argc != 4 || !KernelNamed(argv[1], &kind)) {
        fprintf(stderr, "usage: search_file best|portable|sse2|avx2|neon QUERY FILE\n");
        return 2;
    }
    if (!UseScanKernel(kind)) {
        fprintf(stderr, "search_file: no %s kernel in this build or on this processor\n", argv[1]);
        return 2;
    }
    size_t length = Unescape(argv[2]);
    QueryPattern pattern = BuildQueryPattern(argv[2], length);
    FILE *file = fopen(argv[3], "rb");
    if (!pattern.bytes || !file) {
        fprintf(stderr, "search_file: cannot read %s\n", argv[3]);
        return 3;
    }
    FileSource source = {file, 0, 0};
    DictionaryReader reader = {ReadFile, &source};
    BlockCursor cursor = MakeBlockCursor(reader);
    SearchResult result = FindPattern(pattern, cursor);
    fclose(file);
    free(pattern.bytes);
    if (result == SEARCH_READ_ERROR) {
        fprintf(stderr, "search_file: cannot read %s\n", argv[3]);
        return 3;
    }
    if (result == SEARCH_FOUND) {
        printf("found at %llu\n", source.offset + cursor.next - pattern.length);
        return 0;
    }
    printf("not found\n");
    return 1;
}
