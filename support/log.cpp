#include "support/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "support/config.h"
#include "support/files.h"

int flaglog = 0;
FILE* flog = nullptr;
uint32_t MaskEcho = 0xffffffffu;

int MMputs(int, const char* text)
{
  FILE* f = flog;
  if (!f || !text) return 0;
  // One write and one flush per line: stdio locks the stream for each call,
  // so lines of different threads never interleave inside a line.
  fputs(text, f);
  fflush(f);
  return 0;
}

int LOGformatLine(char* out, int outSize, const char* stamp, const char* message)
{
  if (outSize <= 0) return -1;
  const size_t len = strlen(message);
  const bool endsLine = len > 2 && (message[len - 2] == '\n' || message[len - 2] == '\r');
  // Cut at outSize - 1 characters, as snprintf cuts.
  const size_t room = static_cast<size_t>(outSize) - 1;
  size_t used = 0;
  auto add = [&](const char* text, size_t n) {
    if (n > room - used) n = room - used;
    memcpy(out + used, text, n);
    used += n;
  };
  if (!endsLine) add("\n", 1);
  add(stamp, strlen(stamp));
  add(" : ", 3);
  add(message, len);
  out[used] = 0;
  return static_cast<int>(used);
}

// asctime's form of the local time, without its newline. Making it costs
// more than the rest of a line, so each thread keeps the one of the last
// second it logged in.
static const char* stampOf(time_t now)
{
  static thread_local time_t second;
  static thread_local char stamp[64];
  if (stamp[0] && now == second) return stamp;
  struct tm local;
  localtime_r(&now, &local);
  stamp[0] = 0;
  asctime_r(&local, stamp);
  size_t sl = strlen(stamp);
  if (sl && stamp[sl - 1] == '\n') stamp[sl - 1] = 0;
  second = now;
  return stamp;
}

int MMechostr(int mask, const char* format, ...)
{
  if (!flaglog) return 0;
  if ((mask & ~2) && !(static_cast<uint32_t>(mask) & MaskEcho)) return 0;

  const char* stamp = stampOf(time(nullptr));

  // Thread-local buffers: the log is written from several threads at once.
  static thread_local char message[LOG_LINE_MAX];
  static thread_local char line[LOG_LINE_MAX];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);

  LOGformatLine(line, sizeof line, stamp, message);
  MMputs(mask, line);
  return 0;
}

void LOGopen()
{
  // Missing directories are made down to the log's; each one made gets its
  // mode exactly, whatever the umask.
  std::string dir = logfilespath;
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    const std::string part = dir.substr(0, at);
    if (!part.empty() && mkdir(part.c_str(), 0770) == 0) chmod(part.c_str(), 0770);
    if (at == std::string::npos) break;
  }
  flaglog = 1;
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char suffix[96];
  snprintf(suffix, sizeof suffix, "duraruvi-%d-%02d-%02d_%02d-%02d-%02d.log", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  size_t used = strlen(logfilespath2);
  snprintf(logfilespath2 + used, KIVO_PATH_MAX - used, "%s", suffix);
  flog = kivo_fopen(logfilespath2, "w");
  // Nothing else could tell the user: the console gets this one line.
  if (!flog) fprintf(stderr, "Kivo: the log cannot be opened: %s: %s\n", logfilespath2, strerror(errno));
}

void LOGclose()
{
  if (flog) fclose(flog);
  flog = nullptr;
  flaglog = 0;
}
