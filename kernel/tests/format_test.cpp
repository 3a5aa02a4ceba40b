// sprintf and printf through the real loader: conversions, precisions, the
// two warnings, bad elements and the nil forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/format.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

class FormatTest : public SysNativeTest {
 protected:
  FormatTest() : SysNativeTest({"sprintf", "printf"}) {}
  int count(const std::string& text, const std::string& needle)
  {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
  }
};

const char* const kShort = "WARNING ! Kivo_sprintf : size tuple is too short, converter is ignored !\n";
const char* const kLong = "WARNING ! Kivo_sprintf : size tuple is too large, element(s) are ignored !\n";

TEST_F(FormatTest, ConversionLettersPrecisionsAndWarnings)
{
  struct Case {
    const char* call;     // the arguments of sprintf, as script text
    const char* result;   // as show() renders it
    int shortWarnings;
    int longWarnings;
  } cases[] = {
      {R"("%d items" [3])", R"("3 items")", 0, 0},
      {R"("%s|%i|%x|%X|%o|%c" ["ab" 42 255 255 8 65])", R"("ab|42|ff|FF|10|A")", 0, 0},
      {R"("%d %x" [(-7) (-1)])", R"("-7 ffffffff")", 0, 0},
      {R"("%.2d %.3x %.4o %.3X" [5 10 8 171])", R"("05 00a 0010 0AB")", 0, 0},
      {R"("%.1s|%.5s|%.0s|" ["abc" "abc" "abc"])", R"("a|abc||")", 0, 0},
      {R"("%n %N %.2n" [1500 2 1500])", R"("1.500000e+03 2.000000E+00 1.50e+03")", 0, 0},
      {R"("%b %b %b %b %b" [6 1 0 (-3) (-4)])", R"("011 1 0 -1 0")", 0, 0},
      // floats without a precision: trailing zeros, then a trailing point, go
      {R"("%f %f %f %f %F %f" [3.14 3.0 2.5 0.0 1.5 (-.0.5)])", R"("3.14 3 2.5 0 1.5 -0.5")", 0, 0},
      {R"("%e %e %E %e" [1.5 1.0 0.00025 0.0])", R"("1.5e+00 1e+00 2.5E-04 0e+00")", 0, 0},
      {R"("%.2f %.0f %.3e %.1E" [3.14159 2.7 1.5 1.25])", R"("3.14 3 1.500e+00 1.2E+00")", 0, 0},
      {R"("%g %.3g %G" [2.5 3.14159 0.00001])", R"("2.5 3.14 1E-05")", 0, 0},
      {R"("%h %H %.2h %h" [3.5 10.75 1.5 2.0])", R"("3.7a120 A.B71B0 1.7a120 2.0")", 0, 0},
      // "%." forms: one digit of precision, a letter right after the point, too near the end
      {R"("%.fX" [2.5])", R"("2X")", 0, 0},
      {R"("<%.f" [2.5])", R"("<%.f")", 0, 1},
      {R"("%." ["a"])", R"("%.")", 0, 1},
      {R"("[%.2q]" [7])", R"("[]")", 0, 0},
      {R"("%.12d" [5])", R"("d")", 0, 0},  // precision 1, then the letter 2 converts nothing
      // not a conversion letter: both characters stay, nothing is consumed
      {R"("%q and %" ["x"])", R"("%q and %")", 0, 1},
      {R"("100%% %d" [4])", R"("100%% 4")", 0, 0},
      // short and long tuples
      {R"("%d %d %d" [1])", R"("1 %d %d")", 2, 0},
      {R"("%d" [1 2 3])", R"("1")", 0, 1},
      {R"("x%s" [])", R"("x%s")", 1, 0},
      // nil elements and elements of the wrong kind keep the "%" and are used up
      {R"("%s|%d" [nil 4])", R"("%s|4")", 0, 0},
      {R"("%.2f|%d" [nil 4])", R"("%.2f|4")", 0, 0},
      {R"("%s|%d" [[1 2] 4])", R"("%s|4")", 0, 0},
      {R"("%s|%s" [5 "ok"])", R"("%s|ok")", 0, 0},
      {R"("%p|%p" [5 "abc"])", R"("%p|0x63626100000003")", 0, 0},
      // a value that is not a tuple is a tuple of one element
      {R"("%d!" 7)", R"("7!")", 0, 0},
      {R"("<%s>" "abc")", R"("<abc>")", 0, 0},
      {R"("%f" 2.5)", R"("2.5")", 0, 0},
      // nil values: the format itself
      {R"("%d%s" nil)", R"("%d%s")", 0, 0},
  };
  for (const Case& c : cases) {
    logSince();
    EXPECT_EQ(eval(std::string("sprintf ") + c.call), c.result) << c.call;
    const std::string log = logSince();
    EXPECT_EQ(count(log, kShort), c.shortWarnings) << c.call << "\n" << log;
    EXPECT_EQ(count(log, kLong), c.longWarnings) << c.call << "\n" << log;
    EXPECT_EQ(count(log, "KIVOsprintf : entering\n"), 1) << c.call;
  }
}

TEST_F(FormatTest, ANilFormatGivesNilForBoth)
{
  logSince();
  EXPECT_EQ(eval(R"(sprintf nil [1])"), "nil");
  EXPECT_NE(logSince().find("KIVOsprintf error : format is nil\n"), std::string::npos);
  EXPECT_EQ(eval(R"(printf nil [1] 2)"), "nil");
  const std::string log = logSince();
  EXPECT_NE(log.find("KIVOprintf error : format is nil\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" : NIL\n"), std::string::npos) << log;
  EXPECT_EQ(eval(R"(printf nil [1] nil)"), "nil");
  EXPECT_EQ(logSince().find("NIL\n"), std::string::npos);
}

TEST_F(FormatTest, PrintfWritesTheTextUnlessTheMaskIsNil)
{
  logSince();
  EXPECT_EQ(eval(R"(printf "quiet %d" [5] nil)"), R"("quiet 5")");
  EXPECT_EQ(logSince().find("quiet 5"), std::string::npos);

  // Whatever the mask's value: the text goes straight to the log file.
  MaskEcho = 0;
  EXPECT_EQ(eval(R"(printf "loud %d" [6] 16)"), R"("loud 6")");
  EXPECT_NE(logSince().find("loud 6"), std::string::npos);
  MaskEcho = 0xffffffffu;

  // Without values the format is written as text, never read as a format.
  EXPECT_EQ(eval(R"(printf "plain %d%s%n" nil 2)"), R"("plain %d%s%n")");
  EXPECT_NE(logSince().find(" : plain %d%s%n"), std::string::npos);
  EXPECT_EQ(eval(R"(printf "none %d" nil nil)"), R"("none %d")");
  EXPECT_EQ(logSince().find("none %d"), std::string::npos);
}

// Float words a script cannot write as literals: not-a-number formats as 0.
TEST_F(FormatTest, NotANumberFormatsAsZero)
{
  m.pp = envSlot_;
  std::string out;
  for (int i = 0; i < 4; i++) MMpush(&m, FTOO(std::nanf("")));
  MMpush(&m, FTOO(-0.0f));
  MMpush(&m, ITOO(5));
  ASSERT_EQ(MBdeftab(&m), 0);
  SCformat(&m, "%f %e %h %g|%f", MMget(&m, 0), out);
  EXPECT_EQ(out, "0 0e+00 0.0 0|0");
  m.pp = envSlot_;
}

}  // namespace
