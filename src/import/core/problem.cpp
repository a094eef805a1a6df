// Problems as one line of text: the file, where in it, and why.
// A key or a name from the source may hold control bytes: they are shown
// escaped, never sent to the terminal.
#include "import/core/core.h"

#include <cstdio>

void SetProblemOf(Problem *problem, ProblemKind kind, const char *file, const char *where, const char *reason)
{
    problem->kind = kind;
    EscapeControls(reason, problem->reason, sizeof problem->reason);
    char text[PROBLEM_SIZE];
    if (where && where[0])
        snprintf(text, sizeof text, "%s: %s: %s", file, where, reason);
    else
        snprintf(text, sizeof text, "%s: %s", file, reason);
    EscapeControls(text, problem->text, sizeof problem->text);
}

void SetProblem(Problem *problem, const char *file, const char *where, const char *reason)
{
    SetProblemOf(problem, PROBLEM_SOURCE, file, where, reason);
}

void SetNoMemory(Problem *problem, const char *file, const char *what)
{
    char reason[PROBLEM_SIZE / 2], budget[REASON_SIZE];
    if (MemoryBudgetRefused()) {
        DescribeMemoryBudget(budget, sizeof budget);
        snprintf(reason, sizeof reason, "not enough memory to %s: it needs %s", what, budget);
    } else {
        snprintf(reason, sizeof reason, "not enough memory to %s", what);
    }
    SetProblemOf(problem, PROBLEM_NO_MEMORY, file, nullptr, reason);
}
