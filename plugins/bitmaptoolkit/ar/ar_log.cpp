/*
 * Measures a formatted line, fills a buffer of that size, and passes the text to one process-wide
 * sink.
 */
#include "plugins/bitmaptoolkit/ar/ar_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

ArLog& ARlog() {
  static ArLog log;
  return log;
}

void ARlogf(int mask, const char* format, ...) {
  if (!ARlog().write) return;
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the filling call needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line;
  if (n > 0) {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    line.assign(text.data(), static_cast<size_t>(n));
  }
  va_end(again);
  ARlog().write(mask, line);
}
