// Writes a dictionary in klavedo's layout.
#include "import/import.h"

bool WriteLayout(Dictionary *, const ImportOptions *, ByteSink *, ImportSummary *, Problem *problem)
{
    SetProblem(problem, "output", nullptr, "cannot be written yet");
    return false;
}
