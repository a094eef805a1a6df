// What the end-to-end tests give the program and what they expect it to
// write: the dictionary they share, its entries, long clipboard texts.
#ifndef KLAVEDO_TEST_EXPECTED_H
#define KLAVEDO_TEST_EXPECTED_H

#include <string>

// Two entries, the first with a body line indented by two spaces.
inline const char kDictionary[] =
    "klavedo test dictionary\n"
    "   apple  n.\n"
    "A round fruit.\n"
    "  Grows on trees.\n"
    "   Banana\n"
    "A long yellow fruit.\n";

inline const char kAppleEntry[] = "\n   APPLE  n.\nA round fruit.\n  Grows on trees.\n   ";
inline const char kBananaEntry[] = "\n   BANANA\nA long yellow fruit.\n";

// A text of `bytes` bytes, too long for one answer: owners send it in pieces.
inline std::string LargeText(size_t bytes)
{
    const std::string unit = "a long clipboard text that arrives in pieces ";
    std::string text;
    while (text.size() < bytes)
        text += unit;
    text.resize(bytes);
    return text;
}

// On standard error when no clipboard can be reached.
inline const char kDiagnostic[] =
    "\r\nAssertion failed: fOpen, file klavedo, line 46\r\n"
    "\r\nAbnormal program termination\r\n";

// The query as it is echoed: a to z upper-cased, every other byte as it is.
inline std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

inline std::string NotFound(const std::string &text, const std::string &path)
{
    return "\"\n   " + Upper(text) + "\" not found in " + path + ".\n";
}

// What a Windows program's text stream makes of the bytes: a CR before
// every LF.
inline std::string WithCrLf(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

#endif
