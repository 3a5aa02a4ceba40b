// mzip, munzip, zip and unzip: the exact LZW bytes, round trips through
// clear codes, damaged streams, and a zlib stream that python3 inflates.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernel/lib/natives.h"
#include "kernel/lib/packing.h"
#include "kernel/lib/tests/native_call.h"
#include "tests/support/log_capture.h"
#include "tests/support/spawn.h"

namespace {

std::string bytes(std::initializer_list<int> list)
{
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string randomText(size_t n, int alphabet, unsigned seed)
{
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(alphabet == 256 ? pick(gen) : 'a' + pick(gen));
  return s;
}

class PackingTest : public NativeCallTest {
 protected:
  PackingTest() : NativeCallTest(1 << 20) {}
};

TEST_F(PackingTest, MzipGivesTheStatedBytes)
{
  const std::string tobe = bytes({0x2A, 0x13, 0xC8, 0x44, 0x52, 0x79, 0x48, 0x9C, 0x4F, 0x2A,
                                  0x40, 0xA0, 0x90, 0x68, 0x5C, 0x16, 0x0F, 0x09, 0x80, 0x80});
  struct {
    std::string in, out;
  } cases[] = {
      {"TOBEORNOTTOBEORTOBEORNOT", "Mzip" + tobe},
      {"a", "mzip" "a"},  // the LZW form 30 C0 40 is longer than the input
      {"", "mzip"},       // and 80 80 here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textOf(MZcompress, {string(c.in)}), c.out) << c.in;
    EXPECT_EQ(textOf(MZuncompress, {string(c.out)}), c.in) << c.in;
  }
  std::vector<unsigned char> raw;
  ASSERT_TRUE(KLlzwEncode(reinterpret_cast<const unsigned char*>("a"), 1, raw));
  EXPECT_EQ(std::string(raw.begin(), raw.end()), bytes({0x30, 0xC0, 0x40}));
  raw.clear();
  ASSERT_TRUE(KLlzwEncode(nullptr, 0, raw));
  EXPECT_EQ(std::string(raw.begin(), raw.end()), bytes({0x80, 0x80}));
}

// Random bytes fill the dictionary: the stream holds clear codes, decodes
// back, and is longer than its input, so mzip stores the input as it is.
// Letters of a 16-letter alphabet pack to about 63 %.
TEST_F(PackingTest, LongInputsRoundTripThroughClearCodes)
{
  const std::string noise = randomText(20000, 256, 7);
  std::vector<unsigned char> stream;
  ASSERT_TRUE(KLlzwEncode(reinterpret_cast<const unsigned char*>(noise.data()), noise.size(), stream));
  EXPECT_GT(stream.size(), noise.size());
  std::vector<unsigned char> back;
  int clears = 0;
  ASSERT_TRUE(KLlzwDecode(stream.data(), stream.size(), back, &clears));
  EXPECT_GE(clears, 1);
  EXPECT_EQ(std::string(back.begin(), back.end()), noise);
  const std::string stored = textOf(MZcompress, {string(noise)});
  EXPECT_EQ(stored, "mzip" + noise);
  EXPECT_EQ(textOf(MZuncompress, {string(stored)}), noise);

  const std::string letters = randomText(20000, 16, 11);
  const std::string packed = textOf(MZcompress, {string(letters)});
  ASSERT_EQ(packed.substr(0, 4), "Mzip");
  EXPECT_NEAR(static_cast<double>(packed.size()), 12600.0, 300.0);
  clears = 0;
  back.clear();
  ASSERT_TRUE(KLlzwDecode(reinterpret_cast<const unsigned char*>(packed.data()) + 4, packed.size() - 4, back, &clears));
  EXPECT_EQ(clears, 2);
  EXPECT_EQ(textOf(MZuncompress, {string(packed)}), letters);

  // Bytes 0xFF and 0x00 are data like any other.
  const std::string edges = bytes({0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00});
  const std::string p = textOf(MZcompress, {string(edges + edges + edges)});
  EXPECT_EQ(textOf(MZuncompress, {string(p)}), edges + edges + edges);
}

TEST_F(PackingTest, DamagedStreamsGiveNilWithoutRaising)
{
  const std::string good = textOf(MZcompress, {string(randomText(3000, 16, 3))});
  LogCapture log;
  const std::string cases[] = {
      "Mzi",                              // no header
      "Xzip" + good.substr(4),            // wrong header
      good.substr(0, good.size() / 2),    // cut before the end code
      "Mzip" + bytes({0xFF, 0xFF, 0xFF}), // a first code beyond the dictionary
      "Mzip" + bytes({0x2A, 0x1F, 0xFF, 0xFF}),  // a later code beyond the next free one
      "Mzip",
  };
  for (const std::string& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(call(MZuncompress, {string(c)}, &r), 0);
    EXPECT_EQ(r, NIL) << c.size();
  }
  EXPECT_TRUE(log.contains("munzip: error on decrunching\n"));
  int32_t r = 0;
  EXPECT_EQ(call(MZuncompress, {NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(MZcompress, {NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
}

// What another program makes of the zlib stream from byte 8 on.
std::string inflateElsewhere(const std::string& stream)
{
  char path[] = "/tmp/kivo-zipXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "no file";
  FILE* f = fdopen(fd, "wb");
  fwrite(stream.data(), 1, stream.size(), f);
  fclose(f);
  const std::string cmd = std::string("python3 -c \"import sys,zlib;sys.stdout.buffer.write(zlib.decompress(open('") +
                          path + "','rb').read()))\"";
  const std::string out = TSrunCommand(cmd);
  remove(path);
  return out;
}

TEST_F(PackingTest, ZipWritesALengthAndAZlibStream)
{
  const std::string input = std::string("embedded\0nul\0", 13) + randomText(5000, 16, 5);
  const std::string z = textOf(MGzip, {string(input)});
  ASSERT_GT(z.size(), 8u);
  EXPECT_EQ(z.substr(0, 4), "_ZIP");
  EXPECT_EQ(z.substr(4, 4), bytes({static_cast<int>(input.size() & 0xFF), static_cast<int>(input.size() >> 8), 0, 0}));
  EXPECT_EQ(inflateElsewhere(z.substr(8)), input);
  EXPECT_EQ(textOf(MGunzip, {string(z)}), input);
  EXPECT_EQ(textOf(MGunzip, {string(textOf(MGzip, {string("")}))}), "");

  // Seven bytes or fewer come back unchanged; eight without the header are nil.
  for (const std::string& s : {std::string(""), std::string("_ZIP"), std::string("1234567")})
    EXPECT_EQ(textOf(MGunzip, {string(s)}), s);
  LogCapture log;
  EXPECT_EQ(textOf(MGunzip, {string("12345678")}), "nil");
  EXPECT_TRUE(log.contains("unzip: not a zip file\n"));
  // A stream cut short, and a stored length smaller than the data: nil.
  EXPECT_EQ(textOf(MGunzip, {string(z.substr(0, z.size() - 5))}), "nil");
  std::string shortLength = z;
  shortLength[4] = 1;
  shortLength[5] = 0;
  EXPECT_EQ(textOf(MGunzip, {string(shortLength)}), "nil");
  EXPECT_TRUE(log.contains("unzip error -5\n"));
}

// An overstated length (2^32 - 1, or any length with its top bit set) does
// not decide the allocation: the room is what the stream can hold.
TEST_F(PackingTest, UnzipSizesByTheStreamNotByTheStoredLength)
{
  EXPECT_EQ(KLunzipRoom(0xFFFFFFFFu, 10), 10320u);
  EXPECT_EQ(KLunzipRoom(100, 10), 100u);
  const std::string input = randomText(4000, 4, 9);
  std::string z = textOf(MGzip, {string(input)});
  for (int top : {0x80, 0xFF}) {
    z[4] = z[5] = z[6] = static_cast<char>(0xFF);
    z[7] = static_cast<char>(top);
    const int32_t heap = m.heapTop;
    EXPECT_EQ(textOf(MGunzip, {string(z)}), input);
    EXPECT_LT(m.heapTop - heap, 1032 * static_cast<int32_t>(z.size()) / 4 + 2 * (1 << 12));
  }
}

// The size arithmetic is 64-bit: a string over 21 MB packs and unpacks.
TEST_F(PackingTest, ZipHandlesAStringOver21MB)
{
  std::string big(22u << 20, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>("kivo packs text "[i % 16] + (i >> 20));
  int32_t z = NIL;
  ASSERT_EQ(call(MGzip, {string(big)}, &z), 0);
  ASSERT_NE(z, NIL);
  EXPECT_EQ(text(z).substr(0, 4), "_ZIP");
  int32_t back = NIL;
  ASSERT_EQ(call(MGunzip, {z}, &back), 0);
  ASSERT_NE(back, NIL);
  EXPECT_TRUE(text(back) == big);
}

}  // namespace
