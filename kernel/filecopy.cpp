#include "kernel/filecopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "kernel/channel.h"
#include "kernel/machine.h"
#include "kernel/partition.h"
#include "kernel/sysargs.h"
#include "support/files.h"
#include "support/log.h"

namespace {

FILE* openRegular(const std::string& path, struct stat* st)
{
  if (stat(path.c_str(), st) != 0 || !S_ISREG(st->st_mode)) return nullptr;
  FILE* f = kivo_fopen(path.c_str(), "rb");
  // The name may have been replaced between the test and the open.
  if (f && (fstat(fileno(f), st) != 0 || !S_ISREG(st->st_mode))) {
    fclose(f);
    return nullptr;
  }
  return f;
}

// A destination relative to the working directory that stays below it.
bool relativeDestination(std::string_view to)
{
  if (to.empty() || to[0] == '\\' || to[0] == '.' || to[0] == '/') return false;
  if (to.size() > 1 && to[1] == ':') return false;
  return !SPescapes(std::string(to).c_str());
}

}  // namespace

ScCopyResult SCcopyRegularFile(const std::string& from, const std::string& to, size_t block)
{
  struct stat st;
  FILE* in = openRegular(from, &st);
  if (!in) return SC_COPY_SOURCE;
  // Copying a file onto itself would truncate it before it is read.
  struct stat dst;
  if (stat(to.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    fclose(in);
    return SC_COPY_OK;
  }
  FILE* out = kivo_fopen(to.c_str(), "wb");
  if (!out) {
    fclose(in);
    return SC_COPY_DESTINATION;
  }
  std::vector<char> buffer(block);
  bool readFailed = false, writeFailed = false;
  for (;;) {
    const size_t n = fread(buffer.data(), 1, block, in);
    if (n > 0 && fwrite(buffer.data(), 1, n, out) != n) {
      writeFailed = true;
      break;
    }
    if (n < block) {
      readFailed = ferror(in) != 0;
      break;
    }
  }
  fclose(in);
  if (fflush(out) != 0) writeFailed = true;
  if (fclose(out) != 0) writeFailed = true;
  if (readFailed || writeFailed) {
    remove(to.c_str());
    return readFailed ? SC_COPY_SOURCE : SC_COPY_DESTINATION;
  }
  return SC_COPY_OK;
}

int SCcopyFile(Mmachine* m)
{
  bool okTo = false, okFrom = false;
  const std::string to(SCstringView(m, MMget(m, 0), &okTo));
  const std::string from(SCstringView(m, MMget(m, 1), &okFrom));
  m->pp += 1;
  if (!KivoSuper || !okTo || !okFrom || !relativeDestination(to)) {
    MMset(m, 0, NIL);
    return 0;
  }
  switch (SCcopyRegularFile(from, to, 1024)) {
    case SC_COPY_OK:
      MMset(m, 0, ITOO(0));
      return 0;
    case SC_COPY_SOURCE:
      MMechostr(2, "_copyFile : the system can not open the source file\n");
      break;
    case SC_COPY_DESTINATION:
      MMechostr(2, "_copyFile : the system can not open the destination file\n");
      break;
  }
  MMset(m, 0, NIL);
  return 0;
}

// 0 copied, -1 the file cannot be read, 4 the backup exists and the flag is
// not 1, 2 the backup cannot be written.
int KIVObackupFile(Mmachine* m)
{
  const int32_t flag = MMget(m, 0);
  bool ok = false;
  const std::string path(SCstringView(m, MMget(m, 1), &ok));
  m->pp += 1;
  if (!ok) {
    MMechostr(16, "KIVObackupFile error : file is nil\n");
    MMset(m, 0, NIL);
    return 0;
  }
  const std::string backup = path + ".bak";
  struct stat st;
  int code;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
    code = -1;
  else if (flag != ITOO(1) && lstat(backup.c_str(), &st) == 0)
    code = 4;
  else
    switch (SCcopyRegularFile(path, backup, 512)) {
      case SC_COPY_OK:
        code = 0;
        break;
      case SC_COPY_SOURCE:
        code = -1;
        break;
      default:
        code = 2;
        break;
    }
  MMset(m, 0, ITOO(code));
  return 0;
}
