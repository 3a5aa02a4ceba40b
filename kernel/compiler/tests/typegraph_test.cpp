#include "kernel/compiler/typegraph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typenode.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// A compile context over a source text: the lexer, one token of push-back
// and a message buffer, as a compilation gives them.
class SourceContext final : public TPcontext {
 public:
  explicit SourceContext(const std::string& text) : text_(text), lexer_(text_.c_str()) {}
  int readToken() override
  {
    if (pushedBack_) {
      pushedBack_ = false;
      return 0;
    }
    lexer_.advance();
    if (lexer_.error) return -1;
    return lexer_.current.kind == kTokenEnd ? -2 : 0;
  }
  const char* tokenText() const override { return lexer_.current.text; }
  void pushBack() override { pushedBack_ = true; }
  char* messageBuffer() override { return message_; }
  size_t messageSize() const override { return sizeof message_; }
  std::string message() const { return message_; }

 private:
  std::string text_;
  Lexer lexer_;
  bool pushedBack_ = false;
  char message_[4096] = "";
};

std::string detail(const std::string& found, const std::string& expected)
{
  return ">>> ERROR - Type mismatch (detail):\nFound:    " + found + "\nExpected: " + expected + "\n<<<\n";
}

std::string repeat(const std::string& s, int n)
{
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// A tuple text of n elements, all `element` but the last, which is `last`.
std::string tupleText(int n, const std::string& element, const std::string& last)
{
  std::string t = "[";
  for (int i = 0; i < n; i++) t += (i ? " " : "") + (i == n - 1 ? last : element);
  return t + "]";
}

int collections = 0;
void countCollection() { collections++; }

class TypeGraphTest : public MachineTest {
 protected:
  explicit TypeGraphTest(int32_t words = 4096) : MachineTest(words) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
    TPfresh = 0;
    collections = 0;
  }

  std::string nameText(int32_t word) { return reinterpret_cast<const char*>(MMstart(&m, OTOP(word))); }

  // Reads text onto the stack; the read's code. A failed read leaves the
  // stack as it was.
  int read(const std::string& text)
  {
    const int32_t entry = m.pp;
    EXPECT_EQ(Mpushstring(&m, text.c_str()), 0);
    const int rc = TPtypgraph(&m);
    EXPECT_EQ(m.pp, entry - 1) << text;
    if (rc) m.pp = entry;
    return rc;
  }
  // Writes the node on top and pops the text; "!code" on failure (node popped).
  std::string write()
  {
    const int32_t entry = m.pp;
    const int rc = TPsolvenode(&m);
    EXPECT_EQ(m.pp, entry);
    std::string out = rc ? "!" + std::to_string(rc) : nameText(MMget(&m, 0));
    MMpull(&m);
    return out;
  }
  // Writes the node in `word` without disturbing the stack.
  std::string writeWord(int32_t word)
  {
    MMpush(&m, word);
    return write();
  }
  // Read, collect, write: the canonical text, or "!code".
  std::string canonical(const std::string& text)
  {
    const int rc = read(text);
    if (rc) return "!" + std::to_string(rc);
    MMgc(&m);
    return write();
  }
  int32_t child(int32_t node, int i) { return MMfetch(&m, OTOP(node), 2 + i); }
  std::string label(int32_t node) { return nameText(MMfetch(&m, OTOP(node), 1)); }

  // Everything reachable from the roots: each node's link, label and
  // children, nodes numbered in visiting order, so the picture does not
  // depend on where the collector put the blocks.
  std::string picture(const std::vector<int32_t>& roots)
  {
    std::map<int32_t, int> number;
    std::vector<int32_t> order;
    auto id = [&](int32_t w) -> std::string {
      if (!ISREF(w)) return "nil";
      auto it = number.find(w);
      if (it == number.end()) {
        it = number.emplace(w, static_cast<int>(order.size())).first;
        order.push_back(w);
      }
      return "#" + std::to_string(it->second);
    };
    for (int32_t r : roots) id(r);
    std::string out;
    for (size_t k = 0; k < order.size(); k++) {
      const int32_t n = order[k];
      out += std::to_string(k) + ": link " + id(MMfetch(&m, OTOP(n), 0)) + " " + label(n);
      for (int32_t i = 2; i < MMsize(&m, OTOP(n)); i++) out += " " + id(MMfetch(&m, OTOP(n), i));
      out += "\n";
    }
    return out;
  }
};

// ---- reading and writing -------------------------------------------------------

TEST_F(TypeGraphTest, SignaturesReadBackCanonically)
{
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"I", "I"},
      {"[]", "[]"},
      {"tab tab F", "tab tab F"},
      {"fun [I S] I", "fun [I S] I"},
      {"fun [ u3  S ]  u3", "fun [u0 S] u0"},
      {"fun[[I S ]] Comm", "fun [[I S]] Comm"},
      {"fun [] [I r1]", "fun [] [I r1]"},
      {"[I r1]", "[I r1]"},
      {"[I [S r1 r2]]", "[I [S r1 r2]]"},
      {"fun [tab u0] [u0 r1]", "fun [tab u0] [u0 r1]"},
      {"fun [u0 [u0 r1]] [u0 r1]", "fun [u0 [u0 r1]] [u0 r1]"},
      {"fun [I] [I r2]", "fun [I] [I r2]"},  // the list's tail is the function itself
      {"fun [r2] I", "fun [r2] I"},          // r1 the tuple, r2 the function: the root
      {"tab [S r2]", "tab [S r2]"},
      {"fun [Chn fun [ObjThread u0] u1 u0] ObjThread", "fun [Chn fun [ObjThread u0] u1 u0] ObjThread"},
      {"fun [fun [u0] u1] u1", "fun [fun [u0] u1] u1"},
      {"fun u0 u0", "fun u0 u0"},
      {"fun [u1 u0] [u0 u1]", "fun [u0 u1] [u1 u0]"},
      {"fun [uA ua u0A u00] u0", "fun [u0 u0 u0 u1] u1"},  // hexadecimal numbers, either case
      // Two variables of one label print alike (see SideBySideFunctions).
      {"[fun [u0] u0 fun [u0] u0]", "[fun [u0] u0 fun [u0] u0]"},
      {"fun [I] I ;; trailing tokens", "fun [I] I"},
      {"/* note */ fun [S] // end\n S", "fun [S] S"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
}

// A text read again is made from the steps kept at its first read: the
// same nodes, variables shared as the reader shares them and scoped as it
// scopes them, the same labels and the same fresh numbering after it.
TEST_F(TypeGraphTest, TextReadAgainMakesTheSameGraph)
{
  const char* texts[] = {
      "I",
      "fun [I I] I",
      "fun [u0 u0] u0",
      "fun [I u0 u0] u0",
      "fun [u0 u0 u1] u1",
      "fun [u3 tab [S u5]] [u5 u3]",
      "fun [fun [u0] u1] u1",
      "fun [Chn fun [ObjThread u0] u1 u0] ObjThread",
      "[fun [u0] u0 fun [u0] u0]",  // two variables of one label
      "fun [uA ua u0A u00] u0",
      "fun [fun [u1 u2] u2 fun [u2] u1] []",
      "fun [I] I ;; trailing tokens",
  };
  for (const char* text : texts) {
    TPreset();  // the first read is the reader's own
    std::string pictures[2];
    int fresh[2];
    for (int pass = 0; pass < 2; pass++) {
      TPfresh = 7;
      ASSERT_EQ(read(text), 0) << text;
      fresh[pass] = TPfresh;
      pictures[pass] = picture({MMget(&m, 0)});
      MMpull(&m);
    }
    EXPECT_EQ(pictures[1], pictures[0]) << text;
    EXPECT_EQ(fresh[1], fresh[0]) << text;
  }
}

TEST_F(TypeGraphTest, RefusedTexts)
{
  const char* cases[] = {
      "",                   // no type
      "u0",                 // a variable outside any function's argument part
      "[u0 r1]",            //
      "fun [I] u0",         // first used in a result
      "fun u0 u1",          //
      "[fun [u0] u0 u0]",   // used after the function that introduced it
      "fun [tab u0] [u1 r1]",
      "fun [r3] I",         // a marker above the root
      "r1",                 //
      "[I [r3]]",           //
      "r0",                 // r0 is refused: it would be a variable out of place
      "fun [r0] I",         //
      "u", "uz", "u0g", "r", "rz", "r1x",
      "fun",                // a fun at the end of the text
      "fun [I]",            // no result
      "[I S",               // unterminated tuple
      "tab", "]", "x", "3", "\"S\"", "'c", "fun [I] $",
  };
  for (const char* text : cases) EXPECT_EQ(read(text), -2) << text;
}

TEST_F(TypeGraphTest, ATextReadAgainReadsAlike)
{
  // Tokens of a text read before are not lexed again: every later read must
  // give the same code, graph, variables and log lines as the first.
  struct Case {
    const char* text;
    int code;
    const char* logged;  // a line each read must log, or null
  } cases[] = {
      {"fun [I I] I", 0, nullptr},
      {"fun [u0 [u0 r1]] [u0 r1]", 0, nullptr},
      {"fun [fun [u0] u1 [u0 r1]] [u1 r1]", 0, nullptr},
      {"fun [I] I and more", 0, nullptr},  // the rest is never read
      {"[I S", -2, nullptr},               // the end, read again
      {"fun [I] $", -2, "(!) Illegal character '\\36'\n"},
      {"fun [I] \"S", -2, "(!) '\"' expected before end of input\n"},
      {"fun [I\x01] I", 0, "(!) Illegal character '\\01' in input ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::string first;
    int freshStep = -1;
    for (int round = 0; round < 3; round++) {
      const int before = c.logged ? log.count(c.logged) : 0;
      TPfresh = 0x40;  // the same variable labels each round
      const int fresh = TPfresh;
      const int32_t entry = m.pp;
      ASSERT_EQ(read(c.text), c.code) << "round " << round;
      if (c.logged) {
        EXPECT_EQ(log.count(c.logged), before + 1) << "round " << round;
      }
      if (round == 0) freshStep = TPfresh - fresh;
      EXPECT_EQ(TPfresh - fresh, freshStep) << "round " << round;
      if (c.code) continue;
      const std::string shape = picture({MMget(&m, 0)});
      if (round == 0) first = shape;
      EXPECT_EQ(shape, first) << "round " << round;
      m.pp = entry;
    }
  }
}

TEST_F(TypeGraphTest, ManyTextsReadAgainReadAlike)
{
  // More texts than are kept: the first ones are read as the first time.
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 1500; i++) {
      const std::string text = "fun [T" + std::to_string(i) + " u0] u0";
      ASSERT_EQ(canonical(text), text) << "round " << round;
    }
}

TEST_F(TypeGraphTest, ListTypeIsACycle)
{
  ASSERT_EQ(read("fun [tab u0] [u0 r1]"), 0);
  const int32_t fun = MMget(&m, 0);
  EXPECT_EQ(label(fun), "#fun");
  EXPECT_EQ(TPnbarg(&m, fun), 1);
  const int32_t list = child(fun, 1);
  EXPECT_EQ(label(list), "#tup");
  EXPECT_EQ(child(list, 1), list);              // the tail is the list itself
  EXPECT_EQ(child(list, 0), child(child(child(fun, 0), 0), 0));  // one u0, shared
  EXPECT_EQ(MMfetch(&m, OTOP(list), 0), NIL);
}

TEST_F(TypeGraphTest, SideBySideFunctionsShareNoVariable)
{
  ASSERT_EQ(read("[fun [u0] u0 fun [u0] u0]"), 0);
  const int32_t t = MMget(&m, 0);
  const int32_t first = child(child(child(t, 0), 0), 0), second = child(child(child(t, 1), 0), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(child(child(t, 0), 1), first);
  EXPECT_EQ(child(child(t, 1), 1), second);
  // Functions nested inside one argument part do share.
  ASSERT_EQ(read("fun [fun [u0] I fun [u0] I] I"), 0);
  const int32_t args = child(MMget(&m, 0), 0);
  EXPECT_EQ(child(child(child(args, 0), 0), 0), child(child(child(args, 1), 0), 0));
}

TEST_F(TypeGraphTest, EveryReadGetsVariablesOfItsOwn)
{
  TPfresh = 0x30;
  ASSERT_EQ(read("fun [u0] u0"), 0);
  EXPECT_EQ(label(child(child(MMget(&m, 0), 0), 0)), "u30");
  ASSERT_EQ(read("fun [u0] u0"), 0);
  EXPECT_EQ(label(child(child(MMget(&m, 0), 0), 0)), "u31");
  ASSERT_EQ(read("fun [u2 u0] u0"), 0);  // numbers up to 2 used: three names taken
  EXPECT_EQ(label(child(child(MMget(&m, 0), 0), 0)), "u34");
  EXPECT_EQ(TPfresh, 0x35);
  ASSERT_EQ(read("fun [I] I"), 0);  // no variable, nothing taken
  EXPECT_EQ(TPfresh, 0x35);

  // Labels are 16 bits and wrap.
  TPfresh = 0xffff;
  ASSERT_EQ(read("fun [u1] u1"), 0);
  EXPECT_EQ(label(child(child(MMget(&m, 0), 0), 0)), "u0");
  EXPECT_EQ(TPfresh, 1);

  // The type of nil: a variable of the current number, then the next.
  TPfresh = 0xab;
  ASSERT_EQ(TPnil(&m), 0);
  EXPECT_EQ(label(MMget(&m, 0)), "uab");
  EXPECT_EQ(TPfresh, 0xac);
  EXPECT_EQ(write(), "u0");
}

TEST(TypeNodeText, NumbersAreWrittenAsPrintfWritesThem)
{
  for (unsigned n : {0u, 1u, 9u, 10u, 15u, 16u, 0xabu, 0x100u, 0xfffu, 0xffffu, 0x10000u, 0x89abcdefu, 0xffffffffu}) {
    char expected[16];
    snprintf(expected, sizeof expected, "%c%x", 'r', n);
    char text[10];
    TPnumberText(text, 'r', n);
    EXPECT_STREQ(text, expected);
  }
}

TEST(TypeNodeText, LabelsAreSameWhenStrcmpSaysSo)
{
  const char* labels[] = {"", "#I", "#Id", "#tup", "#tu", "#fun", "u0", "u10", "u1", "#"};
  for (const char* a : labels)
    for (const char* b : labels) EXPECT_EQ(TPsamelabel(a, b), strcmp(a, b) == 0) << a << " " << b;
}

TEST_F(TypeGraphTest, WritingNilsAndVariablesByLabel)
{
  // [nil nil]: every nil is a variable of its own.
  MMpush(&m, NIL);
  Mpushstring(&m, "#tup");
  MMpush(&m, NIL);
  MMpush(&m, NIL);
  MMpush(&m, ITOO(4));
  ASSERT_EQ(MBdeftab(&m), 0);
  EXPECT_EQ(write(), "[u0 u1]");
  MMpush(&m, NIL);
  EXPECT_EQ(write(), "u0");

  // Two distinct variable nodes of one label (two locals called x) print
  // alike; a nil between them takes the next number.
  const int32_t entry = m.pp;
  MMpush(&m, NIL);  // the map
  const int32_t map = m.pp;
  MMpush(&m, NIL);
  Mpushstring(&m, "#tup");
  MMpush(&m, TPaddlabel(&m, map, "lx"));
  MMpush(&m, NIL);
  MMpush(&m, TPaddlabel(&m, map, "lx"));
  EXPECT_NE(MMget(&m, 0), MMget(&m, 2));
  MMpush(&m, ITOO(5));
  ASSERT_EQ(MBdeftab(&m), 0);
  EXPECT_EQ(write(), "[u0 u1 u0]");
  EXPECT_EQ(TPcountlabel(&m, MMget(&m, 0)), 2);
  m.pp = entry;
}

TEST_F(TypeGraphTest, VariableMaps)
{
  MMpush(&m, NIL);
  const int32_t map = m.pp;
  const int32_t a = TPaddlabel(&m, map, "ua");
  ASSERT_TRUE(ISREF(a));
  MMgc(&m);  // the map keeps its nodes
  const int32_t b = TPaddlabel(&m, map, "ub");
  const int32_t a2 = TPaddlabel(&m, map, "ua");
  EXPECT_EQ(TPcountlabel(&m, MMget(&m, 0)), 3);
  EXPECT_EQ(TPsearchtype(&m, MMget(&m, 0), "ua"), a2);  // the most recent
  EXPECT_EQ(TPsearchtype(&m, MMget(&m, 0), "ub"), b);
  EXPECT_EQ(TPsearchtype(&m, MMget(&m, 0), "uc"), NIL);
  EXPECT_EQ(label(a2), "ua");
  TPdelnlabel(&m, map, 1);
  EXPECT_EQ(TPsearchtype(&m, MMget(&m, 0), "ua"), TPsearchtype(&m, MMget(&m, 0), "ua"));
  EXPECT_EQ(label(TPsearchtype(&m, MMget(&m, 0), "ua")), "ua");
  EXPECT_NE(TPsearchtype(&m, MMget(&m, 0), "ua"), a2);
  TPdelnlabel(&m, map, 5);  // more than there are
  EXPECT_EQ(MMget(&m, 0), NIL);
}

TEST_F(TypeGraphTest, ArgumentCount)
{
  const struct {
    const char* text;
    int count;
  } cases[] = {{"fun [I S] I", 2}, {"fun [] I", 0}, {"fun [[I S]] I", 1}, {"fun u0 u0", -1},
               {"fun tab I I", -1}, {"I", -1}, {"[I]", -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(read(c.text), 0) << c.text;
    EXPECT_EQ(TPnbarg(&m, MMget(&m, 0)), c.count) << c.text;
    MMpull(&m);
  }
  EXPECT_EQ(TPnbarg(&m, NIL), -1);
  // A variable bound to a function is not a function: links are not followed.
  ASSERT_EQ(TPnil(&m), 0);
  ASSERT_EQ(read("fun [I] I"), 0);
  SourceContext c("");
  ASSERT_EQ(TPunif(&m, &c, MMget(&m, 1), MMget(&m, 0)), 0);
  EXPECT_EQ(TPtrouver(&m, MMget(&m, 1)), MMget(&m, 0));
  EXPECT_EQ(TPnbarg(&m, MMget(&m, 1)), -1);
}

TEST_F(TypeGraphTest, CheckLeavesTheText)
{
  const struct {
    const char* text;
    int rc;
  } cases[] = {{"fun [u0] u0", 0}, {"[I r1]", 0}, {"fun [I] u0", -2}, {"u0", -2}};
  for (const auto& c : cases) {
    Mpushstring(&m, c.text);
    const int32_t entry = m.pp;
    const int32_t text = MMget(&m, 0);
    EXPECT_EQ(TPcheckfun(&m), c.rc) << c.text;
    EXPECT_EQ(m.pp, entry);
    EXPECT_EQ(MMget(&m, 0), text);
    MMpull(&m);
  }
}

// A text checked again is not read again: the fresh numbering moves as
// reading it each time moves it.
TEST_F(TypeGraphTest, ACheckMovesTheFreshNumberingAsAReadDoes)
{
  for (const char* text : {"fun [u0] u0", "fun [u0 u1 u1] u1", "fun [I I] I", "[I r1]", "fun [fun [u2] u0] u0"}) {
    SCOPED_TRACE(text);
    int read1, read2, checked1, checked2;
    TPreset();
    TPfresh = 7;
    ASSERT_EQ(read(text), 0);
    MMpull(&m);
    read1 = TPfresh;
    ASSERT_EQ(read(text), 0);
    MMpull(&m);
    read2 = TPfresh;
    TPreset();
    TPfresh = 7;
    Mpushstring(&m, text);
    EXPECT_EQ(TPcheckfun(&m), 0);
    checked1 = TPfresh;
    EXPECT_EQ(TPcheckfun(&m), 0);  // from the steps the first check left
    checked2 = TPfresh;
    MMpull(&m);
    EXPECT_EQ(checked1, read1);
    EXPECT_EQ(checked2, read2);
    if (strstr(text, "u0")) { EXPECT_NE(read2, read1); }  // variables take fresh numbers
  }
}

// ---- bounds ----------------------------------------------------------------------

TEST_F(TypeGraphTest, SignatureLengthLimit)
{
  // 4094 characters are read, 4095 refused with -3 before any reading.
  const std::string longest = tupleText(2047, "I", "I");  // 2 * 2047 + 1 characters
  ASSERT_EQ(longest.size(), 4095u);
  EXPECT_EQ(read(longest), -3);
  const std::string fits = "[" + repeat("I ", 2046) + "]";
  ASSERT_EQ(fits.size(), 4094u);
  EXPECT_EQ(read(fits), 0);
  MMpull(&m);
  // Nesting as deep as the text allows fails cleanly, without a crash.
  EXPECT_EQ(read(repeat("[", 4094)), -2);
  EXPECT_EQ(read(repeat("tab ", 1023) + "I"), 0);
  EXPECT_EQ(write(), "!-2");  // too long to write: 4 * 1023 + 1 characters
}

TEST_F(TypeGraphTest, SourceNestingLimit)
{
  // A package source has no length limit; its types have a depth limit.
  const int32_t base = m.pp + 1;
  MMpush(&m, NIL);
  MMpush(&m, NIL);
  const int32_t entry = m.pp;
  LogCapture log;
  SourceContext deep(repeat("tab ", TP_DEPTH_MAX + 1) + "I");
  EXPECT_EQ(TPtypgraphanlz(&m, &deep, base), -2);
  EXPECT_EQ(m.pp, entry);
  EXPECT_TRUE(log.contains("type nested more than 4096 levels deep"));
  SourceContext fits(repeat("tab ", TP_DEPTH_MAX) + "I");
  EXPECT_EQ(TPtypgraphanlz(&m, &fits, base), 0);
}

TEST_F(TypeGraphTest, WrittenTextLimit)
{
  // 1023 characters and the NUL fill TPres exactly; one more is refused.
  const std::string fits = tupleText(511, "I", "I");
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_EQ(canonical(fits), fits);
  const std::string over = tupleText(511, "I", "Ab");
  ASSERT_EQ(over.size(), 1024u);
  LogCapture log;
  ASSERT_EQ(read(over), 0);
  const int32_t entry = m.pp;
  const int32_t node = MMget(&m, 0);
  EXPECT_EQ(TPsolvenode(&m), -2);
  EXPECT_EQ(m.pp, entry);  // the node stays
  EXPECT_EQ(MMget(&m, 0), node);
  EXPECT_LT(strlen(TPres), sizeof TPres);
  EXPECT_TRUE(log.contains("type text longer than 1023 characters: not written"));
  MMpull(&m);
}

// ---- unification -----------------------------------------------------------------

TEST_F(TypeGraphTest, MismatchReportsBothTypes)
{
  // found, expected, and the found type as the report writes it: element
  // pairs that unified before the failing one keep their bindings.
  const struct {
    const char* found;
    const char* expected;
    const char* reported;
  } cases[] = {
      {"I", "S", "I"},
      {"[I S]", "[I S I]", "[I S]"},
      {"fun [I S] I", "fun [I I] I", "fun [I S] I"},
      {"tab [I r1]", "tab [S r1]", "tab [I r1]"},
      {"fun [tab u0 u0] u0", "fun [tab I S] F", "fun [tab I I] I"},  // u0 gets I, then meets S
      {"fun [u0 u0 I] u0", "fun [S F I] S", "fun [S S I] S"},
      {"fun [u0 [u1 S]] I", "fun [I [F I]] I", "fun [I [F S]] I"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(read(c.found), 0);
    ASSERT_EQ(read(c.expected), 0);
    SourceContext ctx("");
    const int32_t entry = m.pp;
    EXPECT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), -2) << c.found;
    EXPECT_EQ(m.pp, entry);
    EXPECT_EQ(ctx.message(), detail(c.reported, c.expected)) << c.found;
    // The pairs on the path to the failure are undone: the two roots are
    // still two types, each written as reported.
    EXPECT_NE(TPtrouver(&m, MMget(&m, 1)), TPtrouver(&m, MMget(&m, 0)));
    EXPECT_EQ(writeWord(MMget(&m, 1)), c.reported);
    EXPECT_EQ(writeWord(MMget(&m, 0)), c.expected);
    m.pp += 2;
  }
}

TEST_F(TypeGraphTest, ClueStaysWhenTypesAreTooLongToWrite)
{
  SourceContext ctx("");
  ASSERT_EQ(read(tupleText(600, "I", "I")), 0);
  ASSERT_EQ(read(tupleText(601, "I", "I")), 0);
  EXPECT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), -2);
  EXPECT_EQ(ctx.message(), ">>> Error - Type mismatch (clue):\nFound:    Tuple 600\nExpected: Tuple 601\n<<<\n");
  m.pp += 2;
  ASSERT_EQ(read(tupleText(600, "I", "S")), 0);
  ASSERT_EQ(read(tupleText(600, "I", "F")), 0);
  EXPECT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), -2);
  EXPECT_EQ(ctx.message(), ">>> ERROR - Type mismatch (clue):\nFound:    Type #S\nExpected: Type #F\n<<<\n");
  m.pp += 2;
}

TEST_F(TypeGraphTest, BindingDirection)
{
  SourceContext ctx("");
  // Of two structures the found one stays the representative.
  ASSERT_EQ(read("[I]"), 0);
  ASSERT_EQ(read("[I]"), 0);
  const int32_t found = MMget(&m, 1), expected = MMget(&m, 0);
  ASSERT_EQ(TPunif(&m, &ctx, found, expected), 0);
  EXPECT_EQ(MMfetch(&m, OTOP(expected), 0), found);
  EXPECT_EQ(MMfetch(&m, OTOP(found), 0), NIL);
  EXPECT_EQ(TPtrouver(&m, child(expected, 0)), child(found, 0));
  // A variable points to the other side, found or expected.
  ASSERT_EQ(TPnil(&m), 0);
  ASSERT_EQ(TPunif(&m, &ctx, MMget(&m, 0), found), 0);
  EXPECT_EQ(MMfetch(&m, OTOP(MMget(&m, 0)), 0), found);
  ASSERT_EQ(TPnil(&m), 0);
  ASSERT_EQ(TPunif(&m, &ctx, found, MMget(&m, 0)), 0);
  EXPECT_EQ(MMfetch(&m, OTOP(MMget(&m, 0)), 0), found);
  // Nil unifies with anything and binds nothing.
  const std::string before = picture({found});
  EXPECT_EQ(TPunif(&m, &ctx, NIL, found), 0);
  EXPECT_EQ(TPunif(&m, &ctx, found, NIL), 0);
  EXPECT_EQ(picture({found}), before);
  EXPECT_EQ(ctx.message(), "");
}

TEST_F(TypeGraphTest, UnifiedGraphsSurviveACollection)
{
  SourceContext ctx("");
  ASSERT_EQ(read("fun [u0 u1] [u1 u0]"), 0);
  ASSERT_EQ(read("fun [I u0] [u0 I]"), 0);
  ASSERT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), 0);
  MMgc(&m);
  EXPECT_EQ(writeWord(MMget(&m, 1)), "fun [I u0] [u0 I]");
  EXPECT_EQ(writeWord(MMget(&m, 0)), "fun [I u0] [u0 I]");
}

TEST_F(TypeGraphTest, NoOccursCheck)
{
  // v against [I v]: the binding builds the list type of I.
  SourceContext ctx("");
  ASSERT_EQ(read("fun [u0 [I u0]] I"), 0);
  const int32_t args = child(MMget(&m, 0), 0);
  ASSERT_EQ(TPunif(&m, &ctx, child(args, 0), child(args, 1)), 0);
  MMgc(&m);
  const int32_t root = MMget(&m, 0);
  EXPECT_EQ(writeWord(child(child(root, 0), 0)), "[I r1]");
  EXPECT_EQ(writeWord(root), "fun [[I r1] [I r1]] I");

  // Two cyclic graphs: unification stops where they meet as one node.
  ASSERT_EQ(read("fun [u0] [u0 r1]"), 0);
  ASSERT_EQ(read("[I r1]"), 0);
  ASSERT_EQ(TPunif(&m, &ctx, child(MMget(&m, 1), 1), MMget(&m, 0)), 0);
  EXPECT_EQ(writeWord(MMget(&m, 1)), "fun [I] [I r1]");
  ASSERT_EQ(TPunif(&m, &ctx, MMget(&m, 0), child(MMget(&m, 1), 1)), 0);  // already one
}

TEST_F(TypeGraphTest, Application)
{
  SourceContext ctx("");
  // The cons rule applied to [I nil]: a list of I.
  const int32_t entry = m.pp;
  ASSERT_EQ(read("fun [u0 [u0 r1]] [u0 r1]"), 0);
  MMpush(&m, NIL);
  Mpushstring(&m, "#tup");
  ASSERT_EQ(read("I"), 0);
  ASSERT_EQ(TPnil(&m), 0);
  MMpush(&m, ITOO(4));
  ASSERT_EQ(MBdeftab(&m), 0);
  ASSERT_EQ(TPunionfun(&m, &ctx), 0);
  EXPECT_EQ(m.pp, entry - 1);
  EXPECT_EQ(write(), "[I r1]");

  // A mismatch leaves the function and the tuple in place.
  ASSERT_EQ(read("fun [I I] I"), 0);
  ASSERT_EQ(read("[I F]"), 0);
  const int32_t fun = MMget(&m, 1), tuple = MMget(&m, 0);
  EXPECT_EQ(TPunionfun(&m, &ctx), -2);
  EXPECT_EQ(m.pp, entry - 2);
  EXPECT_EQ(MMget(&m, 1), fun);
  EXPECT_EQ(MMget(&m, 0), tuple);
  EXPECT_EQ(ctx.message(), detail("[I F]", "[I I]"));
  m.pp = entry;

  // Only a function can be applied.
  ASSERT_EQ(read("I"), 0);
  ASSERT_EQ(read("[I]"), 0);
  EXPECT_EQ(TPunionfun(&m, &ctx), -2);
  EXPECT_EQ(m.pp, entry - 2);
  m.pp = entry;
}

// An application taken without the function's graph leaves what building
// the graph and unifying it leaves: the same nodes reachable from the
// arguments and the result, the same links, the same fresh numbering.
TEST_F(TypeGraphTest, ApplyingLeavesLeavesWhatUnifyingTheGraphLeaves)
{
  struct Case {
    const char* text;
    const char* arguments;  // a tuple: its elements are the arguments, sharing their variables
    int taken;              // TPapplyleaves' answer
  };
  const Case cases[] = {
      {"fun [I I] I", "[I I]", 1},  // settled: only the result is made
      {"fun [S I] S", "[S I]", 1},
      {"fun [F F] [F F]", "[F F]", 1},
      {"fun [I I] I", "[[I] I]", 0},  // a structure where a leaf is expected
      {"fun [I I] I", "[u0 I]", 1},  // the variable is bound to a leaf made for it
      {"fun [I I] I", "[u0 u0]", 1},
      {"fun [I I] I", "[I F]", 0},  // the report is unification's
      {"fun [I I] I", "[I]", 0},
      {"fun [I u0 u0] u0", "[I S S]", 1},
      {"fun [I u0 u0] u0", "[I u0 S]", 1},
      {"fun [I u0 u0] u0", "[I u0 u1]", 1},
      {"fun [I u0 u0] u0", "[u1 u0 u1]", 1},
      {"fun [I u0 u0] u0", "[I [I] [I]]", 0},  // children to unify
      {"fun [I u0 u0] u0", "[I S I]", 0},
      {"fun [I u0] u0", "[u0 u0]", 1},  // the result is bound to the leaf the argument was bound to
      {"fun [u0 u0 u1] u1", "[I u0 u1]", 1},
      {"fun [u0 u0 u1] u1", "[[I S] u0 F]", 1},
      {"fun [u0 u0] I", "[u0 S]", 1},
      {"fun [u0 u0] u0", "[u0 u0]", 1},  // one representative for both arguments
      {"fun [u0 u0] u0", "[I I]", 1},    // two leaves of one label: one is bound to the other
      {"fun [u0 u1 u0] u1", "[u0 S u1]", 1},
      {"fun [u0 u0] u0", "[fun [I] I fun [I] I]", 0},
      {"fun [F F] [F F]", "[F u0]", 1},
      {"fun [tab u0 I] u0", "[tab S I]", 0},  // an array is no leaf
      {"fun [u0 [u0 r1]] [u0 r1]", "[I u0]", 0},
  };
  SourceContext ctx("");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " on " + k.arguments);
    TPreset();
    std::string pictures[2];
    int fresh[2] = {0, 0};
    int codes[2] = {0, 0};
    for (int way = 0; way < 2; way++) {  // the graph, then the leaves
      const int32_t entry = m.pp;
      TPfresh = 7;
      // Read as a function's argument, where a text may make variables.
      ASSERT_EQ(read(std::string("fun ") + k.arguments + " I"), 0);
      const int32_t tuple = child(MMget(&m, 0), 0);
      const int n = TPchildcount(&m, tuple);
      for (int i = 0; i < n; i++) MMpush(&m, child(tuple, i));
      int taken = 0;
      if (way == 1) {
        taken = TPapplyleaves(&m, k.text, n);
        EXPECT_EQ(taken, k.taken);
      }
      if (!taken) {
        ASSERT_EQ(read(k.text), 0);
        ASSERT_EQ(TCtuple(&m, n, 1), 0);
        const int32_t fun = MMget(&m, 0);
        MMset(&m, 0, MMget(&m, 1));
        MMset(&m, 1, fun);
        codes[way] = TPunionfun(&m, &ctx);
      }
      fresh[way] = TPfresh;
      std::vector<int32_t> roots;
      for (int32_t at = m.pp; at < entry; at++) roots.push_back(m.tapeEnd[at]);
      pictures[way] = picture(roots);
      m.pp = entry;
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_EQ(fresh[1], fresh[0]);
    EXPECT_EQ(codes[1], codes[0]);
  }
  // A text not read before is left to the reader, also at an address that
  // held a text read before; and a text is known by what it says, not by
  // where it is.
  char text[] = "fun [I I] I";
  TPreset();
  ASSERT_EQ(read("fun [[I I F F]] I"), 0);
  const int32_t tuple = child(child(MMget(&m, 0), 0), 0);
  auto apply = [&](int first) {
    MMpush(&m, child(tuple, first));
    MMpush(&m, child(tuple, first + 1));
    const int taken = TPapplyleaves(&m, text, 2);
    m.pp += taken ? 1 : 2;
    return taken;
  };
  EXPECT_EQ(apply(0), 0);
  ASSERT_EQ(read(text), 0);
  MMpull(&m);
  EXPECT_EQ(apply(0), 1);
  EXPECT_EQ(apply(2), 0);  // F where I is expected
  memcpy(text, "fun [F F] F", sizeof text);
  EXPECT_EQ(apply(2), 0);  // not read yet
  ASSERT_EQ(read(text), 0);
  MMpull(&m);
  EXPECT_EQ(apply(2), 1);
  EXPECT_EQ(apply(0), 0);
  TPreset();
  EXPECT_EQ(apply(2), 0);
}

// ---- reading from a compilation's source -------------------------------------------

TEST_F(TypeGraphTest, DeclarationsEnterWeakTypes)
{
  // The environment: one package declaring the type Chn.
  MMpush(&m, NIL);
  Mpushstring(&m, "base");
  MMpush(&m, NIL);
  ASSERT_EQ(Maddvar(&m, m.pp, "Chn", VAR_KIND_TYPE), 0);
  MMpush(&m, ITOO(0));
  MMpush(&m, ITOO(3));
  ASSERT_EQ(MBdeftab(&m), 0);
  ASSERT_EQ(PKaddpak(&m), 0);
  const int32_t base = m.pp + 1;  // base - 1 the environment
  MMpush(&m, NIL);               // base - 2 the declarations
  ASSERT_EQ(Maddvar(&m, base - 2, "I", VAR_KIND_TYPE), 0);
  ASSERT_EQ(Maddvar(&m, base - 2, "K", -6), 0);  // a constructor, not a type

  LogCapture log;
  SourceContext ctx("fun [Foo Chn tab Foo K I] Bar ;;");
  const int32_t entry = m.pp;
  ASSERT_EQ(TPtypgraphanlz(&m, &ctx, base), 0);
  EXPECT_EQ(m.pp, entry - 1);
  ASSERT_EQ(ctx.readToken(), 0);  // the reader stops right after the type
  EXPECT_STREQ(ctx.tokenText(), ";;");
  EXPECT_EQ(write(), "fun [Foo Chn tab Foo K I] Bar");

  EXPECT_EQ(log.count("weak type : Foo\n"), 1);
  EXPECT_EQ(log.count("weak type : Bar\n"), 1);
  EXPECT_FALSE(log.contains("weak type : Chn"));
  EXPECT_FALSE(log.contains("weak type : I"));
  const int32_t list = MMgetbase(&m, base, -2);
  EXPECT_EQ(Mnbvar(&m, list), 4);  // K could not be entered: the read went on
  for (const char* name : {"Foo", "Bar"}) {
    const int32_t v = Msearchvartyp(&m, list, name);
    ASSERT_GE(v, 0) << name;
    EXPECT_EQ(MMfetch(&m, v, VAR_VALUE), ITOO(0));
    EXPECT_EQ(MMfetch(&m, v, VAR_KIND), ITOO(-3));
    EXPECT_EQ(MMfetch(&m, v, VAR_TYPE), NIL);
  }
  EXPECT_EQ(Msearchvartyp(&m, list, "K"), -1);
}

TEST_F(TypeGraphTest, MonomorphicReading)
{
  const int32_t base = m.pp + 1;
  MMpush(&m, NIL);
  MMpush(&m, NIL);
  ASSERT_EQ(Maddvar(&m, base - 2, "I", VAR_KIND_TYPE), 0);
  const int32_t entry = m.pp;
  for (const char* text : {"fun [u0] u0", "[fun [u0] u0]", "tab u1"}) {
    SourceContext ctx(text);
    EXPECT_EQ(TPtypgraphanlzmono(&m, &ctx, base), -2) << text;
    EXPECT_EQ(m.pp, entry);
    SourceContext poly(text);
    EXPECT_EQ(TPtypgraphanlz(&m, &poly, base), std::string(text) == "tab u1" ? -2 : 0) << text;
    m.pp = entry;
  }
  SourceContext ctx("fun [I] [I r1] ;;");
  ASSERT_EQ(TPtypgraphanlzmono(&m, &ctx, base), 0);
  EXPECT_EQ(write(), "fun [I] [I r1]");
}

// ---- the collector in the middle ----------------------------------------------------

// A tape so large that a collection is enough and the tape never grows: a
// heap filled with garbage then collects in the middle of whatever comes next.
class TypeGraphGcTest : public TypeGraphTest {
 protected:
  TypeGraphGcTest() : TypeGraphTest(MM_GROW_STEP + 0x10000) {}
  // One garbage block, so that only `room` words are free.
  void leaveRoom(int32_t room)
  {
    const int64_t size = static_cast<int64_t>(m.tapeSize) + m.pp - m.heapTop - m.margin - room - MM_HEADER;
    if (size > 0) {
      ASSERT_GE(MMmalloc(&m, static_cast<int32_t>(size), MM_RAW), 0);
    }
  }
};

// A variable's entry is made of pushes that may each collect: whichever
// one does, the entry holds the node answered, under its own label.
TEST_F(TypeGraphGcTest, AVariableEntrySurvivesACollectionAtEachOfItsPushes)
{
  MMgcClearHook = countCollection;
  MMpush(&m, NIL);
  const int32_t map = m.pp;
  for (int32_t room = 0; room < 40; room++) {
    SCOPED_TRACE(room);
    leaveRoom(room);
    const int32_t node = TPaddlabel(&m, map, "u7");
    ASSERT_TRUE(ISREF(node));
    EXPECT_EQ(TPsearchtype(&m, m.tapeEnd[map], "u7"), node);
    EXPECT_EQ(label(node), "u7");
    // The entry shares the node's label, and a later entry keeps it behind.
    EXPECT_EQ(MMstart(&m, OTOP(m.tapeEnd[map]))[0], MMstart(&m, OTOP(node))[TP_LABEL]);
    leaveRoom(room);
    const int32_t later = TPaddlabel(&m, map, "lcount");
    ASSERT_TRUE(ISREF(later));
    EXPECT_EQ(TPsearchtypeafter(&m, m.tapeEnd[map], 'l', "count"), later);
    EXPECT_EQ(label(TPsearchtype(&m, m.tapeEnd[map], "u7")), "u7");
    EXPECT_EQ(TPcountlabel(&m, m.tapeEnd[map]), 2);
    m.tapeEnd[map] = NIL;
  }
  EXPECT_GT(collections, 20);
}

TEST_F(TypeGraphGcTest, GraphsSurviveCollectionsAtEveryStep)
{
  MMgcClearHook = countCollection;
  const char* sig = "fun [Chn fun [ObjThread u0] u1 u0 tab [u0 r1] [I [S r1 r2]]] [u0 r1]";
  const char* same = "fun [Chn fun [ObjThread I] S I tab [I r1] [I [S r1 r2]]] [I r1]";
  const char* clash = "fun [Chn fun [ObjThread I] S F tab [I r1] [I [S r1 r2]]] [I r1]";
  const int32_t entry = m.pp;
  int rounds = 0;
  for (int32_t room = 0; room < 360; room += 7, rounds++) {
    SourceContext ctx("");
    leaveRoom(room);
    ASSERT_EQ(read(sig), 0);
    leaveRoom(room);
    ASSERT_EQ(read(clash), 0);
    leaveRoom(room);
    EXPECT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), -2);
    // u0 and u1 keep what the arguments before the clash gave them.
    EXPECT_EQ(ctx.message(), detail(same, clash));
    MMpull(&m);
    leaveRoom(room);
    ASSERT_EQ(read(same), 0);
    ASSERT_EQ(TPunif(&m, &ctx, MMget(&m, 1), MMget(&m, 0)), 0);
    leaveRoom(room);
    EXPECT_EQ(writeWord(MMget(&m, 1)), same);
    leaveRoom(room);
    EXPECT_EQ(write(), same);
    leaveRoom(room);
    EXPECT_EQ(write(), same);
    EXPECT_EQ(m.pp, entry);
  }
  EXPECT_GT(collections, 2 * rounds);
}

}  // namespace
