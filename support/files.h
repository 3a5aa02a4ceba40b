// Opening the files of the runtime: every package, pack, partition file and
// the log go through kivo_fopen, so that each open is logged (mask 16) and a
// platform whose paths differ has one place to map them.
#pragma once
#include <cstdio>
#include <sstream>

FILE* kivo_fopen(const char* path, const char* mode);
// Opens path for reading ("rb") only when it is a regular file. A device
// (/dev/zero reads for ever), a FIFO (its open waits for a writer), a socket
// or a directory gives null with the log line "%s : not a regular file";
// the open itself never waits.
FILE* kivo_fopen_regular(const char* path);
// True when path names a regular file that can be read, by the same rule and
// line as kivo_fopen_regular, for libraries that open a path themselves (a
// FIFO named there would block them in their open for ever).
bool kivo_regular_file(const char* path);
// Opens path for writing, "wb" (cut to nothing, made when missing) or
// "a+b" (appended to, made when missing), without waiting in the open: a
// FIFO (its open waits for a reader, its writes for one once the pipe is
// full), a socket or a directory gives null with "%s : not a regular file".
// A device (a terminal, /dev/null) is opened and written as a file is.
FILE* kivo_fopen_write(const char* path, const char* mode);
// The whole regular file at path into stream (by kivo_fopen_regular's rule);
// false when it cannot be opened or read.
bool kivo_getstream(const char* path, std::stringstream& stream);
