// Shared by the importer's fuzz targets: the dictionary written in the
// layout, in UTF-8 or a single-byte encoding, holds no byte that steers a
// terminal: no control but TAB, CR and LF, no DEL, no C1 control (in UTF-8,
// or as a byte of an encoding that has them there).
#ifndef KLAVEDO_FUZZ_NO_CONTROLS_H
#define KLAVEDO_FUZZ_NO_CONTROLS_H

#include "import/core/core.h"
#include "import/writer/writer.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool AppendWritten(void *context, const unsigned char *bytes, size_t count)
{
    static_cast<std::string *>(context)->append((const char *)bytes, count);
    return true;
}

// encoding: null for UTF-8; "iso-8859-1" is the one whose 0x80-0x9F are C1.
inline void CheckNoControls(const std::string &out, const char *encoding)
{
    bool latin1 = encoding && strcmp(encoding, "iso-8859-1") == 0;
    for (size_t k = 0; k < out.size(); k++) {
        unsigned char c = (unsigned char)out[k];
        bool control = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F ||
                       (latin1 && c >= 0x80 && c <= 0x9F) ||
                       (!encoding && c == 0xC2 && k + 1 < out.size() &&
                        (unsigned char)out[k + 1] >= 0x80 && (unsigned char)out[k + 1] <= 0x9F);
        if (control) {
            fprintf(stderr, "a control character (0x%02X) at byte %zu of the output\n", c, k);
            abort();
        }
    }
}

// Writes the dictionary as the program does, its written heads and then its
// layout (the writer sorts its entries: call it last), and checks the bytes.
inline void WriteAndCheckNoControls(Dictionary *dictionary, const char *encoding)
{
    ImportOptions options = {};
    options.encoding = encoding;
    // The writer converts with an encoder its caller opened: opened once
    // for the whole run, as opening one probes it.
    static TextEncoder *latin1;
    if (encoding) {
        if (!latin1 && strcmp(encoding, "iso-8859-1") == 0)
            latin1 = OpenTextEncoder(encoding);
        if (strcmp(encoding, "iso-8859-1") != 0 || !latin1) {
            fprintf(stderr, "no encoder for %s\n", encoding);
            abort();
        }
        options.encoder = latin1;
    }
    std::string out;
    ByteSink sink = {AppendWritten, &out};
    ImportSummary summary = {};
    Problem problem;
    // The heads as the output holds them first, as the program makes them.
    if (!WrittenHeads(dictionary, options.encoder, &summary.replaced, &summary.controls))
        return;
    if (!WriteLayout(dictionary, &options, &sink, &summary, &problem))
        return;  // refused as too large an output: nothing written
    CheckNoControls(out, encoding);
}

#endif
