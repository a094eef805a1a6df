// StarDict dictionaries: .ifo, .idx[.gz], .dict[.dz] and .syn.
#include "import/import.h"

bool ReadStarDict(const char *ifoPath, const ImportOptions *, Dictionary *, Problem *problem)
{
    SetProblem(problem, ifoPath, nullptr, "StarDict dictionaries cannot be imported yet");
    return false;
}
