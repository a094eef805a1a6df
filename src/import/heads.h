// Head words the importer adds so that a word as a reader copies it is a head
// word: the word as a dictd entry shows it, the other case of a first letter
// outside ASCII, and inflected forms that lead to their lemma's entry.
#ifndef KLAVEDO_IMPORT_HEADS_H
#define KLAVEDO_IMPORT_HEADS_H

#include "import/import.h"

#include <cstdint>

// case.cpp: Unicode case for the scripts dictionaries are written in
// (Latin-1, Latin Extended-A and the common letters of Extended-B, Greek,
// Cyrillic). A letter outside the table has no other case.
uint32_t LowerLetter(uint32_t code);
// The letter in the other case, or 0 when it has none.
uint32_t OtherCaseLetter(uint32_t code);
bool IsLetterOrDigit(uint32_t code);
// One character from UTF-8: its code and the bytes it takes (a stray byte
// reads as itself, one byte long). length > 0.
size_t DecodeCharacter(const unsigned char *text, size_t length, uint32_t *code);
// Writes code as UTF-8 (at most 4 bytes); returns the bytes written.
size_t EncodeCharacter(uint32_t code, unsigned char *out);
// The whole text in lower case into out, which needs room for length bytes:
// no letter of the table grows. Returns the bytes written.
size_t LowerText(const unsigned char *text, size_t length, unsigned char *out);

// forms.cpp: a source of inflected forms, loaded and expanded against the
// head words. Every form found calls back with the form, the lemma it leads
// to (UTF-8, lower case as LowerText makes it) and how many affixes lie
// between them (the fewer, the nearer).
struct FormSink {
    // Whether lowered is a head word; cheap, called often.
    bool (*isHead)(void *context, const unsigned char *lowered, size_t length);
    // false stops the expansion (memory ran out).
    bool (*found)(void *context, const unsigned char *form, size_t formLength,
                  const unsigned char *lemma, size_t lemmaLength, unsigned distance);
    void *context;
};
// source: a hunspell dictionary by name (en_US: the .dic and .aff in the
// system's hunspell folder) or by the path of its .dic, or a list of
// irregular forms ("FORM LEMMA [LEMMA...]" a line).
bool ReadForms(const char *source, FormSink *sink, Problem *problem);

// heads.cpp
struct AddedHeads {
    size_t shown;      // words as a dictd entry spells them
    size_t otherCase;  // the other case of a first letter outside ASCII
    size_t forms;      // inflected forms that lead to a lemma
    size_t parts;      // entries beyond the first that make up an added head word's entry
};
// Adds the head words before the writer runs; shownWords for sources whose
// keys are folded (dictd). Forms come from formSources in order.
bool AddHeads(Dictionary *dictionary, const ImportOptions *options, bool shownWords,
              const char *const *formSources, int formCount, AddedHeads *added, Problem *problem);

#endif
