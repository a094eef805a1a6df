// How the peer tests compare a text printed by klavedo with a peer's: every
// run of blanks and line ends is one space, none at the ends, since the
// import re-indents bodies and each peer indents in its own way.
#ifndef KLAVEDO_TEST_COLLAPSED_H
#define KLAVEDO_TEST_COLLAPSED_H

#include <string>

inline std::string Collapsed(const std::string &text)
{
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += (char)c;
    }
    return out;
}

#endif
