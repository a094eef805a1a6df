// What the platform's sources share among themselves, never outside.
#ifndef KLAVEDO_PLATFORM_INTERNAL_H
#define KLAVEDO_PLATFORM_INTERNAL_H

#include <cstddef>

// The failure SystemReason() tells of, kept by the call that failed
// (files_*.cpp holds it).

// A C runtime error number.
void KeepSystemError(int error);
#ifdef _WIN32
// The thread's last system error code, GetLastError()'s.
void KeepWindowsError();
// Writes all the bytes to the file handle (a HANDLE); false, with the reason
// kept, when a write failed.
bool WriteHandle(void *handle, const unsigned char *bytes, size_t count);
// The file's attributes (GetFileAttributesW's); false when it has none.
bool FileAttributes(const char *path, unsigned long *attributes);
// The Windows code page of an encoding's name; UTF-8's when it is unknown.
unsigned CodePageOf(const char *encoding);
#else
// Writes all the bytes to the descriptor, again after an interruption;
// false, with the reason kept, when a write failed.
bool WriteDescriptor(int fd, const unsigned char *bytes, size_t count);
#endif

#endif
