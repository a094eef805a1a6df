// Forms the hunspell dictionary knows that the suffix expansion of its stems
// passes over: a suffix on a word that a prefix makes of a stem, and a form
// of one stem that goes on from another stem's word of its own.
//
// en_US lists no device, display or redirect as stems: it makes them of
// vice, play and direct with the prefixes de-, dis- and re-, and it accepts
// devices, displayed and redirected as such a prefix and a suffix of the
// stem together (the .aff allows both on one word where the first lines of
// their rules say Y, the cross product). It lists report and require with no
// -s flag, yet accepts reports and requires as re+port+s and re+quire+s.
// forms.cpp passes prefixes over, since a prefix makes another word (unhappy
// is not happy); so here a form leads to the prefixed word, and only where
// that word is a head word of the dictionary, never to the stem.
//
// It is a guess all the same, and bounded as one: the stem's suffixes need
// not all suit the prefixed word (a noun can be given the verb endings of
// its stem), so such a form comes at INDIRECT_DISTANCE, behind every form
// made by suffixes alone, and never where the .dic lists the form as a word
// of its own or the dictionary has it as a head word. One prefix and one
// suffix (no suffix of a suffix), each rule's condition holding, and the
// rules tried count against the whole dictionary's bound.
//
// en_US lists modification/M with no plural, yet makes modifications of
// modify/X. forms.cpp leaves a form that goes on from a word of its own
// (modification, made of modify by N) to that word, when it is a head word;
// that word's own flags may lack the ending, so where that word is a derived
// one the form leads there from here, at the same distance, rather than
// nowhere (modifications, warnings, investigations).
#include "import/heads/heads.h"

#include <algorithm>
#include <cstring>

enum {
    MAX_WORD = MAX_AFFIX_WORD,
    MAX_STEM_FLAGS = 256,
    MAX_RULE_FLAGS = 64,
};

// What the pass over the .dic works with: the .aff's rules, the suffix
// flags that inflect, the stems, the sink, and the .dic's text (its stems'
// flags are read where they stand).
struct Prefixing {
    Affixes *affixes;
    const StemSet *stems;
    FormSink *sink;
    ByteSpan dic;
};

static bool Alone(const Affixes *affixes, uint32_t flag)
{
    return HasFlag(affixes->alone.items(), affixes->alone.size(), flag);
}

// Whether a prefix's condition holds at the start of word: its elements
// (characters, '.', [set], [^set]) read against the first characters.
static bool StartConditionHolds(ByteSpan condition, const uint32_t *word, size_t length)
{
    size_t elements = 0;
    for (size_t k = 0; k < condition.length; elements++) {
        k = ConditionElementEnd(condition, k);
        if (k == 0)
            return false;
    }
    return elements <= length && ConditionHolds(condition, word, elements);
}

// Whether an affix whose own flags are these leaves a word a reader meets:
// not one that needs a further affix, is forbidden, or lives only inside
// compounds.
static bool MakesAWord(const Affixes *affixes, ByteSpan continuation)
{
    uint32_t next[MAX_RULE_FLAGS];
    size_t count = ReadFlags(affixes, continuation, next, MAX_RULE_FLAGS);
    const uint32_t special[] = {affixes->needAffix, affixes->forbidden, affixes->onlyInCompound,
                                affixes->circumfix, affixes->compoundParts[0], affixes->compoundParts[1],
                                affixes->compoundParts[2]};
    for (uint32_t flag : special)
        if (HasFlag(next, count, flag))
            return false;
    return true;
}

// Whether the text is letters alone: a possessive (device's) is left out
// here. Possessives are a third of what forms cost, and a form these
// routes give is a guess that must pay its way.
static bool LettersOnly(const unsigned char *text, size_t length)
{
    for (size_t k = 0; k < length;) {
        uint32_t code;
        k += DecodeCharacter(text + k, length - k, &code);
        if (!IsLetterOrDigit(code) || (code >= '0' && code <= '9'))
            return false;
    }
    return true;
}

// Whether the .dic lists text as a stem with this flag among its own: the
// .dic's stems lie in its lines, their flags after a slash (a stem copied to
// unescape a slash counts as without flags).
static bool StemHasFlag(const Prefixing *work, const unsigned char *text, size_t length, uint32_t flag)
{
    const ByteSpan *begin = work->stems->stems.items(), *end = begin + work->stems->stems.size();
    const unsigned char *dicEnd = work->dic.data + work->dic.length;
    ByteSpan word = {text, length};
    const ByteSpan *at = std::lower_bound(begin, end, word, [](ByteSpan a, ByteSpan b) {
        size_t common = a.length < b.length ? a.length : b.length;
        int c = common ? memcmp(a.data, b.data, common) : 0;
        return c != 0 ? c < 0 : a.length < b.length;
    });
    for (; at < end && at->length == length && memcmp(at->data, text, length) == 0; at++) {
        if (at->data < work->dic.data || at->data + length >= dicEnd || at->data[length] != '/')
            continue;
        const unsigned char *flags = at->data + length + 1, *flagsEnd = flags;
        while (flagsEnd < dicEnd && *flagsEnd != '\n' && *flagsEnd != '\r' && !HunspellIsSpace(*flagsEnd))
            flagsEnd++;
        uint32_t read[MAX_STEM_FLAGS];
        size_t count = ReadFlags(work->affixes, ByteSpan{flags, (size_t)(flagsEnd - flags)}, read, MAX_STEM_FLAGS);
        if (HasFlag(read, count, flag))
            return true;
    }
    return false;
}

static bool SpecialFlag(const Affixes *affixes, uint32_t flag)
{
    return flag == affixes->needAffix || flag == affixes->forbidden || flag == affixes->onlyInCompound ||
           flag == affixes->circumfix;
}

// The stem's suffixes on the word prefix made of it (prefixed, lowered: a
// head word), each form handed to the sink.
static bool SuffixesOnPrefixed(Prefixing *work, ByteSpan stem, const uint32_t *codes, size_t codeCount, const uint32_t *flags,
                               size_t flagCount, const SuffixRule *prefix, ByteSpan spelt,
                               const unsigned char *prefixed, size_t prefixedLength)
{
    Affixes *affixes = work->affixes;
    FormSink *sink = work->sink;
    for (size_t f = 0; f < flagCount; f++) {
        // A flag the .dic gives the prefixed word itself (report/M) makes
        // its forms there, nearer: only the ones it lacks are made here.
        if (SpecialFlag(affixes, flags[f]) || Alone(affixes, flags[f]) ||
            !HasFlag(work->affixes->inflections.items(), work->affixes->inflections.size(), flags[f]) ||
            StemHasFlag(work, spelt.data, spelt.length, flags[f]))
            continue;
        const SuffixRule *end;
        for (const SuffixRule *rule = RulesOfFlag(affixes->rules, flags[f], &end); rule < end; rule++) {
            if (++affixes->tries > MAX_RULE_TRIES)
                return true;
            if (rule->strip.length > stem.length ||
                memcmp(stem.data + stem.length - rule->strip.length, rule->strip.data, rule->strip.length) != 0)
                continue;
            size_t kept = stem.length - rule->strip.length;
            if (kept < prefix->strip.length || kept + rule->add.length >= MAX_WORD ||
                prefix->add.length + kept - prefix->strip.length + rule->add.length >= MAX_WORD ||
                rule->add.length + rule->strip.length == 0 || !ConditionHolds(rule->condition, codes, codeCount) ||
                !MakesAWord(affixes, rule->continuation))
                continue;
            // Where the .dic lists the bare stem's form with this prefix of
            // its own (turner/AM: re+turner), the prefix makes a word of
            // that form (returner), no form of the prefixed word.
            unsigned char form[MAX_WORD], lowered[MAX_WORD];
            memcpy(form, stem.data, kept);
            memcpy(form + kept, rule->add.data, rule->add.length);
            if (StemHasFlag(work, form, kept + rule->add.length, prefix->flag))
                continue;
            size_t length = 0;
            memcpy(form, prefix->add.data, prefix->add.length);
            length += prefix->add.length;
            memcpy(form + length, stem.data + prefix->strip.length, kept - prefix->strip.length);
            length += kept - prefix->strip.length;
            memcpy(form + length, rule->add.data, rule->add.length);
            length += rule->add.length;
            // A word of its own, or one the dictionary has: not this word's form.
            if (!LettersOnly(form, length) || IsStem(work->stems, form, length))
                continue;
            size_t loweredLength = LowerText(form, length, lowered);
            if (sink->isHead(sink->context, lowered, loweredLength) &&
                !(sink->mayBeForm && sink->mayBeForm(sink->context, lowered, loweredLength)))
                continue;
            if (!sink->found(sink->context, form, length, prefixed, prefixedLength, INDIRECT_DISTANCE))
                return false;
        }
    }
    return true;
}

// Every prefix of the stem's flags whose word is a head word, with the
// stem's suffixes on it.
static bool PrefixedStem(Prefixing *work, ByteSpan stem, ByteSpan flagText)
{
    Affixes *affixes = work->affixes;
    uint32_t flags[MAX_STEM_FLAGS];
    size_t flagCount = ReadFlags(affixes, flagText, flags, MAX_STEM_FLAGS);
    if (HasFlag(flags, flagCount, affixes->forbidden) || HasFlag(flags, flagCount, affixes->onlyInCompound))
        return true;
    uint32_t codes[MAX_WORD];
    size_t codeCount = 0;
    for (size_t f = 0; f < flagCount; f++) {
        if (SpecialFlag(affixes, flags[f]) || Alone(affixes, flags[f]))
            continue;
        const SuffixRule *end;
        for (const SuffixRule *rule = RulesOfFlag(affixes->prefixes, flags[f], &end); rule < end; rule++) {
            if (++affixes->tries > MAX_RULE_TRIES)
                return true;
            if (codeCount == 0)
                codeCount = ToCodes(stem.data, stem.length, codes);
            if (rule->strip.length > stem.length || memcmp(stem.data, rule->strip.data, rule->strip.length) != 0 ||
                rule->add.length + stem.length - rule->strip.length >= MAX_WORD || rule->add.length == 0 ||
                !StartConditionHolds(rule->condition, codes, codeCount) || !MakesAWord(affixes, rule->continuation))
                continue;
            unsigned char spelt[MAX_WORD], prefixed[MAX_WORD];
            size_t speltLength = rule->add.length + stem.length - rule->strip.length;
            memcpy(spelt, rule->add.data, rule->add.length);
            memcpy(spelt + rule->add.length, stem.data + rule->strip.length, stem.length - rule->strip.length);
            size_t prefixedLength = LowerText(spelt, speltLength, prefixed);
            if (!work->sink->isHead(work->sink->context, prefixed, prefixedLength))
                continue;
            if (!SuffixesOnPrefixed(work, stem, codes, codeCount, flags, flagCount, rule, ByteSpan{spelt, speltLength},
                                    prefixed, prefixedLength))
                return false;
        }
    }
    return true;
}

// The suffix flags that at least a tenth of the .dic's stems with suffix
// flags carry: the inflections, which every noun or every verb takes (en_US:
// S, M, D, G), not the derivations a few stems take (-er, -ly, -ness, -ion).
bool Inflections(ByteSpan dic, const Affixes *affixes, OwnedList<uint32_t> *common)
{
    OwnedList<uint32_t> flags;  // each suffix flag once, then the stems carrying it
    OwnedList<size_t> counts;
    const SuffixRule *rules = affixes->rules.items();
    for (size_t k = 0; k < affixes->rules.size(); k++) {
        if ((k == 0 || rules[k].flag != rules[k - 1].flag) && (!flags.Push(rules[k].flag) || !counts.Push(0)))
            return false;
    }
    size_t at = 0, stems = 0;
    ByteSpan line;
    while (NextLine(dic, &at, &line)) {
        unsigned char word[MAX_WORD];
        size_t length;
        ByteSpan flagText;
        if (!StemOfLine(line, word, &length, &flagText) || flagText.length == 0)
            continue;
        uint32_t stemFlags[MAX_STEM_FLAGS];
        size_t count = ReadFlags(affixes, flagText, stemFlags, MAX_STEM_FLAGS);
        bool any = false;
        for (size_t f = 0; f < count; f++) {
            const uint32_t *found = std::lower_bound(flags.items(), flags.items() + flags.size(), stemFlags[f]);
            // A flag written twice on one stem counts once.
            if (found < flags.items() + flags.size() && *found == stemFlags[f] && !HasFlag(stemFlags, f, stemFlags[f])) {
                counts[(size_t)(found - flags.items())]++;
                any = true;
            }
        }
        stems += any;
    }
    for (size_t k = 0; k < flags.size(); k++) {
        if (counts[k] * 10 >= stems && stems && !common->Push(flags[k]))
            return false;
    }
    return true;
}

bool AddPrefixedForms(ByteSpan dic, Affixes *affixes, const StemSet *stems, FormSink *sink)
{
    if (affixes->prefixes.size() == 0)
        return true;
    Prefixing work = {affixes, stems, sink, dic};
    size_t at = 0;
    unsigned char word[MAX_WORD];
    size_t length;
    ByteSpan flagText;
    while (affixes->tries <= MAX_RULE_TRIES && NextDicStem(dic, &at, word, &length, &flagText)) {
        if (flagText.length == 0)
            continue;
        if (!PrefixedStem(&work, ByteSpan{word, length}, flagText))
            return false;
    }
    return true;
}

bool FormOfOwnWord(FormSink *sink, const StemSet *stems, const unsigned char *form, size_t formLength,
                   const unsigned char *lowered, size_t loweredLength, const unsigned char *word, size_t wordLength)
{
    // Only a form that goes on from the word: not the word itself, nor one
    // the .dic lists on its own or the dictionary has as a head word, nor a
    // possessive, left out as above.
    if (loweredLength <= wordLength || memcmp(lowered, word, wordLength) != 0 || !LettersOnly(form, formLength) ||
        IsStem(stems, form, formLength) ||
        (sink->isHead(sink->context, lowered, loweredLength) &&
         !(sink->mayBeForm && sink->mayBeForm(sink->context, lowered, loweredLength))))
        return true;
    return sink->found(sink->context, form, formLength, word, wordLength, INDIRECT_DISTANCE);
}
