// Characters that steer a terminal: C0 controls other than TAB, LF and CR,
// DEL, and the C1 controls U+0080-U+009F. A dictionary is printed as it is,
// so the importer never writes them, and its messages show them escaped.
#ifndef KLAVEDO_IMPORT_CONTROLS_H
#define KLAVEDO_IMPORT_CONTROLS_H

#include "import/import.h"

// The bytes the control character at text takes in UTF-8 (1 or 2), or 0
// when text does not begin with one. length is at least 1.
size_t ControlLength(const unsigned char *text, size_t length);

// True when the text holds a control character.
bool HasControl(const unsigned char *text, size_t length);

// text with every control byte, every byte that is not UTF-8 and every C1
// character shown as \xHH, into out (room bytes, always ended); a backslash
// stays as it is. For messages: a file name or a key quoted there cannot
// steer the terminal that shows it.
void EscapeControls(const char *text, char *out, size_t room);

// The head words as the output will hold them, made before they are sorted
// so that heads equal once written are merged: controls become U+FFFD (or
// '?' in a single-byte encoding), line ends spaces, and the text is converted
// to the encoder's encoding (null: UTF-8). Heads that change are copied into
// the store; the counts grow by what was replaced. False when memory ran out.
struct TextEncoder;
bool WrittenHeads(Dictionary *dictionary, TextEncoder *encoder, size_t *replaced, size_t *controls);

#endif
