// hunspell's affix files: SET (UTF-8, ISO 8859-1, -15, -5), FLAG (single
// characters, long, num, UTF-8), AF aliases, the special flags, and the SFX
// and PFX rules with their strip, add, continuation classes and condition,
// and whether they combine with affixes of the other side.
#include "import/heads/heads.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

bool HunspellIsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into blank-separated words; returns how many (at most max).
size_t HunspellWords(ByteSpan line, ByteSpan *words, size_t max)
{
    size_t count = 0, k = 0;
    while (k < line.length && count < max) {
        while (k < line.length && HunspellIsSpace(line.data[k]))
            k++;
        if (k == line.length)
            break;
        size_t start = k;
        while (k < line.length && !HunspellIsSpace(line.data[k]))
            k++;
        words[count].data = line.data + start;
        words[count].length = k - start;
        count++;
    }
    return count;
}

bool HunspellAllDigits(ByteSpan word)
{
    if (word.length == 0)
        return false;
    for (size_t k = 0; k < word.length; k++)
        if (word.data[k] < '0' || word.data[k] > '9')
            return false;
    return true;
}

// The flags written in text, by the file's FLAG kind, with no AF aliases.
static size_t ReadPlainFlags(FlagKind kind, ByteSpan text, uint32_t *flags, size_t max)
{
    size_t count = 0, k = 0;
    while (k < text.length && count < max) {
        switch (kind) {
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

// The flags written in text, by the file's FLAG kind; an AF number stands for
// its set. Returns how many (at most max).
size_t ReadFlags(const Affixes *affixes, ByteSpan text, uint32_t *flags, size_t max)
{
    size_t aliasCount = affixes->aliases.size();
    if (aliasCount && HunspellAllDigits(text)) {
        size_t number = 0;
        for (size_t k = 0; k < text.length && number <= aliasCount; k++)
            number = number * 10 + (text.data[k] - '0');
        if (number == 0 || number > aliasCount)
            return 0;
        return ReadPlainFlags(affixes->kind, affixes->aliases[number - 1], flags, max);
    }
    return ReadPlainFlags(affixes->kind, text, flags, max);
}

static uint32_t OneFlag(const Affixes *affixes, ByteSpan text)
{
    uint32_t flag = 0;
    return ReadPlainFlags(affixes->kind, text, &flag, 1) ? flag : 0;
}

bool HasFlag(const uint32_t *flags, size_t count, uint32_t flag)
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
    if (SpanIs(word, "0"))
        word.length = 0;
    return word;
}

// The character set a SET line names, before anything else is read.
ByteSpan CharacterSet(ByteSpan aff)
{
    size_t at = 0;
    ByteSpan line, words[2];
    while (NextLine(aff, &at, &line)) {
        if (HunspellWords(line, words, 2) == 2 && SpanIs(words[0], "SET"))
            return words[1];
    }
    return ByteSpan{(const unsigned char *)"UTF-8", 5};
}

// The file's text in UTF-8, converted by the system's own tables from the
// character set its SET line names (ISO 8859-1 to -16, KOI8-R and -U, the
// Windows code pages, ...); a byte-order mark goes. False with *known false
// when the set is none the system knows, with *known true when memory ran
// out.
bool ToUtf8(ByteSpan set, OwnedBytes *file, bool *known)
{
    *known = true;
    if (file->size() >= 3 && file->data()[0] == 0xEF && file->data()[1] == 0xBB && file->data()[2] == 0xBF) {
        OwnedBytes rest;
        if (!rest.Append(file->data() + 3, file->size() - 3))
            return false;
        *file = static_cast<OwnedBytes &&>(rest);
    }
    if (SpanIs(set, "UTF-8") || SpanIs(set, "utf-8") || SpanIs(set, "UTF8"))
        return true;
    char name[64];
    if (set.length >= sizeof name) {
        *known = false;
        return false;
    }
    memcpy(name, set.data, set.length);
    name[set.length] = '\0';
    TextDecoder *decoder = OpenTextDecoder(name);
    if (!decoder) {
        *known = false;
        return false;
    }
    OwnedBytes text;
    bool done = file->size() <= ((size_t)-1 - 3) / 3 && text.Reserve(DecodedRoom(file->size()));
    if (done) {
        size_t invalid = 0;
        text.SetSize(DecodeText(decoder, file->data(), file->size(), text.data(), &invalid));
        text.Fit();
        *file = static_cast<OwnedBytes &&>(text);
    }
    CloseTextDecoder(decoder);
    return done;
}

bool ReadAffixes(ByteSpan aff, Affixes *affixes)
{
    size_t at = 0;
    ByteSpan line, words[6];
    bool aliasCountSeen = false;
    while (NextLine(aff, &at, &line)) {
        size_t n = HunspellWords(line, words, 6);
        if (n < 2 || words[0].data[0] == '#')
            continue;
        if (SpanIs(words[0], "FLAG")) {
            affixes->kind = SpanIs(words[1], "long") ? FLAGS_LONG : SpanIs(words[1], "num") ? FLAGS_NUMBER
                          : SpanIs(words[1], "UTF-8") ? FLAGS_UTF8 : FLAGS_CHAR;
        } else if (SpanIs(words[0], "NEEDAFFIX") || SpanIs(words[0], "PSEUDOROOT")) {
            affixes->needAffix = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "ONLYINCOMPOUND")) {
            affixes->onlyInCompound = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "FORBIDDENWORD")) {
            affixes->forbidden = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "COMPOUNDBEGIN")) {
            affixes->compoundParts[0] = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "COMPOUNDMIDDLE")) {
            affixes->compoundParts[1] = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "COMPOUNDEND")) {
            affixes->compoundParts[2] = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "CIRCUMFIX")) {
            affixes->circumfix = OneFlag(affixes, words[1]);
        } else if (SpanIs(words[0], "AF")) {
            if (!aliasCountSeen && HunspellAllDigits(words[1]) && affixes->kind != FLAGS_NUMBER) {
                aliasCountSeen = true;  // the first AF line counts the others
                continue;
            }
            aliasCountSeen = true;
            if (!affixes->aliases.Push(words[1]))
                return false;
        } else if ((SpanIs(words[0], "SFX") || SpanIs(words[0], "PFX")) && n >= 4) {
            // "SFX F Y 3" opens a flag's rules (N: they combine with no
            // affix of the other side); "SFX F strip add[/flags] condition"
            // is one. A prefix rule has the same parts, at the word's start.
            if (n == 4 && (SpanIs(words[2], "Y") || SpanIs(words[2], "N")) && HunspellAllDigits(words[3])) {
                uint32_t flag = OneFlag(affixes, words[1]);
                if (SpanIs(words[2], "N") && flag && !affixes->alone.Push(flag))
                    return false;
                continue;
            }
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
            OwnedList<SuffixRule> *list = SpanIs(words[0], "SFX") ? &affixes->rules : &affixes->prefixes;
            if (rule.flag && rule.strip.length < MAX_AFFIX_WORD && rule.add.length < MAX_AFFIX_WORD &&
                !list->Push(rule))
                return false;
        }
    }
    // By flag; one flag's rules in the order the .aff gives them, where their
    // strip texts lie (no sort that takes memory of its own).
    auto byFlag = [](const SuffixRule &a, const SuffixRule &b) {
        return a.flag != b.flag ? a.flag < b.flag : a.strip.data < b.strip.data;
    };
    std::sort(affixes->rules.items(), affixes->rules.items() + affixes->rules.size(), byFlag);
    std::sort(affixes->prefixes.items(), affixes->prefixes.items() + affixes->prefixes.size(), byFlag);
    return true;
}

size_t ConditionElementEnd(ByteSpan condition, size_t at)
{
    if (condition.data[at] == '[') {
        const unsigned char *close = (const unsigned char *)memchr(condition.data + at, ']', condition.length - at);
        return close ? (size_t)(close - condition.data) + 1 : 0;
    }
    uint32_t code;
    return at + DecodeCharacter(condition.data + at, condition.length - at, &code);
}

const SuffixRule *RulesOfFlag(const OwnedList<SuffixRule> &rules, uint32_t flag, const SuffixRule **end)
{
    const SuffixRule *begin = rules.items(), *last = begin + rules.size();
    SuffixRule key = {flag, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    const SuffixRule *first =
        std::lower_bound(begin, last, key, [](const SuffixRule &a, const SuffixRule &b) { return a.flag < b.flag; });
    const SuffixRule *after = first;
    while (after < last && after->flag == flag)
        after++;
    *end = after;
    return first;
}

// Whether the condition (characters, '.', [set] and [^set]) matches the end
// of word.
bool ConditionHolds(ByteSpan condition, const uint32_t *word, size_t length)
{
    if (SpanIs(condition, "."))
        return true;
    // The condition's elements, each covering one character of the word.
    enum { MAX_ELEMENTS = 32 };
    size_t starts[MAX_ELEMENTS], ends[MAX_ELEMENTS], count = 0;
    for (size_t k = 0; k < condition.length;) {
        if (count == MAX_ELEMENTS)
            return false;
        starts[count] = k;
        k = ConditionElementEnd(condition, k);
        if (k == 0)
            return false;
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
