// Failure codes and their texts; the error object of interpreter runs.
#include "kernel/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/log.h"

const char* Merrortext(int code)
{
  switch (code) {
    case MERRMEM: return "out of memory\n";
    case MERRSYN: return "syntax error\n";
    case MERRRET: return "return error (wrong bytecode)\n";
    case MERRDIV: return "division by zero error\n";
    case MERRFILE: return "file or function not found\n";
    case MERRLINK: return "link error\n";
    case MERRINDEX: return "index too large\n";
    case MERREMPTY: return "empty prototype\n";
    case MERRWRITE: return "cannot write file\n";
    case MERRCLOSED: return "closed machine\n";
    case MERRCHN: return "channel down\n";
    default: return nullptr;  // -7, -8 and every other code have no text
  }
}

int merrlog(int line, const char* sourceName, int code)
{
  MMechostr(2, "line %d in %s\n", line, sourceName ? sourceName : "");
  return code;
}

int Mprinterror(int code)
{
  if (const char* text = Merrortext(code)) MMechostr(2, "%s", text);
  return 0;
}

int Mgeterror(int code, char* buffer, size_t size)
{
  const char* text = Merrortext(code);
  if (!text || !buffer || size == 0) return 0;
  size_t used = strnlen(buffer, size);
  if (used >= size) return 0;  // not a terminated text: leave it alone
  snprintf(buffer + used, size - used, "%s", text);
  return 0;
}

Exception::Exception(int code) : code_(code), length_(0) {}

Exception::Exception(int code, const char* format, ...) : code_(code), length_(0)
{
  // The usual message fits the small buffer; a longer one is formatted again
  // into a buffer of its own size, so nothing is cut or overrun.
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= static_cast<int>(sizeof small)) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, again);
    message_.assign(big.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    message_.assign(small, static_cast<size_t>(n));
  }
  va_end(again);
  length_ = static_cast<int>(message_.size());
}
