// What the Linux clipboard readers share: the block they gather the text in,
// and the limits on how long and how much they read.
#ifndef KLAVEDO_TEXT_BLOCK_H
#define KLAVEDO_TEXT_BLOCK_H

#include "platform.h"

#include <cstddef>

// How long an owner may take to answer, renewed by every chunk it sends.
enum { ANSWER_WAIT_MS = 2000 };
// How long the whole read may take, however often the owner answers: a
// 16 MiB text arrives in well under a second here, an owner that drips its
// text a chunk at a time is cut off.
enum { CLIPBOARD_READ_LIMIT_MS = 5000 };

struct TextBlock {
    char *block;
    size_t capacity;  // bytes that may follow those used, before our NUL
    size_t used;
};

// Starts the clock of the whole read.
void StartClipboardRead();
// When the next answer must have come: ANSWER_WAIT_MS from now, never later
// than the end of the whole read.
long long AnswerDeadline();
long long MonotonicMs();

// Makes room for `more` bytes behind those used; false when the text would
// pass MAX_CLIPBOARD_BYTES or the memory cannot be had.
bool ReserveText(TextBlock &text, size_t more);
bool AppendText(TextBlock &text, const void *bytes, size_t count);

// Hands the gathered bytes over as the text: they end at their first NUL, and
// the NUL is written by us. False when not even an empty block can be had.
bool HandOverText(TextBlock &text, ClipboardResult &result);
// Gives back a block whose text is not wanted.
void DropText(TextBlock &text);

ClipboardResult NoClipboardText();

#endif
