// The channel-message builders as scripts reach them: defcom and defcomvar
// declarations through the real loader, the two opcodes, the bytes of the
// blocks they build, the size cap and its marker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/lib/comm.h"
#include "kernel/lib/tests/base_fixture.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "tests/support/log_capture.h"

namespace {

// _block c: "L words|text" for a message block, where text is bytes 2 to
// L (the command text) and "|!" marks a missing NUL at byte L + 1; the
// marker gives "0 1".
int commBlock(Mmachine* m)
{
  const int32_t c = MMget(m, 0);
  if (c == NIL) return 0;
  const int32_t words = MMsize(m, OTOP(c));
  const unsigned char* b = reinterpret_cast<const unsigned char*>(MMstart(m, OTOP(c)));
  const int32_t L = b[0] | b[1] << 8;
  std::string out = std::to_string(L) + " " + std::to_string(words);
  if (L > 0) {
    if (L + 2 > words * 4) return MMset(m, 0, NIL), 0;
    out += "|" + std::string(reinterpret_cast<const char*>(b) + 2, static_cast<size_t>(L - 1));
    if (b[L + 1] != 0) out += "|!";
  }
  MMpull(m);
  return Mpushstrblocn(m, out.data(), static_cast<int32_t>(out.size()));
}

// _repeat s n: s n times.
int repeatText(Mmachine* m)
{
  const int n = OTOI(MMpull(m));
  const int32_t s = MMpull(m);
  std::string piece(MMstartstr(m, OTOP(s)), static_cast<size_t>(MMsizestr(m, OTOP(s)))), out;
  for (int i = 0; i < n; i++) out += piece;
  return Mpushstrblocn(m, out.data(), static_cast<int32_t>(out.size()));
}

class CommBuilderTest : public BaseTest {
 protected:
  void SetUp() override
  {
    BaseTest::SetUp();
    MBinstallBuilders();  // the base package's load does it in a real start
    static const NativeDefinition rows[] = {{"_block", 1, "fun [Comm] S", commBlock},
                                            {"_repeat", 2, "fun [S I] S", repeatText}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "commtest", 2, rows), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  // main() = _block of the expression, after the declarations.
  std::string block(const std::string& expression)
  {
    return eval(std::string(kDeclarations) + "fun main() = _block " + expression);
  }
  static constexpr const char* kDeclarations =
      "defcom SetPos = setPos I I S I;; defcom Ping = ping;; defcom Say = say S;; defcom Num = num I;;\n"
      "defcom Pair = pair I S;; defcomvar Any = I S;; defcomvar Bare = ;;\n"
      "typeof ps = [I S];; var ps = nil;;\n";
};

TEST_F(CommBuilderTest, TextsAndBlocksOfTheBuilders)
{
  struct Case {
    const char* expression;
    std::string expected;
  } cases[] = {
      // 30 text bytes, L = 31, 33 bytes in 9 words
      {R"(SetPos [10 (-1) "a\"b\n" nil])", R"("31 9|setPos a ffffffff "a\"b\n" NIL")"},
      {"Ping []", R"("5 2|ping")"},
      {"[_block Num [0]  _block Num [255]  _block Num [16]  _block Num [(-1)]  _block Num [nil]]",
       R"(["6 2|num 0" "7 3|num ff" "7 3|num 10" "13 4|num ffffffff" "8 3|num NIL"])"},
      {R"([_block Say [""]  _block Say [nil]  _block Say ["\\"]])", R"(["7 3|say """ "8 3|say NIL" "9 3|say "\\""])"},
      // NUL written as \z with the bytes after it kept; CR and bytes above 127 as they are
      {R"(Say ["x\zy\013\200\255"])", "\"14 4|say \"x\\zy\r\xc8\xff\"\""},
      {"Pair [nil nil]", R"("13 4|pair NIL NIL")"},
      // defcomvar: the name copied as it is, up to a NUL
      {R"([_block Any "a \"name\\" [1 "s"]  _block Any "cut\zoff" [2 nil]  _block Bare "only" []  _block Bare "" []])",
       R"(["15 5|a "name\ 1 "s"" "10 3|cut 2 NIL" "5 2|only" "1 1|"])"},
  };
  for (const Case& c : cases) {
    const std::string e = c.expression;
    EXPECT_EQ(e[0] == '[' ? eval(std::string(kDeclarations) + "fun main() = " + e) : block(e), c.expected) << e << log();
  }
}

// Long strings keep every byte between their escapes, wherever a run of
// plain bytes starts or ends.
TEST_F(CommBuilderTest, LongStringsAreEscapedWhole)
{
  const std::string piece = "ab\\\"c\\\\d\\ne\\z";  // as the script writes it
  const std::string built = "ab\\\"c\\\\d\\ne\\z";   // as the message carries it
  std::string expected = "say \"";
  for (int i = 0; i < 1500; i++) expected += built;
  expected += "x\"";
  const std::string shown = block("Say [strcat (_repeat \"" + piece + "\" 1500) \"x\"]");
  const size_t bar = shown.find('|');
  ASSERT_NE(bar, std::string::npos) << shown.substr(0, 80);
  EXPECT_EQ(shown.substr(bar + 1, shown.size() - bar - 2), expected);
  EXPECT_EQ(shown.substr(1, bar - 1), std::to_string(expected.size() + 1) + " " + std::to_string((expected.size() + 6) / 4));
}

// An escaped byte is found wherever it falls in a long run of plain bytes:
// at either end, and on each side of the 8-, 16- and 64-byte steps of the
// scan.
TEST_F(CommBuilderTest, AnEscapedByteIsFoundAtEveryOffsetOfARun)
{
  const int kRun = 130;
  for (int at : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 47, 48, 63, 64, 65, 79, 111, 127, 128, 129}) {
    const std::string before = "(_repeat \"x\" " + std::to_string(at) + ")";
    const std::string after = "(_repeat \"x\" " + std::to_string(kRun - 1 - at) + ")";
    std::string expression = "[";
    std::string expected = "[";
    for (const char* escape : {"\\\\", "\\\"", "\\n", "\\z"}) {
      expression += " _block Say [strcat strcat " + before + " \"" + escape + "\" " + after + "]";
      const std::string text = "say \"" + std::string(static_cast<size_t>(at), 'x') + escape +
                               std::string(static_cast<size_t>(kRun - 1 - at), 'x') + "\"";
      expected += std::string(expected.size() > 1 ? " \"" : "\"") + std::to_string(text.size() + 1) + " " +
                  std::to_string((text.size() + 6) / 4) + "|" + text + "\"";
    }
    expression += "]";
    expected += "]";
    EXPECT_EQ(eval(std::string(kDeclarations) + "fun main() = " + expression), expected) << "at " << at << log();
  }
}

TEST_F(CommBuilderTest, NilOperandsGiveNil)
{
  EXPECT_EQ(eval(std::string(kDeclarations) + "fun main() = [_block Pair ps  _block Any nil [1 \"s\"]]"),
            "[nil nil]");
}

// A block of exactly 32767 bytes is built; one byte more, however the
// string gets there (plain bytes, escapes, a long name), gives the marker.
TEST_F(CommBuilderTest, TheSizeCapAndItsMarker)
{
  struct Case {
    const char* expression;
    std::string expected;
  } cases[] = {
      // say "...": 2 + 4 + 1 + n + 1 + 1 bytes
      {R"(Say [_repeat "x" 32758])", "32765 8192"},
      {R"(Say [_repeat "x" 32759])", "0 1"},
      {R"(Say [_repeat "\"" 16379])", "32765 8192"},
      {R"(Say [_repeat "\"" 16380])", "0 1"},
      {R"(Say [strcat (_repeat "\n" 16378) "ab"])", "32765 8192"},
      {R"(Say [strcat (_repeat "\z" 16378) "abc"])", "0 1"},
      {R"(Bare (_repeat "n" 32764) [])", "32765 8192"},
      {R"(Bare (_repeat "n" 32765) [])", "0 1"},
      {R"(Bare (_repeat "n" 40000) [])", "0 1"},
      {R"(Any (_repeat "n" 32760) [1 nil])", "0 1"},
      {R"(Any (_repeat "n" 32759) [1 nil])", "0 1"},
      {R"(Any (_repeat "n" 32758) [1 nil])", "32765 8192"},
      // A run of plain bytes up to the cap, then an escape pair across it
      {R"(Say [strcat (_repeat "x" 32756) "\""])", "32765 8192"},
      {R"(Say [strcat (_repeat "x" 32757) "\""])", "0 1"},
      {R"(Say [strcat (_repeat "x\\" 10919) "a"])", "32765 8192"},
      {R"(Say [strcat (_repeat "x\\" 10919) "ab"])", "0 1"},
      // The second string crosses the cap
      {R"(Pair [1 strcat (_repeat "\n" 16000) (_repeat "y" 755)])", "32765 8192"},
      {R"(Pair [1 strcat (_repeat "\n" 16000) (_repeat "y" 756)])", "0 1"},
  };
  for (const Case& c : cases) {
    const std::string shown = block(c.expression);
    EXPECT_EQ(shown.substr(0, shown.find('|')), "\"" + c.expected + (c.expected == "0 1" ? "\"" : ""))
        << c.expression;
  }
  EXPECT_EQ(eval(std::string(kDeclarations) +
                 "fun main() = [_isCommTooBig Say [_repeat \"x\" 32759]  _isCommTooBig Say [_repeat \"x\" 32758]  "
                 "_isCommTooBig Ping []  _isCommTooBig nil]"),
            "[1 0 0 nil]");
}

// The collector may move everything between the builder's operands and
// its block: every case again with a collection at each allocation.
TEST_F(CommBuilderTest, BuildsSurviveACollectionAtEveryAllocation)
{
  MMcollectAlways = 1;
  EXPECT_EQ(block(R"(SetPos [10 (-1) "a\"b\n" nil])"), R"("31 9|setPos a ffffffff "a\"b\n" NIL")");
  EXPECT_EQ(block(R"(Any (strcat "na" "me") [7 (strcat "x" "y")])"), R"("12 4|name 7 "xy"")");
  MMcollectAlways = 0;
}

// A descriptor letter other than I and S never comes from the checker: it
// is an internal error that ends the machine, nil left.
TEST_F(CommBuilderTest, AnUnknownDescriptorLetterIsAnInternalError)
{
  struct Case {
    int (*builder)(Mmachine*);
    int operands;
  } cases[] = {{MBcom, 2}, {MBcomv, 3}};
  for (const Case& c : cases) {
    m.pp = envSlot_;
    MMpush(&m, ITOO(99));
    if (c.operands == 3) Mpushstrbloc(&m, "name");
    MMpush(&m, ITOO(1));
    MMpush(&m, ITOO(2));
    MMpush(&m, ITOO(2));
    ASSERT_EQ(MBdeftab(&m), 0);
    Mpushstring(&m, c.operands == 3 ? " I Q" : "f I Q");
    m.errorFlag = 0;
    LogCapture log;
    EXPECT_EQ(c.builder(&m), MERRSYN);
    EXPECT_EQ(m.errorFlag, MERRSYN);
    EXPECT_EQ(MMget(&m, 0), NIL);
    EXPECT_EQ(MMget(&m, 1), ITOO(99));
    EXPECT_EQ(log.count(" in comm.cpp\n"), 2);
    m.errorFlag = 0;
  }
  m.pp = envSlot_;
}

}  // namespace
