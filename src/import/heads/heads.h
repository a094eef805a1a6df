// Head words the importer adds so that a word as a reader copies it is a head
// word: the word as a dictd entry shows it, the other case of a first letter
// outside ASCII, and inflected forms that lead to their lemma's entry.
#ifndef KLAVEDO_IMPORT_HEADS_H
#define KLAVEDO_IMPORT_HEADS_H

#include "import/core/core.h"

#include <cstdint>

// case.cpp: Unicode case for the scripts dictionaries are written in
// (Latin-1, Latin Extended-A and the common letters of Extended-B, Greek,
// Cyrillic). A letter outside the table has no other case.
uint32_t LowerLetter(uint32_t code);
// The letter in the other case, or 0 when it has none.
uint32_t OtherCaseLetter(uint32_t code);
bool IsLetterOrDigit(uint32_t code);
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
    // Whether a head word may be a form all the same (of several sources,
    // one that some source lacks); null: never.
    bool (*mayBeForm)(void *context, const unsigned char *lowered, size_t length);
};
// source: a hunspell dictionary by the path of its .dic (its .aff beside
// it), or a list of irregular forms ("FORM LEMMA [LEMMA...]" a line).
bool ReadForms(const char *source, FormSink *sink, Problem *problem);

// The .dic's stems as it spells them, sorted: a form found here is a word of
// its own. Each is the .dic's own bytes, or a copy where it unescaped a slash.
struct StemSet {
    OwnedList<ByteSpan> stems;
    OwnedArena copies;
};
bool IsStem(const StemSet *stems, const unsigned char *text, size_t length);
// A .dic line's word (into word, MAX_AFFIX_WORD bytes) and its flags; false
// for the count line and for what is no word.
bool StemOfLine(ByteSpan line, unsigned char *word, size_t *wordLength, ByteSpan *flagText);
// The .dic's next stem from *at on, past its count line and lines that are
// no stem; false at its end.
bool NextDicStem(ByteSpan dic, size_t *at, unsigned char *word, size_t *wordLength, ByteSpan *flagText);
// UTF-8 text as characters; codes needs room for length of them.
size_t ToCodes(const unsigned char *text, size_t length, uint32_t *codes);

// affixes.cpp: hunspell's affix files (.aff): the character set, the kind
// of flags, the special flags and the affix rules, read for forms.cpp and
// analogy.cpp. A prefix makes another word: its rules serve only to tell
// which head words the hunspell dictionary makes with one (analogy.cpp).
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
    FlagKind kind = FLAGS_CHAR;
    uint32_t needAffix = 0, onlyInCompound = 0, forbidden = 0, circumfix = 0;  // 0: none
    uint32_t compoundParts[3] = {0, 0, 0};  // COMPOUNDBEGIN, -MIDDLE, -END: forms that are pieces of compounds
    OwnedList<SuffixRule> rules;  // by flag; one flag's in the .aff's order
    OwnedList<SuffixRule> prefixes;  // the same for prefix rules: strip and add at the start
    OwnedList<uint32_t> alone;  // flags whose rules combine with no affix of the other side
    OwnedList<ByteSpan> aliases;  // AF: flag sets named by number, from 1
    OwnedList<uint32_t> inflections;  // the suffix flags Inflections finds, sorted
    unsigned long long tries = 0;  // rules tried so far: the expansion is bounded
};

// Text of the .aff and .dic: lines, blank-separated words.
bool HunspellIsSpace(unsigned char c);
size_t HunspellWords(ByteSpan line, ByteSpan *words, size_t max);
bool HunspellAllDigits(ByteSpan word);

// The character set a SET line names (UTF-8 when none does).
ByteSpan CharacterSet(ByteSpan aff);
// The file's text converted to UTF-8 in place; false with *known false when
// the system knows no such set, with *known true when memory ran out.
bool ToUtf8(ByteSpan set, OwnedBytes *file, bool *known);
// Reads the rules and special flags; false when memory ran out.
bool ReadAffixes(ByteSpan aff, Affixes *affixes);
// The flags written in text (an AF number stands for its set); how many.
size_t ReadFlags(const Affixes *affixes, ByteSpan text, uint32_t *flags, size_t max);
bool HasFlag(const uint32_t *flags, size_t count, uint32_t flag);
// Whether a rule's condition holds at the end of word (characters).
bool ConditionHolds(ByteSpan condition, const uint32_t *word, size_t length);
// Where the condition's element (a character, '.', [set] or [^set]) at
// byte at ends; 0 for a set that is never closed.
size_t ConditionElementEnd(ByteSpan condition, size_t at);
// The rules of one flag in a list sorted by flag: [first, *end).
const SuffixRule *RulesOfFlag(const OwnedList<SuffixRule> &rules, uint32_t flag, const SuffixRule **end);
// The rules tried over a whole dictionary, whatever its .aff holds.
static const unsigned long long MAX_RULE_TRIES = 400000000ULL;

// analogy.cpp: forms the hunspell dictionary knows that the suffix
// expansion of a stem alone would not give, handed to the sink at
// INDIRECT_DISTANCE, behind every form made by suffixes alone.
enum { INDIRECT_DISTANCE = 3 };
// The suffixes of a stem on a head word that a prefix makes of it (de+vice:
// devices leads to device; re+port: reports to report).
// The suffix flags that at least a tenth of the .dic's stems with suffix
// flags carry, sorted: the inflections, not the derivations.
bool Inflections(ByteSpan dic, const Affixes *affixes, OwnedList<uint32_t> *common);
bool AddPrefixedForms(ByteSpan dic, Affixes *affixes, const StemSet *stems, FormSink *sink);
// A form made of one stem that goes on from another stem's word of its own,
// a head word (modifications, of modify/X, goes on from modification/M): it
// leads to that word, which may lack the ending. false: memory ran out.
bool FormOfOwnWord(FormSink *sink, const StemSet *stems, const unsigned char *form, size_t formLength,
                   const unsigned char *lowered, size_t loweredLength, const unsigned char *word, size_t wordLength);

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
