/*
 * Checks the MD5 code against known digests and against the md5sum command. Bytes are hashed both
 * in one call and through a context that is started, fed in pieces and finished, and the two ways
 * must give the same hex text. The pieces are sized to stop before, on and after the 64-byte block
 * boundary, where buffered input is easiest to get wrong.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/lib/md5.h"
#include "tests/support/log_capture.h"
#include "tests/support/spawn.h"

namespace {

std::string hexOf(const std::string& bytes)
{
  unsigned char digest[16];
  md5(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), digest);
  char text[MD5_HEX_SIZE];
  md5_hex(digest, text);
  return text;
}

// The same bytes fed in pieces of the given sizes, cycled.
std::string hexInPieces(const std::string& bytes, const std::vector<int>& sizes)
{
  md5_context ctx;
  md5_starts(&ctx);
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); k++) {
    int n = sizes[k % sizes.size()];
    // The last piece is cut to what is left: 26 bytes in pieces of 3 and 7 go in as 3, 7, 3, 7, 3,
    // 3.
    if (at + n > bytes.size()) n = static_cast<int>(bytes.size() - at);
    md5_update(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
    at += n;
  }
  // Updates of zero or negative length must leave the digest unchanged. For empty input the loop
  // does not run, so these are the only updates.
  md5_update(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()), 0);
  md5_update(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()), -5);
  unsigned char digest[16];
  md5_finish(&ctx, digest);
  char text[MD5_HEX_SIZE];
  md5_hex(digest, text);
  return text;
}

struct Vector {
  const char* text;
  const char* digest;
};
// The test suite of RFC 1321.
const Vector kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, TheSuiteOfTheRfcInOneCallAndInPieces)
{
  for (const Vector& v : kSuite) {
    EXPECT_EQ(hexOf(v.text), v.digest) << v.text;
    for (const std::vector<int>& sizes : {std::vector<int>{1}, {3, 7}, {63, 1, 64}, {65}, {55, 9}})
      EXPECT_EQ(hexInPieces(v.text, sizes), v.digest) << v.text << " in pieces of " << sizes[0];
  }
}

// Lengths around the block and padding boundaries, NUL and high bytes,
// checked against coreutils' md5sum on the same bytes.
TEST(Md5, AgreesWithMd5sumAroundTheBlockBoundaries)
{
  std::string dir = makeTempDir("md5");
  // Padding takes at least 9 bytes, so 55 is the longest input that ends within one block and 56
  // needs a second; 119 and 120 do the same one block later.
  for (int len : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 70000}) {
    std::string bytes;
    for (int i = 0; i < len; i++) bytes += static_cast<char>((i * 131 + len) & 255);
    const std::string path = dir + "/data";
    writeFile(path, bytes);
    int status = -1;
    const std::string out = TSrunCommand("md5sum '" + path + "'", &status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(out.size(), 32u);
    // md5sum prints the 32 hex digits first and the file name after them.
    const std::string expected = out.substr(0, 32);
    EXPECT_EQ(hexOf(bytes), expected) << len;
    EXPECT_EQ(hexInPieces(bytes, {13, 64, 100}), expected) << len;
  }
  removeTree(dir);
}

}  // namespace
