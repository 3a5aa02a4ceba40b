/*
 * Runs a2i, a2i10 and h2i over one table: a call returns 1 if the whole text is a number, else 0,
 * and stores what it had read, so "-12ab" gives -12 and "" gives 0.
 */
#include <gtest/gtest.h>

#include "kernel/compiler/numconv.h"

TEST(NumberTexts, IntegerForms)
{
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
    // A value no row expects, so an output left unwritten fails.
    int v = 12345;
    EXPECT_EQ(c.fn(c.text, &v), c.complete) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
}
