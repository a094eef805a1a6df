// Inflected forms of head words, from a hunspell dictionary (.dic of stems
// with affix flags, .aff of the rules) or from a list of irregular forms
// ("FORM LEMMA [LEMMA...]", as WordNet's .exc files are written).
//
// Only suffix rules are used: a prefix makes another word (unhappy is not a
// form of happy), while suffixes make the inflections a reader meets in
// running text (tools, redirected, power's). A suffix may also derive a word
// (happiness); such a form leads to its root only when the dictionary has no
// head word of its own for it, and then the root is the nearest thing to it
// there is; but a form that the hunspell dictionary lists as a stem of its
// own (en_US lists happiness) is a word of its own, never a form of another:
// happiness never leads to happy, and its forms only to happiness. A form leads to the nearest head word it comes from: another
// form of the same stem that it extends (Verstrickungen from Verstrickung),
// else the word with the fewest affixes stripped.
//
// A stranger's .aff must not blow up: each stem makes at most
// MAX_FORMS_PER_STEM forms, and the rules tried over the whole dictionary
// are bounded; past that the expansion stops.
#include "import/heads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
    MAX_WORD = 160,            // bytes of a stem or form; longer ones are no words of a language
    MAX_FORMS_PER_STEM = 512,  // a verb of a rich language has some two hundred
    MAX_STEM_FLAGS = 256,
    MAX_RULE_FLAGS = 64,
    PATH_BYTES = 4096 + 16,
};
static const unsigned long long MAX_RULE_TRIES = 400000000ULL;
static const char HUNSPELL_FOLDER[] = "/usr/share/hunspell/";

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
    unsigned long long tries;
};

static bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into blank-separated words; returns how many (at most max).
static size_t Words(ByteSpan line, ByteSpan *words, size_t max)
{
    size_t count = 0, k = 0;
    while (k < line.length && count < max) {
        while (k < line.length && IsSpace(line.data[k]))
            k++;
        if (k == line.length)
            break;
        size_t start = k;
        while (k < line.length && !IsSpace(line.data[k]))
            k++;
        words[count].data = line.data + start;
        words[count].length = k - start;
        count++;
    }
    return count;
}

static bool Is(ByteSpan word, const char *text)
{
    size_t n = strlen(text);
    return word.length == n && memcmp(word.data, text, n) == 0;
}

static bool AllDigits(ByteSpan word)
{
    if (word.length == 0)
        return false;
    for (size_t k = 0; k < word.length; k++)
        if (word.data[k] < '0' || word.data[k] > '9')
            return false;
    return true;
}

static bool NextLine(ByteSpan text, size_t *at, ByteSpan *line)
{
    if (*at >= text.length)
        return false;
    const unsigned char *start = text.data + *at;
    const unsigned char *end = (const unsigned char *)memchr(start, '\n', text.length - *at);
    size_t length = end ? (size_t)(end - start) : text.length - *at;
    *at += length + 1;
    line->data = start;
    line->length = length;
    if (length && start[length - 1] == '\r')
        line->length--;
    return true;
}

// The flags written in text, by the file's FLAG kind; an AF number stands for
// its set. Returns how many (at most max).
static size_t ReadFlags(const Affixes *affixes, ByteSpan text, uint32_t *flags, size_t max)
{
    if (affixes->aliasCount && AllDigits(text)) {
        size_t number = 0;
        for (size_t k = 0; k < text.length && number <= affixes->aliasCount; k++)
            number = number * 10 + (text.data[k] - '0');
        if (number == 0 || number > affixes->aliasCount)
            return 0;
        Affixes plain = *affixes;
        plain.aliasCount = 0;
        return ReadFlags(&plain, affixes->aliases[number - 1], flags, max);
    }
    size_t count = 0, k = 0;
    while (k < text.length && count < max) {
        switch (affixes->kind) {
        case FLAGS_CHAR:
            flags[count++] = text.data[k++];
            break;
        case FLAGS_LONG:
            flags[count++] = k + 1 < text.length ? (uint32_t)text.data[k] << 8 | text.data[k + 1] : text.data[k];
            k += 2;
            break;
        case FLAGS_UTF8: {
            uint32_t code;
            k += DecodeCharacter(text.data + k, text.length - k, &code);
            flags[count++] = code;
            break;
        }
        case FLAGS_NUMBER: {
            uint32_t number = 0;
            bool any = false;
            while (k < text.length && text.data[k] >= '0' && text.data[k] <= '9') {
                if (number < 1000000)
                    number = number * 10 + (text.data[k] - '0');
                any = true;
                k++;
            }
            if (any)
                flags[count++] = number;
            k++;  // the comma
            break;
        }
        }
    }
    return count;
}

static uint32_t OneFlag(const Affixes *affixes, ByteSpan text)
{
    uint32_t flag = 0;
    Affixes plain = *affixes;
    plain.aliasCount = 0;
    return ReadFlags(&plain, text, &flag, 1) ? flag : 0;
}

static bool HasFlag(const uint32_t *flags, size_t count, uint32_t flag)
{
    if (flag == 0)
        return false;
    for (size_t k = 0; k < count; k++)
        if (flags[k] == flag)
            return true;
    return false;
}

static ByteSpan NoneIsEmpty(ByteSpan word)
{
    if (Is(word, "0"))
        word.length = 0;
    return word;
}

static bool AddRule(Affixes *affixes, const SuffixRule *rule)
{
    if (affixes->ruleCount == affixes->ruleCapacity) {
        size_t grown = affixes->ruleCapacity ? affixes->ruleCapacity * 2 : 256;
        SuffixRule *bigger = (SuffixRule *)realloc(affixes->rules, grown * sizeof(SuffixRule));
        if (!bigger)
            return false;
        affixes->rules = bigger;
        affixes->ruleCapacity = grown;
    }
    affixes->rules[affixes->ruleCount++] = *rule;
    return true;
}

static bool AddAlias(Affixes *affixes, ByteSpan flags)
{
    if (affixes->aliasCount == affixes->aliasCapacity) {
        size_t grown = affixes->aliasCapacity ? affixes->aliasCapacity * 2 : 64;
        ByteSpan *bigger = (ByteSpan *)realloc(affixes->aliases, grown * sizeof(ByteSpan));
        if (!bigger)
            return false;
        affixes->aliases = bigger;
        affixes->aliasCapacity = grown;
    }
    affixes->aliases[affixes->aliasCount++] = flags;
    return true;
}

// The character set a SET line names, before anything else is read.
static ByteSpan CharacterSet(ByteSpan aff)
{
    size_t at = 0;
    ByteSpan line, words[2];
    while (NextLine(aff, &at, &line)) {
        if (Words(line, words, 2) == 2 && Is(words[0], "SET"))
            return words[1];
    }
    return ByteSpan{(const unsigned char *)"UTF-8", 5};
}

// Single-byte text into UTF-8, in a buffer of its own; false when the set is
// not one this reader knows. ISO 8859-1, -15 and -5 cover the hunspell
// dictionaries that are not UTF-8 already.
static bool ToUtf8(ByteSpan set, LoadedFile *file, bool *known)
{
    *known = true;
    bool latin1 = Is(set, "ISO8859-1") || Is(set, "ISO-8859-1");
    bool latin9 = Is(set, "ISO8859-15") || Is(set, "ISO-8859-15");
    bool cyrillic = Is(set, "ISO8859-5") || Is(set, "ISO-8859-5");
    if (Is(set, "UTF-8") || Is(set, "utf-8"))
        return true;
    if (!latin1 && !latin9 && !cyrillic) {
        *known = false;
        return false;
    }
    if (file->length > ((size_t)-1) / 3)
        return false;
    unsigned char *text = (unsigned char *)malloc(file->length * 3 + 1);
    if (!text)
        return false;
    size_t written = 0;
    for (size_t k = 0; k < file->length; k++) {
        unsigned char c = file->data[k];
        uint32_t code = c;
        if (latin9 && c >= 0xA4 && c <= 0xBE) {
            static const uint32_t EURO[] = {0x20AC, 0xA5, 0x160, 0xA7, 0x161, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD,
                                            0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0x17D, 0xB5, 0xB6, 0xB7,
                                            0x17E, 0xB9, 0xBA, 0xBB, 0x152, 0x153, 0x178};
            code = EURO[c - 0xA4];
        } else if (cyrillic && c >= 0xA1) {
            code = c == 0xAD ? 0xAD : c == 0xF0 ? 0x2116 : c == 0xFD ? 0xA7 : c <= 0xAC ? 0x400 + (c - 0xA0)
                                                                                        : 0x40E + (c - 0xAE);
        }
        written += EncodeCharacter(code, text + written);
    }
    free(file->data);
    file->data = text;
    file->length = written;
    return true;
}

static bool ReadAffixes(ByteSpan aff, Affixes *affixes)
{
    size_t at = 0;
    ByteSpan line, words[6];
    bool aliasCountSeen = false;
    while (NextLine(aff, &at, &line)) {
        size_t n = Words(line, words, 6);
        if (n < 2 || words[0].data[0] == '#')
            continue;
        if (Is(words[0], "FLAG")) {
            affixes->kind = Is(words[1], "long") ? FLAGS_LONG : Is(words[1], "num") ? FLAGS_NUMBER
                          : Is(words[1], "UTF-8") ? FLAGS_UTF8 : FLAGS_CHAR;
        } else if (Is(words[0], "NEEDAFFIX") || Is(words[0], "PSEUDOROOT")) {
            affixes->needAffix = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "ONLYINCOMPOUND")) {
            affixes->onlyInCompound = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "FORBIDDENWORD")) {
            affixes->forbidden = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "COMPOUNDBEGIN")) {
            affixes->compoundParts[0] = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "COMPOUNDMIDDLE")) {
            affixes->compoundParts[1] = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "COMPOUNDEND")) {
            affixes->compoundParts[2] = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "CIRCUMFIX")) {
            affixes->circumfix = OneFlag(affixes, words[1]);
        } else if (Is(words[0], "AF")) {
            if (!aliasCountSeen && AllDigits(words[1]) && affixes->kind != FLAGS_NUMBER) {
                aliasCountSeen = true;  // the first AF line counts the others
                continue;
            }
            aliasCountSeen = true;
            if (!AddAlias(affixes, words[1]))
                return false;
        } else if (Is(words[0], "SFX") && n >= 4) {
            // "SFX F Y 3" opens a flag's rules; "SFX F strip add[/flags] condition" is one.
            if (n == 4 && (Is(words[2], "Y") || Is(words[2], "N")) && AllDigits(words[3]))
                continue;
            SuffixRule rule;
            rule.flag = OneFlag(affixes, words[1]);
            rule.strip = NoneIsEmpty(words[2]);
            ByteSpan add = words[3];
            const unsigned char *slash = (const unsigned char *)memchr(add.data, '/', add.length);
            rule.continuation = ByteSpan{nullptr, 0};
            if (slash) {
                rule.continuation = ByteSpan{slash + 1, (size_t)(add.data + add.length - slash - 1)};
                add.length = (size_t)(slash - add.data);
            }
            rule.add = NoneIsEmpty(add);
            rule.condition = n >= 5 ? words[4] : ByteSpan{(const unsigned char *)".", 1};
            if (rule.flag && rule.strip.length < MAX_WORD && rule.add.length < MAX_WORD && !AddRule(affixes, &rule))
                return false;
        }
    }
    std::stable_sort(affixes->rules, affixes->rules + affixes->ruleCount,
                     [](const SuffixRule &a, const SuffixRule &b) { return a.flag < b.flag; });
    return true;
}

// Whether the condition (characters, '.', [set] and [^set]) matches the end
// of word.
static bool ConditionHolds(ByteSpan condition, const uint32_t *word, size_t length)
{
    if (Is(condition, "."))
        return true;
    // The condition's elements, each covering one character of the word.
    enum { MAX_ELEMENTS = 32 };
    size_t starts[MAX_ELEMENTS], ends[MAX_ELEMENTS], count = 0;
    for (size_t k = 0; k < condition.length;) {
        if (count == MAX_ELEMENTS)
            return false;
        starts[count] = k;
        if (condition.data[k] == '[') {
            const unsigned char *close =
                (const unsigned char *)memchr(condition.data + k, ']', condition.length - k);
            if (!close)
                return false;
            k = (size_t)(close - condition.data) + 1;
        } else {
            uint32_t code;
            k += DecodeCharacter(condition.data + k, condition.length - k, &code);
        }
        ends[count++] = k;
    }
    if (count > length)
        return false;
    const uint32_t *tail = word + length - count;
    for (size_t e = 0; e < count; e++) {
        ByteSpan element = {condition.data + starts[e], ends[e] - starts[e]};
        uint32_t code;
        if (element.data[0] != '[') {
            DecodeCharacter(element.data, element.length, &code);
            if (code != '.' && code != tail[e])
                return false;
            continue;
        }
        bool negated = element.length > 1 && element.data[1] == '^';
        bool inSet = false;
        for (size_t k = negated ? 2 : 1; k + 1 < element.length && !inSet;) {
            k += DecodeCharacter(element.data + k, element.length - 1 - k, &code);
            inSet = code == tail[e];
        }
        if (inSet == negated)
            return false;
    }
    return true;
}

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
};

// The .dic's stems in lower case, sorted: a form found here is a word of its own.
struct StemSet {
    unsigned char *bytes;
    size_t *start;
    size_t *length;
    size_t count;
};

static int CompareRaw(const unsigned char *a, size_t aLength, const unsigned char *b, size_t bLength)
{
    size_t n = aLength < bLength ? aLength : bLength;
    int c = n ? memcmp(a, b, n) : 0;
    return c != 0 ? c : aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

static bool IsStem(const StemSet *stems, const unsigned char *lowered, size_t length)
{
    size_t low = 0, high = stems->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int c = CompareRaw(stems->bytes + stems->start[middle], stems->length[middle], lowered, length);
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

static size_t ToCodes(const unsigned char *text, size_t length, uint32_t *codes)
{
    size_t count = 0;
    for (size_t k = 0; k < length;)
        k += DecodeCharacter(text + k, length - k, &codes[count++]);
    return count;
}

// Every suffix of the flags applied to forms[from]; each new form is added
// to the family with depth one more.
static void ApplySuffixes(Affixes *affixes, Family *family, int from, const uint32_t *flags, size_t flagCount)
{
    uint32_t codes[MAX_WORD];
    size_t codeCount = ToCodes(family->forms[from].text, family->forms[from].length, codes);
    for (size_t f = 0; f < flagCount; f++) {
        if (flags[f] == affixes->needAffix || flags[f] == affixes->forbidden ||
            flags[f] == affixes->onlyInCompound || flags[f] == affixes->circumfix)
            continue;
        SuffixRule key = {flags[f], {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
        SuffixRule *first = std::lower_bound(affixes->rules, affixes->rules + affixes->ruleCount, key,
                                             [](const SuffixRule &a, const SuffixRule &b) { return a.flag < b.flag; });
        for (SuffixRule *rule = first; rule < affixes->rules + affixes->ruleCount && rule->flag == flags[f]; rule++) {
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
    family->count = 1;
    ApplySuffixes(affixes, family, 0, flags, flagCount);
    if (family->count == 1)
        return true;
    for (size_t k = 0; k < family->count; k++) {
        Form *form = &family->forms[k];
        form->loweredLength = LowerText(form->text, form->length, form->lowered);
        form->head = sink->isHead(sink->context, form->lowered, form->loweredLength);
        form->own = k > 0 && IsStem(stems, form->lowered, form->loweredLength) &&
                    CompareRaw(form->lowered, form->loweredLength, family->forms[0].lowered,
                               family->forms[0].loweredLength) != 0;
    }
    // What is made from a word of its own, or extends one, is that word's.
    for (size_t k = 1; k < family->count; k++) {
        Form *form = &family->forms[k];
        for (size_t j = 1; j < family->count && !form->own; j++) {
            const Form *other = &family->forms[j];
            form->own = j != k && other->own && other->loweredLength < form->loweredLength &&
                        memcmp(other->lowered, form->lowered, other->loweredLength) == 0;
        }
        if (!form->own && form->parent > 0)
            form->own = family->forms[form->parent].own;
    }
    for (size_t k = 1; k < family->count; k++) {
        const Form *form = &family->forms[k];
        if (!form->word || form->head || form->own)
            continue;
        unsigned distance;
        int lemma = Lemma(family, k, &distance);
        if (lemma < 0)
            continue;
        const Form *to = &family->forms[lemma];
        if (!sink->found(sink->context, form->text, form->length, to->lowered, to->loweredLength, distance))
            return false;
    }
    return true;
}

// "word/flags", then morphology after a tab or blank; "\\/" is a slash in the
// word. False for the count line and for what is no word.
static bool StemOfLine(ByteSpan line, unsigned char *word, size_t *wordLength, ByteSpan *flagText)
{
    size_t length = 0, k = 0;
    while (k < line.length && line.data[k] != '/' && line.data[k] != '\t' && length < MAX_WORD) {
        if (line.data[k] == '\\' && k + 1 < line.length && line.data[k + 1] == '/')
            k++;
        word[length++] = line.data[k++];
    }
    while (length && IsSpace(word[length - 1]))
        length--;
    // Blanks inside a word are a sign of morphology fields: the word ends there.
    const unsigned char *blank = (const unsigned char *)memchr(word, ' ', length);
    if (blank)
        length = (size_t)(blank - word);
    *flagText = ByteSpan{nullptr, 0};
    if (k < line.length && line.data[k] == '/') {
        size_t start = ++k;
        while (k < line.length && !IsSpace(line.data[k]))
            k++;
        *flagText = ByteSpan{line.data + start, k - start};
    }
    size_t bad;
    *wordLength = length;
    return length > 0 && length < MAX_WORD && ValidUtf8(word, length, &bad);
}

static bool CollectStems(ByteSpan dic, StemSet *stems)
{
    size_t lines = 1;
    for (size_t k = 0; k < dic.length; k++)
        lines += dic.data[k] == '\n';
    stems->bytes = (unsigned char *)malloc(dic.length ? dic.length : 1);
    stems->start = (size_t *)malloc(lines * sizeof(size_t));
    stems->length = (size_t *)malloc(lines * sizeof(size_t));
    size_t *order = (size_t *)malloc(lines * sizeof(size_t));
    size_t *sortedStart = (size_t *)malloc(lines * sizeof(size_t));
    size_t *sortedLength = (size_t *)malloc(lines * sizeof(size_t));
    bool done = stems->bytes && stems->start && stems->length && order && sortedStart && sortedLength;
    size_t at = 0, used = 0;
    ByteSpan line;
    while (done && NextLine(dic, &at, &line)) {
        unsigned char word[MAX_WORD];
        size_t length;
        ByteSpan flags;
        if (!StemOfLine(line, word, &length, &flags) || used + length > dic.length)
            continue;
        stems->start[stems->count] = used;
        stems->length[stems->count] = LowerText(word, length, stems->bytes + used);
        used += stems->length[stems->count];
        order[stems->count] = stems->count;
        stems->count++;
    }
    if (done) {
        std::sort(order, order + stems->count, [stems](size_t a, size_t b) {
            return CompareRaw(stems->bytes + stems->start[a], stems->length[a], stems->bytes + stems->start[b],
                              stems->length[b]) < 0;
        });
        for (size_t k = 0; k < stems->count; k++) {
            sortedStart[k] = stems->start[order[k]];
            sortedLength[k] = stems->length[order[k]];
        }
        memcpy(stems->start, sortedStart, stems->count * sizeof(size_t));
        memcpy(stems->length, sortedLength, stems->count * sizeof(size_t));
    }
    free(order);
    free(sortedStart);
    free(sortedLength);
    return done;
}

static bool ReadStems(ByteSpan dic, Affixes *affixes, const StemSet *stems, FormSink *sink)
{
    static Family family;  // large: kept off the stack
    size_t at = 0;
    ByteSpan line;
    bool first = true;
    while (NextLine(dic, &at, &line)) {
        ByteSpan words[1];
        if (first) {
            first = false;
            if (Words(line, words, 1) == 1 && AllDigits(words[0]))
                continue;  // the count of stems
        }
        unsigned char word[MAX_WORD];
        size_t length;
        ByteSpan flagText;
        if (!StemOfLine(line, word, &length, &flagText))
            continue;
        if (!ExpandStem(affixes, stems, &family, ByteSpan{word, length}, flagText, sink))
            return false;
        if (affixes->tries > MAX_RULE_TRIES)
            break;
    }
    return true;
}

static bool EndsWith(const char *text, const char *suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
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
    LoadedFile dic, aff;
    if (!LoadFile(affPath, &aff, problem))
        return false;
    if (!LoadFile(dicPath, &dic, problem)) {
        FreeLoadedFile(&aff);
        return false;
    }
    ByteSpan set = CharacterSet(ByteSpan{aff.data, aff.length});
    char setName[64];
    snprintf(setName, sizeof setName, "%.*s", (int)(set.length < 60 ? set.length : 60), (const char *)set.data);
    static Affixes affixes;
    memset(&affixes, 0, sizeof affixes);
    StemSet stems = {nullptr, nullptr, nullptr, 0};
    bool known = true, done = false;
    if (!ToUtf8(ByteSpan{(const unsigned char *)setName, strlen(setName)}, &aff, &known) ||
        !ToUtf8(ByteSpan{(const unsigned char *)setName, strlen(setName)}, &dic, &known)) {
        char reason[128];
        snprintf(reason, sizeof reason, "%s", known ? "not enough memory to read it" : "a character set this program does not read (SET)");
        SetProblem(problem, affPath, nullptr, reason);
    } else if (!ReadAffixes(ByteSpan{aff.data, aff.length}, &affixes)) {
        SetProblem(problem, affPath, nullptr, "not enough memory to read it");
    } else if (!CollectStems(ByteSpan{dic.data, dic.length}, &stems)) {
        SetProblem(problem, dicPath, nullptr, "not enough memory to read it");
    } else if (!ReadStems(ByteSpan{dic.data, dic.length}, &affixes, &stems, sink)) {
        SetProblem(problem, dicPath, nullptr, "not enough memory for its forms");
    } else {
        done = true;
    }
    free(affixes.rules);
    free(affixes.aliases);
    free(stems.bytes);
    free(stems.start);
    free(stems.length);
    FreeLoadedFile(&dic);
    FreeLoadedFile(&aff);
    return done;
}

// "FORM LEMMA [LEMMA...]": WordNet writes a blank inside a word as '_'.
static bool ReadExceptions(const char *path, FormSink *sink, Problem *problem)
{
    LoadedFile file;
    if (!LoadFile(path, &file, problem))
        return false;
    enum { MAX_LEMMAS = 16 };
    size_t at = 0;
    ByteSpan line, words[MAX_LEMMAS + 1];
    bool done = true;
    while (done && NextLine(ByteSpan{file.data, file.length}, &at, &line)) {
        size_t bad;
        size_t n = Words(line, words, MAX_LEMMAS + 1);
        if (n < 2 || words[0].data[0] == '#' || !ValidUtf8(line.data, line.length, &bad))
            continue;
        unsigned char form[MAX_WORD], lowered[MAX_WORD], lemma[MAX_WORD];
        if (words[0].length >= MAX_WORD)
            continue;
        for (size_t k = 0; k < words[0].length; k++)
            form[k] = words[0].data[k] == '_' ? ' ' : words[0].data[k];
        size_t loweredLength = LowerText(form, words[0].length, lowered);
        if (sink->isHead(sink->context, lowered, loweredLength))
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
    FreeLoadedFile(&file);
    if (!done)
        SetProblem(problem, path, nullptr, "not enough memory for its forms");
    return done;
}

bool ReadForms(const char *source, FormSink *sink, Problem *problem)
{
    if (EndsWith(source, ".dic"))
        return ReadHunspell(source, sink, problem);
    bool bareName = source[0] && !strpbrk(source, "/\\.");
    if (!bareName)
        return ReadExceptions(source, sink, problem);
    char dicPath[PATH_BYTES];
    if (strlen(source) + sizeof HUNSPELL_FOLDER + 4 > sizeof dicPath) {
        SetProblem(problem, source, nullptr, "too long a name");
        return false;
    }
    snprintf(dicPath, sizeof dicPath, "%s%s.dic", HUNSPELL_FOLDER, source);
    return ReadHunspell(dicPath, sink, problem);
}
