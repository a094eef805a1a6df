// Tab-separated glossaries: head TAB definition on each line.
#include "import/import.h"

bool ReadTabSeparated(const char *path, const ImportOptions *, Dictionary *, Problem *problem)
{
    SetProblem(problem, path, nullptr, "tab-separated glossaries cannot be imported yet");
    return false;
}
