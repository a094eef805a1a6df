// The command line and the dictionary file calls on Windows, through the C
// runtime's low-level calls on integer handles.
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>


char **ProgramArguments(int, char **argv)
{
    return argv;
}

int OpenDictionary(const char *path)
{
    // Binary: bytes as stored, no line-end translation and no end at Ctrl+Z.
    // Other programs may go on reading and writing the file meanwhile.
    int handle = -1;
    if (_sopen_s(&handle, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD) != 0)
        return -1;
    // The runtime refuses to open a folder; should some runtime not, a folder
    // still is no dictionary.
    struct _stat64 st;
    if (_fstat64(handle, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(handle);
        return -1;
    }
    return handle;
}

long ReadDictionary(int handle, unsigned char *buffer, size_t size)
{
    // _read counts in unsigned int; the engine asks for one block at a time.
    unsigned int count = size > 0x7fffffffu ? 0x7fffffffu : (unsigned int)size;
    int n = _read(handle, buffer, count);
    return n < 0 ? -1 : (long)n;
}

int CloseDictionary(int handle)
{
    return _close(handle) == 0 ? 0 : -1;
}
