// MD5 message digest (RFC 1321) for native code: an incremental context,
// fed any number of times, then finished into 16 bytes. Pure functions:
// no machine, no allocation, usable from any layer and any thread.
#pragma once
#include <cstdint>

struct md5_context {
  uint32_t total[2];       // bytes fed so far: low word, high word
  uint32_t state[4];       // chaining values A, B, C, D
  unsigned char buffer[64];  // the bytes of an incomplete block
};

void md5_starts(md5_context* ctx);
// A length of 0 or less does nothing.
void md5_update(md5_context* ctx, const unsigned char* input, int length);
void md5_finish(md5_context* ctx, unsigned char digest[16]);
// The three steps in one call.
void md5(const unsigned char* input, int length, unsigned char digest[16]);

// 32 lower-case hexadecimal digits and a NUL.
constexpr int MD5_HEX_SIZE = 33;
void md5_hex(const unsigned char digest[16], char out[MD5_HEX_SIZE]);
