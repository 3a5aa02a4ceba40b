// The package codec registry and its call protocol, through the package
// source reader, and the identification operation.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/multiprecision/miller_rabin.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/compiler/context.h"
#include "kernel/lib/codec.h"
#include "tests/support/log_capture.h"

namespace {

// What the test codecs saw, in call order.
struct Seen {
  std::string text;
  int bufferLength, textLength;
  bool nulAtBuffer;
};
std::vector<Seen>& seen()
{
  static std::vector<Seen> s;
  return s;
}
int askFor = 100;  // what the growing codec asks for

int record(char* text, int bufferLength, int textLength)
{
  seen().push_back({std::string(text, static_cast<size_t>(textLength)), bufferLength, textLength,
                    text[bufferLength] == 0});
  return 0;
}
int passCodec(char* t, int b, int l, int*, McodecIdentify) { return record(t, b, l); }
int stopCodec(char* t, int b, int l, int*, McodecIdentify)
{
  record(t, b, l);
  return 5;
}
int upperCodec(char* t, int b, int l, int*, McodecIdentify)
{
  record(t, b, l);
  for (int i = 0; i < l; i++) t[i] = static_cast<char>(toupper(t[i]));
  return 0;
}
// Asks for a larger buffer, then appends "!" and leaves that length.
int growCodec(char* t, int b, int l, int* needed, McodecIdentify)
{
  record(t, b, l);
  if (b < askFor) {
    *needed = askFor;
    return -1;
  }
  if (b <= l) return 0;  // no room of its own: nothing to add
  t[l] = '!';
  *needed = l + 1;
  return 0;
}
int negativeCodec(char*, int, int, int* needed, McodecIdentify)
{
  *needed = -5;
  return -1;
}
int overrunCodec(char* t, int b, int l, int* needed, McodecIdentify)
{
  record(t, b, l);
  if (b < 20) {
    *needed = 20;
    return -1;
  }
  *needed = 50;  // beyond the 20 bytes it was given
  return 0;
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    McodecInit();
    McodecCallHook = McodecCall;
    seen().clear();
    askFor = 100;
  }
  void TearDown() override
  {
    McodecCallHook = nullptr;
    McodecInit();
  }
  // The text the package reader hands to the lexer.
  std::string read(const std::string& source)
  {
    auto c = std::make_unique<Manlyz>();
    EXPECT_EQ(BLG_MopenpackS(c.get(), source.c_str()), 0);
    const std::string t = c->source ? c->source : "";
    Mclosepack(c.get());
    return t;
  }
  int callOn(const std::string& source, std::string* out, int* length)
  {
    char* text = static_cast<char*>(malloc(source.size() + 1));
    memcpy(text, source.c_str(), source.size() + 1);
    *length = static_cast<int>(source.size());
    const int r = McodecCall(&text, length);
    *out = std::string(text, static_cast<size_t>(*length));
    EXPECT_EQ(text[*length], 0) << "the text and its length agree";
    free(text);
    return r;
  }
};

TEST_F(CodecTest, WithoutCodecsTheTextIsUnchanged)
{
  EXPECT_EQ(read("fun main() = 1;;"), "fun main() = 1;;");
  std::string out;
  int length = 0;
  EXPECT_EQ(callOn("abc", &out, &length), 0);
  EXPECT_EQ(out, "abc");
}

TEST_F(CodecTest, SixteenCodecsAtMostRunInOrder)
{
  ASSERT_EQ(McodecRegister(upperCodec), 0);
  for (int i = 1; i < 16; i++) ASSERT_EQ(McodecRegister(passCodec), 0) << i;
  EXPECT_EQ(McodecRegister(passCodec), -1);
  EXPECT_EQ(Mcodecs.nbcodec, 16);
  EXPECT_EQ(read("fun f() = 1;;"), "FUN F() = 1;;");
  ASSERT_EQ(seen().size(), 16u);
  EXPECT_EQ(seen()[1].text, "FUN F() = 1;;");
}

TEST_F(CodecTest, AStopCodeEndsTheChainAndIsReturned)
{
  McodecRegister(passCodec);
  McodecRegister(stopCodec);
  McodecRegister(upperCodec);
  std::string out;
  int length = 0;
  EXPECT_EQ(callOn("abc", &out, &length), 5);
  EXPECT_EQ(seen().size(), 2u);
  EXPECT_EQ(out, "abc");
}

// -1 with needed 100 for a text of 10 bytes: called again with a 101-byte
// buffer holding the same 10 bytes and a NUL at 100; the length is then
// what the codec left.
TEST_F(CodecTest, AskingForABufferGrowsIt)
{
  McodecRegister(growCodec);
  McodecRegister(passCodec);
  std::string out;
  int length = 0;
  EXPECT_EQ(callOn("0123456789", &out, &length), 0);
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_EQ(seen()[1].bufferLength, 100);
  EXPECT_EQ(seen()[1].textLength, 10);
  EXPECT_EQ(seen()[1].text, "0123456789");
  EXPECT_TRUE(seen()[1].nulAtBuffer);
  EXPECT_EQ(length, 11);
  EXPECT_EQ(out, "0123456789!");
  EXPECT_EQ(seen()[2].text, "0123456789!");
  // A smaller buffer than the text: only what fits is copied and passed on.
  seen().clear();
  askFor = 4;
  McodecInit();
  McodecRegister(growCodec);
  EXPECT_EQ(callOn("ab", &out, &length), 0);
  seen().clear();
  EXPECT_EQ(callOn("0123456789", &out, &length), 0);
  ASSERT_EQ(seen().size(), 1u);  // 10 >= 4: no request
}

TEST_F(CodecTest, BadLengthsFailWithATextThatAgreesWithItsLength)
{
  McodecRegister(negativeCodec);
  std::string out;
  int length = 0;
  EXPECT_EQ(callOn("keep", &out, &length), MCODEC_BADLENGTH);
  EXPECT_EQ(out, "keep");
  McodecInit();
  McodecRegister(overrunCodec);
  EXPECT_EQ(callOn("short", &out, &length), MCODEC_BADLENGTH);
  EXPECT_EQ(out, "short");
  EXPECT_LE(length, 20);
}

TEST_F(CodecTest, IdentifyIsAModularPowerWithTheBuiltInNumbers)
{
  using boost::multiprecision::cpp_int;
  const cpp_int e("0x" + std::string(MCODEC_EXPONENT)), n("0x" + std::string(MCODEC_MODULUS));
  EXPECT_EQ(strlen(MCODEC_EXPONENT), 30u);
  EXPECT_EQ(strlen(MCODEC_MODULUS), 30u);
  EXPECT_TRUE(boost::multiprecision::miller_rabin_test(n, 25));
  LogCapture log;
  char out[33];
  for (const char* in : {"0", "1", "2", "DEADBEEF", "0123456789abcdef0123456789abcdef"}) {
    ASSERT_EQ(Midentify(in, out), 0) << in;
    const cpp_int x("0x" + std::string(in));
    const cpp_int power = boost::multiprecision::powm(x % n, e, n);
    std::string expect = power.str(0, std::ios::hex);
    for (char& ch : expect) ch = static_cast<char>(tolower(ch));
    EXPECT_EQ(out, expect) << in;
  }
  EXPECT_STREQ((Midentify("0", out), out), "0");
  EXPECT_TRUE(log.contains("Midentify : DEADBEEF\n"));
  EXPECT_TRUE(log.contains("Midentify ->" + std::string(out) + "\n"));
  LogCapture quiet(0);  // mask 1 lines need the echo mask's bit 1
  Midentify("2", out);
  EXPECT_FALSE(quiet.contains("Midentify"));
}

}  // namespace
