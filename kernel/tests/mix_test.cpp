// _mix8 and _mix16: the mixing arithmetic, clipping, skipped buffers and the
// largest volumes, through the real loader.
#include <gtest/gtest.h>

#include <string>

#include "kernel/tests/sysnative_fixture.h"

namespace {

// Runs small script expressions that mix lists of [volume buffer] pairs under a master volume, and
// compares the printed result with an expected string. Each test is a table: the script text goes
// through eval or run, and mixed() builds the matching output. A volume of 256 is unity gain, and
// nil or negative volumes count as 0. Clipping is counted after the master volume, so a master of
// 0 gives silence with no clips.
class MixTest : public SysNativeTest {
 protected:
  MixTest() : SysNativeTest({"_mix8", "_mix16"}, 1 << 22) {}
  // [mixed bytes, clipped] as show() renders it.
  static std::string mixed(const std::string& bytes, int clipped)  // bytes with their NULs
  {
    return "[\"" + bytes + "\" " + std::to_string(clipped) + "]";
  }
};

// Samples are unsigned around 128, so silence is \x80. For byte 255 at volume 256, 127 * 256 =
// 32512 fits in 16 bits; a master of 512 doubles it to 65024, which clips. The first buffer sets
// the length and others of a different length add nothing: two summed 255s would have clipped.
TEST_F(MixTest, EightBitSamples)
{
  struct Case {
    // Script escapes are decimal, unlike the hex ones in the expected strings: \\200 is byte 200,
    // or 72 above the midpoint.
    const char* expression;
    std::string result;
  } cases[] = {
      {"_mix8 ([256 \"\\128\\255\"]::nil) 256", mixed("\x80\xff", 0)},
      {"_mix8 ([256 \"\\128\\255\"]::nil) 512", mixed("\x80\xff", 1)},
      {"_mix8 ([256 \"\\0\\1\"]::nil) 512", mixed(std::string(2, '\0'), 2)},
      {"_mix8 ([256 \"\\0\"]::nil) 256", mixed(std::string(1, '\0'), 0)},  // -32768 is inside
      {"_mix8 ([256 \"\\200\"]::[128 \"\\100\"]::nil) 256", mixed("\xba", 0)},  // 72 - 14
      {"_mix8 ([1 \"\\0\"]::nil) 256", mixed("\x7f", 0)},  // -128 >> 8 is -1
      {"_mix8 ([nil \"\\255\"]::[(-5) \"\\255\"]::nil) 256", mixed("\x80", 0)},
      {"_mix8 ([256 \"\\255\"]::nil) nil", mixed("\x80", 0)},
      {"_mix8 ([256 \"\\255\"]::nil) (-1)", mixed("\x80", 0)},
      {"_mix8 ([256 \"\\255\"]::[256 \"\\255\\255\"]::[256 nil]::nil) 256", mixed("\xff", 0)},
      {"_mix8 ([1073741823 \"\\255\\0\\128\"]::nil) 1073741823", mixed(std::string("\xff\x00\x80", 3), 2)},
      {"_mix8 ([1073741823 \"\\255\\0\\128\"]::nil) 0", mixed("\x80\x80\x80", 0)},
      {"_mix8 nil 256", "nil"},
      {"_mix8 (nil::[256 \"\\1\"]::nil) 256", "nil"},
      {"_mix8 ([256 nil]::[256 \"\\1\"]::nil) 256", "nil"},
      {"_mix8 ([256 \"\"]::nil) 256", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

// Samples are signed little-endian pairs, so silence is two zero bytes. At master 257, 32767 * 257
// >> 8 is 32894, just past the limit.
TEST_F(MixTest, SixteenBitSamples)
{
  struct Case {
    const char* expression;
    // Expected bytes holding a NUL need an explicit length, since a plain literal would end at the
    // first one.
    std::string result;
  } cases[] = {
      {"_mix16 ([256 \"\\1\\2\\3\"]::nil) 256", mixed(std::string(2, '\0'), 0)},  // 3 bytes: skipped
      {"_mix16 ([256 \"\\255\\127\\0\\128\"]::nil) 256", mixed(std::string("\xff\x7f\x00\x80", 4), 0)},
      {"_mix16 ([256 \"\\255\\127\\0\\128\"]::nil) 257", mixed(std::string("\xff\x7f\x00\x80", 4), 2)},
      {"_mix16 ([128 \"\\0\\16\"]::[128 \"\\0\\16\"]::nil) 256", mixed(std::string("\x00\x10", 2), 0)},
      {"_mix16 ([1 \"\\255\\255\"]::nil) 256", mixed(std::string("\xff\xff", 2), 0)},  // -1 >> 8 is -1
      {"_mix16 ([1073741823 \"\\255\\127\\0\\128\\0\\0\"]::nil) 1073741823",
       mixed(std::string("\xff\x7f\x00\x80\x00\x00", 6), 2)},
      {"_mix16 ([256 \"\\1\"]::nil) 256", "nil"},
      {"_mix16 nil 256", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

// One pair repeated in a list of 300,000 cells at the largest volumes: the
// sums pass 2^50 and stay exact, the products do not overflow.
TEST_F(MixTest, AListRepeatingOneBufferAtTheLargestVolumes)
{
  const std::string repeat =
      "fun repeat(p) = let nil -> l in let 0 -> i in ((for i = 0, i < 300000, 1 : set l = p :: l); l);;\n";
  // Quiet input clips too once summed: 300,000 * -128 >> 8 is -150,000, below -32768.
  struct Case {
    const char* main;
    std::string result;
  } cases[] = {
      {"fun main() = _mix8 repeat [1073741823 \"\\255\\0\\128\"] 1073741823;;", mixed(std::string("\xff\x00\x80", 3), 2)},
      {"fun main() = _mix8 repeat [1073741823 \"\\255\\0\\128\"] 0;;", mixed("\x80\x80\x80", 0)},
      {"fun main() = _mix8 repeat [1 \"\\0\"] 1;;", mixed(std::string(1, '\0'), 1)},
      {"fun main() = _mix16 repeat [1073741823 \"\\255\\127\\0\\128\"] 1073741823;;",
       mixed(std::string("\xff\x7f\x00\x80", 4), 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(run(repeat + c.main), c.result) << c.main;
}

}  // namespace
