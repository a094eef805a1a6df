// hunspell's affix files (.aff): the character set, the kind of flags, the
// special flags and the suffix rules, read for forms.cpp. Prefix rules are
// not read: a prefix makes another word.
#ifndef KLAVEDO_IMPORT_AFFIXES_H
#define KLAVEDO_IMPORT_AFFIXES_H

#include "import/import.h"

#include <cstdint>

enum { MAX_AFFIX_WORD = 160 };  // bytes of a stem, form, strip or add

enum FlagKind { FLAGS_CHAR, FLAGS_LONG, FLAGS_NUMBER, FLAGS_UTF8 };

struct SuffixRule {
    uint32_t flag;
    ByteSpan strip;
    ByteSpan add;
    ByteSpan condition;
    ByteSpan continuation;  // flags of the suffixes that may follow this one
};

struct Affixes {
    FlagKind kind;
    uint32_t needAffix, onlyInCompound, forbidden, circumfix;  // 0: none
    uint32_t compoundParts[3];  // COMPOUNDBEGIN, -MIDDLE, -END: forms that are pieces of compounds
    SuffixRule *rules;
    size_t ruleCount, ruleCapacity;
    ByteSpan *aliases;  // AF: flag sets named by number, from 1
    size_t aliasCount, aliasCapacity;
    unsigned long long tries;  // rules tried so far: the expansion is bounded
};

// Text of the .aff and .dic: lines, blank-separated words.
bool HunspellIsSpace(unsigned char c);
size_t HunspellWords(ByteSpan line, ByteSpan *words, size_t max);
bool HunspellIs(ByteSpan word, const char *text);
bool HunspellAllDigits(ByteSpan word);
bool HunspellNextLine(ByteSpan text, size_t *at, ByteSpan *line);

// The character set a SET line names (UTF-8 when none does).
ByteSpan CharacterSet(ByteSpan aff);
// The file's text converted to UTF-8 in place; false with *known false when
// the set is not one this reader knows, with *known true when memory ran out.
bool ToUtf8(ByteSpan set, LoadedFile *file, bool *known);
// Reads the rules and special flags; false when memory ran out.
bool ReadAffixes(ByteSpan aff, Affixes *affixes);
// The flags written in text (an AF number stands for its set); how many.
size_t ReadFlags(const Affixes *affixes, ByteSpan text, uint32_t *flags, size_t max);
bool HasFlag(const uint32_t *flags, size_t count, uint32_t flag);
// Whether a rule's condition holds at the end of word (characters).
bool ConditionHolds(ByteSpan condition, const uint32_t *word, size_t length);

#endif
