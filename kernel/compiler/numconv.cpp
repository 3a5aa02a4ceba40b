/*
 * Converts number texts to 32-bit integers: the entry points settle sign and base, then one shared
 * loop gathers digits and reports whether the text ended there.
 */
#include "kernel/compiler/numconv.h"

static int digitValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base used here, so any other character ends the digit loop.
  return 99;
}

// Reads digits of `base` from p; unsigned arithmetic gives the wrap-around.
static int readDigits(const char* p, int base, int sign, int* out)
{
  uint32_t v = 0;
  while (*p && digitValue(*p) < base) v = v * static_cast<uint32_t>(base) + digitValue(*p++);
  *out = static_cast<int>(sign < 0 ? 0u - v : v);
  return *p == 0;
}

static int readSigned(const char* text, int* out, bool prefixes)
{
  *out = 0;
  if (!text || !*text) return 0;
  const char* p = text;
  int sign = 1;
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1 : 1;
  int base = 10;
  // "-0x1F" gives -31; a bare "0x" leaves no digits and still returns 1 with value 0.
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
  // Needed because readDigits would return 1 for an empty text.
  if (!text || !*text) return 0;
  return readDigits(text, 16, 1, out);
}
