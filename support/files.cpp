#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/log.h"

FILE* kivo_fopen(const char* path, const char* mode)
{
  MMechostr(16, "USING : kivo_fopen : %s\n", path);
  return fopen(path, mode);
}

// A read-only open with O_NONBLOCK returns at once even for a FIFO without
// a writer, so the kind of file can be known before anything waits on it.
static int openRegular(const char* path)
{
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    MMechostr(0, "%s : not a regular file\n", path);
    close(fd);
    return -1;
  }
  return fd;
}

bool kivo_regular_file(const char* path)
{
  if (!path) return false;
  const int fd = openRegular(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

FILE* kivo_fopen_regular(const char* path)
{
  MMechostr(16, "USING : kivo_fopen : %s\n", path);
  const int fd = openRegular(path);
  if (fd < 0) return nullptr;
  // Reads of a regular file never wait, but the stream is an ordinary one.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

FILE* kivo_fopen_write(const char* path, const char* mode)
{
  MMechostr(16, "USING : kivo_fopen : %s\n", path);
  const bool append = mode[0] == 'a';
  const int flags = (append ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC) | O_CREAT | O_NONBLOCK | O_CLOEXEC;
  // A FIFO without a reader fails here at once (ENXIO) instead of waiting.
  const int fd = open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode)) {
    MMechostr(0, "%s : not a regular file\n", path);
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

bool kivo_getstream(const char* path, std::stringstream& stream)
{
  if (!path) return false;
  FILE* f = kivo_fopen_regular(path);
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) stream.write(chunk, static_cast<std::streamsize>(n));
  const bool whole = !ferror(f);
  fclose(f);
  return whole;
}
