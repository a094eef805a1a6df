/*
 * Collects a clipboard text in one heap block that grows by doubling up to MAX_CLIPBOARD_BYTES,
 * then either hands the block to a ClipboardResult or frees it. StartClipboardRead fixes the end
 * of the whole read in readEnds, and AnswerDeadline caps each wait at it, so StartClipboardRead
 * must come first.
 */
#include "text_block.h"

#include <cstdlib>
#include <cstring>
#include <time.h>

static long long readEnds;

long long MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become whole milliseconds: 3 s and 250000000 ns give 3250.
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void StartClipboardRead()
{
    readEnds = MonotonicMs() + CLIPBOARD_READ_LIMIT_MS;
}

long long AnswerDeadline()
{
    long long answer = MonotonicMs() + ANSWER_WAIT_MS;
    // A read started at 1000 sets readEnds to 6000; asked at 5000, the answer's 7000 is cut to
    // 6000.
    return answer < readEnds ? answer : readEnds;
}

bool ReserveText(TextBlock &text, size_t more)
{
    // Subtracting instead of adding keeps used plus more from wrapping around.
    if (more > (size_t)MAX_CLIPBOARD_BYTES || text.used > (size_t)MAX_CLIPBOARD_BYTES - more)
        return false;
    size_t wanted = text.used + more;
    if (wanted <= text.capacity)
        return true;
    size_t capacity = text.capacity ? text.capacity : 4096;
    // Doubling from 4096: wanted 10000 goes 4096, 8192, 16384. The cap below still leaves at least
    // wanted, which never passes the limit.
    while (capacity < wanted)
        capacity *= 2;
    if (capacity > (size_t)MAX_CLIPBOARD_BYTES)
        capacity = MAX_CLIPBOARD_BYTES;
    // One byte more for our NUL.
    char *grown = (char *)realloc(text.block, capacity + 1);
    if (!grown)
        return false;
    text.block = grown;
    text.capacity = capacity;
    return true;
}

bool AppendText(TextBlock &text, const void *bytes, size_t count)
{
    if (!ReserveText(text, count))
        return false;
    if (count > 0)
        memcpy(text.block + text.used, bytes, count);
    text.used += count;
    return true;
}

bool HandOverText(TextBlock &text, ClipboardResult &result)
{
    // An empty text still needs its block.
    if (!text.block && !ReserveText(text, 1))
        return false;
    const char *nul = (const char *)memchr(text.block, '\0', text.used);
    size_t length = nul ? (size_t)(nul - text.block) : text.used;
    // The block holds capacity plus one bytes, so this index exists even when used equals
    // capacity.
    text.block[length] = '\0';
    result.outcome = CLIPBOARD_TEXT;
    result.text = text.block;
    result.length = length;
    result.status = 0;
    result.substituted = false;
    // The result now owns the block; clearing it keeps a later DropText from freeing it.
    text.block = nullptr;
    text.capacity = text.used = 0;
    return true;
}

void DropText(TextBlock &text)
{
    free(text.block);
    text.block = nullptr;
    text.capacity = text.used = 0;
}

ClipboardResult NoClipboardText()
{
    ClipboardResult result = {CLIPBOARD_NO_TEXT, nullptr, 0, 1, false};
    return result;
}
