// switch, switchstr and switchstri over association lists.
#include <gtest/gtest.h>

#include "kernel/tests/sysnative_fixture.h"

namespace {

class SwitchTest : public SysNativeTest {
 protected:
  SwitchTest() : SysNativeTest({"switch", "switchstr", "switchstri"}) {}
};

TEST_F(SwitchTest, TheFirstMatchingPairWins)
{
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"switch ([1 10]::[2 20]::[1 30]::nil) 1", "10"},
      {"switch ([1 10]::[2 20]::nil) 2", "20"},
      {"switch ([1 10]::[2 20]::nil) 3", "nil"},
      {"switch (nil::[1 6]::nil) 1", "6"},
      {"switch ([nil 5]::[1 6]::nil) nil", "5"},
      {"switch ([1 \"one\"]::nil) 1", "\"one\""},
      // other values by identity: the same block matches, an equal one does not
      {"let \"x\" -> s in switch ([s 1]::nil) s", "1"},
      {"switch ([\"x\" 1]::nil) \"x\"", "nil"},

      {"switchstr ([\"a\" 1]::[\"b\" 2]::[\"a\" 3]::nil) \"a\"", "1"},
      {"switchstr ([\"a\" 1]::[\"b\" 2]::nil) \"b\"", "2"},
      {"switchstr ([\"a\" 1]::nil) \"A\"", "nil"},
      {"switchstr ([\"ab\" 1]::nil) \"a\"", "nil"},
      {"switchstr ([\"\" 4]::nil) \"\"", "4"},
      {"switchstr ([\"a\\zb\" 1]::[\"a\\zc\" 2]::nil) \"a\\zc\"", "2"},
      // a nil key matches only a nil pair key, and a nil pair key only a nil key
      {"switchstr ([\"a\" 1]::[nil 5]::nil) nil", "5"},
      {"switchstr ([nil 5]::[\"x\" 6]::nil) \"x\"", "6"},
      {"switchstr ([\"a\" 1]::nil) nil", "nil"},
      {"switchstr ([\"\" 1]::nil) nil", "nil"},

      {"switchstri ([\"Hello\" 1]::[\"hello\" 2]::nil) \"HELLO\"", "1"},
      {"switchstri ([\"abc\" 1]::nil) \"aBc\"", "1"},
      {"switchstri ([\"abc\" 1]::nil) \"abcd\"", "nil"},
      {"switchstri ([\"\\200\" 1]::nil) \"\\200\"", "1"},
      {"switchstri ([nil 7]::nil) nil", "7"},
      {"switchstri ([nil 7]::nil) \"\"", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

}  // namespace
