/*
 * Runs command texts through SCexeccomm and Script against an environment of eight package
 * entries, and compares the calls made, the logged reasons and the stack depth. The function a
 * line names is looked up in the current channel's environment, its literals are decoded and
 * checked against the function's type, and the function is called. A line that cannot be resolved
 * is logged and skipped, while an error returned by a native ends the run. The natives append one
 * text per call to a shared list, which has to be cleared between runs that are compared
 * separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/package.h"
#include "kernel/tests/package_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"

namespace {

// What the test natives were called with, one text per call.
std::vector<std::string> calls;

// A command text and the calls it makes.
struct TextCalls {
  const char* text;
  std::vector<std::string> calls;
};

std::string show(Mmachine* m, int32_t w)
{
  if (w == NIL) return "nil";
  if (ISREF(w)) return "\"" + std::string(MMstartstr(m, OTOP(w)), MMsizestr(m, OTOP(w))) + "\"";
  return std::to_string(OTOI(w));
}

int recordIS(Mmachine* m)
{
  // Arguments are pushed in order, so the last one is on top: word 1 is the integer and word 0 the
  // string.
  calls.push_back("is " + show(m, MMget(m, 1)) + " " + show(m, MMget(m, 0)));
  // The stack grows downwards, so adding 2 drops both arguments and the push leaves one result.
  // Each recorder returns a number of its own, 10 to 13, which shows whose result is on the stack.
  m->pp += 2;
  return MMpush(m, ITOO(10));
}
int recordI(Mmachine* m)
{
  calls.push_back("i " + show(m, MMget(m, 0)));
  MMset(m, 0, ITOO(11));
  return 0;
}
int recordS(Mmachine* m)
{
  calls.push_back("s " + show(m, MMget(m, 0)));
  MMset(m, 0, ITOO(12));
  return 0;
}
int recordNone(Mmachine* m)
{
  calls.push_back("none");
  return MMpush(m, ITOO(13));
}
int raise(Mmachine* m)
{
  calls.push_back("raise");
  MMpush(m, NIL);
  return MERRDIV;
}

class CommandTest : public PackageTest {
 protected:
  void SetUp() override
  {
    PackageTest::SetUp();
    calls.clear();
    // u accepts an integer as well as a string, K is a constant and not a function, and tuple asks
    // for a type that a command literal cannot have; the refusals below need the last two.
    const NativeDefinition rows[] = {
        {"is", 2, "fun [I S] I", recordIS},   {"i", 1, "fun [I] I", recordI},
        {"s", 1, "fun [S] I", recordS},       {"u", 1, "fun [u0] I", recordI},
        {"none", 0, "fun [] I", recordNone},  {"raise", 0, "fun [] I", raise},
        {"tuple", 1, "fun [[I I]] I", recordI}, {"K", -1, "I", KIVO_VALUE(ITOO(4))},
    };
    // A channel [nil, environment, nil, 0] made current; the environment
    // is the package alone.
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    ASSERT_EQ(PKhardpak2(&m, "cmd.pkg", 8, rows), 0);
    MMpush(&m, NIL);
    MMpush(&m, ITOO(0));
    MMpush(&m, ITOO(CHN_SIZE));
    ASSERT_EQ(MBdeftab(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMpull(&m));
    base_ = m.pp;
  }
  int32_t base_ = 0;
};

TEST_F(CommandTest, LinesCallTheirFunctionsWithDecodedLiterals)
{
  // Integers are read as hexadecimal: 1A is 26, and ffffffff comes out as -1. The final newline is
  // optional and blank lines are passed over.
  const TextCalls cases[] = {
      {"is 1A \"x\"\n", {"is 26 \"x\""}},
      {"i ffffffff", {"i -1"}},
      {"s nil\ni NIL\nu \"any\"\nu 7", {"s nil", "i nil", "i \"any\"", "i 7"}},
      {"none\n\n\nnone", {"none", "none"}},
      {"s \"a\\nb\"", {"s \"a\nb\""}},
      {"", {}},
  };
  for (const TextCalls& c : cases) {
    calls.clear();
    EXPECT_EQ(SCexeccomm(&m, c.text), 0) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
    EXPECT_EQ(m.pp, base_) << c.text;
  }
}

// A line's strings are decoded from the line itself; escaped quotes and
// backslashes stay inside, a joined line and the limits go the lexer's way.
TEST_F(CommandTest, StringsOfALineKeepTheirEscapesLinesAndLimits)
{
  {
    LogCapture log;
    // The raw newline inside the second string counts: the bad literal is on line 4.
    EXPECT_EQ(SCexeccomm(&m, "s \"q\\\"x\\\\y\"\ns \"a\nb\"\ni -1\n"), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"s \"q\"x\\y\"", "s \"a\nb\""}));
    EXPECT_TRUE(log.contains("(!) Line #4:\n")) << log.text();
  }
  calls.clear();
  // A backslash before a newline joins the lines, so neither character reaches the string.
  EXPECT_EQ(SCexeccomm(&m, "s \"a\\\nb\"\ni 1"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"s \"ab\"", "i 1"}));

  struct Case {
    std::string text;
    const char* message;
  } refused[] = {
      {"s \"abc", "(!) '\"' expected before end of input\n"},
      {"s \"abc\\", "(!) '\"' expected before end of input\n"},
      {"s \"" + std::string(32767, 'x') + "\"", "(!) String literal too large\n"},
  };
  for (const Case& c : refused) {
    LogCapture log;
    calls.clear();
    SCexeccomm(&m, c.text.c_str());
    EXPECT_TRUE(log.contains(c.message)) << c.text.substr(0, 10) << log.text();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(m.pp, base_);
  }
  // 32766 characters are the most a literal may hold, one less than the refused case. The recorded
  // text adds "s " and two quotes, 32770 characters in all.
  calls.clear();
  EXPECT_EQ(SCexeccomm(&m, ("s \"" + std::string(32766, 'x') + "\"").c_str()), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].size(), 2u + 2u + 32766u);
}

TEST_F(CommandTest, UnresolvedLinesAreSkippedWithTheirReason)
{
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"i -1\n", "(!) Only integer and string literals are valid in commands\n"},
      {"s 1\n", "(!) Argument #1 should be of type 'S', not 'I'\n"},
      {"i \"x\"\n", "(!) Argument #1 should be of type 'I', not 'S'\n"},
      {"i 1 2\n", "(!) Function expects 1 argument(s)\n"},
      {"is 1\n", "(!) Function expects 2 argument(s)\n"},
      {"nothere 1\n", "(!) Function 'nothere' is not defined in channel environment\n"},
      {"K\n", "(!) 'K' is not a function\n"},
      {"tuple 1\n", "(!) Warning: Function expects an argument of unsupported type\n"},
      {"\"text\" i 1\n", "(!) Function call was skipped since it could not be resolved\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    calls.clear();
    std::string text = std::string(c.text) + "none\n";  // the next line still runs
    EXPECT_EQ(SCexeccomm(&m, text.c_str()), 0) << c.text;
    EXPECT_TRUE(log.contains(c.message)) << c.text << log.text();
    EXPECT_TRUE(log.contains("(!) Function call was skipped since it could not be resolved\n")) << c.text;
    EXPECT_EQ(calls, std::vector<std::string>{"none"}) << c.text;
    EXPECT_EQ(m.pp, base_) << c.text;
  }
}

TEST_F(CommandTest, KeptResultsAndTheSkipThatDropsThem)
{
  {
    // execute(false) leaves the results on the stack, the latest on top.
    Script s(&m, "none\ni 5\n");
    ASSERT_EQ(s.execute(false), 0);
    ASSERT_EQ(m.pp, base_ - 2);
    EXPECT_EQ(MMget(&m, 1), ITOO(13));
    EXPECT_EQ(MMget(&m, 0), ITOO(11));
    m.pp = base_;
  }
  {
    // The skipped line costs the earlier result as well: 13 is gone and a single nil is left for
    // both lines.
    Script s(&m, "none\nnothere\n");
    ASSERT_EQ(s.execute(false), 0);
    ASSERT_EQ(m.pp, base_ - 1);
    EXPECT_EQ(MMget(&m, 0), NIL);
    m.pp = base_;
  }
}

TEST_F(CommandTest, RunsEndOnRaisedErrorsAndWithoutAChannel)
{
  EXPECT_EQ(SCexeccomm(&m, "none\nraise\nnone\n"), MERRDIV);
  EXPECT_EQ(calls, (std::vector<std::string>{"none", "raise"}));
  EXPECT_EQ(m.pp, base_);

  LogCapture log;
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  EXPECT_EQ(SCexeccomm(&m, "none\n"), MERRSYN);
  EXPECT_TRUE(log.contains("(!) Environment is null\n"));
  EXPECT_EQ(m.pp, base_);
}

// A comment open at the end of a text (a received message may end
// anywhere) ends the run after the lines before it.
TEST_F(CommandTest, ACommentLeftOpenEndsTheText)
{
  const TextCalls cases[] = {
      {"none\n/* open", {"none"}},
      {"none\n\n/* open\n\nnone", {"none"}},
      {"i 1\n/* /* nested */ open", {"i 1"}},
      {"/* open", {}},
  };
  for (const TextCalls& c : cases) {
    LogCapture log;
    calls.clear();
    {
      Deadline deadline(std::chrono::seconds(10), std::string("the run of ") + c.text);
      EXPECT_EQ(SCexeccomm(&m, c.text), 0) << c.text;
    }
    EXPECT_EQ(calls, c.calls) << c.text;
    EXPECT_TRUE(log.contains("(!) '*/' expected before end of input\n")) << c.text;
    EXPECT_EQ(m.pp, base_) << c.text;
  }
}

TEST_F(CommandTest, TheRunKeepsItsOwnCopyOfAHeapText)
{
  // A text inside a heap string, which moves when the called native allocates.
  int32_t p = pushString("none\nnone\n");
  Script s(&m, MMstartstr(&m, p));
  // Takes the string off the stack, so the 50 allocations of 100 words may collect it and reuse
  // its place; the two calls show that the script no longer reads from there.
  m.pp++;
  for (int i = 0; i < 50; i++) MMmalloc(&m, 100, MM_RAW);
  EXPECT_EQ(s.execute(true), 0);
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
