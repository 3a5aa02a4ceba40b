#include "kernel/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

constexpr std::string_view kLetters = "sdiNnxXhHfFeEgGocpb.";

bool isLetter(char c) { return c != 0 && kLetters.find(c) != std::string_view::npos; }

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
  char buf[512];  // the longest text: "%.9f" of the largest float is under 60 bytes
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out.append(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
}

// Floats that are 0 (either sign) or not a number format as 0.
double floatOf(int32_t w)
{
  const float f = OTOF(w);
  return (f == 0.0f || std::isnan(f)) ? 0.0 : static_cast<double>(f);
}

// The decimals a float needs: those of its 6-decimal form up to the last
// non-zero one (the exponent form looks only at the mantissa).
int neededDecimals(const char* text)
{
  const char* point = strchr(text, '.');
  if (!point) return 0;
  int last = 0;
  for (int i = 1; point[i] >= '0' && point[i] <= '9'; i++)
    if (point[i] != '0') last = i;
  return last;
}

void fixed(std::string& out, double d, int prec)
{
  if (prec >= 0) return appendf(out, "%.*f", prec, d);
  char text[512];
  snprintf(text, sizeof text, "%.6f", d);
  appendf(out, "%.*f", neededDecimals(text), d);
}

void exponent(std::string& out, double d, int prec, bool upper)
{
  if (prec < 0) {
    char text[512];
    snprintf(text, sizeof text, "%.6e", d);
    prec = neededDecimals(text);
  }
  appendf(out, upper ? "%.*E" : "%.*e", prec, d);
}

// Integer part in hexadecimal, a point, then the six decimals read as a
// decimal number, in hexadecimal (the precision applies to that number).
void hexFloat(std::string& out, double d, int prec, bool upper)
{
  char text[512];
  snprintf(text, sizeof text, "%.6f", d);
  char* point = strchr(text, '.');
  long fraction = 0;
  if (point) {
    *point = 0;
    fraction = strtol(point + 1, nullptr, 10);
  }
  const long long whole = strtoll(text, nullptr, 10);
  // Whole parts that fit 32 bits print as the 32-bit word, as %x does.
  if (whole >= INT32_MIN && whole <= INT32_MAX)
    appendf(out, upper ? "%X." : "%x.", static_cast<unsigned>(static_cast<int32_t>(whole)));
  else
    appendf(out, upper ? "%llX." : "%llx.", static_cast<unsigned long long>(whole));
  appendf(out, upper ? "%.*lX" : "%.*lx", prec < 0 ? 1 : prec, static_cast<unsigned long>(fraction));
}

// Base-2 digits, least significant first.
void binary(std::string& out, int32_t n)
{
  for (;;) {
    out += std::to_string(n % 2);
    if (n <= 1) return;
    n /= 2;
  }
}

// The first 64 bits of a block's data, shown as a pointer.
void pointer(std::string& out, Mmachine* m, int32_t w)
{
  const int32_t p = OTOP(w);
  uint32_t words[2] = {0, 0};
  for (int32_t i = 0; i < 2 && i < MMsize(m, p); i++) words[i] = static_cast<uint32_t>(MMstart(m, p)[i]);
  uint64_t v;
  memcpy(&v, words, sizeof v);
  if (v == 0) out += "(nil)";
  else appendf(out, "0x%llx", static_cast<unsigned long long>(v));
}

// Whether an element can be converted by a letter: integer and float words
// need no check (reading them touches no memory); s wants a string, p a block.
bool convertible(Mmachine* m, char letter, int32_t w)
{
  if (letter == 's') return SCisString(m, w);
  if (letter == 'p') return SCisBlock(m, w);
  return true;
}

void convert(std::string& out, Mmachine* m, char letter, int prec, int32_t w)
{
  const int32_t n = OTOI(w);
  switch (letter) {
    case 's': {
      std::string_view s = SCstringView(m, w);
      if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s = s.substr(0, static_cast<size_t>(prec));
      out += s;
      return;
    }
    case 'd':
    case 'i':
      return prec >= 0 ? appendf(out, "%.*d", prec, n) : appendf(out, "%d", n);
    case 'x':
      return appendf(out, "%.*x", prec >= 0 ? prec : 1, static_cast<unsigned>(n));
    case 'X':
      return appendf(out, "%.*X", prec >= 0 ? prec : 1, static_cast<unsigned>(n));
    case 'o':
      return appendf(out, "%.*o", prec >= 0 ? prec : 1, static_cast<unsigned>(n));
    case 'c':
      out += static_cast<char>(n);
      return;
    case 'n':
    case 'N':
      return appendf(out, letter == 'n' ? "%.*e" : "%.*E", prec >= 0 ? prec : 6, static_cast<double>(n));
    case 'b':
      return binary(out, n);
    case 'e':
    case 'E':
      return exponent(out, floatOf(w), prec, letter == 'E');
    case 'f':
    case 'F':
      return fixed(out, floatOf(w), prec);
    case 'g':
      return prec >= 0 ? appendf(out, "%.*g", prec, floatOf(w)) : appendf(out, "%g", floatOf(w));
    case 'G':
      return prec >= 0 ? appendf(out, "%.*G", prec, floatOf(w)) : appendf(out, "%G", floatOf(w));
    case 'h':
    case 'H':
      return hexFloat(out, floatOf(w), prec, letter == 'H');
    case 'p':
      return pointer(out, m, w);
    default:
      return;  // "%.2q": a precision before a letter that converts nothing
  }
}

}  // namespace

void SCformat(Mmachine* m, std::string_view f, int32_t values, std::string& out)
{
  const int32_t* elements = &values;
  int32_t count = values == NIL ? 0 : 1;
  if (SCisTuple(m, values)) {
    elements = MMstart(m, OTOP(values));
    count = MMsize(m, OTOP(values));
  }
  int32_t j = 0;
  const size_t len = f.size();
  size_t k = 0;
  while (k < len) {
    if (f[k] != '%' || k + 1 == len) {
      out += f[k++];
      continue;
    }
    const char c = f[k + 1];
    if (!isLetter(c)) {  // "%q": both characters stay
      out.append(f.substr(k, 2));
      k += 2;
      continue;
    }
    if (j >= count) {
      out += '%';
      MMechostr(1, "WARNING ! Kivo_sprintf : size tuple is too short, converter is ignored !\n");
      k++;
      continue;
    }
    const int32_t w = elements[j];
    char letter = c;
    int prec = -1;
    size_t next = k + 2;
    if (w != NIL && c == '.') {
      if (len - (k + 2) < 2) {  // "%." too near the end: the element waits
        out += '%';
        k++;
        continue;
      }
      const char d = f[k + 2];
      if (d >= '0' && d <= '9') {
        prec = d - '0';
        letter = f[k + 3];
        next = k + 4;
      } else {
        prec = 0;
        letter = d;
        next = k + 3;
      }
    }
    if (w == NIL || !convertible(m, letter, w)) {  // the "%" stays, the element is used up
      out += '%';
      j++;
      k++;
      continue;
    }
    convert(out, m, letter, prec, w);
    j++;
    k = next;
  }
  if (j < count) MMechostr(1, "WARNING ! Kivo_sprintf : size tuple is too large, element(s) are ignored !\n");
}

// A failed allocation leaves nil as the result and raises -1; the caller has
// popped its arguments, so the nil always fits.
static int pushText(Mmachine* m, const std::string& text)
{
  if (Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size())) == 0) return 0;
  MMpushNoGC(m, NIL);
  return -1;
}

int kivo_sprintf(std::string_view format, Mmachine* m, int32_t values, int32_t mask)
{
  std::string out;
  SCformat(m, format, values, out);
  if (mask != NIL) MMputs(0, out.c_str());
  return pushText(m, out);
}

// The format's bytes are copied and the elements read before anything is
// pushed: the push may move the blocks they live in.
int KIVOsprintf(Mmachine* m)
{
  MMechostr(16, "KIVOsprintf : entering\n");
  const int32_t values = MMget(m, 0);
  bool ok = false;
  const std::string format(SCstringView(m, MMget(m, 1), &ok));
  m->pp += 2;
  if (!ok) {
    MMechostr(16, "KIVOsprintf error : format is nil\n");
    return MMpush(m, NIL);
  }
  if (values == NIL) return pushText(m, format);
  return kivo_sprintf(format, m, values, NIL);
}

int KIVOprintf(Mmachine* m)
{
  MMechostr(16, "KIVOprintf : entering\n");
  const int32_t mask = MMget(m, 0);
  const int32_t values = MMget(m, 1);
  bool ok = false;
  const std::string format(SCstringView(m, MMget(m, 2), &ok));
  m->pp += 3;
  if (!ok) {
    MMechostr(16, "KIVOprintf error : format is nil\n");
    if (mask != NIL) MMechostr(OTOI(mask), "NIL\n");
    return MMpush(m, NIL);
  }
  if (values != NIL) return kivo_sprintf(format, m, values, mask);
  // Without values the format is plain text: logged as it is, never read as a format.
  if (mask != NIL) MMechostr(OTOI(mask), "%s", format.c_str());
  return pushText(m, format);
}
