#include "kernel/filefacts.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/errreturn.h"
#include "kernel/lib/md5.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/files.h"

#define SC_ERR(m, code) _scErrSet(m, code, __LINE__, __FILE__, __func__, 16, SCERR_SETNIL, 0)

namespace {

// Readers that read to the end take regular files only: a directory, a
// device or a FIFO is a file that cannot be opened.
FILE* openRegular(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FILE* f = kivo_fopen(path.c_str(), "rb");
  if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

int SPfileSize(Mmachine* m)
{
  bool ok = false;
  const std::string path(SCstringView(m, MMget(m, 0), &ok));
  if (!ok) return SC_ERR(m, 8);
  FILE* f = openRegular(path);
  if (!f) return SC_ERR(m, 5);
  struct stat st;
  const bool measured = fstat(fileno(f), &st) == 0;
  fclose(f);
  if (!measured) return SC_ERR(m, 5);
  MMset(m, 0, ITOO(static_cast<int32_t>(st.st_size)));
  return 0;
}

int SPfilemd5(Mmachine* m)
{
  bool ok = false;
  const std::string path(SCstringView(m, MMget(m, 0), &ok));
  if (!ok) return SC_ERR(m, 8);
  // The result is made before the file is opened: nothing to close when it fails.
  const char blank[MD5_HEX_SIZE] = {};
  if (Mpushstrblocn(m, blank, MD5_HEX_SIZE - 1) < 0) return -1;
  const int32_t result = MMpull(m);
  FILE* f = openRegular(path);
  if (!f) return SC_ERR(m, 5);
  md5_context ctx;
  md5_starts(&ctx);
  unsigned char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) md5_update(&ctx, buffer, static_cast<int>(n));
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return SC_ERR(m, 5);
  unsigned char digest[16];
  md5_finish(&ctx, digest);
  char hex[MD5_HEX_SIZE];
  md5_hex(digest, hex);
  // Nothing was allocated since the pull: the block is where it was.
  memcpy(MMstartstr(m, OTOP(result)), hex, MD5_HEX_SIZE - 1);
  MMset(m, 0, result);
  return 0;
}

// [year, month 1-12, day, weekday 0-6 from Sunday, hour, minute, second, 0]
int SPGetModifDate(Mmachine* m)
{
  bool ok = false;
  const std::string path(SCstringView(m, MMget(m, 0), &ok));
  if (!ok) return SC_ERR(m, 8);
  struct stat st;
  struct tm t;
  if (stat(path.c_str(), &st) != 0) return SC_ERR(m, 5);
  const time_t modified = st.st_mtime;
  if (!localtime_r(&modified, &t)) return SC_ERR(m, 5);
  const int32_t fields[8] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec, 0};
  const int32_t pp = MMgetPP(m);
  for (int32_t v : fields)
    if (MMpush(m, ITOO(v)) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
  if (MMpush(m, ITOO(8)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  const int32_t tuple = MMpull(m);
  MMset(m, 0, tuple);
  return 0;
}

// The login name of the real user's password-database entry; nil without one.
int SCusername(Mmachine* m)
{
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return MMpush(m, NIL);
  return Mpushstrbloc(m, found->pw_name);
}

int SCcomputername(Mmachine* m)
{
  char name[256];
  if (gethostname(name, sizeof name) != 0) name[0] = 0;
  name[sizeof name - 1] = 0;
  return Mpushstrbloc(m, name);
}
