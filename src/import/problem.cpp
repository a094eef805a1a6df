// Problems as one line of text: the file, where in it, and why.
#include "import/import.h"

#include <cstdio>

void SetProblemOf(Problem *problem, ProblemKind kind, const char *file, const char *where, const char *reason)
{
    problem->kind = kind;
    snprintf(problem->reason, sizeof problem->reason, "%s", reason);
    if (where && where[0])
        snprintf(problem->text, sizeof problem->text, "%s: %s: %s", file, where, reason);
    else
        snprintf(problem->text, sizeof problem->text, "%s: %s", file, reason);
}

void SetProblem(Problem *problem, const char *file, const char *where, const char *reason)
{
    SetProblemOf(problem, PROBLEM_SOURCE, file, where, reason);
}
