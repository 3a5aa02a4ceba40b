// Script tests of the base package: the in-process harness with the real
// "Kivo" table registered above the harness's own natives (whose itoa, ftoa
// and strcat it hides), and a few natives of the tests' own.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/compiler/tests/script_harness.h"
#include "kernel/lib/base.h"

struct BaseCase {
  std::string source;  // an expression, the body of main, or a package with its main
  std::string expected;
};

// The raw word of a float as 8 hexadecimal digits, "nil" for nil.
inline int baseTestBits(Mmachine* m)
{
  const int32_t w = MMpull(m);
  if (w == NIL) return Mpushstrbloc(m, "nil");
  char text[16];
  snprintf(text, sizeof text, "%08x", static_cast<unsigned>(w));
  return Mpushstrbloc(m, text);
}

// The environment the test loads packages into, for _funlist.
inline int32_t& baseTestEnvironment()
{
  static int32_t env = NIL;
  return env;
}
inline int baseTestEnv(Mmachine* m) { return MMpush(m, baseTestEnvironment()); }

// A float made from its raw word, to pass NaN words to the natives.
inline int baseTestFloat(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w != NIL) MMset(m, 0, static_cast<int32_t>(static_cast<uint32_t>(OTOI(w)) << 1));
  return 0;
}

inline const std::vector<NativeDefinition>& baseTestNatives()
{
  static const std::vector<NativeDefinition> rows = {
      {"P", -3, nullptr, nullptr},
      {"W", -3, nullptr, nullptr},
      {"Env", -3, nullptr, nullptr},
      {"_bits", 1, "fun [F] S", baseTestBits},
      {"_env", 0, "fun [] Env", baseTestEnv},
      // the word whose upper 31 bits are the argument, as a float
      {"_float", 1, "fun [I] F", baseTestFloat},
  };
  return rows;
}

class BaseTest : public ScriptTest {
 protected:
  BaseTest() : ScriptTest(1 << 18) {}
  void SetUp() override
  {
    ScriptTest::SetUp();
    MaskEcho = 0xffffffffu;  // the natives' lines at every mask; put back by the harness
    const std::vector<NativeDefinition>& rows = baseTestNatives();
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "basetest", static_cast<int>(rows.size()), rows.data()), 0);
    ASSERT_EQ(PKhardpak2(&m, "Kivo", KIVO_BASE_ROWS, base), 0);
    ASSERT_EQ(m.pp, envSlot_);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  void TearDown() override
  {
    MMcollectAlways = 0;
    ScriptTest::TearDown();
  }

  // The value of main() = source.
  // A typed empty list and a typed nil tuple are declared beside main: a
  // result type that only nil would give is not a type a function may have.
  std::string eval(const std::string& source)
  {
    const std::string prelude = "typeof nl = [I r1];; var nl = nil;; typeof nt = [I I];; var nt = nil;;\n";
    if (source.find("fun main()") != std::string::npos) return run(prelude + source + ";;");
    return run(prelude + "fun main() = " + source + ";;");
  }

  // Each case, then all of them again with a full collection at every
  // allocation.
  void expectCases(const std::vector<BaseCase>& cases)
  {
    for (int always : {0, 1}) {
      MMcollectAlways = always;
      for (const BaseCase& c : cases)
        EXPECT_EQ(eval(c.source), c.expected) << c.source << (always ? " (collecting always)" : "");
    }
    MMcollectAlways = 0;
  }
};
