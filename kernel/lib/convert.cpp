// Numbers to text and back, ISO-8859-1 to UTF-8 and back, and the URL form
// encoding. The number texts go through the lexer's helpers, so scripts
// read numbers as the compiler does.
#include <cstdio>
#include <string>

#include "support/numconv.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"

// Replaces the one argument by a new string holding len bytes of text.
static int resultText(Mmachine* m, const char* text, int32_t len)
{
  const int32_t p = KLnewString(m, len);
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), text, static_cast<size_t>(len));
  return KLresult(m, 1, PTOO(p));
}

int MBitoa(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return KLfail(m, 1, KL_ERR_NIL);
  char text[kI2aSize];
  i2a(OTOI(w), text, sizeof text);
  return resultText(m, text, static_cast<int32_t>(strlen(text)));
}

int MBitoh(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return KLfail(m, 1, KL_ERR_NIL);
  char text[kI2hSize];
  i2h(OTOI(w), text, sizeof text);
  return resultText(m, text, static_cast<int32_t>(strlen(text)));
}

int MBatoi(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  int v = 0;
  a2i10(KLbytes(m, s), &v);
  return KLresult(m, 1, ITOO(v));
}

int myhtoi(const char* text)
{
  int v = 0;
  h2i(text, &v);
  return v;
}

int MBhtoi(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const char* text = KLbytes(m, s);
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  return KLresult(m, 1, ITOO(myhtoi(text)));
}

int MBatof(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  float v = 0;
  a2f(KLbytes(m, s), &v);
  return KLresult(m, 1, KLfloatWord(v));
}

int MBftoa(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return KLfail(m, 1, KL_ERR_NIL);
  char text[kF2aSize];
  f2a(KLreadFloat(w), text, sizeof text);
  return resultText(m, text, static_cast<int32_t>(strlen(text)));
}

// f rounded to N decimals: k = f * 10^N rounded half away from zero to a
// 32-bit integer, then k * 10^-N narrowed to a float and written with "%f"
// less its last 6 - N digits. A value whose k would pass 32 bits has no
// digit at that place that a float keeps; it is written as it is, rounded
// to N decimals by the C library.
template <int N>
static int ftoaDigits(Mmachine* m)
{
  static const double up[] = {1, 10, 100, 1000, 10000, 100000};
  static const double down[] = {1, 0.1, 0.01, 0.001, 0.0001, 0.00001};
  const int32_t w = MMget(m, 0);
  if (w == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const double f = KLreadFloat(w);
  const double v = f * up[N] + (f >= 0 ? 0.5 : -0.5);
  char text[kF2aSize + 8];
  int len;
  if (v > -2147483649.0 && v < 2147483648.0) {
    const int32_t k = static_cast<int32_t>(v);
    f2a(static_cast<float>(k * down[N]), text, kF2aSize);
    len = static_cast<int>(strlen(text)) - (6 - N);
  } else {
    len = snprintf(text, sizeof text, "%.*f", N, f);
  }
  if (len < 0) len = 0;
  return resultText(m, text, len);
}

int MBftoa5d(Mmachine* m) { return ftoaDigits<5>(m); }
int MBftoa4d(Mmachine* m) { return ftoaDigits<4>(m); }
int MBftoa3d(Mmachine* m) { return ftoaDigits<3>(m); }
int MBftoa2d(Mmachine* m) { return ftoaDigits<2>(m); }
int MBftoa1d(Mmachine* m) { return ftoaDigits<1>(m); }

// ---- ISO-8859-1 and UTF-8 -------------------------------------------------------

int MBstrtoutf8(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t n = KLtextlen(m, s);
  int64_t size = n;
  for (int32_t i = 0; i < n; i++) size += static_cast<unsigned char>(KLbytes(m, s)[i]) >= 128;
  const int32_t p = KLnewString(m, size);
  if (p < 0) return -1;
  const unsigned char* in = reinterpret_cast<unsigned char*>(KLbytes(m, MMget(m, 0)));
  unsigned char* out = reinterpret_cast<unsigned char*>(MMstartstr(m, p));
  for (int32_t i = 0; i < n; i++) {
    const unsigned b = in[i];
    if (b < 128) {
      *out++ = static_cast<unsigned char>(b);
    } else {
      *out++ = static_cast<unsigned char>(192 + b / 64);
      *out++ = static_cast<unsigned char>(128 + b % 64);
    }
  }
  return KLresult(m, 1, PTOO(p));
}

// Decodes n bytes of UTF-8 into out (at most n bytes); the length written.
static int32_t utf8ToLatin1(const unsigned char* in, int32_t n, unsigned char* out)
{
  int32_t o = 0;
  auto trailing = [](unsigned c) { return c >= 128 && c <= 191; };
  for (int32_t i = 0; i < n;) {
    const unsigned b = in[i];
    if (b < 128) {
      out[o++] = static_cast<unsigned char>(b);
      i++;
    } else if (b >= 192 && b <= 223) {
      if (i + 1 >= n) break;
      const unsigned c = in[i + 1];
      if (trailing(c)) {
        const unsigned cp = (b % 32) * 64 + c % 64;
        if (cp >= 128 && cp <= 255) out[o++] = static_cast<unsigned char>(cp);
      }
      i += 2;
    } else if (b >= 224 && b <= 239) {
      if (i + 2 >= n) break;
      const unsigned c = in[i + 1], d = in[i + 2];
      if (trailing(c) && trailing(d)) {
        const unsigned cp = (b % 16) * 4096 + (c % 64) * 64 + d % 64;
        if (cp == 0x2018 || cp == 0x2019) out[o++] = '\'';
        if (cp == 0x201C || cp == 0x201D) out[o++] = '"';
      }
      i += 3;
    } else {
      i++;
    }
  }
  return o;
}

int MButf8tostr(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t n = KLtextlen(m, s);
  std::string out(static_cast<size_t>(n), '\0');
  const int32_t len = utf8ToLatin1(reinterpret_cast<unsigned char*>(KLbytes(m, s)), n,
                                   reinterpret_cast<unsigned char*>(out.data()));
  return resultText(m, out.data(), len);
}

// ---- URL form encoding ------------------------------------------------------------

char hexcar(int n) { return "0123456789abcdef"[n & 15]; }

int carhex(int c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

static bool plain(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int MBstrtoweb(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t n = KLlen(m, s);
  int64_t size = 0;
  for (int32_t i = 0; i < n; i++) {
    const unsigned c = static_cast<unsigned char>(KLbytes(m, s)[i]);
    size += plain(c) || c == ' ' ? 1 : 3;
  }
  const int32_t p = KLnewString(m, size);
  if (p < 0) return -1;
  const unsigned char* in = reinterpret_cast<unsigned char*>(KLbytes(m, MMget(m, 0)));
  char* out = MMstartstr(m, p);
  for (int32_t i = 0; i < n; i++) {
    const unsigned c = in[i];
    if (plain(c)) {
      *out++ = static_cast<char>(c);
    } else if (c == ' ') {
      *out++ = '+';
    } else {
      *out++ = '%';
      *out++ = hexcar(c >> 4);
      *out++ = hexcar(c & 15);
    }
  }
  return KLresult(m, 1, PTOO(p));
}

int MBwebtostr(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t n = KLlen(m, s);
  int32_t count = 0, i = 0;
  while (i < n) {
    i += KLbytes(m, s)[i] == '%' ? 3 : 1;
    count++;
  }
  if (i != n) return KLresult(m, 1, NIL);  // an escape cut by the end
  const int32_t p = KLnewString(m, count);
  if (p < 0) return -1;
  const char* in = KLbytes(m, MMget(m, 0));
  char* out = MMstartstr(m, p);
  for (i = 0; i < n;) {
    const char c = in[i];
    if (c == '+') {
      *out++ = ' ';
      i++;
    } else if (c == '%') {
      *out++ = static_cast<char>(carhex(static_cast<unsigned char>(in[i + 1])) * 16 +
                                 carhex(static_cast<unsigned char>(in[i + 2])));
      i += 3;
    } else {
      *out++ = c;
      i++;
    }
  }
  return KLresult(m, 1, PTOO(p));
}
