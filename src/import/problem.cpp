// Problems as one line of text: the file, where in it, and why.
#include "import/import.h"

#include <cstdio>

void SetProblem(Problem *problem, const char *file, const char *where, const char *reason)
{
    if (where && where[0])
        snprintf(problem->text, sizeof problem->text, "%s: %s: %s", file, where, reason);
    else
        snprintf(problem->text, sizeof problem->text, "%s: %s", file, reason);
}
