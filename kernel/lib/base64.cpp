#include "kernel/lib/base64.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_encode(const unsigned char* src, int n, char* dst)
{
  int out = 0;
  for (int i = 0; i < n; i += 3) {
    const unsigned b0 = src[i];
    const unsigned b1 = i + 1 < n ? src[i + 1] : 0;
    const unsigned b2 = i + 2 < n ? src[i + 2] : 0;
    const unsigned group = b0 << 16 | b1 << 8 | b2;
    dst[out++] = kAlphabet[group >> 18 & 63];
    dst[out++] = kAlphabet[group >> 12 & 63];
    dst[out++] = i + 1 < n ? kAlphabet[group >> 6 & 63] : '=';
    dst[out++] = i + 2 < n ? kAlphabet[group & 63] : '=';
  }
  return out;
}

static unsigned sextet(unsigned char c)
{
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return c & 63;
}

int base64_decoded_size(const char* src, int n)
{
  int size = n / 4 * 3;
  if (n >= 1 && src[n - 1] == '=') size--;
  if (n >= 2 && src[n - 2] == '=') size--;
  return size;
}

int base64_decode(const char* src, int n, unsigned char* dst)
{
  const int size = base64_decoded_size(src, n);
  int out = 0;
  for (int i = 0; i + 3 < n; i += 4) {
    const unsigned group = sextet(static_cast<unsigned char>(src[i])) << 18 |
                           sextet(static_cast<unsigned char>(src[i + 1])) << 12 |
                           sextet(static_cast<unsigned char>(src[i + 2])) << 6 |
                           sextet(static_cast<unsigned char>(src[i + 3]));
    const unsigned char bytes[3] = {static_cast<unsigned char>(group >> 16), static_cast<unsigned char>(group >> 8),
                                    static_cast<unsigned char>(group)};
    for (int k = 0; k < 3 && out < size; k++) dst[out++] = bytes[k];
  }
  return out;
}
