// The dictionary layout that the lookup and the importer agree on: what opens
// a head line, how much of an entry a lookup prints, which head words a query
// finds, and what a head word may hold. Everything that reads or writes the
// layout takes these rules from here.
#ifndef KLAVEDO_LAYOUT_RULES_H
#define KLAVEDO_LAYOUT_RULES_H

// A head line opens with this many spaces, right after a line end; a body
// line never does.
enum { HEAD_INDENT = 3 };

// A lookup prints at most this many bytes after the echoed head word.
enum { MAX_ENTRY_BYTES = 8000 };

// The case rule: upper-cases a to z and leaves every other byte value alone;
// no locale.
inline unsigned char FoldByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - ('a' - 'A')) : c;
}

// A head word is one line with no blank at either end: these bytes are
// trimmed from its ends, and those of them that would break or pad the line
// (all but the space) become spaces inside it.
inline bool IsHeadBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

#endif
