// The command line on POSIX systems.
#include "platform.h"

char **ProgramArguments(int, char **argv)
{
    // Paths are bytes here, taken and shown as the command line gave them.
    return argv;
}
