/*
 * Checks the base64 encode and decode natives by calling them straight on a machine's stack. Each
 * helper call pushes one string or nil, runs the native and turns the result back into text, so a
 * test reads as a plain string comparison. The refusals are checked together with the log lines
 * they write.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/machine.h"
#include "kernel/sysbase64.h"
#include "kernel/syspack.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class Base64Test : public MachineTest {
 protected:
  // Runs a native on one string argument (nil for a null text); the result
  // as text, "nil" for nil.
  std::string run(NativeFunction f, const char* text, size_t len)
  {
    // The stack grows downwards: from 0 the single push brings pp to -1, and a native that
    // replaces its argument by its result leaves it there. Resetting pp here also drops the result
    // of the previous call.
    m.pp = 0;
    if (text) pushString(std::string(text, len));
    else MMpush(&m, NIL);
    EXPECT_EQ(f(&m), 0);
    EXPECT_EQ(m.pp, -1);
    const int32_t w = MMget(&m, 0);
    // The brackets keep an empty string, "[]", apart from nil.
    return w == NIL ? std::string("nil") : "[" + stringAt(OTOP(w)) + "]";
  }
  std::string encode(const std::string& s) { return run(SCbase64_encode, s.data(), s.size()); }
  std::string decode(const std::string& s) { return run(SCbase64_decode, s.data(), s.size()); }
};

TEST_F(Base64Test, EncodesAndDecodesTheRowsOfTheSystemPackage)
{
  EXPECT_EQ(kivoNative[147].function, SCbase64_encode);
  EXPECT_EQ(kivoNative[148].function, SCbase64_decode);
  // For "a" (0x61) the bits 011000 010000 give 24 and 16, hence "YQ" and two pads. The bytes with
  // zeros need an explicit length, as a plain literal would end at the first one.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
      {std::string("\0\0", 2), "AAA="}, {"\xff\xfe\xfd", "//79"},
      {"hello, world", "aGVsbG8sIHdvcmxk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), "[" + c.text + "]") << c.text;
    EXPECT_EQ(decode(c.text), "[" + c.bytes + "]") << c.text;
  }
  // Every byte value survives the round trip.
  std::string all;
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  const std::string text = encode(all);
  // The encoded text still carries the brackets added by run, so they are cut off before it is
  // decoded.
  EXPECT_EQ(decode(text.substr(1, text.size() - 2)), "[" + all + "]");
}

TEST_F(Base64Test, NoCharacterIsRefused)
{
  // "=" counts 0 inside the text too; a byte outside the alphabet counts
  // its own value modulo 64 ('!' is 33).
  EXPECT_EQ(decode("Y=Jj"), decode("YAJj"));
  // In the alphabet 'h' stands at 33, so both texts decode to the same bytes.
  EXPECT_EQ(decode("!!!!"), decode("hhhh"));
  EXPECT_EQ(decode("YQ=="), "[a]");
}

TEST_F(Base64Test, EmptyNilAndCutTextsGiveNilWithTheirLines)
{
  {
    LogCapture log;
    EXPECT_EQ(encode(""), "nil");
    EXPECT_EQ(run(SCbase64_encode, nullptr, 0), "nil");
    // One line comes from the empty string and one from nil: both are refused alike.
    EXPECT_EQ(log.count("base64 encoding error : source or destination NULL\n"), 2);
  }
  {
    LogCapture log;
    EXPECT_EQ(run(SCbase64_decode, nullptr, 0), "nil");
    EXPECT_TRUE(log.contains("base64 decoding error : source or destination error"));
  }
  {
    LogCapture log;
    EXPECT_EQ(decode(""), "nil");
    EXPECT_TRUE(log.contains("\nbase64 decoding error : "));
    EXPECT_TRUE(log.contains("source or destination error\n"));
  }
  {
    LogCapture log;
    // Three characters do not make up a group of four.
    EXPECT_EQ(decode("YWJ"), "nil");
    EXPECT_TRUE(
        log.contains("the source string to decode is not a base64 string : its length must be (4*n)\n"));
  }
}

TEST_F(Base64Test, ExhaustedMemoryFailsWithMinusOne)
{
  // The argument goes on the stack before memory is exhausted, so that the failure comes from the
  // native and not from the push.
  pushString("abcdefghijkl");
  exhaust(0);
  EXPECT_EQ(SCbase64_encode(&m), -1);
}

}  // namespace
