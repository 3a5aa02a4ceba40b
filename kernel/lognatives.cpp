#include "kernel/lognatives.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/config.h"
#include "support/files.h"
#include "support/log.h"

namespace {

int notYet(Mmachine* m)
{
  MMechostr(0, ">_logList : this function is not yet implemented yet for your platform\n");
  return MMpush(m, NIL);
}

// A bare file name of the logs directory: no separator, not "." or "..".
bool bareName(std::string_view name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

int SClogList(Mmachine* m) { return notYet(m); }
int SClogClear(Mmachine* m) { return notYet(m); }

// The name is joined to the logs directory itself (logfilespath): once the
// run's log is open, logfilespath2 ends with that log's own file name.
int SClogRead(Mmachine* m)
{
  MMechostr(16, "_logRead : entering\n");
  if (!KivoSuper) {
    MMechostr(1, "_logRead : can be ran only by the primary virtual machine !\n");
    MMset(m, 0, NIL);
    return 0;
  }
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  if (!ok) {
    MMechostr(16, "_logRead error : given log file is nil\n");
    MMset(m, 0, NIL);
    return 0;
  }
  const std::string path = std::string(logfilespath) + "/" + name;
  struct stat st;
  FILE* f = bareName(name) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? kivo_fopen(path.c_str(), "rb")
                                                                                   : nullptr;
  if (!f) {
    MMechostr(16, "_logRead error : unable to open the file : %s\n", path.c_str());
    MMset(m, 0, NIL);
    return 0;
  }
  // The run's own log may be growing while it is read: the text is what
  // the first read sees, cut at the limit.
  std::vector<char> text(SC_LOGREAD_MAX);
  size_t got = 0;
  while (got < text.size()) {
    const size_t n = fread(text.data() + got, 1, text.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  fclose(f);
  if (Mpushstrblocn(m, text.data(), static_cast<int32_t>(got)) < 0) return -1;
  const int32_t w = MMpull(m);
  MMset(m, 0, w);
  return 0;
}

// Nil opens every mask; the argument is the result either way.
int SCsetLogMask(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  MaskEcho = w == NIL ? 0xffffffffu : static_cast<uint32_t>(OTOI(w));
  return 0;
}
