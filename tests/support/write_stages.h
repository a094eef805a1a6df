// The writer's stages in the order klavedo-import runs them, for tests and
// fuzz targets that hand a dictionary they made to the writer: the parts of
// shared texts, the heads as written, then the layout.
#ifndef KLAVEDO_TESTS_WRITE_STAGES_H
#define KLAVEDO_TESTS_WRITE_STAGES_H

#include "import/writer/writer.h"

inline bool WriteStages(Dictionary *dictionary, const ImportOptions *options, ByteSink *sink,
                        ImportSummary *summary, Problem *problem)
{
    *summary = ImportSummary{};
    summary->skipped = dictionary->skipped;
    if (!options->wholeTexts)
        summary->parted = PartSharedTexts(dictionary);
    if (!WrittenHeads(dictionary, options->encoder, &summary->replaced, &summary->controls)) {
        SetProblemOf(problem, PROBLEM_NO_MEMORY, "output", nullptr, "not enough memory to write it");
        return false;
    }
    return WriteLayout(dictionary, options, sink, summary, problem);
}

#endif
