/*
 * Holds the number readers and writers to fixed pairs of text and value, and i2a also to snprintf.
 * Readers are checked for two things per text: the value gathered so far and the flag that says
 * the scan reached the end. Writers are checked for text and result, and for the cut in a buffer
 * that is too small, which must still end in a NUL.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/numconv.h"

TEST(NumberTexts, IntegerForms)
{
  // In "0b2" a2i takes the prefix and stops at the 2, so value and result are both 0; 4294967297
  // is 2^32 + 1 and wraps to 1. a2i10 and h2i know no prefix and stop at the x.
  struct Case {
    int (*fn)(const char*, int*);
    const char* text;
    int value;
    int complete;
  } cases[] = {
      {a2i, "0x1F", 31, 1},       {a2i, "-12ab", -12, 0},   {a2i, "0b2", 0, 0},
      {a2i, "0b101", 5, 1},       {a2i, "0o17", 15, 1},     {a2i, "+42", 42, 1},
      {a2i, "", 0, 0},            {a2i, nullptr, 0, 0},     {a2i, "4294967297", 1, 1},
      {a2i10, "0x10", 0, 0},      {a2i10, "-7", -7, 1},     {a2i10, "12 ", 12, 0},
      {h2i, "1F", 31, 1},         {h2i, "0x10", 0, 0},      {h2i, "ffffffff", -1, 1},
      {h2i, "-1", 0, 0},
  };
  for (const Case& c : cases) {
    // A start value no case expects shows that out is set even for null and empty text.
    int v = 12345;
    EXPECT_EQ(c.fn(c.text, &v), c.complete) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
}

TEST(NumberTexts, FloatForms)
{
  // An exponent is read only after a point and a value other than 0, so "1e5" and "0.0e5" stop at
  // the e, while "2.5e" ends with power 0. In "1.0e-400" the scale is infinite in double
  // precision, and 1 / infinity is 0.
  struct Case {
    const char* text;
    float value;
    int complete;
  } cases[] = {
      {"1,5", 1.5f, 1},       {"2.5e2", 250.0f, 1},   {"0.0e5", 0.0f, 0},   {"7", 7.0f, 1},
      {"-3.25", -3.25f, 1},   {"+.5", 0.5f, 1},       {"3.e2", 300.0f, 1},  {"1.5E-2", 0.015f, 1},
      {"2.5e+1", 25.0f, 1},   {"2.5e", 2.5f, 1},      {"1e5", 1.0f, 0},     {"12x", 12.0f, 0},
      {"1.5.2", 1.5f, 0},     {"", 0.0f, 0},          {nullptr, 0.0f, 0},   {"-", 0.0f, 1},
      {"1.0e-400", 0.0f, 1},
  };
  for (const Case& c : cases) {
    float v = 99.0f;
    EXPECT_EQ(a2f(c.text, &v), c.complete) << (c.text ? c.text : "(null)");
    EXPECT_FLOAT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
  // Beyond the float range: infinity, and no overflow on the way there.
  float v = 0;
  // The power stops growing once it reaches 100000: after 99999 one more 9 makes 999999, and the
  // other digits are skipped.
  EXPECT_EQ(a2f("1.0e99999999999999", &v), 1);
  EXPECT_TRUE(std::isinf(v) && v > 0);
  EXPECT_EQ(a2f("-9.9e40", &v), 1);
  EXPECT_TRUE(std::isinf(v) && v < 0);
  EXPECT_EQ(a2f(("1" + std::string(400, '0') + ".0").c_str(), &v), 1);
  EXPECT_TRUE(std::isinf(v));
}

TEST(NumberTexts, DigitClasses)
{
  EXPECT_TRUE(isDigit('9', 10));
  EXPECT_FALSE(isDigit('a', 10));
  EXPECT_TRUE(isDigit('F', 16));
  EXPECT_FALSE(isDigit('g', 16));
  EXPECT_FALSE(isDigit('2', 2));
  EXPECT_TRUE(isDigit('7', 8));
  EXPECT_FALSE(isDigit(0xc8, 16));
  EXPECT_FALSE(isDigit(-1, 16));
  for (int c : {'b', 'B', 'o', 'O', 'x', 'X'}) EXPECT_TRUE(isBaseSpecifier(c)) << char(c);
  for (int c : {int('d'), int('h'), int('0'), 0xc8}) EXPECT_FALSE(isBaseSpecifier(c)) << c;
  // A byte above 127 is never a digit, whatever the signedness of char.
  int v = 5;
  EXPECT_EQ(a2i("1\xb2", &v), 0);
  EXPECT_EQ(v, 1);
}

// i2a makes its digits itself: every text and every cut is the one "%d"
// gives, for the ends of the range, each length of number and each buffer.
TEST(NumberTexts, IntegersToTextAsTheCLibraryWritesThem)
{
  const int values[] = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -98765, 1000000000, 2147483647,
                        -2147483647 - 1, 1073741823, -1073741824};
  for (int v : values)
    for (int size = 1; size <= 13; size++) {
      char expected[16], got[16];
      memset(got, 'x', sizeof got);
      // snprintf returns the uncut length, so full < size says whether the whole text and its NUL
      // fit.
      const int full = snprintf(expected, static_cast<size_t>(size), "%d", v);
      EXPECT_EQ(i2a(v, got, size), full < size ? 1 : 0) << v << " in " << size;
      EXPECT_STREQ(got, expected) << v << " in " << size;
      EXPECT_EQ(got[size], 'x') << v << " in " << size << ": nothing past the buffer";
    }
  char one = 'x';
  EXPECT_EQ(i2a(5, &one, 0), 0);
  EXPECT_EQ(one, 'x');
}

TEST(NumberTexts, NumbersToText)
{
  char buf[kF2aSize];
  EXPECT_EQ(i2a(-2147483647 - 1, buf, kI2aSize), 1);
  EXPECT_STREQ(buf, "-2147483648");
  EXPECT_EQ(i2h(-1, buf, kI2hSize), 1);
  EXPECT_STREQ(buf, "ffffffff");
  EXPECT_EQ(i2h(0x1fab, buf, kI2hSize), 1);
  EXPECT_STREQ(buf, "1fab");
  EXPECT_EQ(f2a(1.5f, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "1.500000");
  // The tightest fit: sign, 39 digits, point, 6 decimals and NUL make exactly 48 bytes.
  EXPECT_EQ(f2a(-FLT_MAX, buf, kF2aSize), 1);
  EXPECT_STREQ(buf, "-340282346638528859811704183484516925440.000000");
  // Too small a buffer: cut, terminated, and said so.
  EXPECT_EQ(i2a(123456, buf, 4), 0);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(f2a(2.0f, buf, 2), 0);
  EXPECT_STREQ(buf, "2");
  EXPECT_EQ(i2a(1, nullptr, 10), 0);
}
