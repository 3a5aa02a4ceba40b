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

// One write and one flush per line: stdio locks the stream for each call,
// so lines of different threads never interleave inside a line.
static void writeLine(const char* text, size_t length)
{
  FILE* f = flog;
  if (!f) return;
  fwrite(text, 1, length, f);
  fflush(f);
}

int MMputs(int, const char* text)
{
  if (text) writeLine(text, strlen(text));
  return 0;
}

// Whether a message of length bytes ends a line itself: the line then takes
// no leading line feed. The second-to-last character decides.
static bool endsLine(const char* message, size_t length)
{
  return length > 2 && (message[length - 2] == '\n' || message[length - 2] == '\r');
}

int LOGformatLine(char* out, int outSize, const char* stamp, const char* message)
{
  if (outSize <= 0) return -1;
  const size_t len = strlen(message);
  // Cut at outSize - 1 characters, as snprintf cuts.
  const size_t room = static_cast<size_t>(outSize) - 1;
  size_t used = 0;
  auto add = [&](const char* text, size_t n) {
    if (n > room - used) n = room - used;
    memcpy(out + used, text, n);
    used += n;
  };
  if (!endsLine(message, len)) add("\n", 1);
  add(stamp, strlen(stamp));
  add(" : ", 3);
  add(message, len);
  out[used] = 0;
  return static_cast<int>(used);
}

// asctime's form of the local time, without its newline. Making it costs
// more than the rest of a line, so each thread keeps the one of the last
// second it logged in.
static const char* stampOf(time_t now, size_t* length)
{
  static thread_local time_t second;
  static thread_local char stamp[64];
  static thread_local size_t stampLength;
  if (stamp[0] && now == second) {
    *length = stampLength;
    return stamp;
  }
  struct tm local;
  localtime_r(&now, &local);
  stamp[0] = 0;
  asctime_r(&local, stamp);
  size_t sl = strlen(stamp);
  if (sl && stamp[sl - 1] == '\n') stamp[--sl] = 0;
  second = now;
  stampLength = sl;
  *length = sl;
  return stamp;
}

namespace {
// A message cut at the buffer's size less one, as vsnprintf cuts it.
struct Message {
  char* out;
  size_t room;  // characters that fit before the NUL
  size_t used;
  void add(const char* text, size_t n)
  {
    if (n > room - used) n = room - used;
    memcpy(out + used, text, n);
    used += n;
  }
  void addUnsigned(unsigned long long v, bool negative)
  {
    char digits[24];
    size_t at = sizeof digits;
    do digits[--at] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    if (negative) digits[--at] = '-';
    add(digits + at, sizeof digits - at);
  }
};
}  // namespace

// Formats the conversions most log lines use (%s, %c, %%, and %d, %i, %u
// with no, l or ll length) with no flag, width or precision, as vsnprintf
// would; false, with the arguments untouched, when the format has any
// other. glibc's vsnprintf costs over a thousand instructions a line, and
// a load logs a few lines for each declaration.
static bool formatPlain(char* out, size_t size, const char* format, va_list args, size_t* length)
{
  // One pass: a conversion of any other form stops it, and the caller
  // formats the whole message again from its own copy of the arguments.
  Message msg{out, size - 1, 0};
  for (const char* f = format; *f; f++) {
    if (*f != '%') {
      const char* run = f;
      while (f[1] && f[1] != '%') f++;
      msg.add(run, static_cast<size_t>(f - run) + 1);
      continue;
    }
    int longs = 0;
    while (*++f == 'l') longs++;
    if (longs > 2 || (longs && *f != 'd' && *f != 'i' && *f != 'u')) return false;
    switch (*f) {
      case '%':
        msg.add("%", 1);
        break;
      case 'c': {
        const char ch = static_cast<char>(va_arg(args, int));
        msg.add(&ch, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        msg.add(text, strlen(text));
        break;
      }
      case 'u': {
        unsigned long long v = longs == 2   ? va_arg(args, unsigned long long)
                               : longs == 1 ? va_arg(args, unsigned long)
                                            : va_arg(args, unsigned);
        msg.addUnsigned(v, false);
        break;
      }
      case 'd':
      case 'i': {
        long long v = longs == 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
        msg.addUnsigned(v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), v < 0);
        break;
      }
      default:
        return false;
    }
  }
  out[msg.used] = 0;
  *length = msg.used;
  return true;
}

// LOGformat's message and its length.
static size_t formatMessage(char* out, size_t size, const char* format, va_list args)
{
  va_list again;
  va_copy(again, args);
  size_t length = 0;
  const bool plain = formatPlain(out, size, format, again, &length);
  va_end(again);
  if (plain) return length;
  vsnprintf(out, size, format, args);
  return strlen(out);
}

int LOGformat(char* out, int outSize, const char* format, va_list args)
{
  if (outSize <= 0) return -1;
  formatMessage(out, static_cast<size_t>(outSize), format, args);
  return 0;
}

int MMechostr(int mask, const char* format, ...)
{
  if (!flaglog) return 0;
  if ((mask & ~2) && !(static_cast<uint32_t>(mask) & MaskEcho)) return 0;

  size_t stampLength = 0;
  const char* stamp = stampOf(time(nullptr), &stampLength);

  // Thread-local buffers: the log is written from several threads at once.
  // The message is formatted in place after room for the line feed, the
  // stamp and " : ", which then go before it; only a message that may have
  // been cut there is formatted apart and the line built from it.
  static thread_local char message[LOG_LINE_MAX];
  static thread_local char line[LOG_LINE_MAX];
  const size_t prefix = 1 + stampLength + 3;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const size_t length = formatMessage(line + prefix, sizeof line - prefix, format, args);
  va_end(args);
  if (prefix + length + 1 >= sizeof line) {
    formatMessage(message, sizeof message, format, again);
    va_end(again);
    LOGformatLine(line, sizeof line, stamp, message);
    MMputs(mask, line);
    return 0;
  }
  va_end(again);
  const char* text = line + prefix;
  line[0] = '\n';
  memcpy(line + 1, stamp, stampLength);
  memcpy(line + 1 + stampLength, " : ", 3);
  const size_t first = endsLine(text, length) ? 1 : 0;
  writeLine(line + first, prefix + length - first);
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
