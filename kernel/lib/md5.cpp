/*
 * Digests a byte stream in 64-byte blocks: whole blocks are mixed into the four state words
 * straight from the caller's input, while a remainder waits in the context's buffer for later
 * bytes. The low six bits of the byte total serve as that buffer's fill level. A context goes
 * through md5_starts before its first update, and md5_finish pads through md5_update, so the
 * context needs a new start before another message.
 */
#include "kernel/lib/md5.h"

#include <cstring>

// Words are read and written least significant byte first whatever the
// host's byte order, so every target gives the same digest.
static uint32_t getLE(const unsigned char* b)
{
  // Each byte is widened before its shift: left as a promoted int, a byte of 0x80 or more shifted
  // by 24 would run into the sign bit.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
static void putLE(uint32_t v, unsigned char* b)
{
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
static inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts and the constants floor(abs(sin(i + 1)) * 2^32).
static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
static const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

static void md5_process(md5_context* ctx, const unsigned char block[64])
{
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = getLE(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    // Four rounds of 16 steps, each with its own mixing function and order of message words: step
    // 17 takes word (5 * 17 + 1) & 15 = 6.
    switch (i >> 4) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

void md5_starts(md5_context* ctx)
{
  ctx->total[0] = ctx->total[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void md5_update(md5_context* ctx, const unsigned char* input, int length)
{
  if (length <= 0) return;
  uint32_t left = ctx->total[0] & 63;
  const uint32_t fill = 64 - left;
  ctx->total[0] += static_cast<uint32_t>(length);
  // A sum smaller than what was added has wrapped: 0xfffffff0 + 0x20 gives 0x10, so one carries
  // into the high word.
  if (ctx->total[0] < static_cast<uint32_t>(length)) ctx->total[1]++;
  uint32_t n = static_cast<uint32_t>(length);
  // With 60 bytes waiting and 70 arriving, 4 complete the buffer, 64 are hashed in place and 2 are
  // kept.
  if (left && n >= fill) {
    memcpy(ctx->buffer + left, input, fill);
    md5_process(ctx, ctx->buffer);
    input += fill;
    n -= fill;
    left = 0;
  }
  for (; n >= 64; n -= 64, input += 64) md5_process(ctx, input);
  if (n) memcpy(ctx->buffer + left, input, n);
}

void md5_finish(md5_context* ctx, unsigned char digest[16])
{
  // The bit count, taken before the padding changes the byte count.
  const uint32_t high = (ctx->total[0] >> 29) | (ctx->total[1] << 3);
  const uint32_t low = ctx->total[0] << 3;
  unsigned char count[8];
  putLE(low, count);
  putLE(high, count + 4);
  static const unsigned char padding[64] = {0x80};
  const uint32_t last = ctx->total[0] & 63;
  // Pads to 56 bytes modulo 64, leaving room for the count: 55 gives 1, 56 gives 64, so padn stays
  // within the padding array.
  const uint32_t padn = last < 56 ? 56 - last : 120 - last;
  md5_update(ctx, padding, static_cast<int>(padn));
  // These 8 bytes complete the last block, so the state is final when written out.
  md5_update(ctx, count, 8);
  for (int i = 0; i < 4; i++) putLE(ctx->state[i], digest + 4 * i);
}

void md5(const unsigned char* input, int length, unsigned char digest[16])
{
  md5_context ctx;
  md5_starts(&ctx);
  md5_update(&ctx, input, length);
  md5_finish(&ctx, digest);
}

void md5_hex(const unsigned char digest[16], char out[MD5_HEX_SIZE])
{
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    // High half first: 0x3f becomes "3f".
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  out[32] = 0;
}
