// StarDict dictionaries written byte by byte for the tests: words with
// their records, an optional type sequence, 64-bit offsets, synonyms.
#ifndef KLAVEDO_TEST_STARDICT_FIXTURE_H
#define KLAVEDO_TEST_STARDICT_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

struct Word {
    std::string word;
    std::string record;  // the bytes in .dict
};

struct Source {
    std::vector<Word> words;
    std::string sequence;  // sametypesequence, none when empty
    bool wide = false;     // 64-bit offsets
    std::vector<std::pair<std::string, unsigned>> synonyms;
    std::string bookname = "Test book";
    std::string ifoExtra;   // more .ifo lines
    bool gzipIndex = false;
    bool gzipData = false;
};

struct Files {
    std::string ifo, idx, dict, syn;
};

inline std::string BigEndian(unsigned long long value, int bytes)
{
    std::string out;
    for (int k = bytes - 1; k >= 0; k--)
        out += (char)((value >> (8 * k)) & 0xFF);
    return out;
}

inline Files Encode(const Source &source)
{
    Files files;
    for (const Word &w : source.words) {
        int bytes = source.wide ? 8 : 4;
        files.idx += w.word + '\0' + BigEndian(files.dict.size(), bytes) + BigEndian(w.record.size(), bytes);
        files.dict += w.record;
    }
    for (const auto &s : source.synonyms)
        files.syn += s.first + '\0' + BigEndian(s.second, 4);
    files.ifo = std::string("StarDict's dict ifo file\nversion=") + (source.wide ? "3.0.0" : "2.4.2") +
                "\nbookname=" + source.bookname + "\nwordcount=" + std::to_string(source.words.size()) +
                "\nidxfilesize=" + std::to_string(files.idx.size()) + "\n";
    if (source.wide)
        files.ifo += "idxoffsetbits=64\n";
    if (!source.sequence.empty())
        files.ifo += "sametypesequence=" + source.sequence + "\n";
    if (!source.synonyms.empty())
        files.ifo += "synwordcount=" + std::to_string(source.synonyms.size()) + "\n";
    files.ifo += source.ifoExtra;
    return files;
}

// A literal's bytes, NULs and all.
template <size_t N>
inline std::string S(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

#endif
