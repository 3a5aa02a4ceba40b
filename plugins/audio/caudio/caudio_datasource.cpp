#include "plugins/audio/caudio/caudio_datasource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace cAudio {

namespace {
// Opens path for reading when it is a regular file, else null as for a
// missing file. The open never waits: with O_NONBLOCK a FIFO without a
// writer opens at once and is then refused, as are a device (read for
// ever), a socket and a directory.
FILE* openRegular(const char* path)
{
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}
}  // namespace

cFileSource::cFileSource(const char* path)
{
  if (!path || !*path) return;
  File = openRegular(path);
  if (!File) return;
  off_t size = -1;
  if (fseeko(File, 0, SEEK_END) == 0) size = ftello(File);
  if (size < 0 || size > INT_MAX || fseeko(File, 0, SEEK_SET) != 0) {
    fclose(File);
    File = nullptr;
    return;
  }
  FileSize = static_cast<int>(size);
  Valid = true;
}

cFileSource::~cFileSource()
{
  if (File) fclose(File);
}

int cFileSource::getCurrentPos() { return File ? static_cast<int>(ftello(File)) : 0; }

int cFileSource::read(void* output, int size)
{
  if (!File || size <= 0) return 0;
  return static_cast<int>(fread(output, 1, static_cast<size_t>(size), File));
}

bool cFileSource::seek(int amount, bool relative)
{
  if (!File) return false;
  if (relative) {
    off_t p = ftello(File);
    fseeko(File, amount, SEEK_CUR);
    return ftello(File) == p + amount;
  }
  fseeko(File, amount, SEEK_SET);
  return ftello(File) == amount;
}

cMemorySource::cMemorySource(const void* data, int size, bool copy)
{
  if (!data || size <= 0) return;
  Size = size;
  if (copy) {
    Data = static_cast<char*>(getMemoryProvider()->Allocate(static_cast<size_t>(size), __FILE__, __LINE__, __func__));
    if (Data) {
      memcpy(Data, data, static_cast<size_t>(size));
      Valid = true;
    }
  } else {
    Data = static_cast<char*>(const_cast<void*>(data));
    Valid = true;
  }
}

cMemorySource::~cMemorySource() { getMemoryProvider()->Free(Data); }

int cMemorySource::read(void* output, int count)
{
  if (!Valid || count <= 0) return 0;
  int n = count > Size - Pos ? Size - Pos : count;
  memcpy(output, Data + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

bool cMemorySource::seek(int amount, bool relative)
{
  long long target = relative ? static_cast<long long>(Pos) + amount : amount;
  if (target > Size) {
    Pos = Size;
    return false;
  }
  if (target < 0) {
    Pos = 0;
    return false;
  }
  Pos = static_cast<int>(target);
  return true;
}

}  // namespace cAudio
