// Unicode case for the importer: enough of it to match a stem with a head
// word whatever the case (Übersetzer, übersetzer) and to give a head word
// the other case of its first letter. The lookup folds ASCII alone; letters
// outside ASCII get their other case from here, once, at import.
#include "import/heads/heads.h"

// Pairs laid out as upper, lower, upper, lower...: true when code is the
// upper one of such a run from first to last (inclusive, first upper).
static bool UpperOfPair(uint32_t code, uint32_t first, uint32_t last)
{
    return code >= first && code <= last && (code - first) % 2 == 0;
}

static bool LowerOfPair(uint32_t code, uint32_t first, uint32_t last)
{
    return code > first && code <= last + 1 && (code - first) % 2 == 1;
}

// Runs of upper/lower pairs: Latin Extended-A and -B, Cyrillic's extended
// letters. Each gives its first upper letter and its last upper letter.
struct PairRun {
    uint32_t first;
    uint32_t last;
};
static const PairRun PAIR_RUNS[] = {
    {0x100, 0x12E}, {0x132, 0x136}, {0x139, 0x147}, {0x14A, 0x176}, {0x179, 0x17D},
    {0x1CD, 0x1DB}, {0x1DE, 0x1EE}, {0x1F8, 0x21E}, {0x460, 0x480}, {0x48A, 0x4BE},
    {0x4C1, 0x4CD}, {0x4D0, 0x52E},
};

uint32_t LowerLetter(uint32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    for (const PairRun &run : PAIR_RUNS) {
        if (UpperOfPair(c, run.first, run.last))
            return c + 1;
    }
    switch (c) {
    case 0x130: return 'i';
    case 0x178: return 0xFF;
    case 0x18F: return 0x259;
    case 0x386: return 0x3AC;
    case 0x38C: return 0x3CC;
    case 0x38E: return 0x3CD;
    case 0x38F: return 0x3CE;
    case 0x4C0: return 0x4CF;
    }
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

static uint32_t UpperLetter(uint32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    for (const PairRun &run : PAIR_RUNS) {
        if (LowerOfPair(c, run.first, run.last))
            return c - 1;
    }
    switch (c) {
    case 0xFF: return 0x178;
    case 0x259: return 0x18F;
    case 0x3AC: return 0x386;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    case 0x3C2: return 0x3A3;  // final sigma
    case 0x4CF: return 0x4C0;
    }
    if (c >= 0x3AD && c <= 0x3AF)
        return c - 37;
    if ((c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

uint32_t OtherCaseLetter(uint32_t c)
{
    uint32_t lower = LowerLetter(c);
    if (lower != c)
        return lower;
    uint32_t upper = UpperLetter(c);
    return upper != c ? upper : 0;
}

bool IsLetterOrDigit(uint32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xAA || c == 0xB5 || c == 0xBA)
        return true;
    if (c >= 0xC0 && c <= 0x24F)
        return c != 0xD7 && c != 0xF7;
    // Combining marks belong to the letter before them; then Greek, Cyrillic,
    // Armenian, Hebrew, Arabic letters, and the scripts written without case.
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) ||
           (c >= 0x400 && c <= 0x58F) || (c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x669) ||
           (c >= 0x1E00 && c <= 0x1FFF) || (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

static uint32_t NextCode(const unsigned char *text, size_t length)
{
    uint32_t code;
    DecodeCharacter(text, length, &code);
    return code;
}

size_t LowerText(const unsigned char *text, size_t length, unsigned char *out)
{
    size_t written = 0;
    for (size_t k = 0; k < length;) {
        if (text[k] < 0x80) {
            out[written++] = (text[k] >= 'A' && text[k] <= 'Z') ? (unsigned char)(text[k] + 32) : text[k];
            k++;
            continue;
        }
        uint32_t code;
        size_t n = DecodeCharacter(text + k, length - k, &code);
        uint32_t lower = n > 1 ? LowerLetter(code) : code;
        // Sigma ends a word as ς.
        if (code == 0x3A3 && k > 0 && (k + n == length || !IsLetterOrDigit(NextCode(text + k + n, length - k - n))))
            lower = 0x3C2;
        if (lower == code) {
            for (size_t j = 0; j < n; j++)
                out[written++] = text[k + j];
        } else {
            written += EncodeCharacter(lower, out + written);  // never longer than the letter
        }
        k += n;
    }
    return written;
}
