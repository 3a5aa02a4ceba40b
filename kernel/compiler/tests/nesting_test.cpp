// Deeply nested package source: every form the compiler reads recursively
// loads and runs just under the nesting limit and fails the load, with the
// limit's message and nothing else changed, beyond it; no depth of input
// reaches the end of the native stack. The stack a level costs is measured
// here in each build.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "kernel/compiler/tests/script_harness.h"

namespace {

std::string repeat(const std::string& text, int n)
{
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out += text;
  return out;
}

struct Form {
  const char* name;
  std::function<std::string(int)> source;  // a package nested n levels deep
  const char* expected;                     // what main gives
};

// Each form nests one level per repetition, inside main's body (one level).
const Form kForms[] = {
    {"parentheses", [](int n) { return "fun main() = " + repeat("(", n) + "1" + repeat(")", n) + ";;"; }, "1"},
    {"braces", [](int n) { return "fun main() = " + repeat("{", n) + "1" + repeat("}", n) + ";;"; }, "1"},
    // A function has at most 256 locals: these lets bind none.
    {"let", [](int n) { return "fun main() = " + repeat("let [1] -> [_] in ", n) + "1;;"; }, "1"},
    {"if", [](int n) { return "fun main() = " + repeat("if 1 then ", n) + "2" + repeat(" else 3", n) + ";;"; }, "2"},
    {"set", [](int n) { return "fun main() = let 0 -> x in " + repeat("set x = ", n) + "1;;"; }, "1"},
    {"while", [](int n) { return "fun main() = " + repeat("while 0 do ", n) + "1;;"; }, "nil"},
    {"match", [](int n) { return "fun main() = " + repeat("match 1 with (_ -> ", n) + "1" + repeat(")", n) + ";;"; },
     "1"},
    {"minus", [](int n) { return "fun main() = " + repeat("- ", 2 * (n / 2)) + "1;;"; }, "1"},
    {"not", [](int n) { return "fun main() = " + repeat("! ", 2 * (n / 2)) + "1;;"; }, "1"},
    {"application", [](int n) { return "fun id(x) = x;; fun main() = " + repeat("id ", n) + "1;;"; }, "1"},
    {"tuple", [](int n) { return "fun main() = let " + repeat("[", n) + "1" + repeat("]", n) + " -> t in 1;;"; },
     "1"},
    {"pattern",
     [](int n) { return "fun main() = let " + repeat("[", n) + "1" + repeat("]", n) + " -> " + repeat("[", n) +
                        "x" + repeat("]", n) + " in x;;"; },
     "1"},
    {"constant", [](int n) { return "var v = " + repeat("(", n) + "1" + repeat(")", n) + ";; fun main() = v;;"; },
     "1"},
};

// How far below the limit the deepest accepted package is built: main's body
// and the few levels a form adds around its repetitions.
constexpr int kMargin = 4;
// Deep enough to end the process at the end of its stack in every build,
// were there no limit.
constexpr int kFar = 200000;

class NestingTest : public ScriptTest {};

TEST_F(NestingTest, EveryFormLoadsJustUnderTheLimitAndFailsCleanlyBeyondIt)
{
  ASSERT_EQ(load("fun keep() = 42;;", "keep"), 0);
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(load(f.source(MANLYZ_NESTING_MAX - kMargin)), 0) << log().substr(log().size() - 600);
    ASSERT_EQ(call("main"), 1);
    EXPECT_EQ(result, f.expected);

    for (int n : {MANLYZ_NESTING_MAX + kMargin, kFar}) {
      const size_t logged = log().size();
      EXPECT_NE(load(f.source(n)), 0) << n;
      const std::string report = log().substr(logged);
      EXPECT_NE(report.find(">>> ERROR - nesting deeper than 1000 levels <<<"), std::string::npos)
          << report.substr(0, 2000);
      EXPECT_NE(report.find("(!) Line #1:"), std::string::npos);
      // The failed load leaves the packages as they were: the main just
      // loaded is still the one seen, and the first package is still there.
      ASSERT_EQ(call("main"), 1);
      EXPECT_EQ(result, f.expected);
      ASSERT_EQ(call("keep"), 1);
      EXPECT_EQ(result, "42");
    }
  }
}

// A declared type must be written in 1023 characters, so a constant of
// nested tuples stops at about 500 levels, before the nesting limit; far
// deeper it meets the nesting limit first.
TEST_F(NestingTest, NestedConstantTuples)
{
  EXPECT_EQ(run("var v = " + repeat("[", 500) + "1" + repeat("]", 500) + ";; fun main() = 1;;"), "1");
  const size_t logged = log().size();
  EXPECT_NE(load("var v = " + repeat("[", kFar) + "1" + repeat("]", kFar) + ";;"), 0);
  EXPECT_NE(log().find(">>> ERROR - nesting deeper than 1000 levels <<<", logged), std::string::npos);
}

// "::" chains and sequences are read in loops, not nested: any length loads.
TEST_F(NestingTest, LongListsAndSequencesAreNotNesting)
{
  const int n = 5 * MANLYZ_NESTING_MAX;
  EXPECT_EQ(run("fun main() = let " + repeat("1 :: ", n) + "nil -> [h _] in h;;"), "1");
  EXPECT_EQ(run("var l = " + repeat("2 :: ", n) + "nil;; fun main() = let l -> [h _] in h;;"), "2");
  EXPECT_EQ(run("fun main() = let 0 -> x in (" + repeat("set x = x + 1; ", n) + "x);;"), std::to_string(n));
}

// The stack one level of nesting costs, in this build, for the dearest forms.
// The limit must fit the 8 MB VM thread stack with room to spare: here at
// most half of it.
TEST_F(NestingTest, StackPerLevel)
{
  const int n = MANLYZ_NESTING_MAX - kMargin;
  uintptr_t worst = 0;
  std::string figures;
  for (const Form& f : kForms) {
    const std::string source = f.source(n);
    Manlyz c;
    ASSERT_EQ(BLG_MopenpackS(&c, source.c_str()), 0);
    m.pp = envSlot_;
    MMpush(&m, env());
    ASSERT_EQ(PKloader2(&m, &c, "measured"), 0) << f.name;
    m.pp = envSlot_;
    const uintptr_t perLevel = (c.stackTop - c.stackDeepest) / static_cast<uintptr_t>(n);
    if (perLevel > worst) worst = perLevel;
    char line[96];
    snprintf(line, sizeof line, "%s %u B; ", f.name, static_cast<unsigned>(perLevel));
    figures += line;
  }
  RecordProperty("stack_bytes_per_level", static_cast<int>(worst));
  printf("stack per nesting level: %s\n", figures.c_str());
  EXPECT_GT(worst, 0u);
  EXPECT_LT(worst * MANLYZ_NESTING_MAX, 4u << 20) << figures;
}

}  // namespace
