// Inflected forms of head words, from a hunspell dictionary (.dic of stems
// with affix flags, .aff of the rules) or from a list of irregular forms
// ("FORM LEMMA [LEMMA...]", as WordNet's .exc files are written).
//
// Only suffix rules are used: a prefix makes another word (unhappy is not a
// form of happy), while suffixes make the inflections a reader meets in
// running text (tools, redirected, power's). A suffix may also derive a word
// (happiness); such a form leads to its root only when the dictionary has no
// head word of its own for it, and then the root is the nearest thing to it
// there is; a form that the hunspell dictionary lists as a stem of its own
// (en_US lists happiness) is a word of its own:
// happiness leads to happy only where happiness is no head word, and its
// forms only to happiness where it is. A form leads to the nearest head word
// it comes from: a derived word of the same affix class of the same stem
// that it extends (Verstrickungen from Verstrickung), else the word with the
// fewest affixes stripped (Paketes to Paket, not to Pakete). What the
// hunspell dictionary knows beyond that (a prefixed head word's forms, a
// derived word's ending its flags lack) comes from analogy.cpp, behind these.
//
// A stranger's .aff must not blow up: each stem makes at most
// MAX_FORMS_PER_STEM forms, and the rules tried over the whole dictionary
// are bounded; past that the expansion stops.
#include "import/heads/heads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

enum {
    MAX_WORD = MAX_AFFIX_WORD,  // longer stems and forms are no words of a language
    MAX_FORMS_PER_STEM = 512,   // a verb of a rich language has some two hundred
    MAX_STEM_FLAGS = 256,
    MAX_RULE_FLAGS = 64,
    PATH_BYTES = 4096 + 16,
    MIN_DERIVED_SUFFIX = 3,     // characters: -ung, -heit, -ness derive a word; -e, -er, -es inflect one
    OWN_WORD_DISTANCE = 2,      // a word of its own to the head word it seems a form of
    MIN_RARE_DERIVATION = 4,    // characters grown: -ings, -ness; not -ers, -iest, -ing
    MAX_READ_BACK = 4,          // head words a word of its own is read back to
};

struct Form {
    unsigned char text[MAX_WORD];
    size_t length;
    unsigned char lowered[MAX_WORD];
    size_t loweredLength;
    int parent;  // the form it was made from; -1 for the stem
    unsigned depth;
    bool word;  // a word on its own (not one that needs a further affix)
    bool head;  // a head word of the dictionary
    bool own;   // listed as a stem of its own, or made from one: not this stem's form
    int ownWord;  // when own: the form listed as a stem of its own that it belongs to
    uint32_t flag;      // the affix class of the rule that made it
    size_t added;       // the characters that rule added
    size_t grown;       // ... beyond those it stripped (-iest for -y grows by three)
};

static int CompareRaw(const unsigned char *a, size_t aLength, const unsigned char *b, size_t bLength)
{
    size_t n = aLength < bLength ? aLength : bLength;
    int c = n ? memcmp(a, b, n) : 0;
    return c != 0 ? c : aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

bool IsStem(const StemSet *stems, const unsigned char *lowered, size_t length)
{
    size_t low = 0, high = stems->stems.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        ByteSpan stem = stems->stems[middle];
        int c = CompareRaw(stem.data, stem.length, lowered, length);
        if (c == 0)
            return true;
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

struct Family {
    Form forms[MAX_FORMS_PER_STEM];
    size_t count;
};

size_t ToCodes(const unsigned char *text, size_t length, uint32_t *codes)
{
    size_t count = 0;
    for (size_t k = 0; k < length;)
        k += DecodeCharacter(text + k, length - k, &codes[count++]);
    return count;
}

// Every suffix of the flags applied to forms[from]; each form made is added
// to the family with depth one more.
static void ApplySuffixes(Affixes *affixes, Family *family, int from, const uint32_t *flags, size_t flagCount)
{
    uint32_t codes[MAX_WORD];
    size_t codeCount = ToCodes(family->forms[from].text, family->forms[from].length, codes);
    for (size_t f = 0; f < flagCount; f++) {
        if (flags[f] == affixes->needAffix || flags[f] == affixes->forbidden ||
            flags[f] == affixes->onlyInCompound || flags[f] == affixes->circumfix)
            continue;
        const SuffixRule *end;
        for (const SuffixRule *rule = RulesOfFlag(affixes->rules, flags[f], &end); rule < end; rule++) {
            if (family->count == MAX_FORMS_PER_STEM || ++affixes->tries > MAX_RULE_TRIES)
                return;
            const Form *base = &family->forms[from];
            if (rule->strip.length > base->length ||
                memcmp(base->text + base->length - rule->strip.length, rule->strip.data, rule->strip.length) != 0)
                continue;
            size_t kept = base->length - rule->strip.length;
            if (kept + rule->add.length >= MAX_WORD || !ConditionHolds(rule->condition, codes, codeCount))
                continue;
            uint32_t next[MAX_RULE_FLAGS];
            size_t nextCount = ReadFlags(affixes, rule->continuation, next, MAX_RULE_FLAGS);
            // A form that needs a prefix too, or lives only inside compounds
            // (Haus- of Haus- und Hofmusik), or is forbidden, is no word a
            // reader meets.
            if (HasFlag(next, nextCount, affixes->forbidden) || HasFlag(next, nextCount, affixes->onlyInCompound) ||
                HasFlag(next, nextCount, affixes->circumfix) ||
                HasFlag(next, nextCount, affixes->compoundParts[0]) ||
                HasFlag(next, nextCount, affixes->compoundParts[1]) ||
                HasFlag(next, nextCount, affixes->compoundParts[2]))
                continue;
            Form *form = &family->forms[family->count];
            memcpy(form->text, base->text, kept);
            memcpy(form->text + kept, rule->add.data, rule->add.length);
            form->length = kept + rule->add.length;
            form->parent = from;
            form->depth = base->depth + 1;
            form->word = !HasFlag(next, nextCount, affixes->needAffix);
            form->flag = rule->flag;
            form->added = 0;
            for (size_t b = 0; b < rule->add.length; b++)
                form->added += (rule->add.data[b] & 0xC0) != 0x80;
            size_t stripped = 0;
            for (size_t b = 0; b < rule->strip.length; b++)
                stripped += (rule->strip.data[b] & 0xC0) != 0x80;
            form->grown = form->added > stripped ? form->added - stripped : 0;
            int made = (int)family->count++;
            // Twofold suffixes: the rule's own flags apply to what it made.
            if (nextCount && form->depth < 2)
                ApplySuffixes(affixes, family, made, next, nextCount);
        }
    }
}

// The lemma of forms[which]: another head word of the family that it
// extends, the longest such; else the nearest head word up the chain it
// was made along. -1 when it leads to no head word.
static int Lemma(const Family *family, size_t which, unsigned *distance)
{
    const Form *form = &family->forms[which];
    int best = -1;
    for (size_t k = 0; k < family->count; k++) {
        const Form *other = &family->forms[k];
        if (k == which || !other->head || !other->word || other->own || other->loweredLength >= form->loweredLength ||
            memcmp(other->lowered, form->lowered, other->loweredLength) != 0)
            continue;
        // Only a derived word of the same class (Verstrickung and
        // Verstrickungen, both made by one flag from verstricken), not an
        // inflection's ending that another form merely begins with (Pakete
        // and Paketes, seine and seiner: those lead to Paket and sein).
        if (other->parent != form->parent || other->flag != form->flag || other->added < MIN_DERIVED_SUFFIX)
            continue;
        if (best < 0 || other->loweredLength > family->forms[best].loweredLength)
            best = (int)k;
    }
    if (best >= 0) {
        *distance = 1;
        return best;
    }
    for (int p = form->parent; p >= 0; p = family->forms[p].parent) {
        if (family->forms[p].head && family->forms[p].word && !family->forms[p].own) {
            *distance = form->depth - family->forms[p].depth;
            return p;
        }
    }
    return -1;
}

// Whether forms[ancestor] is one that forms[which] was made from.
static bool IsAncestor(const Family *family, size_t which, int ancestor)
{
    for (int p = family->forms[which].parent; p >= 0; p = family->forms[p].parent) {
        if (p == ancestor)
            return true;
    }
    return false;
}

static bool ExpandStem(Affixes *affixes, const StemSet *stems, Family *family, ByteSpan word, ByteSpan flagText,
                       FormSink *sink)
{
    if (word.length == 0 || word.length >= MAX_WORD)
        return true;
    uint32_t flags[MAX_STEM_FLAGS];
    size_t flagCount = ReadFlags(affixes, flagText, flags, MAX_STEM_FLAGS);
    if (HasFlag(flags, flagCount, affixes->forbidden) || HasFlag(flags, flagCount, affixes->onlyInCompound))
        return true;
    Form *stem = &family->forms[0];
    memcpy(stem->text, word.data, word.length);
    stem->length = word.length;
    stem->parent = -1;
    stem->depth = 0;
    stem->word = !HasFlag(flags, flagCount, affixes->needAffix);
    stem->flag = 0;
    stem->added = 0;
    stem->grown = 0;
    family->count = 1;
    ApplySuffixes(affixes, family, 0, flags, flagCount);
    if (family->count == 1)
        return true;
    for (size_t k = 0; k < family->count; k++) {
        Form *form = &family->forms[k];
        form->loweredLength = LowerText(form->text, form->length, form->lowered);
        form->head = sink->isHead(sink->context, form->lowered, form->loweredLength);
        // Spelt as the .dic spells it: the name States is no word of its own beside states.
        form->own = k > 0 && IsStem(stems, form->text, form->length) &&
                    CompareRaw(form->lowered, form->loweredLength, family->forms[0].lowered,
                               family->forms[0].loweredLength) != 0;
        form->ownWord = form->own ? (int)k : -1;
    }
    // What is made from a word of its own, or extends one, is that word's;
    // but a word of its own shorter than the stem (laufen -> lauf, made by
    // stripping) claims none of the stem's forms that merely begin with it.
    for (size_t k = 1; k < family->count; k++) {
        Form *form = &family->forms[k];
        for (size_t j = 1; j < family->count && !form->own; j++) {
            const Form *other = &family->forms[j];
            form->own = j != k && other->own && other->loweredLength < form->loweredLength &&
                        other->loweredLength >= family->forms[0].loweredLength &&
                        memcmp(other->lowered, form->lowered, other->loweredLength) == 0;
            if (form->own)
                form->ownWord = other->ownWord;
        }
        if (!form->own && form->parent > 0 && family->forms[form->parent].own) {
            form->own = true;
            form->ownWord = family->forms[form->parent].ownWord;
        }
    }
    for (size_t k = 1; k < family->count; k++) {
        const Form *form = &family->forms[k];
        // A form of a word of its own is left to that word only when that
        // word is a head word: else it would get no head line at all and a
        // copy of it would land on a longer head word it begins (called,
        // listed as called/U, leads to call when called is no head word).
        // One that goes on from that word leads to it, whose own flags may
        // lack the ending (analogy.cpp).
        // Of several sources, a head word some source lacks may be a form.
        const Form *owner = form->own ? &family->forms[form->ownWord] : nullptr;
        if (form->word && owner && owner->head && owner->word) {
            // Only from a derived word (modification): one an inflection
            // made (Pferde, kühler) is the stem's, and what goes on from it
            // mostly another inflection of the stem (Pferdes, kühleres).
            if (owner->added >= MIN_DERIVED_SUFFIX &&
                !FormOfOwnWord(sink, stems, form->text, form->length, form->lowered, form->loweredLength,
                               owner->lowered, owner->loweredLength))
                return false;
            continue;
        }
        if (!form->word ||
            (form->head && !(sink->mayBeForm && sink->mayBeForm(sink->context, form->lowered, form->loweredLength))))
            continue;
        unsigned distance;
        int lemma = Lemma(family, k, &distance);
        if (lemma < 0)
            continue;
        // A derivation that few stems take (-ings, -ness, -ment: a word
        // grown by four characters or more by a class that is no
        // inflection) leads to its root only as a guess, and would copy the
        // root's whole entry: only a form of an inflection's class goes up
        // the chain. A derived word of the same class (Verstrickungen to
        // Verstrickung) and a word of its own still lead where they did.
        if (!form->own && form->grown >= MIN_RARE_DERIVATION && IsAncestor(family, k, lemma) &&
            !HasFlag(affixes->inflections.items(), affixes->inflections.size(), form->flag))
            continue;
        // A word of its own is only by chance this stem's form (does, doe's
        // plural and do's verb): as far as a form read back (see
        // ReadOwnWordsBack), and farther than a list of irregular forms says.
        if (form->own)
            distance = OWN_WORD_DISTANCE;
        const Form *to = &family->forms[lemma];
        if (!sink->found(sink->context, form->text, form->length, to->lowered, to->loweredLength, distance))
            return false;
    }
    return true;
}

// "word/flags", then morphology after a tab or blank; "\\/" is a slash in the
// word. False for the count line and for what is no word.
bool StemOfLine(ByteSpan line, unsigned char *word, size_t *wordLength, ByteSpan *flagText)
{
    size_t length = 0, k = 0;
    while (k < line.length && line.data[k] != '/' && line.data[k] != '\t' && length < MAX_WORD) {
        if (line.data[k] == '\\' && k + 1 < line.length && line.data[k + 1] == '/')
            k++;
        word[length++] = line.data[k++];
    }
    while (length && HunspellIsSpace(word[length - 1]))
        length--;
    // Blanks inside a word are a sign of morphology fields: the word ends there.
    const unsigned char *blank = (const unsigned char *)memchr(word, ' ', length);
    if (blank)
        length = (size_t)(blank - word);
    *flagText = ByteSpan{nullptr, 0};
    if (k < line.length && line.data[k] == '/') {
        size_t start = ++k;
        while (k < line.length && !HunspellIsSpace(line.data[k]))
            k++;
        *flagText = ByteSpan{line.data + start, k - start};
    }
    size_t bad;
    *wordLength = length;
    return length > 0 && length < MAX_WORD && ValidUtf8(word, length, &bad);
}

bool NextDicStem(ByteSpan dic, size_t *at, unsigned char *word, size_t *wordLength, ByteSpan *flagText)
{
    ByteSpan line;
    while (NextLine(dic, at, &line)) {
        ByteSpan words[1];
        if (line.data == dic.data && HunspellWords(line, words, 1) == 1 && HunspellAllDigits(words[0]))
            continue;  // the count of stems
        if (StemOfLine(line, word, wordLength, flagText))
            return true;
    }
    return false;
}

static bool CollectStems(ByteSpan dic, StemSet *stems)
{
    size_t lines = 1;
    for (const unsigned char *p = dic.data, *end = dic.data + dic.length;
         (p = (const unsigned char *)memchr(p, '\n', (size_t)(end - p))) != nullptr; p++)
        lines++;
    if (!stems->stems.Reserve(lines))
        return false;
    size_t at = 0;
    ByteSpan line;
    while (NextLine(dic, &at, &line)) {
        unsigned char word[MAX_WORD];
        size_t length;
        ByteSpan flags;
        if (!StemOfLine(line, word, &length, &flags))
            continue;
        ByteSpan stem = {line.data, length};
        if (memcmp(word, line.data, length) != 0) {
            unsigned char *copy = stems->copies.Take(length);
            if (!copy)
                return false;
            memcpy(copy, word, length);
            stem.data = copy;
        }
        stems->stems.Push(stem);
    }
    std::sort(stems->stems.items(), stems->stems.items() + stems->stems.size(), [](ByteSpan a, ByteSpan b) {
        return CompareRaw(a.data, a.length, b.data, b.length) < 0;
    });
    return true;
}

static bool ReadStems(ByteSpan dic, Affixes *affixes, const StemSet *stems, FormSink *sink)
{
    // A stem's family is large (MAX_FORMS_PER_STEM forms): kept off the stack.
    OwnedBytes room;
    if (!room.Reserve(sizeof(Family)))
        return false;
    room.SetSize(sizeof(Family));
    Family *family = (Family *)room.data();
    family->count = 0;
    size_t at = 0;
    unsigned char word[MAX_WORD];
    size_t length;
    ByteSpan flagText;
    while (NextDicStem(dic, &at, word, &length, &flagText)) {
        if (!ExpandStem(affixes, stems, family, ByteSpan{word, length}, flagText, sink))
            return false;
        if (affixes->tries > MAX_RULE_TRIES)
            break;
    }
    return true;
}

// The .dic lists some inflections as words of their own, with no rule that
// makes them from their stem (goes, outdoes; does, which a rule makes only
// from doe): where the dictionary has no such head word, each is read back
// through the endings the .aff's inflections add (not a derivation's: the
// .dic lists those as words, not forms) and leads to every head word it
// would be made from, whatever the rule's condition (do with -es).
// Only words in lower case of three characters or more, to head words the
// .dic lists too.
static bool ReadOwnWordsBack(Affixes *affixes, const StemSet *stems, FormSink *sink)
{
    // Each strip and add once, whatever flags carry them.
    OwnedList<SuffixRule> endings;
    if (!endings.Reserve(affixes->rules.size()))
        return false;
    for (size_t r = 0; r < affixes->rules.size(); r++) {
        const SuffixRule *rule = &affixes->rules[r];
        if (rule->add.length && HasFlag(affixes->inflections.items(), affixes->inflections.size(), rule->flag))
            endings.Push(*rule);  // within the room reserved
    }
    auto before = [](const SuffixRule &a, const SuffixRule &b) {
        int c = CompareRaw(a.add.data, a.add.length, b.add.data, b.add.length);
        return c != 0 ? c < 0 : CompareRaw(a.strip.data, a.strip.length, b.strip.data, b.strip.length) < 0;
    };
    std::sort(endings.items(), endings.items() + endings.size(), before);
    size_t kept = 0;
    for (size_t r = 0; r < endings.size(); r++) {
        if (kept == 0 || before(endings[kept - 1], endings[r]))
            endings[kept++] = endings[r];
    }
    endings.Truncate(kept);
    for (size_t s = 0; s < stems->stems.size(); s++) {
        ByteSpan word = stems->stems[s];
        unsigned char lowered[MAX_WORD], base[MAX_WORD];
        if (word.length < 3 || word.length >= MAX_WORD || LowerText(word.data, word.length, lowered) != word.length ||
            memcmp(lowered, word.data, word.length) != 0)
            continue;
        if (sink->isHead(sink->context, lowered, word.length) &&
            !(sink->mayBeForm && sink->mayBeForm(sink->context, lowered, word.length)))
            continue;
        size_t found = 0;
        for (size_t r = 0; r < kept && found < MAX_READ_BACK; r++) {
            const SuffixRule *rule = &endings[r];
            if (++affixes->tries > MAX_RULE_TRIES)
                return true;
            if (rule->add.length + 2 > word.length ||
                memcmp(word.data + word.length - rule->add.length, rule->add.data, rule->add.length) != 0)
                continue;
            size_t length = word.length - rule->add.length;
            if (length + rule->strip.length >= MAX_WORD)
                continue;
            memcpy(base, word.data, length);
            memcpy(base + length, rule->strip.data, rule->strip.length);
            length += rule->strip.length;
            if (CompareRaw(base, length, word.data, word.length) == 0 || !IsStem(stems, base, length) ||
                !sink->isHead(sink->context, base, length))
                continue;
            // A word of two characters is a stem of many abbreviations
            // (ctr, hor): only an ending of two or more leads to it, or one
            // whose rule fits it (its to it).
            uint32_t codes[MAX_WORD];
            if (length < 3 && rule->add.length < 2 && !ConditionHolds(rule->condition, codes, ToCodes(base, length, codes)))
                continue;
            if (!sink->found(sink->context, word.data, word.length, base, length, OWN_WORD_DISTANCE))
                return false;
            found++;
        }
    }
    return true;
}

static bool ReadHunspell(const char *dicPath, FormSink *sink, Problem *problem)
{
    char affPath[PATH_BYTES];
    size_t n = strlen(dicPath);
    if (n + 1 > sizeof affPath) {
        SetProblem(problem, dicPath, nullptr, "too long a path");
        return false;
    }
    memcpy(affPath, dicPath, n - 4);
    memcpy(affPath + n - 4, ".aff", 5);
    OwnedBytes dic, aff;
    if (!LoadFile(affPath, &aff, problem) || !LoadFile(dicPath, &dic, problem))
        return false;
    ByteSpan set = CharacterSet(ByteSpan{aff.data(), aff.size()});
    char setName[64];
    snprintf(setName, sizeof setName, "%.*s", (int)(set.length < 60 ? set.length : 60), (const char *)set.data);
    Affixes affixes;
    StemSet stems;
    bool known = true, done = false;
    if (!ToUtf8(ByteSpan{(const unsigned char *)setName, strlen(setName)}, &aff, &known) ||
        !ToUtf8(ByteSpan{(const unsigned char *)setName, strlen(setName)}, &dic, &known)) {
        char reason[128];
        snprintf(reason, sizeof reason, "%s", known ? "not enough memory to read it" : "a character set (SET) this program does not know");
        SetProblem(problem, affPath, nullptr, reason);
    } else if (!ReadAffixes(ByteSpan{aff.data(), aff.size()}, &affixes) ||
               !Inflections(ByteSpan{dic.data(), dic.size()}, &affixes, &affixes.inflections)) {
        SetProblem(problem, affPath, nullptr, "not enough memory to read it");
    } else if (!CollectStems(ByteSpan{dic.data(), dic.size()}, &stems)) {
        SetProblem(problem, dicPath, nullptr, "not enough memory to read it");
    } else if (!ReadStems(ByteSpan{dic.data(), dic.size()}, &affixes, &stems, sink) ||
               !ReadOwnWordsBack(&affixes, &stems, sink) ||
               !AddPrefixedForms(ByteSpan{dic.data(), dic.size()}, &affixes, &stems, sink)) {
        SetProblem(problem, dicPath, nullptr, "not enough memory for its forms");
    } else {
        done = true;
    }
    return done;
}

// "FORM LEMMA [LEMMA...]": WordNet writes a blank inside a word as '_'.
static bool ReadExceptions(const char *path, FormSink *sink, Problem *problem)
{
    OwnedBytes file;
    if (!LoadFile(path, &file, problem))
        return false;
    enum { MAX_LEMMAS = 16 };
    size_t at = 0;
    ByteSpan line, words[MAX_LEMMAS + 1];
    bool done = true;
    while (done && NextLine(ByteSpan{file.data(), file.size()}, &at, &line)) {
        size_t bad;
        size_t n = HunspellWords(line, words, MAX_LEMMAS + 1);
        if (n < 2 || words[0].data[0] == '#' || !ValidUtf8(line.data, line.length, &bad))
            continue;
        unsigned char form[MAX_WORD], lowered[MAX_WORD], lemma[MAX_WORD];
        if (words[0].length >= MAX_WORD)
            continue;
        for (size_t k = 0; k < words[0].length; k++)
            form[k] = words[0].data[k] == '_' ? ' ' : words[0].data[k];
        size_t loweredLength = LowerText(form, words[0].length, lowered);
        if (sink->isHead(sink->context, lowered, loweredLength) &&
            !(sink->mayBeForm && sink->mayBeForm(sink->context, lowered, loweredLength)))
            continue;
        for (size_t w = 1; w < n && done; w++) {
            if (words[w].length >= MAX_WORD)
                continue;
            for (size_t k = 0; k < words[w].length; k++)
                lemma[k] = words[w].data[k] == '_' ? ' ' : words[w].data[k];
            size_t lemmaLength = LowerText(lemma, words[w].length, lemma);
            if (sink->isHead(sink->context, lemma, lemmaLength))
                done = sink->found(sink->context, form, words[0].length, lemma, lemmaLength, 1);
        }
    }
    if (!done)
        SetProblem(problem, path, nullptr, "not enough memory for its forms");
    return done;
}

bool ReadForms(const char *source, FormSink *sink, Problem *problem)
{
    // A dictionary's name (en_US) was found in the system's folders by the
    // program, which knows where they are: here every source is a path.
    if (NameEndsWith(source, ".dic", false))
        return ReadHunspell(source, sink, problem);
    return ReadExceptions(source, sink, problem);
}
