// The writer: a finished dictionary to the layout's bytes. Its stages run in
// this order: the parts of shared texts, the written heads, then the layout.
#ifndef KLAVEDO_IMPORT_WRITER_H
#define KLAVEDO_IMPORT_WRITER_H

#include "import/core/core.h"

// subentry.cpp: a key that shares a text of more than about 1 KB with other
// keys, is not the word the text is about and stands in it as a sub-entry
// (GCIDE's "{Letter box}, ..." inside "Letter") gets the text's first line
// and the paragraphs about it. FindSubEntry tells them for one text and key;
// PartSharedTexts sets them on every such entry and returns how many.
bool FindSubEntry(ByteSpan text, ByteSpan key, ByteSpan *firstLine, ByteSpan *part);
size_t PartSharedTexts(Dictionary *dictionary);

// output_bound.cpp: true when an output of size bytes is within bounds:
// --max-output when given, else 16 times the unpacked source and at least
// 1 GiB. Otherwise a problem naming the source's shape (the most keys that
// share one text) and how to proceed.
bool OutputWithinBound(const Dictionary *dictionary, unsigned long long size, const ImportOptions *options,
                       Problem *problem);

// written_heads.cpp: The head words as the output will hold them, made before they are sorted
// so that heads equal once written are merged: controls become U+FFFD (or
// '?' in a single-byte encoding), line ends spaces, and the text is converted
// to the encoder's encoding (null: UTF-8). Heads that change are copied into
// the store; the counts grow by what was replaced. False when memory ran out.
struct TextEncoder;
bool WrittenHeads(Dictionary *dictionary, TextEncoder *encoder, size_t *replaced, size_t *controls);

// layout.cpp: sorts, merges, re-indents and writes the dictionary in
// klavedo's layout through the sink, converting with options->encoder. When
// the sink refuses, the problem is PROBLEM_OUTPUT.
bool WriteLayout(Dictionary *dictionary, const ImportOptions *options, ByteSink *sink,
                 ImportSummary *summary, Problem *problem);

#endif
