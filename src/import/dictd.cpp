// dictd databases: the .index of head keys and the .dict or .dict.dz text.
#include "import/import.h"

bool ReadDictd(const char *indexPath, const char *, const ImportOptions *, Dictionary *,
               Problem *problem)
{
    SetProblem(problem, indexPath, nullptr, "dictd databases cannot be imported yet");
    return false;
}
