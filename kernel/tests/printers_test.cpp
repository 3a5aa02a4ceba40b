/*
 * Runs the printing natives on words pushed by hand and compares the captured log with the exact
 * line expected. A printer has to leave its argument on the stack, so the tests compare the stack
 * depth and the top word before and after the call. The last test checks the tick counter on a
 * machine of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/printers.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class PrinterTest : public MachineTest {
 protected:
  PrinterTest() : MachineTest(8192) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
  }
  int32_t str(const std::string& s) { return PTOO(pushString(s)); }
  // A list [w0, [w1, ... nil]] of words already pushed, the last on top.
  void makeList(int n)
  {
    // The nil tail goes first, then each round joins the top two words into a cell. For the words
    // 1 and -2 the stack goes from 1, -2, nil to 1, [-2, nil] and then to [1, [-2, nil]].
    MMpush(&m, NIL);
    for (int i = 0; i < n; i++) {
      MMpush(&m, ITOO(2));
      MBdeftab(&m);
    }
  }
  void makeTab(int n)
  {
    MMpush(&m, ITOO(n));
    MBdeftab(&m);
  }
};

TEST_F(PrinterTest, EachPrinterWritesItsLineAndKeepsItsArgument)
{
  struct Case {
    const char* what;
    int (*native)(Mmachine*);
    std::vector<int32_t> words;  // pushed in order; strings are made from `text`
    const char* text;            // when set, the single argument is this string
    int listOrTab;               // 0 plain, 1 list of the words, 2 array of the words
    const char* line;
  } cases[] = {
      {"string", _fooS, {}, "abc", 0, "abc\n"},
      {"nil string", _fooS, {NIL}, nullptr, 0, "NIL\n"},
      {"decimal", _fooId, {ITOO(-5)}, nullptr, 0, "-5\n"},
      {"hexadecimal", _fooI, {ITOO(255)}, nullptr, 0, "ff\n"},
      {"negative hexadecimal", _fooI, {ITOO(-1)}, nullptr, 0, "ffffffff\n"},
      {"nil integer", _fooId, {NIL}, nullptr, 0, "NIL\n"},
      {"float", _fooF, {FTOO(1.5f)}, nullptr, 0, "1.500000\n"},
      {"not a number", _fooF, {FTOO(NAN)}, nullptr, 0, "0.000000\n"},
      {"decimal list", _fooIdList, {ITOO(1), ITOO(-2)}, nullptr, 1, "1:-2:NIL\n"},
      {"hexadecimal list", _fooIList, {ITOO(10), NIL}, nullptr, 1, "a:NIL:NIL\n"},
      {"float list", _fooFList, {FTOO(0.25f)}, nullptr, 1, "0.250000:NIL\n"},
      {"empty list", _fooSList, {}, nullptr, 1, "NIL\n"},
      {"hexadecimal array", _fooITab, {ITOO(5), ITOO(10)}, nullptr, 2, "5:a:\n"},
      {"decimal array", _fooIdTab, {ITOO(5), ITOO(10)}, nullptr, 2, "5:10:\n"},
      {"float array", _fooFTab, {FTOO(2.0f)}, nullptr, 2, "2.000000:\n"},
      {"string array with nil", _fooSTab, {NIL}, nullptr, 2, "NIL:\n"},
  };
  // The capture is new for each case, so its text holds that one line only.
  for (const Case& c : cases) {
    LogCapture log;
    const int32_t depth = m.pp;
    if (c.text) str(c.text);
    for (int32_t w : c.words) MMpush(&m, w);
    if (c.listOrTab == 1) makeList(static_cast<int>(c.words.size()));
    if (c.listOrTab == 2) makeTab(static_cast<int>(c.words.size()));
    const int32_t argument = MMget(&m, 0);
    // The stack grows downwards, so one pushed argument lowers pp by one. A list or array also
    // counts as one, since building it consumes its words.
    ASSERT_EQ(m.pp, depth - 1) << c.what;
    EXPECT_EQ(c.native(&m), 0) << c.what;
    EXPECT_EQ(m.pp, depth - 1) << c.what;
    EXPECT_EQ(MMget(&m, 0), argument) << c.what;
    EXPECT_EQ(log.text(), c.line) << c.what;
    m.pp = depth;
  }
}

TEST_F(PrinterTest, StringListsAndTheirNilElements)
{
  LogCapture log;
  str("a");
  MMpush(&m, NIL);
  str("b");
  makeList(3);
  _fooSList(&m);
  EXPECT_EQ(log.text(), "a:NIL:b:NIL\n");
}

TEST_F(PrinterTest, AFloatWithItsNumberOfDecimals)
{
  struct Case {
    int32_t value, decimals;
    // A nil value prints NIL whatever the decimals are, and nil decimals fall back to the six
    // digits of the plain float printer.
    const char* line;
  } cases[] = {{FTOO(3.14159f), ITOO(2), "3.14\n"}, {FTOO(2.0f), ITOO(0), "2\n"}, {NIL, ITOO(3), "NIL\n"},
               {FTOO(1.5f), NIL, "1.500000\n"}};
  for (const Case& c : cases) {
    LogCapture log;
    const int32_t depth = m.pp;
    MMpush(&m, c.value);
    MMpush(&m, c.decimals);
    EXPECT_EQ(_fooFn(&m), 0);
    // Two words went in and one is left: the number of decimals is popped and the value stays.
    EXPECT_EQ(m.pp, depth - 1);
    EXPECT_EQ(MMget(&m, 0), c.value);
    EXPECT_EQ(log.text(), c.line);
    m.pp = depth;
  }
}

TEST_F(PrinterTest, ACyclicListStopsAtTheHeapsSize)
{
  LogCapture log;
  MMpush(&m, ITOO(1));
  makeList(1);
  // The position of the cell is needed to overwrite its field 1, the tail, with a reference to the
  // cell itself. Without a bound the printer would then follow it for ever.
  const int32_t cell = OTOP(MMget(&m, 0));
  MMstore(&m, cell, 1, MMget(&m, 0));  // its tail is itself
  EXPECT_EQ(_fooIdList(&m), 0);
  EXPECT_TRUE(log.contains("1:1:"));  // bounded, and the line still ends
  EXPECT_TRUE(log.contains(":NIL\n"));
}

TEST_F(PrinterTest, NothingIsWrittenWithoutALogFile)
{
  str("quiet");
  EXPECT_EQ(_fooS(&m), 0);  // no log open: no crash, nothing to check but the stack
  EXPECT_TRUE(ISREF(MMget(&m, 0)));
}

TEST(TickCount, MillisecondsThatNeverGoBackAndFitAScriptInteger)
{
  Mmachine m{};
  ASSERT_EQ(MMinimachine(&m, 1024), 0);
  ASSERT_EQ(_tickcount(&m), 0);
  ASSERT_EQ(_tickcount(&m), 0);
  // The second count lies on top, so it must be pulled first; the declarators of one declaration
  // are evaluated from left to right, which makes this order certain.
  const int32_t later = OTOI(MMpull(&m)), earlier = OTOI(MMpull(&m));
  EXPECT_GE(earlier, 0);
  EXPECT_LT(earlier, 0x3FFFFFFF);
  EXPECT_GE(later, earlier);
  // This machine does not belong to a fixture, so the test has to free it itself.
  MMfreetape(&m);
}

}  // namespace
