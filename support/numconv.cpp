#include "support/numconv.h"

#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

// Bytes are read as unsigned char: plain char is unsigned on ARM and signed
// on x86, and the digit tests must give the same answer on both.
static int digitValue(int c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool isDigit(int c, int base) { return digitValue(c) < base; }

bool isBaseSpecifier(int c)
{
  return c == 'b' || c == 'B' || c == 'o' || c == 'O' || c == 'x' || c == 'X';
}

// Reads digits of `base` from p; unsigned arithmetic gives the wrap-around.
static int readDigits(const unsigned char* p, int base, int sign, int* out)
{
  uint32_t v = 0;
  while (*p && isDigit(*p, base)) v = v * static_cast<uint32_t>(base) + digitValue(*p++);
  *out = static_cast<int>(sign < 0 ? 0u - v : v);
  return *p == 0;
}

static int readSigned(const char* text, int* out, bool prefixes)
{
  *out = 0;
  if (!text || !*text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int sign = 1;
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1 : 1;
  int base = 10;
  if (prefixes && p[0] == '0') {
    switch (p[1]) {
      case 'b': case 'B': base = 2; p += 2; break;
      case 'o': case 'O': base = 8; p += 2; break;
      case 'x': case 'X': base = 16; p += 2; break;
      default: break;
    }
  }
  return readDigits(p, base, sign, out);
}

int a2i(const char* text, int* out) { return readSigned(text, out, true); }
int a2i10(const char* text, int* out) { return readSigned(text, out, false); }

int h2i(const char* text, int* out)
{
  *out = 0;
  if (!text || !*text) return 0;
  return readDigits(reinterpret_cast<const unsigned char*>(text), 16, 1, out);
}

// An exponent beyond this already gives 0 or infinity in single precision;
// capping it keeps the accumulation from overflowing an int.
static const int kExponentCap = 100000;

int a2f(const char* text, float* out)
{
  *out = 0.0f;
  if (!text || !*text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  double sign = 1.0;
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1.0 : 1.0;
  double digits = 0.0;
  while (*p >= '0' && *p <= '9') digits = digits * 10.0 + (*p++ - '0');
  double value = digits;
  if (*p == '.' || *p == ',') {
    ++p;
    double divisor = 1.0;
    while (*p >= '0' && *p <= '9') {
      digits = digits * 10.0 + (*p++ - '0');
      divisor *= 10.0;
    }
    value = digits / divisor;
    if (value != 0.0 && (*p == 'e' || *p == 'E')) {
      ++p;
      bool negative = false;
      if (*p == '+' || *p == '-') negative = (*p++ == '-');
      int power = 0;
      while (*p >= '0' && *p <= '9') {
        if (power < kExponentCap) power = power * 10 + (*p - '0');
        ++p;
      }
      double scale = std::pow(10.0, power);
      value = negative ? value / scale : value * scale;
    }
  }
  value *= sign;
  // A double beyond the float range has no float value: say infinity
  // explicitly instead of relying on the conversion.
  if (value > FLT_MAX) *out = INFINITY;
  else if (value < -FLT_MAX) *out = -INFINITY;
  else *out = static_cast<float>(value);
  return *p == 0;
}

__attribute__((format(printf, 3, 4))) static int writeText(char* buffer, int size, const char* format, ...)
{
  if (!buffer || size <= 0) return 0;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return (n >= 0 && n < size) ? 1 : 0;
}

// The C library's "%d" costs hundreds of instructions a number, and scripts
// turn numbers into text in their loops: the digits are made here, the same
// text and the same cut as the "%d" of snprintf.
int i2a(int n, char* buffer, int size)
{
  if (!buffer || size <= 0) return 0;
  char digits[12];
  int at = sizeof digits;
  // The magnitude as unsigned, so that INT_MIN has one too.
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (n < 0) digits[--at] = '-';
  const int length = static_cast<int>(sizeof digits) - at;
  const int kept = length < size ? length : size - 1;
  memcpy(buffer, digits + at, static_cast<size_t>(kept));
  buffer[kept] = 0;
  return length < size ? 1 : 0;
}
int i2h(int n, char* buffer, int size)
{
  return writeText(buffer, size, "%x", static_cast<unsigned>(n));
}
int f2a(float f, char* buffer, int size) { return writeText(buffer, size, "%f", f); }
