#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "kernel/errors.h"
#include "kernel/vm/disasm.h"
#include "kernel/vm/tests/vm_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// ---- test natives: plain functions, so what they see goes through globals

// fun [I I I] I: a*100 + b*10 + c, so the argument order shows.
int natDigits(Mmachine* m)
{
  int32_t c = OTOI(MMpull(m)), b = OTOI(MMpull(m)), a = OTOI(MMpull(m));
  return MMpush(m, ITOO(a * 100 + b * 10 + c));
}
// fun [I] I: fails the way a native division by zero does.
int natFailDiv(Mmachine* m)
{
  MMset(m, 0, NIL);
  return MERRDIV;
}
// fun [u0] u0: a full collection, the argument left as the result.
int natCollect(Mmachine* m) { return MMgc(m); }
// fun [u0] u0: the whole tape grown and moved to a new place (the old one given back).
int natGrowTape(Mmachine* m)
{
  PageAfterTheTape taken(*m);
  return MMnewSizeTape(m, m->tapeSize);
}
// fun [u0] u0 that leaves two words.
int natUnbalanced(Mmachine* m) { return MMpush(m, ITOO(7)); }
// fun [u0] u0: remembers the stack top.
int32_t gDepth = 0;
int natProbe(Mmachine* m)
{
  gDepth = m->pp;
  return 0;
}
// fun [] I: counts its calls.
int gCalls = 0;
int natCount(Mmachine* m)
{
  gCalls++;
  return MMpush(m, ITOO(gCalls));
}

// fun [I] I: runs the script function kept at gInner on its argument, as a
// native of a plug-in would: its result + 1000, or its failure code.
int32_t gInner = 0;
Interpreter* gSeenInside = nullptr;
int natNested(Mmachine* m)
{
  Interpreter* outer = Interpreter::current;
  int32_t x = MMpull(m);
  int32_t saved = m->pp;
  MMpush(m, x);
  MMpush(m, m->tapeEnd[gInner]);
  int rc = Minterpreter(m);
  EXPECT_EQ(Interpreter::current, outer);
  if (rc != 1) {
    m->pp = saved;
    return MMpush(m, ITOO(rc));
  }
  int32_t r = MMpull(m);
  return MMpush(m, ITOO(OTOI(r) + 1000));
}
// fun [u0] u0: remembers the running interpreter.
int natSeeCurrent(Mmachine*)
{
  gSeenInside = Interpreter::current;
  return 0;
}

// fun [u0] u0: the call-stack registers at depths 0 to 2.
struct Registers {
  bool ok;
  int32_t bp, fp;
} gRegs[3];
int natRegisters(Mmachine*)
{
  for (int d = 0; d < 3; d++)
    gRegs[d].ok = Interpreter::getCallStackRegisters(Interpreter::current, d, &gRegs[d].bp, &gRegs[d].fp);
  return 0;
}

// A log's text without its time stamps, which may tick between two runs.
std::string unstamped(const std::string& text)
{
  static const std::regex stamp(R"(\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : )");
  return std::regex_replace(text, stamp, "");
}

int32_t floatWord(float x)
{
  int32_t w;
  memcpy(&w, &x, 4);
  return w;
}

class Interp : public VmTest {
 protected:
  // Runs body + kReturn as a function of no argument; its result.
  int32_t eval(Asm body)
  {
    body.op(kReturn);
    int32_t f = function(0, 0, body);
    EXPECT_EQ(run(f), 1);
    return result;
  }
  // The status of body + kReturn run as a function of no argument.
  int fails(Asm body, int nlocals = 0)
  {
    body.op(kReturn);
    return run(function(0, nlocals, body));
  }

  // What a run of f shows: its status, its log without the time stamps and,
  // after a success, the first `words` words of the tuple it returned.
  struct Outcome {
    int rc;
    std::string report;
    std::vector<int32_t> words;
  };
  Outcome outcome(int32_t f, const std::vector<int32_t>& args, int words)
  {
    LogCapture log;
    Outcome o{run(f, args), "", {}};
    o.report = unstamped(log.text());
    if (o.rc == 1)
      for (int i = 0; i < words; i++) o.words.push_back(MMfetch(&m, OTOP(result), i));
    return o;
  }

  // The superinstructions that return, each beside its two instructions:
  // called from a caller that adds 100, and run alone.
  void returnsInOneStep()
  {
    struct Case {
      const char* what;
      std::vector<int> super, plain;
    } cases[] = {
        {"local 0", {kReturnLocal0, kReturn}, {kGetLocal0, kReturn}},
        {"local 1", {kReturnLocal1, kReturn}, {kGetLocal1, kReturn}},
        {"local 2, nil", {kReturnLocal2, kReturn}, {kGetLocal2, kReturn}},
        {"local 3", {kReturnLocal3, kReturn}, {kGetLocal3, kReturn}},
        {"nil", {kReturnNil, kReturn}, {kPushNil, kReturn}},
        {"0", {kReturnInt0, kReturn}, {kPushInt0, kReturn}},
        {"1", {kReturnInt1, kReturn}, {kPushInt1, kReturn}},
        {"2", {kReturnInt2, kReturn}, {kPushInt2, kReturn}},
        {"a sum", {kGetLocal0, kGetLocal3, kAddReturn, kReturn}, {kGetLocal0, kGetLocal3, kAdd, kReturn}},
        {"a sum with nil", {kGetLocal0, kGetLocal2, kAddReturn, kReturn}, {kGetLocal0, kGetLocal2, kAdd, kReturn}},
    };
    const std::vector<int32_t> args = {ITOO(10), ITOO(11), NIL, ITOO(13)};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto results = [&](const std::vector<int>& body) {
        Asm callee;
        for (int op : body) callee.op(op);
        const int32_t inner = function(4, 0, callee);
        Asm caller;  // inner(10, 11, nil, 13) + 100
        for (int32_t a : args) {
          if (a == NIL)
            caller.op(kPushNil);
          else
            caller.pushInt(OTOI(a));
        }
        caller.op(kGetGlobal0).op(kCall).pushInt(100).op(kAdd).op(kReturn);
        EXPECT_EQ(run(function(0, 0, caller, {variable("inner", word(inner))})), 1);
        const int32_t called = result;
        EXPECT_EQ(run(inner, args), 1);
        return std::pair{called, result};
      };
      EXPECT_EQ(results(c.super), results(c.plain));
    }
  }

  // A pair made and returned (kMkTuple2 then kReturn, which runs without a
  // dispatch of its own but in developer mode) reaches its caller whole,
  // the caller's stack as a plain return leaves it; also when it is the
  // run's result.
  void pairReturnedInOneStep()
  {
    Asm callee;
    callee.op(kGetLocal1).op(kGetLocal0).op(kMkTuple2).op(kReturn);
    const int32_t inner = function(2, 0, callee);
    Asm caller;  // 7, then inner(3, 4): [4 3]; 7 + 100 * 4 + 3
    caller.pushInt(7).pushInt(3).pushInt(4).op(kGetGlobal0).op(kCall);
    caller.op(kDup).op(kGetField0).pushInt(100).op(kMul).op(kSwap).op(kGetField1).op(kAdd).op(kAdd).op(kReturn);
    ASSERT_EQ(run(function(0, 0, caller, {variable("inner", word(inner))})), 1);
    EXPECT_EQ(result, ITOO(410));
    ASSERT_EQ(run(inner, {ITOO(5), NIL}), 1);
    ASSERT_TRUE(ISREF(result));
    EXPECT_EQ(MMfetch(&m, OTOP(result), 0), NIL);
    EXPECT_EQ(MMfetch(&m, OTOP(result), 1), ITOO(5));
  }

  // A false and a nil assertion at line 42 of a function "check" in the
  // package "testpkg"; the texts name the package only in developer mode.
  void assertionMessages(bool dev)
  {
    int32_t pkg = package("testpkg");
    int32_t var = variable("check", NIL, pkg);
    for (bool isNil : {false, true}) {
      Asm a;
      a.op(isNil ? kPushNil : kPushInt0).op(kAssert, 42).op(kReturn);
      int32_t f = named(var, 0, 0, a);
      const char* what = isNil ? "Null assertion" : "Assertion violated";
      char expected[256];
      if (dev)
        snprintf(expected, sizeof expected, "(!) Package 'testpkg', line #42, function 'check' (0x%x): %s\n",
                 block(f), what);
      else
        snprintf(expected, sizeof expected, "(!) Function 0x%x, line #42: %s\n", block(f), what);
      LogCapture log;
      EXPECT_EQ(run(f), MERRSYN);
      EXPECT_EQ(log.count(expected), 1) << log.text();
      EXPECT_EQ(log.count("syntax error\n"), 1);
    }
    // A true assertion is the value nil.
    EXPECT_EQ(eval(Asm().op(kPushInt1).op(kAssert, 7)), NIL);
  }
};

// ---- arithmetic -------------------------------------------------------

TEST_F(Interp, IntegerOperations)
{
  struct Case {
    const char* what;
    std::function<void(Asm&)> code;
    int32_t expected;  // a value word
  };
  auto two = [](int32_t a, int32_t b, int op) {
    return [=](Asm& c) { c.pushInt(a).pushInt(b).op(op); };
  };
  auto one = [](int32_t a, int op) { return [=](Asm& c) { c.pushInt(a).op(op); }; };
  auto nilAnd = [](int32_t b, int op) { return [=](Asm& c) { c.op(kPushNil).pushInt(b).op(op); }; };
  const Case cases[] = {
      {"add", two(2, 3, kAdd), ITOO(5)},
      {"sub", two(2, 5, kSub), ITOO(-3)},
      {"mul", two(-4, 6, kMul), ITOO(-24)},
      {"div rounds toward zero", two(-7, 2, kDiv), ITOO(-3)},
      {"mod takes the sign of a", two(-7, 2, kMod), ITOO(-1)},
      {"div by a negative", two(7, -2, kDiv), ITOO(-3)},
      {"mod by a negative", two(7, -2, kMod), ITOO(1)},
      {"and", two(12, 10, kAnd), ITOO(8)},
      {"or", two(12, 10, kOr), ITOO(14)},
      {"eor", two(12, 10, kEor), ITOO(6)},
      {"not", one(5, kNot), ITOO(-6)},
      {"neg", one(5, kNeg), ITOO(-5)},
      {"shl", two(3, 4, kShl), ITOO(48)},
      {"shr is arithmetic", two(-16, 2, kShr), ITOO(-4)},
      {"shl by 40", two(1, 40, kShl), ITOO(0)},
      {"shr by 40", two(-1, 40, kShr), ITOO(-1)},
      {"shr by a negative count", two(16, -1, kShr), ITOO(0)},
      {"lt", two(2, 3, kLt), ITOO(1)},
      {"gt", two(-3, 2, kGt), ITOO(0)},
      {"le", two(3, 3, kLe), ITOO(1)},
      {"ge", two(2, 3, kGe), ITOO(0)},
      {"eq", two(4, 4, kEq), ITOO(1)},
      {"ne", two(1, 2, kNe), ITOO(1)},
      {"andb", two(2, 0, kAndB), ITOO(0)},
      {"orb", two(0, 5, kOrB), ITOO(1)},
      {"non of 0", one(0, kNon), ITOO(1)},
      {"non of 3", one(3, kNon), ITOO(0)},
      {"inc", one(4, kInc), ITOO(5)},
      {"dec", one(0, kDec), ITOO(-1)},
      {"sqr", one(-9, kSqr), ITOO(81)},
      {"isZero", one(0, kIsZero), ITOO(1)},
      {"isOne", one(1, kIsOne), ITOO(1)},
      {"isTwo of 3", one(3, kIsTwo), ITOO(0)},
      {"notOne of 2", one(2, kNotOne), ITOO(1)},
      {"notTwo of 2", one(2, kNotTwo), ITOO(0)},
      // Integers have 31 bits and wrap.
      {"add wraps", two(0x3fffffff, 1, kAdd), ITOO(-0x40000000)},
      {"inc wraps", one(0x3fffffff, kInc), ITOO(-0x40000000)},
      {"mul wraps", two(0x40000, 0x40000, kMul), ITOO(0)},
      {"neg of the smallest", one(-0x40000000, kNeg), ITOO(-0x40000000)},
      {"div of the smallest by -1", two(-0x40000000, -1, kDiv), ITOO(-0x40000000)},
      // Nil in, nil out, except for the identity tests.
      {"add nil", nilAnd(3, kAdd), NIL},
      {"lt nil", nilAnd(3, kLt), NIL},
      {"div nil by 0", nilAnd(0, kDiv), NIL},
      {"shl nil", nilAnd(1, kShl), NIL},
      {"neg nil", [](Asm& c) { c.op(kPushNil).op(kNeg); }, NIL},
      {"eq nil nil", [](Asm& c) { c.op(kPushNil).op(kPushNil).op(kEq); }, ITOO(1)},
      {"ne nil 0", nilAnd(0, kNe), ITOO(1)},
      {"isZero nil", [](Asm& c) { c.op(kPushNil).op(kIsZero); }, ITOO(0)},
      {"notOne nil", [](Asm& c) { c.op(kPushNil).op(kNotOne); }, ITOO(1)},
      // Stack shuffles and short constants.
      {"dup", [](Asm& c) { c.pushInt(4).op(kDup).op(kAdd); }, ITOO(8)},
      {"swap", [](Asm& c) { c.pushInt(1).pushInt(2).op(kSwap).op(kSub); }, ITOO(1)},
      {"swap2", [](Asm& c) { c.pushInt(1).pushInt(2).pushInt(3).op(kSwap2).op(kDrop).op(kDrop); }, ITOO(3)},
      {"pushByte", [](Asm& c) { c.op(kPushByte).u8(200); }, ITOO(200)},
      {"pushInt0..2", [](Asm& c) { c.op(kPushInt0).op(kPushInt1).op(kAdd).op(kPushInt2).op(kAdd); }, ITOO(3)},
      {"break", [](Asm& c) { c.op(kBreak); }, NIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Asm a;
    c.code(a);
    EXPECT_EQ(eval(a), c.expected);
  }
}

TEST_F(Interp, DivisionByZeroIsRaised)
{
  for (int op : {kDiv, kMod}) {
    LogCapture log;
    m.errorFlag = 0;
    EXPECT_EQ(fails(Asm().pushInt(1).op(kPushInt0).op(op)), MERRDIV);
    EXPECT_EQ(m.errorFlag, MERRDIV);
    EXPECT_EQ(log.count("division by zero error\n"), 1);
    EXPECT_TRUE(log.contains(" in interpreter\n"));
  }
  for (float zero : {0.0f, -0.0f}) {
    m.errorFlag = 0;
    EXPECT_EQ(fails(Asm().pushFloat(1.0f).pushFloat(zero).op(kDivF)), MERRDIV) << zero;
    EXPECT_EQ(m.errorFlag, MERRDIV);
  }
}

TEST_F(Interp, FloatOperationsClearBitZero)
{
  struct Case {
    const char* what;
    std::function<void(Asm&)> code;
    int32_t expected;
  };
  auto two = [](float x, float y, int op) {
    return [=](Asm& c) { c.pushFloat(x).pushFloat(y).op(op); };
  };
  auto one = [](float x, int op) { return [=](Asm& c) { c.pushFloat(x).op(op); }; };
  auto nan = [](Asm& c) {  // inf - inf
    c.pushFloat(1e38f).pushFloat(1e38f).op(kMulF).op(kDup).op(kSubF);
  };
  const Case cases[] = {
      {"addf", two(1.5f, 2.25f, kAddF), FTOO(3.75f)},
      {"subf", two(1.5f, 2.25f, kSubF), FTOO(-0.75f)},
      {"mulf", two(1.5f, -2.0f, kMulF), FTOO(-3.0f)},
      {"divf with an odd quotient", two(1.0f, 3.0f, kDivF), floatWord(1.0f / 3.0f) & ~1},
      {"negf", one(2.0f, kNegF), FTOO(-2.0f)},
      {"incf", one(1.5f, kIncF), FTOO(2.5f)},
      {"decf", one(1.5f, kDecF), FTOO(0.5f)},
      {"sqrf", one(1.5f, kSqrF), FTOO(2.25f)},
      {"itof", [](Asm& c) { c.pushInt(-7).op(kItoF); }, FTOO(-7.0f)},
      {"ftoi truncates", one(2.9f, kFtoI), ITOO(2)},
      {"ftoi truncates toward zero", one(-2.9f, kFtoI), ITOO(-2)},
      {"ftoi saturates", one(1e20f, kFtoI), ITOO(0x3fffffff)},
      {"ftoi saturates below", one(-1e20f, kFtoI), ITOO(-0x40000000)},
      {"ftoi of a NaN", [&](Asm& c) { nan(c); c.op(kFtoI); }, ITOO(0)},
      {"pushFloat clears bit 0", [](Asm& c) { c.op(kPushFloat, floatWord(1.0f) | 1); }, FTOO(1.0f)},
      {"pushFloat0 is the integer 0", [](Asm& c) { c.op(kPushFloat0); }, ITOO(0)},
      {"pushFloat1", [](Asm& c) { c.op(kPushFloat1); }, FTOO(1.0f)},
      {"eqf", two(1.0f, 1.0f, kEqF), ITOO(1)},
      {"nef", two(1.0f, 1.0f, kNeF), ITOO(0)},
      {"ltf", two(-1.0f, 1.0f, kLtF), ITOO(1)},
      {"gtf", two(-1.0f, 1.0f, kGtF), ITOO(0)},
      {"lef", two(2.0f, 2.0f, kLeF), ITOO(1)},
      {"gef", two(1.0f, 2.0f, kGeF), ITOO(0)},
      {"NaN eqf itself", [&](Asm& c) { nan(c); c.op(kDup).op(kEqF); }, ITOO(0)},
      {"NaN nef itself", [&](Asm& c) { nan(c); c.op(kDup).op(kNeF); }, ITOO(1)},
      {"NaN ltf 1", [&](Asm& c) { nan(c); c.pushFloat(1.0f).op(kLtF); }, ITOO(0)},
      {"addf nil", [](Asm& c) { c.op(kPushNil).pushFloat(1.0f).op(kAddF); }, NIL},
      {"divf nil by 0", [](Asm& c) { c.op(kPushNil).pushFloat(0.0f).op(kDivF); }, NIL},
      {"negf nil", [](Asm& c) { c.op(kPushNil).op(kNegF); }, NIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Asm a;
    c.code(a);
    EXPECT_EQ(eval(a), c.expected);
  }
  // A NaN is an ordinary even word, never nil.
  Asm a;
  nan(a);
  int32_t w = eval(a);
  EXPECT_NE(w, NIL);
  EXPECT_EQ(w & 1, 0);
  EXPECT_TRUE(std::isnan(OTOF(w)));
}

// ---- control flow, locals, strings ----------------------------------------

TEST_F(Interp, LoopOverLocalsWithLongForms)
{
  // sum(n): local 9 counts down from n, local 8 sums: 10 locals in all, so
  // the long forms kGetLocal/kSetLocal reach them.
  Asm a;
  a.op(kGetLocal0).op(kSetLocal).u8(9).op(kDrop);
  a.op(kPushInt0).op(kSetLocal).u8(8).op(kDrop);
  int32_t top = a.here();
  a.op(kGetLocal).u8(9);
  int32_t exit = a.jump(kJumpIfFalse);
  a.op(kGetLocal).u8(8).op(kGetLocal).u8(9).op(kAdd).op(kSetLocal).u8(8).op(kDrop);
  a.op(kGetLocal).u8(9).op(kDec).op(kSetLocal).u8(9).op(kDrop);
  a.land(a.jump(kJump), top);
  a.land(exit);
  a.op(kGetLocal).u8(8).op(kReturn);
  int32_t f = function(1, 9, a);
  ASSERT_EQ(run(f, {ITOO(100)}), 1);
  EXPECT_EQ(result, ITOO(5050));
}

TEST_F(Interp, ConditionalJumpsOnNil)
{
  // Nil is not the integer 0: kJumpIfTrue jumps on it, kJumpIfFalse does not.
  for (auto [op, jumps] : {std::pair{kJumpIfTrue, true}, std::pair{kJumpIfFalse, false}}) {
    Asm a;
    a.op(kPushNil);
    int32_t j = a.jump(op);
    a.pushInt(0).op(kReturn);
    a.land(j);
    a.pushInt(1).op(kReturn);
    int32_t f = function(0, 0, a);
    ASSERT_EQ(run(f), 1);
    EXPECT_EQ(result, ITOO(jumps ? 1 : 0)) << opName(op);
  }
}

// ---- superinstructions ------------------------------------------------

// Each superinstruction answers what its sequence answers one instruction
// at a time, for every local it names, second operand, operation and value
// of the locals (nil, below, equal, above): the value it pushes, or the way
// its jump goes.
TEST_F(Interp, SuperinstructionsAnswerAsTheirSequences)
{
  struct Second {
    const char* what;
    std::function<void(Asm&)> put;
  };
  auto plainOp = [](int op) { return Second{opName(op), [op](Asm& a) { a.op(op); }}; };
  auto wideInt = [](int32_t n) {
    return Second{"kPushInt", [n](Asm& a) { a.op(kPushInt, n); }};
  };
  const std::vector<Second> smalls = {plainOp(kPushInt0), plainOp(kPushInt1), plainOp(kPushInt2)};
  const std::vector<Second> nil = {plainOp(kPushNil)};
  const std::vector<Second> locals = {plainOp(kGetLocal0), plainOp(kGetLocal3), plainOp(kGetLocal5),
                                      plainOp(kGetLocal7)};
  const std::vector<Second> ints = {wideInt(1000), wideInt(-1), wideInt(40)};
  const std::vector<int> orders = {kLt, kGt, kLe, kGe, kEq, kNe};
  struct Family {
    int super;  // the superinstruction of local `from`
    int from, to;
    std::vector<Second> seconds;
    std::vector<int> ops;
    bool jumps;
  };
  std::vector<Family> families = {
      {kLocal0Add, 0, 3, smalls, {kAdd}, false},
      {kLocal0Sub, 0, 3, smalls, {kSub}, false},
      {kLocal0EqNilJump, 0, 3, nil, {kEq}, true},
      {kLocal0NeNilJump, 0, 3, nil, {kNe}, true},
      {kLocal4ConstOp, 4, 7, smalls, {kAdd, kSub}, false},
      {kLocal4ConstJump, 4, 7, smalls, orders, true},
      {kLocal4LocalJump, 4, 7, locals, orders, true},
      {kLocal0IntJump, 0, 7, ints, orders, true},
  };
  for (int i = 0; i < 6; i++) {
    families.push_back({kLocal0LtJump + 4 * i, 0, 3, smalls, {orders[static_cast<size_t>(i)]}, true});
    families.push_back({kLocal0LtLocalJump + 4 * i, 0, 3, locals, {orders[static_cast<size_t>(i)]}, true});
  }
  const int32_t values[] = {NIL, ITOO(-3), ITOO(0), ITOO(1), ITOO(2), ITOO(40), ITOO(1000)};
  const int32_t others[] = {NIL, ITOO(1), ITOO(7)};
  // The sequence as a function of eight arguments: a value ends it, a jump
  // returns 1 when taken and 0 when not.
  auto sequence = [&](const Family& fam, int first, const Second& second, int op) {
    Asm a;
    a.op(first);
    second.put(a);
    a.op(op);
    if (fam.jumps) {
      const int32_t j = a.jump(kJumpIfFalse);
      a.pushInt(0).op(kReturn);
      a.land(j);
      a.pushInt(1);
    }
    a.op(kReturn);
    return function(8, 0, a);
  };
  for (const Family& fam : families)
    for (int k = fam.from; k <= fam.to; k++)
      for (const Second& second : fam.seconds)
        for (int op : fam.ops) {
          const int32_t kept = m.pp;
          const int super = fam.super + k - fam.from;
          const int32_t superF = sequence(fam, super, second, op);
          const int32_t plainF = sequence(fam, kGetLocal0 + k, second, op);
          for (int32_t v : values)
            for (int32_t other : others) {
              SCOPED_TRACE(std::string(opName(super)) + " " + second.what + " " + opName(op) + " on " +
                           std::to_string(v) + ", others " + std::to_string(other));
              std::vector<int32_t> args(8, other);
              args[static_cast<size_t>(k)] = v;
              ASSERT_EQ(run(plainF, args), 1);
              const int32_t expected = result;
              ASSERT_EQ(run(superF, args), 1);
              EXPECT_EQ(result, expected);
            }
          m.pp = kept;  // the two functions go
        }
}

// The superinstructions that return (a local, nil, a small integer, a sum)
// answer as their two instructions do: the result in the caller's stack and
// the caller going on after its call, or the run's result when nothing
// called. Developer mode, which checks the stack at each return, runs the
// two alone: the Developer fixture runs this too.
TEST_F(Interp, ValuesReturnedInOneStep) { returnsInOneStep(); }
TEST_F(Interp, APairReturnedInOneStep) { pairReturnedInOneStep(); }

// kLocalKCallGlobal calls global J on local K as kGetLocalK, kGetGlobalJ,
// kCall do, a script function or a native; a nil global raises the same
// error.
TEST_F(Interp, ACallOnALocalInOneStep)
{
  Asm d;  // 1000 + its argument
  d.op(kGetLocal0).pushInt(1000).op(kAdd).op(kReturn);
  const int32_t script = variable("plus", word(function(1, 0, d)));
  const int32_t nothing = variable("nothing", NIL);
  for (int k = 0; k < 4; k++)
    for (int j : {0, 1}) {
      SCOPED_TRACE(std::to_string(k) + (j ? " on nil" : ""));
      auto caller = [&](int first) {
        Asm a;
        a.op(first).op(kGetGlobal0 + j).op(kCall).op(kReturn);
        return function(4, 0, a, {script, nothing});
      };
      const std::vector<int32_t> args = {ITOO(1), ITOO(2), ITOO(3), ITOO(4)};
      const int plainRc = run(caller(kGetLocal0 + k), args);
      const int32_t plainResult = result;
      ASSERT_EQ(run(caller(kLocal0CallGlobal + k), args), plainRc);
      if (plainRc == 1) {
        EXPECT_EQ(result, plainResult);
        EXPECT_EQ(result, ITOO(1001 + k));
      } else {
        EXPECT_EQ(plainRc, MERREMPTY);
      }
    }
}

// kLocal0AddCallGlobal and kLocal0SubCallGlobal call global J on local 0
// plus or minus a small integer as the five instructions do: nil stays nil,
// the sum wraps as kAdd's does, and a nil global raises the same error.
TEST_F(Interp, ASumOrDifferenceCalledInOneStep)
{
  Asm d;  // 1000 + its argument, nil for nil
  d.op(kGetLocal0).pushInt(1000).op(kAdd).op(kReturn);
  const int32_t script = variable("plus", word(function(1, 0, d)));
  const int32_t nothing = variable("nothing", NIL);
  struct Step {
    int fused, op;
  } steps[] = {{kLocal0AddCallGlobal, kAdd}, {kLocal0SubCallGlobal, kSub}};
  for (const Step& step : steps)
    for (int c = 0; c <= 2; c++)
      for (int32_t local : {ITOO(5), NIL, ITOO(0x3fffffff), ITOO(-0x40000000)})
        for (int j : {0, 1}) {
          SCOPED_TRACE(std::string(opName(step.op)) + " " + std::to_string(c) + " on " + std::to_string(local) +
                       (j ? ", nil global" : ""));
          auto caller = [&](bool plain) {
            Asm a;
            a.op(plain ? kGetLocal0 : step.fused).op(kPushInt0 + c).op(step.op).op(kGetGlobal0 + j);
            if (plain) a.op(kNop);  // nor is the global fused with its call
            a.op(kCall).op(kReturn);
            return function(1, 0, a, {script, nothing});
          };
          const int plainRc = run(caller(true), {local});
          const int32_t plainResult = result;
          ASSERT_EQ(run(caller(false), {local}), plainRc);
          if (plainRc == 1)
            EXPECT_EQ(result, plainResult);
          else
            EXPECT_EQ(plainRc, MERREMPTY);
        }
}

// A global called in one step (kGetGlobalJ then kCall, and the call on a
// local) keeps the callee in a register until the frame is written: every
// other way on must leave what the plain call leaves. For each kind of
// value a global can hold: the status, the report, the result, and after a
// failure the stack as it was at the raise, the callee on top.
TEST_F(Interp, AGlobalCalledInOneStepLeavesWhatThePlainCallLeaves)
{
  Asm d;  // digits(a, b, c) = 100a + 10b + c
  d.op(kGetLocal0).pushInt(100).op(kMul).op(kGetLocal1).pushInt(10).op(kMul).op(kAdd);
  d.op(kGetLocal2).op(kAdd).op(kReturn);
  const int32_t digits = variable("digits", word(function(3, 0, d)));
  Asm bind;  // digits with c = 3 and b = 2 bound: one argument still expected
  bind.op(kGetGlobal0).pushInt(3).op(kMkFun).pushInt(2).op(kMkFun).op(kReturn);
  // Each callee is kept as a declaration's value: runs may collect.
  ASSERT_EQ(run(function(0, 0, bind, {digits})), 1);
  const int32_t partial = variable("partial", result);
  ASSERT_EQ(run(function(0, 0, bind, {variable("nd", word(native(3, natDigits)))})), 1);
  const int32_t nativePartial = variable("nativePartial", result);
  Asm w;  // a local of its own: a frame with a fill
  w.op(kGetLocal0).pushInt(7).op(kAdd).op(kSetLocal1).op(kGetLocal1).op(kReturn);
  const int32_t withLocal = variable("withLocal", word(function(1, 1, w)));
  const int32_t tuple = variable("tuple", word(values({ITOO(1), ITOO(2), ITOO(3), ITOO(4), ITOO(5)})));
  const int32_t nothing = variable("nothing", NIL), seven = variable("seven", ITOO(7));

  struct Callee {
    const char* what;
    int32_t var;
  } callees[] = {
      {"a bound script", partial}, {"a bound native", nativePartial}, {"a script with a local", withLocal},
      {"nil", nothing},            {"an integer", seven},             {"a tuple", tuple},
  };
  struct Caller {
    const char* what;
    std::vector<int> fused, plain;
    int32_t arg;  // what the callee is given
  } callers[] = {
      {"global", {kGetLocal0, kGetGlobal0, kCall, kReturn}, {kGetLocal0, kGetGlobal0, kNop, kCall, kReturn}, 1},
      {"global on a local", {kLocal0CallGlobal, kGetGlobal0, kCall, kReturn},
       {kGetLocal0, kGetGlobal0, kNop, kCall, kReturn}, 1},
      {"global on a sum", {kLocal0AddCallGlobal, kPushInt1, kAdd, kGetGlobal0, kCall, kReturn},
       {kGetLocal0, kPushInt1, kAdd, kGetGlobal0, kNop, kCall, kReturn}, 2},
      {"global on a difference", {kLocal0SubCallGlobal, kPushInt2, kSub, kGetGlobal0, kCall, kReturn},
       {kGetLocal0, kPushInt2, kSub, kGetGlobal0, kNop, kCall, kReturn}, -1},
  };
  for (const Callee& c : callees)
    for (const Caller& k : callers) {
      SCOPED_TRACE(std::string(c.what) + ", " + k.what);
      const int32_t var = c.var;
      struct Seen {
        int rc;
        std::string report;
        int32_t result, depth, top;
      };
      auto runs = [&](const std::vector<int>& body) {
        Asm a;
        for (int o : body) a.op(o);
        const int32_t f = function(1, 0, a, {var});
        const int32_t before = m.pp;
        LogCapture log;
        MMpush(&m, ITOO(1));
        MMpush(&m, word(f));
        Seen seen{Minterpreter(&m), "", NIL, before - m.pp, m.tapeEnd[m.pp]};
        seen.report = unstamped(log.text());
        if (seen.rc == 1) seen.result = seen.top;
        m.pp = before;
        return seen;
      };
      const Seen plain = runs(k.plain), fused = runs(k.fused);
      EXPECT_EQ(fused.rc, plain.rc);
      EXPECT_EQ(fused.report, plain.report);
      EXPECT_EQ(fused.result, plain.result);
      EXPECT_EQ(fused.depth, plain.depth);
      EXPECT_EQ(fused.top, plain.top);
      if (plain.rc != 1) {
        EXPECT_EQ(plain.top, MMfetch(&m, block(c.var), VAR_VALUE)) << "the callee on top at the raise";
      } else {
        EXPECT_EQ(plain.result, ITOO(c.var == withLocal ? k.arg + 7 : 100 * k.arg + 23));
      }
    }
}

// kSetLocalKDrop stores and pops as kSetLocalK and kDrop do, for every local.
TEST_F(Interp, ASetLocalAndItsDropInOneStep)
{
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    Asm a;
    a.pushInt(9).pushInt(5).op(kSetLocal0Drop + k).op(kDrop).op(kGetLocal0 + k).op(kAdd).op(kReturn);
    ASSERT_EQ(run(function(0, 8, a)), 1);
    EXPECT_EQ(result, ITOO(14));
  }
}

// kStepLocal steps local K by a small integer and leaves the new value on
// top, as kGetLocalK, kPushIntC, kAdd or kSub, kSetLocalK do: every local,
// step and operation, on nil and on sums that wrap.
TEST_F(Interp, ALocalSteppedInOneStep)
{
  const int32_t values[] = {NIL, ITOO(-3), ITOO(0), ITOO(1000), ITOO(0x3fffffff), ITOO(-0x40000000)};
  struct Case {
    int k, c, op;
    bool jumps;  // the set followed by a jump, as a loop's last step is
  };
  std::vector<Case> cases;
  for (int k = 0; k < 8; k++)
    for (int c = 0; c < 3; c++)
      for (int op : {kAdd, kSub})
        for (bool jumps : {false, true}) cases.push_back({k, c, op, jumps});
  for (const Case& e : cases) {
    auto step = [&](int first) {
      Asm a;  // [the value left on top, local K after]
      a.op(first).op(kPushInt0 + e.c).op(e.op).op(kSetLocal0 + e.k);
      if (e.jumps) a.land(a.jump(kJump));
      a.op(kGetLocal0 + e.k).op(kMkTuple2).op(kReturn);
      return function(8, 0, a);
    };
    const int32_t kept = m.pp;
    const int32_t plain = step(kGetLocal0 + e.k), super = step(kStepLocal);
    for (int32_t v : values) {
      SCOPED_TRACE(std::to_string(e.k) + " " + opName(e.op) + " " + std::to_string(e.c) + " on " +
                   std::to_string(v) + (e.jumps ? ", then a jump" : ""));
      std::vector<int32_t> args(8, ITOO(5));
      args[static_cast<size_t>(e.k)] = v;
      ASSERT_EQ(run(plain, args), 1);
      const int32_t p = OTOP(result);
      const int32_t top = MMfetch(&m, p, 0), local = MMfetch(&m, p, 1);
      ASSERT_EQ(run(super, args), 1);
      EXPECT_EQ(MMfetch(&m, OTOP(result), 0), top);
      EXPECT_EQ(MMfetch(&m, OTOP(result), 1), local);
      EXPECT_EQ(top, local);
    }
    m.pp = kept;
  }
}

// kDropGetLocal puts local K in the top's place, as kDrop, kGetLocalK do.
TEST_F(Interp, ADropBeforeALocalInOneStep)
{
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    Asm a;  // 100 + local K: the 7 pushed is dropped
    a.pushInt(100).pushInt(7).op(kDropGetLocal).op(kGetLocal0 + k).op(kAdd).op(kReturn);
    std::vector<int32_t> args;
    for (int i = 0; i < 8; i++) args.push_back(ITOO(10 * i));
    ASSERT_EQ(run(function(8, 0, a), args), 1);
    EXPECT_EQ(result, ITOO(100 + 10 * k));
  }
}

// kSetTabDrop stores and pops as kSetTab and kDrop do: the element set, a
// nil table or index storing nothing, a position past the table refused
// with the same status and report.
TEST_F(Interp, ATableStoreAndItsDropInOneStep)
{
  struct Case {
    int32_t index;
    bool nilTable;
  } cases[] = {{0, false}, {2, false}, {3, false}, {-1, false}, {NIL, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.nilTable ? " of nil" : ""));
    auto store = [&](int first) {
      Asm a;  // [the word below the store, the table]
      a.pushInt(77).op(kGetLocal0);
      if (c.index == NIL)
        a.op(kPushNil);
      else
        a.pushInt(c.index);
      a.pushInt(9).op(first).op(kDrop).op(kGetLocal0).op(kMkTuple2).op(kReturn);
      return function(1, 0, a);
    };
    // The status, the report, and after a run the word below the store and
    // the table's words 0 and 2, on a fresh table each time.
    auto stored = [&](int first) {
      const int32_t f = store(first);
      const int32_t table = values({ITOO(1), ITOO(2), ITOO(3)});
      Outcome o = outcome(f, {c.nilTable ? NIL : word(table)}, 1);
      if (o.rc == 1) o.words.insert(o.words.end(), {MMfetch(&m, block(table), 0), MMfetch(&m, block(table), 2)});
      return o;
    };
    const Outcome plain = stored(kSetTab), super = stored(kSetTabDrop);
    EXPECT_EQ(super.rc, plain.rc);
    EXPECT_EQ(super.report, plain.report);
    EXPECT_EQ(super.words, plain.words);
    if (plain.rc == 1) {
      EXPECT_EQ(plain.words[0], ITOO(77));
    }
  }
}

// kDupFieldLocal: word J of the tuple on top goes to local K and the tuple
// stays, as kDup, kGetFieldJ, kSetLocalK, kDrop leave them; a nil tuple
// gives a nil local, and a word past the tuple is refused with the same
// report.
TEST_F(Interp, AFieldTakenIntoALocalInOneStep)
{
  const int32_t triple = values({ITOO(10), ITOO(20), ITOO(30)});
  struct Case {
    int field, local;
    bool nilTuple;
  } cases[] = {{0, 1, false}, {2, 7, false}, {1, 0, false}, {1, 3, true}, {3, 2, false}, {7, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " to " + std::to_string(c.local) + (c.nilTuple ? " of nil" : ""));
    auto take = [&](int first) {
      Asm a;
      a.op(kGetLocal0).op(first).op(kGetField0 + c.field).op(kSetLocal0 + c.local).op(kDrop);
      a.op(kGetLocal0 + c.local).op(kMkTuple2).op(kReturn);  // [tuple, local]
      return function(1, 7, a);
    };
    const std::vector<int32_t> args = {c.nilTuple ? NIL : word(triple)};
    const Outcome plain = outcome(take(kDup), args, 2), super = outcome(take(kDupFieldLocal), args, 2);
    ASSERT_EQ(super.rc, plain.rc);
    EXPECT_EQ(super.report, plain.report);
    EXPECT_EQ(super.words, plain.words);
    if (plain.rc == 1) {
      EXPECT_EQ(super.words[1], c.nilTuple ? NIL : ITOO(10 * (c.field + 1)));
    }
  }
}

// A pair taken apart, as `let t -> [a b]` compiles it (the tuple, two field
// sequences, its drop), leaves the locals and the stack as the plain
// instructions do: fields in either order, a second field past the tuple
// refused with the same report, a nil tuple.
TEST_F(Interp, APairTakenApartInOneStep)
{
  const int32_t pair = values({ITOO(10), ITOO(20)});
  struct Case {
    int first, second;
    bool nilTuple;
  } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, false}, {0, 2, false}, {0, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second) + (c.nilTuple ? " of nil" : ""));
    auto apart = [&](int dup) {
      Asm a;  // locals 1 and 2 from the tuple, then [the word below, local 1, local 2]
      a.pushInt(99).op(kGetLocal0);
      a.op(dup).op(kGetField0 + c.first).op(kSetLocal1).op(kDrop);
      a.op(dup).op(kGetField0 + c.second).op(kSetLocal2).op(kDrop);
      a.op(kDrop).op(kGetLocal1).op(kGetLocal2).op(kMkTuple).u8(3).op(kReturn);
      return function(1, 2, a);
    };
    const std::vector<int32_t> args = {c.nilTuple ? NIL : word(pair)};
    const Outcome plain = outcome(apart(kDup), args, 3), super = outcome(apart(kDupFieldLocal), args, 3);
    ASSERT_EQ(super.rc, plain.rc);
    EXPECT_EQ(super.report, plain.report);
    EXPECT_EQ(super.words, plain.words);
    if (plain.rc == 1) {
      EXPECT_EQ(super.words[0], ITOO(99));
    }
  }
}

// The bytes after a superinstruction are its sequence's own: a jump past
// its first byte runs the rest of the sequence on what the stack holds.
TEST_F(Interp, AJumpIntoASuperinstructionRunsTheRestOfItsSequence)
{
  {
    Asm a;
    a.op(kGetLocal1);
    const int32_t j = a.jump(kJump);
    a.op(kLocal0Add);
    a.land(j);
    a.op(kPushInt2).op(kAdd).op(kReturn);
    ASSERT_EQ(run(function(2, 0, a), {ITOO(10), ITOO(20)}), 1);
    EXPECT_EQ(result, ITOO(22));  // local 1 + 2, not local 0 + 2
  }
  {
    // A false truth, then a jump to the superinstruction's kJumpIfFalse.
    Asm a;
    a.op(kPushInt0);
    const int32_t j = a.jump(kJump);
    a.op(kLocal0LtJump).op(kPushInt2).op(kLt);
    a.land(j);
    const int32_t taken = a.jump(kJumpIfFalse);
    a.pushInt(0).op(kReturn);
    a.land(taken);
    a.pushInt(1).op(kReturn);
    ASSERT_EQ(run(function(1, 0, a), {ITOO(0)}), 1);
    EXPECT_EQ(result, ITOO(1));  // local 0 < 2 would not have jumped
  }
}

TEST_F(Interp, UnassignedBytesAreSkipped)
{
  Asm a;
  for (int b : {0, 126, 138, 143}) a.op(b);
  EXPECT_EQ(eval(a.pushInt(5)), ITOO(5));
}

TEST_F(Interp, PushStringCopiesEveryByte)
{
  const std::string text("he\"llo\0x", 8);
  int32_t w = eval(Asm().pushString(text));
  ASSERT_TRUE(ISREF(w));
  EXPECT_EQ(MMtype(&m, OTOP(w)), MM_RAW);
  EXPECT_EQ(stringAt(OTOP(w)), text);
  EXPECT_EQ(MMstartstr(&m, OTOP(w))[8], 0);
}

TEST_F(Interp, InternalErrorsAndEcho)
{
  struct Case {
    int op;
    const char* message;
  } cases[] = {{kAddLoc, "Interpreter::exec(): internal error: 'addloc'\n"},
               {kRemLoc, "Interpreter::exec(): internal error: 'remloc'\n"}};
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(fails(Asm().op(c.op)), MERRSYN);
    EXPECT_EQ(log.count(c.message), 1);
    EXPECT_EQ(log.count("syntax error\n"), 1);
    EXPECT_EQ(m.errorFlag, MERRSYN);
  }
  LogCapture log;
  EXPECT_EQ(eval(Asm().pushInt(1).pushInt(2).pushInt(3).op(kEcho).op(kDrop).op(kDrop)), ITOO(1));
  EXPECT_EQ(log.count("kEcho : 3 2 1 !!!\n"), 1);
}

// ---- tuples and arrays --------------------------------------------------

TEST_F(Interp, TuplesAndFields)
{
  // [1, 2, 3], field 1 set to 9 through a local, read back by every form.
  Asm a;
  a.pushInt(1).pushInt(2).pushInt(3).op(kMkTuple).u8(3).op(kSetLocal0).op(kDrop);
  a.op(kGetLocal0).pushInt(9).op(kSetField1).op(kDrop);
  a.op(kGetLocal0).pushInt(8).op(kSetField).u8(2).op(kDrop);
  a.op(kGetLocal0).op(kGetField0);
  a.op(kGetLocal0).op(kGetField).u8(1);
  a.op(kGetLocal0).op(kGetField2);
  a.op(kMkTuple2).op(kMkTuple2).op(kReturn);
  int32_t f = function(0, 1, a);
  ASSERT_EQ(run(f), 1);
  // [1, [9, 8]]
  ASSERT_TRUE(ISREF(result));
  int32_t outer = OTOP(result);
  ASSERT_EQ(MMsize(&m, outer), 2);
  EXPECT_EQ(MMfetch(&m, outer, 0), ITOO(1));
  int32_t inner = OTOP(MMfetch(&m, outer, 1));
  EXPECT_EQ(MMfetch(&m, inner, 0), ITOO(9));
  EXPECT_EQ(MMfetch(&m, inner, 1), ITOO(8));

  int32_t single = eval(Asm().pushInt(4).op(kMkTuple1));
  EXPECT_EQ(MMsize(&m, OTOP(single)), 1);
  EXPECT_EQ(MMfetch(&m, OTOP(single), 0), ITOO(4));
  int32_t empty = eval(Asm().op(kMkTuple).u8(0));
  EXPECT_EQ(MMsize(&m, OTOP(empty)), 0);

  EXPECT_EQ(eval(Asm().op(kPushNil).op(kGetField3)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).pushInt(1).op(kSetField0)), NIL);
  // A field beyond the block is refused, never read.
  LogCapture log;
  EXPECT_EQ(fails(Asm().pushInt(1).op(kMkTuple1).op(kGetField5)), MERRSYN);
  EXPECT_TRUE(log.contains("(!) Array index (5) is out of bounds. (Array size is 1.)\n"));
}

TEST_F(Interp, ArraysWithChecksOnAndOff)
{
  // arr(i): t = mktab 3 7; t.(i) <- 9; [t.(i), sizetab t]. With checks on
  // the element accesses are preceded by kCheckTab, as the compiler emits.
  for (bool checks : {true, false}) {
    SCOPED_TRACE(checks ? "checks on" : "checks off");
    Asm a;
    a.pushInt(3).pushInt(7).op(kMkTab).op(kSetLocal1).op(kDrop);
    a.op(kGetLocal1).op(kGetLocal0);
    if (checks) a.op(kCheckTab);
    a.pushInt(9).op(kSetTab).op(kDrop);
    a.op(kGetLocal1).op(kGetLocal0);
    if (checks) a.op(kCheckTab);
    a.op(kGetTab).op(kGetLocal1).op(kSizeTab).op(kMkTuple2).op(kReturn);
    int32_t f = function(1, 1, a);

    ASSERT_EQ(run(f, {ITOO(2)}), 1);
    EXPECT_EQ(MMfetch(&m, OTOP(result), 0), ITOO(9));
    EXPECT_EQ(MMfetch(&m, OTOP(result), 1), ITOO(3));

    // Out of bounds, the index read as unsigned: -1 is refused too.
    for (int32_t i : {3, -1, 0x3fffffff}) {
      LogCapture log;
      m.errorFlag = 0;
      EXPECT_EQ(run(f, {ITOO(i)}), MERRSYN) << i;
      EXPECT_EQ(m.errorFlag, MERRSYN);
      char text[128];
      snprintf(text, sizeof text, "(!) Array index (%d) is out of bounds. (Array size is 3.)\n", i);
      EXPECT_EQ(log.count(text), 1) << log.text();
      EXPECT_EQ(log.count("syntax error\n"), 1);
    }
  }
}

TEST_F(Interp, ArraySizesAndNil)
{
  int32_t empty = eval(Asm().pushInt(0).op(kPushNil).op(kMkTab));
  EXPECT_EQ(MMsize(&m, OTOP(empty)), 0);
  EXPECT_EQ(eval(Asm().op(kPushNil).pushInt(1).op(kMkTab)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).op(kSizeTab)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).pushInt(0).op(kGetTab)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).pushInt(0).pushInt(5).op(kSetTab)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).op(kPushNil).op(kCheckTab).op(kDrop)), NIL);

  LogCapture log;
  EXPECT_EQ(fails(Asm().pushInt(-1).op(kPushNil).op(kMkTab)), MERRSYN);
  EXPECT_EQ(log.count("(!) Size of new array is illegal (-1)\n"), 1);
}

// ---- calls ----------------------------------------------------------------

TEST_F(Interp, CallsPassArgumentsInOrder)
{
  // digits(a, b, c) = a*100 + b*10 + c, as a script function and as a native.
  Asm d;
  d.op(kGetLocal0).pushInt(100).op(kMul).op(kGetLocal1).pushInt(10).op(kMul).op(kAdd);
  d.op(kGetLocal2).op(kAdd).op(kReturn);
  int32_t script = function(3, 0, d);
  int32_t nat = native(3, natDigits);
  for (int32_t callee : {script, nat}) {
    // caller() = digits(1, 2, 3) + 1, the callee as global 0.
    int32_t var = variable("digits", word(callee));
    Asm a;
    a.pushInt(1).pushInt(2).pushInt(3).op(kGetGlobal0).op(kCall).op(kInc).op(kReturn);
    int32_t caller = function(0, 0, a, {var});
    ASSERT_EQ(run(caller), 1);
    EXPECT_EQ(result, ITOO(124));
    // The callee run directly, a native too (the run ends right after it).
    ASSERT_EQ(run(callee, {ITOO(4), ITOO(5), ITOO(6)}), 1);
    EXPECT_EQ(result, ITOO(456));
  }
}

TEST_F(Interp, GlobalsReadAndWriteDeclarations)
{
  int32_t vars[9];
  for (int i = 0; i < 9; i++) vars[i] = variable("g", ITOO(i));
  // g8 := g7 + g0 through the long and short forms; the result is g8.
  Asm a;
  a.op(kGetGlobal7).op(kGetGlobal).u16(0).op(kAdd).op(kSetGlobal).u16(8).op(kDrop);
  a.op(kGetGlobal).u16(8).op(kSetGlobal3).op(kReturn);
  int32_t f = function(0, 0, a, std::vector<int32_t>(vars, vars + 9));
  ASSERT_EQ(run(f), 1);
  EXPECT_EQ(result, ITOO(7));
  EXPECT_EQ(MMfetch(&m, block(vars[8]), VAR_VALUE), ITOO(7));
  EXPECT_EQ(MMfetch(&m, block(vars[3]), VAR_VALUE), ITOO(7));
}

TEST_F(Interp, RecursionThroughItsDeclaration)
{
  // fact(n) = if n <= 1 then 1 else n * fact(n - 1)
  int32_t var = variable("fact");
  Asm a;
  a.op(kGetLocal0).pushInt(1).op(kLe);
  int32_t j = a.jump(kJumpIfFalse);
  a.pushInt(1).op(kReturn);
  a.land(j);
  a.op(kGetLocal0).op(kGetLocal0).op(kDec).op(kGetGlobal0).op(kCall).op(kMul).op(kReturn);
  int32_t f = named(var, 1, 0, a, {var});
  ASSERT_EQ(run(f, {ITOO(10)}), 1);
  EXPECT_EQ(result, ITOO(3628800));
}

TEST_F(Interp, CallOfNilIsAnEmptyPrototype)
{
  LogCapture log;
  EXPECT_EQ(fails(Asm().pushInt(1).op(kPushNil).op(kCall)), MERREMPTY);
  EXPECT_EQ(m.errorFlag, MERREMPTY);
  EXPECT_EQ(log.count("empty prototype\n"), 1);
  // Started on nil.
  MMpush(&m, NIL);
  EXPECT_EQ(Minterpreter(&m), MERREMPTY);
  MMpull(&m);
}

TEST_F(Interp, NativeFailureIsRaisedWithItsCode)
{
  int32_t var = variable("fail", word(native(1, natFailDiv)));
  int32_t f = function(0, 0, Asm().pushInt(1).op(kGetGlobal0).op(kCall).op(kReturn), {var});
  LogCapture log;
  EXPECT_EQ(run(f), MERRDIV);
  EXPECT_EQ(m.errorFlag, MERRDIV);
  EXPECT_EQ(log.count("division by zero error\n"), 1);
}

TEST_F(Interp, NullNativeGivesNil)
{
  int32_t var = variable("none", word(native(2, nullptr)));
  int32_t f = function(0, 0, Asm().pushInt(1).pushInt(2).op(kGetGlobal0).op(kCall).op(kReturn), {var});
  ASSERT_EQ(run(f), 1);
  EXPECT_EQ(result, NIL);
}

// Tail calls: count(n, acc) = if n == 0 then probe(acc) else count(n-1, acc+1),
// the recursive call in the tail-call form.
class TailCalls : public Interp {
 protected:
  int32_t countFunction()
  {
    int32_t self = variable("count");
    int32_t probe = variable("probe", word(native(1, natProbe)));
    Asm a;
    a.op(kGetLocal0).op(kIsZero);
    int32_t j = a.jump(kJumpIfFalse);
    a.op(kGetLocal1).op(kGetGlobal1).op(kCall).op(kReturn);
    a.land(j);
    a.op(kGetLocal0).op(kDec).op(kGetLocal1).op(kInc).op(kGetGlobal0).op(kTailCall).op(kReturn);
    return named(self, 2, 0, a, {self, probe});
  }
  // The stack top seen at the bottom of count(n, 0).
  int32_t depthAt(int32_t f, int32_t n)
  {
    EXPECT_EQ(run(f, {ITOO(n), ITOO(0)}), 1);
    EXPECT_EQ(result, ITOO(n));
    return gDepth;
  }
};

TEST_F(TailCalls, RunInConstantStack)
{
  int32_t f = countFunction();
  int32_t shallow = depthAt(f, 10);
  EXPECT_EQ(depthAt(f, 200000), shallow);
  EXPECT_LT(m.tapeSize, 1 << 17) << "the stack never grew";
}

TEST_F(TailCalls, AreOrdinaryCallsInDeveloperMode)
{
  developerMode();
  int32_t f = countFunction();
  int32_t shallow = depthAt(f, 10);
  // Each level keeps its two arguments and its frame of 8 words.
  EXPECT_EQ(shallow - depthAt(f, 1000), 990 * (2 + 8));
}

TEST_F(TailCalls, FrameKeptOrRebuilt)
{
  // sum3(x, y, z) with two locals = x*100 + y*10 + z;
  // wide(a) = sum3(a, a+1, a+2) needs more room than its call had (the frame
  // is rebuilt); narrow(a, b, c) with a local = id(c) fits in its own (the
  // frame stays). caller() = wide(1) + narrow(4, 5, 6) + 1000 checks that
  // both return to the right place.
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "developer mode" : "plain");
    if (dev) developerMode();
    Asm s;
    s.op(kGetLocal0).pushInt(100).op(kMul).op(kSetLocal3).op(kDrop);
    s.op(kGetLocal1).pushInt(10).op(kMul).op(kSetLocal4).op(kDrop);
    s.op(kGetLocal3).op(kGetLocal4).op(kAdd).op(kGetLocal2).op(kAdd).op(kReturn);
    int32_t sum3 = variable("sum3", word(function(3, 2, s)));
    int32_t id = variable("id", word(function(1, 0, Asm().op(kGetLocal0).op(kReturn))));
    Asm w;
    w.op(kGetLocal0).op(kDup).op(kInc).op(kGetLocal0).pushInt(2).op(kAdd);
    w.op(kGetGlobal0).op(kTailCall).op(kReturn);
    int32_t wide = variable("wide", word(function(1, 0, w, {sum3})));
    Asm n;
    n.op(kGetLocal2).op(kGetGlobal0).op(kTailCall).op(kReturn);
    int32_t narrow = variable("narrow", word(function(3, 1, n, {id})));
    Asm c;
    c.pushInt(1).op(kGetGlobal0).op(kCall);
    c.pushInt(4).pushInt(5).pushInt(6).op(kGetGlobal1).op(kCall).op(kAdd);
    c.pushInt(1000).op(kAdd).op(kReturn);
    int32_t caller = function(0, 0, c, {wide, narrow});
    ASSERT_EQ(run(caller), 1);
    EXPECT_EQ(result, ITOO(123 + 6 + 1000));
  }
}

// A function calling itself takes a way of its own past the checks its
// frame passed. In a frame made for a wider call, count's tail calls of
// itself keep that frame: the arguments land in place, the stack stays,
// and the frame still returns to the caller of the wider call.
TEST_F(TailCalls, OfItselfInAFrameMadeForAWiderCall)
{
  int32_t count = variable("count", word(countFunction()));
  Asm w;  // wide(a, b, c) with two locals = count(a, 0), in the tail
  w.op(kGetLocal0).op(kPushInt0).op(kGetGlobal0).op(kTailCall).op(kReturn);
  int32_t wide = variable("wide", word(function(3, 2, w, {count})));
  Asm c;  // caller(n) = wide(n, 7, 8) + 1000
  c.op(kGetLocal0).pushInt(7).pushInt(8).op(kGetGlobal0).op(kCall).pushInt(1000).op(kAdd).op(kReturn);
  int32_t caller = function(1, 0, c, {wide});
  int32_t depth = 0;
  for (int32_t n : {10, 100000}) {
    ASSERT_EQ(run(caller, {ITOO(n)}), 1);
    EXPECT_EQ(result, ITOO(n + 1000));
    if (n == 10) depth = gDepth;
  }
  EXPECT_EQ(gDepth, depth);
}

// A record with a bound argument calling itself: its frame holds that
// record, and each call of it must unfold the bound argument again, in
// every form of the call. f(x, y) = if x == 0 then y else g(x - 1) + 1,
// g = f with y = 5; the tail form leaves out the + 1.
TEST_F(Interp, ABoundRecordCallingItselfUnfoldsItsArgumentEachTime)
{
  struct Form {
    const char* what;
    std::vector<int> call;  // g(x - 1), g the global 0, local 2 free
    bool tail;
  };
  const Form forms[] = {
      {"on a difference", {kLocal0SubCallGlobal, kPushInt1, kSub, kGetGlobal0, kCall}, false},
      {"on a local", {kGetLocal0, kDec, kSetLocal2, kDrop, kLocal2CallGlobal, kGetGlobal0, kCall}, false},
      {"a global then its call", {kGetLocal0, kDec, kGetGlobal0, kCall}, false},
      {"in the tail", {kGetLocal0, kDec, kGetGlobal0, kTailCall}, true},
  };
  for (bool dev : {false, true}) {
    if (dev) developerMode();
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(form.what) + (dev ? ", developer mode" : ""));
      int32_t g = variable("g");
      Asm a;
      a.op(kGetLocal0).op(kIsZero);
      const int32_t j = a.jump(kJumpIfFalse);
      a.op(kGetLocal1).op(kReturn);
      a.land(j);
      for (int op : form.call) a.op(op);
      if (!form.tail) a.op(kInc);
      a.op(kReturn);
      int32_t f = variable("f", word(function(2, 1, a, {g})));
      Asm c;  // g = f with 5, then g(3)
      c.op(kGetGlobal0).pushInt(5).op(kMkFun).op(kSetGlobal1).op(kDrop);
      c.pushInt(3).op(kGetGlobal1).op(kCall).op(kReturn);
      ASSERT_EQ(run(function(0, 0, c, {f, g})), 1);
      EXPECT_EQ(result, ITOO(form.tail ? 5 : 8));
    }
  }
}

TEST_F(Interp, BoundArgumentsComeLast)
{
  // digits(a, b, c) bound with c = 3, then b = 2, called with a = 1.
  Asm d;
  d.op(kGetLocal0).pushInt(100).op(kMul).op(kGetLocal1).pushInt(10).op(kMul).op(kAdd);
  d.op(kGetLocal2).op(kAdd).op(kReturn);
  int32_t script = function(3, 0, d);
  int32_t nat = native(3, natDigits);
  for (int32_t callee : {script, nat}) {
    int32_t var = variable("digits", word(callee));
    Asm a;
    a.pushInt(1).op(kGetGlobal0).pushInt(3).op(kMkFun).pushInt(2).op(kMkFun).op(kCall).op(kReturn);
    ASSERT_EQ(run(function(0, 0, a, {var})), 1);
    EXPECT_EQ(result, ITOO(123));

    // The partial application itself: one argument still expected, the
    // chain holding the last bound first.
    Asm g;
    g.op(kGetGlobal0).pushInt(3).op(kMkFun).pushInt(2).op(kMkFun).op(kReturn);
    ASSERT_EQ(run(function(0, 0, g, {var})), 1);
    int32_t rec = OTOP(result);
    EXPECT_EQ(MMfetch(&m, rec, PROG_ARGC), ITOO(1));
    int32_t cell = OTOP(MMfetch(&m, rec, PROG_BOUND));
    EXPECT_EQ(MMfetch(&m, cell, 0), ITOO(2));
    EXPECT_EQ(MMfetch(&m, OTOP(MMfetch(&m, cell, 1)), 0), ITOO(3));
    EXPECT_EQ(MMfetch(&m, rec, PROG_CODE), MMfetch(&m, block(callee), PROG_CODE));
  }
  EXPECT_EQ(eval(Asm().op(kPushNil).pushInt(1).op(kMkFun)), NIL);
}

TEST_F(Interp, CallTuple)
{
  int32_t digits = variable("digits", word(native(3, natDigits)));
  int32_t count = variable("count", word(native(0, natCount)));
  Asm a;
  a.op(kGetGlobal0).pushInt(1).pushInt(2).pushInt(3).op(kMkTuple).u8(3).op(kCallTuple).op(kReturn);
  ASSERT_EQ(run(function(0, 0, a, {digits})), 1);
  EXPECT_EQ(result, ITOO(123));

  // A nil tuple calls nothing; an empty one calls with no argument.
  gCalls = 0;
  ASSERT_EQ(run(function(0, 0, Asm().op(kGetGlobal0).op(kPushNil).op(kCallTuple).op(kReturn), {count})), 1);
  EXPECT_EQ(result, NIL);
  EXPECT_EQ(gCalls, 0);
  ASSERT_EQ(run(function(0, 0, Asm().op(kGetGlobal0).op(kMkTuple).u8(0).op(kCallTuple).op(kReturn), {count})), 1);
  EXPECT_EQ(result, ITOO(1));

  // A run started with kCallTuple, as execch does: the function, then the
  // tuple of its arguments.
  const int32_t before = m.pp;
  for (int32_t tuple : {ITOO(3), NIL}) {
    MMpush(&m, MMfetch(&m, block(digits), VAR_VALUE));
    if (tuple == NIL) {
      MMpush(&m, NIL);
    } else {
      for (int i = 7; i <= 9; i++) MMpush(&m, ITOO(i));
      MMpush(&m, tuple);
      ASSERT_EQ(MBdeftab(&m), 0);
    }
    EXPECT_EQ(Minterpreter2(&m, kCallTuple), 1);
    EXPECT_EQ(m.pp, before - 1);
    EXPECT_EQ(MMpull(&m), tuple == NIL ? NIL : ITOO(789));
  }
}

TEST_F(Interp, NestedRuns)
{
  // inner(x) = see(x) * 2; outer(x) = nested(x) + 1, nested running inner.
  int32_t see = variable("see", word(native(1, natSeeCurrent)));
  gInner = function(1, 0, Asm().op(kGetLocal0).op(kGetGlobal0).op(kCall).pushInt(2).op(kMul).op(kReturn), {see});
  int32_t nested = variable("nested", word(native(1, natNested)));
  int32_t outer = function(1, 0, Asm().op(kGetLocal0).op(kGetGlobal0).op(kCall).op(kInc).op(kReturn), {nested});
  gSeenInside = nullptr;
  ASSERT_EQ(run(outer, {ITOO(5)}), 1);
  EXPECT_EQ(result, ITOO(1011));
  EXPECT_NE(gSeenInside, nullptr);
  EXPECT_EQ(Interpreter::current, nullptr);

  // A failing inner run ends only itself: the outer run sees the native's
  // result, and the failure code stays in the error flag.
  gInner = function(1, 0, Asm().op(kPushNil).op(kCall).op(kReturn));
  LogCapture log;
  ASSERT_EQ(run(outer, {ITOO(5)}), 1);
  EXPECT_EQ(result, ITOO(MERREMPTY + 1));
  EXPECT_EQ(m.errorFlag, MERREMPTY);
  EXPECT_EQ(log.count("empty prototype\n"), 1);
}

TEST_F(Interp, CallStackRegisters)
{
  // main(x) = helper(x); helper(x) = registers(x) + 0, not a tail call.
  int32_t regs = variable("registers", word(native(1, natRegisters)));
  int32_t helper = variable(
      "helper", word(function(1, 0, Asm().op(kGetLocal0).op(kGetGlobal0).op(kCall).op(kPushInt0).op(kAdd).op(kReturn), {regs})));
  int32_t main = function(1, 0, Asm().op(kGetLocal0).op(kGetGlobal0).op(kCall).op(kReturn), {helper});
  int32_t before = m.pp;
  ASSERT_EQ(run(main, {ITOO(3)}), 1);
  EXPECT_EQ(result, ITOO(3));
  // main's argument was pushed first; its frame lies right above it.
  EXPECT_TRUE(gRegs[0].ok);
  EXPECT_TRUE(gRegs[1].ok);
  EXPECT_EQ(gRegs[1].fp, before - 1);
  EXPECT_EQ(gRegs[1].bp, before - 1 - 6);
  EXPECT_LT(gRegs[0].fp, gRegs[1].bp);
  EXPECT_EQ(gRegs[0].bp, gRegs[0].fp - 6);
  EXPECT_FALSE(gRegs[2].ok);
  EXPECT_EQ(gRegs[2].bp, 0);
  EXPECT_EQ(gRegs[2].fp, 0);
  int32_t b = 1, f = 1;
  EXPECT_FALSE(Interpreter::getCallStackRegisters(nullptr, 0, &b, &f));
  EXPECT_EQ(b, 1);
}

// ---- moving blocks --------------------------------------------------------

// body: "abc", then the native on 5, then "xyz": [abc, 5, xyz]. A garbage
// block lies below the code, so a collection slides the code block down.
TEST_F(Interp, CollectionsAndTapeMovesInsideARun)
{
  for (NativeFunction mover : {natCollect, natGrowTape}) {
    int32_t var = variable("move", word(native(1, mover)));
    ASSERT_GE(MMmalloc(&m, 500, MM_RAW), 0);  // garbage
    Asm a;
    a.pushString("abc").pushInt(5).op(kGetGlobal0).op(kCall).pushString("xyz").op(kMkTuple).u8(3).op(kReturn);
    int32_t f = function(0, 0, a, {var});
    int32_t codeBefore = OTOP(MMfetch(&m, block(f), PROG_CODE));
    int32_t* tapeBefore = m.tape;
    ASSERT_EQ(run(f), 1);
    int32_t t = OTOP(result);
    ASSERT_EQ(MMsize(&m, t), 3);
    EXPECT_EQ(stringAt(OTOP(MMfetch(&m, t, 0))), "abc");
    EXPECT_EQ(MMfetch(&m, t, 1), ITOO(5));
    EXPECT_EQ(stringAt(OTOP(MMfetch(&m, t, 2))), "xyz");
    if (mover == natCollect)
      EXPECT_LT(OTOP(MMfetch(&m, block(f), PROG_CODE)), codeBefore);
    else
      EXPECT_NE(m.tape, tapeBefore);
  }
}

// A recursion's returns go back into its own code, whose address they keep:
// after a collection or a new tape moved that code below the deepest call,
// the callers go on in the code where it lies now.
TEST_F(Interp, ARecursionReturnsIntoItsMovedCode)
{
  for (NativeFunction mover : {natCollect, natGrowTape}) {
    // down(n) = if n <= 0 then move 5 else (down n - 1) + n
    int32_t moveVar = variable("move", word(native(1, mover)));
    int32_t self = variable("down");
    ASSERT_GE(MMmalloc(&m, 500, MM_RAW), 0);  // garbage below the code
    Asm a;
    a.op(kGetLocal0).pushInt(0).op(kLe);
    int32_t j = a.jump(kJumpIfFalse);
    a.pushInt(5).op(kGetGlobal0).op(kCall).op(kReturn);
    a.land(j);
    a.op(kGetLocal0).op(kDec).op(kGetGlobal1).op(kCall).op(kGetLocal0).op(kAdd).op(kReturn);
    int32_t f = named(self, 1, 0, a, {moveVar, self});
    int32_t codeBefore = OTOP(MMfetch(&m, block(f), PROG_CODE));
    int32_t* tapeBefore = m.tape;
    ASSERT_EQ(run(f, {ITOO(4)}), 1);
    EXPECT_EQ(result, ITOO(5 + 1 + 2 + 3 + 4));
    if (mover == natCollect)
      EXPECT_LT(OTOP(MMfetch(&m, block(f), PROG_CODE)), codeBefore);
    else
      EXPECT_NE(m.tape, tapeBefore);
  }
}

class SmallMachine : public Interp {
 protected:
  SmallMachine() { words_ = 2048; }

  // Runs f on 10 with every count of free words from 0 to 40 left between
  // heap and stack when the run starts, so that its steps meet the limit at
  // every word: the result, and the block at the top of the heap whole.
  void runNearTheLimit(int32_t f, int32_t expected, const char* what)
  {
    for (int32_t left = 0; left <= 40; left++) {
      const int32_t room = m.tapeSize + m.pp - m.heapTop - m.margin;
      const int32_t garbage = room - left - 4 - 2 * MM_HEADER;
      if (garbage >= 0) {
        ASSERT_GE(MMmalloc(&m, garbage, MM_RAW), 0);
      }
      const int32_t sentinel = values({ITOO(1), ITOO(2), ITOO(3), ITOO(4)});
      ASSERT_EQ(run(f, {ITOO(10)}), 1) << what << ", " << left << " words left";
      EXPECT_EQ(result, ITOO(expected)) << what << ", " << left << " words left";
      for (int i = 0; i < 4; i++)
        EXPECT_EQ(MMfetch(&m, block(sentinel), i), ITOO(i + 1)) << what << ", " << left << " words left";
      m.pp++;  // the sentinel's word
    }
  }
};

TEST_F(SmallMachine, AllocationsCollectMidRun)
{
  // l = nil; for i = 0 .. 999: l := [i, l], a garbage tuple, and asserted
  // results of every allocating opcode (a partial application of a script
  // function and of a native, an array, a call with a tuple); returns l.
  Asm d;
  d.op(kGetLocal0).pushInt(100).op(kMul).op(kGetLocal1).pushInt(10).op(kMul).op(kAdd);
  d.op(kGetLocal2).op(kAdd).op(kReturn);
  int32_t script = variable("digits", word(function(3, 0, d)));
  int32_t nat = variable("natDigits", word(native(3, natDigits)));
  ASSERT_GE(MMmalloc(&m, 200, MM_RAW), 0);  // garbage below the code
  Asm a;
  a.op(kPushNil).op(kSetLocal1).op(kDrop).op(kPushInt0).op(kSetLocal2).op(kDrop);
  int32_t top = a.here();
  a.op(kGetLocal2).op(kGetLocal0).op(kLt);
  int32_t exit = a.jump(kJumpIfFalse);
  a.op(kGetLocal2).op(kGetLocal1).op(kMkTuple2).op(kSetLocal1).op(kDrop);
  a.pushString("garbage").op(kMkTuple1).op(kDrop);
  for (int g : {kGetGlobal0, kGetGlobal1}) {
    a.pushInt(1).op(g).pushInt(3).op(kMkFun).pushInt(2).op(kMkFun).op(kCall);
    a.pushInt(123).op(kEq).op(kAssert, 1).op(kDrop);
    a.op(g).pushInt(4).pushInt(5).pushInt(6).op(kMkTuple).u8(3).op(kCallTuple);
    a.pushInt(456).op(kEq).op(kAssert, 2).op(kDrop);
  }
  a.pushInt(3).op(kGetLocal2).op(kMkTab).pushInt(2).op(kGetTab).op(kGetLocal2).op(kEq).op(kAssert, 3).op(kDrop);
  a.op(kGetLocal2).op(kInc).op(kSetLocal2).op(kDrop);
  a.land(a.jump(kJump), top);
  a.land(exit);
  a.op(kGetLocal1).op(kReturn);
  int32_t f = function(1, 2, a, {script, nat});
  int32_t tapeBefore = m.tapeSize;
  ASSERT_EQ(run(f, {ITOO(1000)}), 1);
  EXPECT_GT(m.tapeSize, tapeBefore) << "the run collected, then grew the tape";
  int32_t n = 1000;
  for (int32_t l = result; l != NIL; l = MMfetch(&m, OTOP(l), 1)) EXPECT_EQ(MMfetch(&m, OTOP(l), 0), ITOO(--n));
  EXPECT_EQ(n, 0);
}

// fun [] I: leaves 0, then fills the heap up to gFillRoom words of room, so
// that the next allocation or room test beyond that collects.
int32_t gFillRoom = 0;
int natFill(Mmachine* m)
{
  if (MMpush(m, ITOO(0)) < 0) return -1;
  int32_t room = m->tapeSize + m->pp - m->heapTop - m->margin;
  if (room - gFillRoom >= MM_HEADER && MMmalloc(m, room - gFillRoom - MM_HEADER, MM_RAW) < 0) return -1;
  return 0;
}

TEST_F(SmallMachine, EachAllocatingStepSurvivesACollection)
{
  // Just before the step under test the heap is filled (FILL); garbage lies
  // below the code and the records the body uses, so the collection slides
  // them all down. Global 0 is digits(a, b, c) = a*100 + b*10 + c, global 1
  // a tuple: words copied into new blocks must be the moved references.
  Asm d;
  d.op(kGetLocal0).pushInt(100).op(kMul).op(kGetLocal1).pushInt(10).op(kMul).op(kAdd);
  d.op(kGetLocal2).op(kAdd).op(kReturn);
  auto fill = [](Asm& c) { c.op(kGetGlobal2).op(kCall).op(kDrop); };
  struct Case {
    const char* what;
    int32_t room;  // left by FILL
    std::function<void(Asm&)> code;
  };
  const Case cases[] = {
      {"mkfun's cell", 0,
       [&](Asm& c) {
         c.pushInt(1).op(kGetGlobal0).pushInt(3);
         fill(c);
         c.op(kMkFun).pushInt(2).op(kMkFun).op(kCall).pushInt(123).op(kEq);
       }},
      {"mkfun's record", 5,  // the cell fits, the record does not
       [&](Asm& c) {
         c.pushInt(1).op(kGetGlobal0).pushInt(3);
         fill(c);
         c.op(kMkFun).pushInt(2).op(kMkFun).op(kCall).pushInt(123).op(kEq);
       }},
      {"mktab", 0,
       [&](Asm& c) {
         c.pushInt(3).op(kGetGlobal1);
         fill(c);
         c.op(kMkTab).pushInt(2).op(kGetTab).op(kGetGlobal1).op(kEq);
       }},
      {"mktuple", 0,
       [&](Asm& c) {
         c.op(kGetGlobal1).op(kDup).op(kDup);
         fill(c);
         c.op(kMkTuple).u8(3).op(kGetField2).op(kGetGlobal1).op(kEq);
       }},
      {"mktuple1", 0,
       [&](Asm& c) {
         c.op(kGetGlobal1);
         fill(c);
         c.op(kMkTuple1).op(kGetField0).op(kGetGlobal1).op(kEq);
       }},
      {"mktuple2", 0,
       [&](Asm& c) {
         c.pushInt(5).op(kGetGlobal1);
         fill(c);
         c.op(kMkTuple2).op(kGetField1).op(kGetGlobal1).op(kEq);
       }},
      {"pushstring", 0,
       [&](Asm& c) {
         fill(c);
         c.pushString("abcdef").op(kGetGlobal1).op(kMkTuple2).op(kGetField1).op(kGetGlobal1).op(kEq);
       }},
      {"calltuple's room", 0,
       [&](Asm& c) {
         c.op(kGetGlobal0).pushInt(1).pushInt(2).pushInt(3).op(kMkTuple).u8(3);
         fill(c);
         c.op(kCallTuple).pushInt(123).op(kEq);
       }},
      {"bound arguments' room", 0,
       [&](Asm& c) {
         c.pushInt(1).op(kGetGlobal0).pushInt(3).op(kMkFun).pushInt(2).op(kMkFun);
         fill(c);
         c.op(kCall).pushInt(123).op(kEq);
       }},
      {"frame's room", 0,
       [&](Asm& c) {
         c.pushInt(1).pushInt(2).pushInt(3).op(kGetGlobal0);
         fill(c);
         c.op(kCall).pushInt(123).op(kEq);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine each time: no older block can stand in for a moved one.
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, words_), 0);
    pushGlobals();
    ASSERT_GE(MMmalloc(&m, 64, MM_RAW), 0);  // garbage below everything the body uses
    int32_t digits = variable("digits", word(function(3, 0, d)));
    int32_t tuple = variable("tuple", word(values({ITOO(42)})));
    int32_t filler = variable("fill", word(native(0, natFill)));
    Asm a;
    c.code(a);
    a.op(kReturn);
    int32_t f = function(0, 0, a, {digits, tuple, filler});
    int32_t code = OTOP(MMfetch(&m, block(f), PROG_CODE));
    gFillRoom = c.room;
    ASSERT_EQ(run(f), 1);
    EXPECT_EQ(result, ITOO(1));
    EXPECT_LT(OTOP(MMfetch(&m, block(f), PROG_CODE)), code) << "the code block moved";
  }
}

TEST_F(SmallMachine, PushesAndFramesMakeRoomFirst)
{
  // 250 pushes, and a call with 250 locals, each made when only a few words
  // are free between heap and stack; the block at the top of the heap (the
  // first the stack would overwrite) must come out whole.
  Asm p;
  for (int i = 0; i < 250; i++) p.pushInt(i);
  p.op(kMkTuple).u8(250).op(kSizeTab).op(kReturn);
  int32_t pushes = function(0, 0, p);
  int32_t big = variable("big", word(function(1, 250, Asm().op(kGetLocal0).op(kSetLocal).u8(250).op(kReturn))));
  int32_t calls = function(0, 0, Asm().pushInt(77).op(kGetGlobal0).op(kCall).op(kReturn), {big});
  // The same call on a local, as one superinstruction.
  int32_t onLocal =
      function(1, 0, Asm().op(kLocal0CallGlobal).op(kGetGlobal0).op(kCall).op(kReturn), {big});
  for (int32_t f : {pushes, calls, onLocal}) {
    int32_t room = m.tapeSize + m.pp - m.heapTop - m.margin;
    ASSERT_GE(MMmalloc(&m, room - 40, MM_RAW), 0);  // garbage, freed by the next collection
    int32_t sentinel = values({ITOO(1), ITOO(2), ITOO(3), ITOO(4)});
    ASSERT_EQ(run(f, f == onLocal ? std::vector<int32_t>{ITOO(77)} : std::vector<int32_t>{}), 1);
    EXPECT_EQ(result, f == pushes ? ITOO(250) : ITOO(77));
    for (int i = 0; i < 4; i++) EXPECT_EQ(MMfetch(&m, block(sentinel), i), ITOO(i + 1));
  }
}

// fun [I] I: the argument plus one, after 40 pushes that each make room.
int natPushesMany(Mmachine* m)
{
  for (int i = 0; i < 40; i++)
    if (MMpush(m, ITOO(i)) < 0) return -1;
  for (int i = 0; i < 40; i++) MMpull(m);
  return MMpush(m, ITOO(OTOI(MMpull(m)) + 1));
}

TEST_F(SmallMachine, CallsOnALocalNearTheLimitKeepTheHeapTop)
{
  // The one-step calls on a local write their argument and the callee's
  // word before any room test: with every count of free words from 0 to 40
  // left when the run starts, each step meets the limit at another word,
  // and the block at the top of the heap must come out whole.
  int32_t script = variable("inc", word(function(1, 0, Asm().op(kGetLocal0).op(kInc).op(kReturn))));
  int32_t nat = variable("pushes", word(native(1, natPushesMany)));
  struct Form {
    const char* what;
    std::vector<uint8_t> steps;
    int32_t expected;  // from the argument 10
  };
  const Form forms[] = {
      {"on the local", {kLocal0CallGlobal, kGetGlobal0, kCall}, 11},
      {"on a difference", {kLocal0SubCallGlobal, kPushInt2, kSub, kGetGlobal0, kCall}, 9},
  };
  for (const Form& form : forms)
    for (int32_t callee : {script, nat}) {
      Asm a;
      for (uint8_t b : form.steps) a.op(b);
      a.op(kReturn);
      const int32_t f = function(1, 0, a, {callee});
      runNearTheLimit(f, form.expected, form.what);
    }
}

TEST_F(SmallMachine, SelfCallsNearTheLimitKeepTheHeapTop)
{
  // down(x) = if x == 0 then 100 else down(x - 1) + 1, from 10, each call
  // of itself in one of its forms, started with every count of free words
  // from 0 to 40: the frames meet the limit at every word on the way down,
  // and the block at the top of the heap must come out whole.
  struct Form {
    const char* what;
    std::vector<int> call;  // down(x - 1), down the global 0
    int locals;
  };
  const Form forms[] = {
      {"on a difference", {kLocal0SubCallGlobal, kPushInt1, kSub, kGetGlobal0, kCall}, 20},
      {"on a local", {kGetLocal0, kDec, kSetLocal1, kDrop, kLocal1CallGlobal, kGetGlobal0, kCall}, 20},
      {"a global then its call", {kGetLocal0, kDec, kGetGlobal0, kCall}, 20},
      {"without locals", {kGetLocal0, kDec, kGetGlobal0, kCall}, 0},
  };
  // 20 locals: a frame longer than the margin between heap and stack.
  for (const Form& form : forms) {
    int32_t var = variable("down");
    Asm a;
    a.op(kGetLocal0).op(kIsZero);
    const int32_t j = a.jump(kJumpIfFalse);
    a.pushInt(100).op(kReturn);
    a.land(j);
    for (int op : form.call) a.op(op);
    a.op(kInc).op(kReturn);
    const int32_t f = named(var, 1, form.locals, a, {var});
    runNearTheLimit(f, 110, form.what);
  }
}

// ---- life test ------------------------------------------------------------

int gLifeCalls = 0;
int lifeOk()
{
  gLifeCalls++;
  return 0;
}
int lifeBroken()
{
  gLifeCalls++;
  return -1;
}

TEST_F(Interp, LifeTestEveryMillionInstructions)
{
  // Seven instructions per turn, 300000 turns: a little over 2,100,000.
  Asm a;
  int32_t top = a.here();
  a.op(kGetLocal0);
  int32_t exit = a.jump(kJumpIfFalse);
  a.op(kGetLocal0).op(kDec).op(kSetLocal0).op(kDrop);
  a.land(a.jump(kJump), top);
  a.land(exit);
  a.pushInt(42).op(kReturn);
  int32_t f = function(1, 0, a);
  MinterpreterTestLife = lifeOk;
  gLifeCalls = 0;
  ASSERT_EQ(run(f, {ITOO(300000)}), 1);
  EXPECT_EQ(result, ITOO(42));
  EXPECT_EQ(gLifeCalls, 2);
}

// The instructions the run does in one step (a local, a small integer and
// an operation; a comparison and its jump; a global and its call; a bounds
// check and its read; the superinstructions the generator marks) still
// count one each: the life test falls between any two of them when the
// count says so. A loop of nine or ten instructions a turn, after 0 to 9
// nops, puts the 1,000,000th and 2,000,000th instructions at every place of
// the turn; the interpreter's pc at each test must be where a plain count
// of the instructions puts it.
std::vector<int32_t> gLifePcs;
int lifeRecordsPc()
{
  gLifePcs.push_back(Interpreter::current->pc);
  return 0;
}

TEST_F(Interp, LifeTestKeepsItsRhythmAcrossFusedInstructions)
{
  constexpr int32_t kTurns = 250000;
  struct Loop {
    const char* what;
    int test;                 // first byte of "local 0 > 0, else out"
    bool wideZero;            // the 0 as kPushInt 0, five bytes
    std::vector<int> body;    // one-byte instructions: local 0 down by one;
                              // local 1 is a pair, local 2 a local variable
    int callAt = -1;          // the body's kCall, of the global `callee`
    int callee = 0;           // a function of one argument, index into callees
    bool carries = false;     // the body leaves a value, which the next turn's
                              // first instruction drops: one is pushed first
  };
  const Loop loops[] = {
      {"fused at run time", kGetLocal0, false, {kGetLocal0, kDec, kSetLocal0, kDrop}},
      {"superinstructions", kLocal0GtJump, false, {kLocal0Sub, kPushInt1, kSub, kSetLocal0, kDrop}},
      {"four-byte integer", kLocal0IntJump, true, {kGetLocal0, kDec, kSetLocal0Drop, kDrop}},
      {"a step, then the jump back", kLocal0GtJump, false, {kDrop, kStepLocal, kPushInt1, kSub, kSetLocal0}, -1, 0,
       true},
      {"steps, drops and table stores", kLocal0GtJump, false,
       {kStepLocal, kPushInt1, kSub, kSetLocal0, kDropGetLocal, kGetLocal1, kPushInt0, kPushInt1, kSetTabDrop,
        kDrop}},
      {"pairs taken apart", kLocal0GtJump, false,
       {kLocal0Sub, kPushInt1, kSub, kSetLocal0Drop, kDrop, kGetLocal1, kDupFieldLocal, kGetField0, kSetLocal2,
        kDrop, kDupFieldLocal, kGetField1, kSetLocal2, kDrop, kDrop}},
      {"a global and its call", kLocal0GtJump, false,
       {kGetLocal0, kGetGlobal0, kCall, kPushInt1, kSub, kSetLocal0Drop, kDrop}, 2},
      {"a global called on a local", kLocal0GtJump, false,
       {kLocal0CallGlobal, kGetGlobal0, kCall, kPushInt1, kSub, kSetLocal0Drop, kDrop}, 2},
      {"a global called on a difference", kLocal0GtJump, false,
       {kLocal0SubCallGlobal, kPushInt1, kSub, kGetGlobal0, kCall, kSetLocal0Drop, kDrop}, 4},
      // The returning steps, each one instruction with its kReturn.
      {"a local returned", kLocal0GtJump, false,
       {kGetLocal0, kGetGlobal1, kCall, kPushInt1, kSub, kSetLocal0Drop, kDrop}, 2, 1},
      {"a sum returned", kLocal0GtJump, false,
       {kGetLocal0, kGetGlobal2, kCall, kPushInt1, kSub, kSetLocal0Drop, kDrop}, 2, 2},
      {"a pair returned", kLocal0GtJump, false,
       {kGetLocal0, kGetGlobal3, kCall, kGetField0, kPushInt1, kSub, kSetLocal0Drop, kDrop}, 2, 3},
  };
  // The callees, one-byte instructions: after the call the pc is 0, after
  // each instruction its end, and the return lands in the caller.
  const std::vector<std::vector<int>> callees = {
      {kGetLocal0, kReturn},                           // the identity
      {kReturnLocal0, kReturn},                        // the same in one step
      {kGetLocal0, kPushInt0, kAddReturn, kReturn},    // x + 0
      {kGetLocal0, kGetLocal0, kMkTuple2, kReturn},    // [x x]
  };
  std::vector<int32_t> globals;
  for (const std::vector<int>& body : callees) {
    Asm c;
    for (int op : body) c.op(op);
    globals.push_back(variable("callee", word(function(1, 0, c))));
  }
  const int32_t cell = values({ITOO(0), ITOO(1)});  // kept at this index
  for (const Loop& loop : loops) {
    // the instructions a call adds to a turn
    const int32_t callee = loop.callAt >= 0 ? static_cast<int32_t>(callees[loop.callee].size()) : 0;
    const int32_t turn = 5 + static_cast<int32_t>(loop.body.size()) + callee;
    const int32_t zero = loop.wideZero ? 5 : 1;  // bytes of the 0
    for (int nops = 0; nops < turn; nops++) {
      Asm a;
      for (int i = 0; i < nops; i++) a.op(kNop);
      if (loop.carries) a.op(kPushNil);
      const int32_t top = a.here();
      a.op(loop.test);
      if (loop.wideZero)
        a.op(kPushInt, 0);
      else
        a.op(kPushInt0);
      a.op(kGt);
      const int32_t exit = a.jump(kJumpIfFalse);
      const int32_t body = a.here();
      for (int op : loop.body) a.op(op);
      a.land(a.jump(kJump), top);
      a.land(exit);
      const int32_t out = a.here();
      a.pushInt(42).op(kReturn);
      // The pc after each counted instruction, in order: the call, the nops,
      // the turns, the last test and the push before the return.
      std::vector<int32_t> after = {0};
      for (int i = 1; i <= nops; i++) after.push_back(i);
      if (loop.carries) after.push_back(top);
      for (int32_t t = 0; t <= kTurns; t++) {
        after.insert(after.end(), {top + 1, top + 1 + zero, top + 2 + zero});
        if (t == kTurns) {
          after.push_back(out);
          break;
        }
        after.push_back(body);
        for (int32_t i = 1; i <= static_cast<int32_t>(loop.body.size()); i++) {
          if (i - 1 == loop.callAt)  // in the callee
            for (int32_t pc = 0; pc < callee; pc++) after.push_back(pc);
          after.push_back(body + i);
        }
        after.push_back(top);
      }
      after.push_back(out + 5);
      std::vector<int32_t> expected;  // at every millionth instruction
      for (size_t n = 1000000; n <= after.size(); n += 1000000) expected.push_back(after[n - 1]);

      int32_t f = function(2, 1, a, globals);
      MinterpreterTestLife = lifeRecordsPc;
      gLifePcs.clear();
      ASSERT_EQ(run(f, {ITOO(kTurns), word(cell)}), 1);
      EXPECT_EQ(result, ITOO(42));
      EXPECT_EQ(gLifePcs, expected) << loop.what << ", " << nops << " nops";
    }
  }
}

TEST_F(Interp, BrokenLifeEndsTheRunWithoutAnError)
{
  Asm a;
  a.land(a.jump(kJump), 0);  // for ever
  int32_t f = function(0, 0, a);
  MinterpreterTestLife = lifeBroken;
  gLifeCalls = 0;
  LogCapture log;
  EXPECT_EQ(run(f), -2);
  EXPECT_EQ(gLifeCalls, 1);
  EXPECT_EQ(m.errorFlag, 0);
  EXPECT_EQ(log.count("line 160 in interpreter\n"), 1);
  EXPECT_FALSE(log.contains("syntax error"));
}

int quitSet()
{
  gLifeCalls++;
  return 1;
}

// The process's quit request ends a run at its next life test, as a broken
// life does, while the life itself is fine.
TEST_F(Interp, QuitRequestEndsTheRunAtTheLifeTest)
{
  Asm a;
  a.land(a.jump(kJump), 0);  // for ever
  int32_t f = function(0, 0, a);
  MinterpreterTestLife = lifeOk;
  MinterpreterQuit = quitSet;
  gLifeCalls = 0;
  LogCapture log;
  EXPECT_EQ(run(f), -2);
  EXPECT_EQ(gLifeCalls, 2);  // the life test, then the quit request
  EXPECT_EQ(m.errorFlag, 0);
  EXPECT_EQ(log.count("line 160 in interpreter\n"), 1);
}

// ---- communications -------------------------------------------------------

int comChannelDown(Mmachine* m)
{
  m->pp++;
  MMset(m, 0, NIL);
  return MERRCHN;
}

TEST_F(Interp, CommunicationBuilders)
{
  // Without the builders linked in, a message is nil.
  EXPECT_EQ(eval(Asm().op(kPushNil).op(kPushNil).op(kCom)), NIL);
  EXPECT_EQ(eval(Asm().op(kPushNil).op(kPushNil).op(kPushNil).op(kComV)), NIL);
  MinterpreterCom = comChannelDown;
  LogCapture log;
  EXPECT_EQ(fails(Asm().op(kPushNil).op(kPushNil).op(kCom)), MERRCHN);
  EXPECT_EQ(log.count("channel down\n"), 1);
}

// ---- developer mode -------------------------------------------------------

class Developer : public Interp {
 protected:
  void SetUp() override
  {
    Interp::SetUp();
    developerMode();
    pkg = package("testpkg");
  }
  int32_t pkg = 0;
};

TEST_F(Developer, UnbehavedNative)
{
  int32_t bad = variable("bad", NIL, pkg);
  setValue(bad, word(native(1, natUnbalanced, bad)));
  int32_t mainVar = variable("main", NIL, pkg);
  int32_t f = named(mainVar, 0, 0, Asm().pushInt(1).op(kGetGlobal0).op(kCall).op(kReturn), {bad});
  LogCapture log;
  EXPECT_EQ(run(f), MERRRET);
  EXPECT_EQ(m.errorFlag, MERRRET);
  EXPECT_EQ(log.count("(!) Package 'testpkg', function 'bad': Native function unbehaved!\n"), 1);
  EXPECT_TRUE(log.contains("  sp = "));
  EXPECT_TRUE(log.contains(" (expected at "));
  EXPECT_TRUE(log.contains("  fp = "));
  EXPECT_TRUE(log.contains("  bp = "));
  EXPECT_TRUE(log.contains("  pc = "));
  EXPECT_EQ(log.count("return error (wrong bytecode)\n"), 1);
  EXPECT_EQ(log.count("[0] testpkg#main\n"), 1);
}

TEST_F(Developer, MisbehavedReturnAndCallStack)
{
  // main() = inner(); inner leaves an extra word under its result.
  int32_t innerVar = variable("inner", NIL, pkg);
  named(innerVar, 0, 0, Asm().pushInt(1).pushInt(2).op(kReturn));
  int32_t mainVar = variable("main", NIL, pkg);
  int32_t f = named(mainVar, 0, 0, Asm().op(kGetGlobal0).op(kCall).op(kReturn), {innerVar});
  LogCapture log;
  EXPECT_EQ(run(f), MERRRET);
  EXPECT_EQ(log.count("(!) Interpreter::exec(): Misbehaved function call\n"), 1);
  EXPECT_EQ(log.count(" (expected at "), 1);
  const std::string text = log.text();
  size_t first = text.find("[0] testpkg#inner\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("[1] testpkg#main\n", first), std::string::npos);
}

TEST_F(Developer, NullNativeIsReported)
{
  int32_t none = variable("none", NIL, pkg);
  setValue(none, word(native(0, nullptr, none)));
  int32_t f = function(0, 0, Asm().op(kGetGlobal0).op(kCall).op(kReturn), {none});
  LogCapture log;
  ASSERT_EQ(run(f), 1);
  EXPECT_EQ(result, NIL);
  EXPECT_EQ(log.count("(!) Warning: Package 'testpkg', function 'none': Native function is null\n"), 1);
}

TEST_F(Developer, PrintCallStackWithNothingRunning)
{
  LogCapture log;
  printCallStack();
  EXPECT_EQ(log.count("[]\n"), 1);
}

TEST_F(Interp, AssertionMessages) { assertionMessages(false); }
TEST_F(Developer, AssertionMessages) { assertionMessages(true); }
TEST_F(Developer, ValuesReturnedInOneStep) { returnsInOneStep(); }
TEST_F(Developer, APairReturnedInOneStep) { pairReturnedInOneStep(); }

// ---- disassembler ---------------------------------------------------------

TEST(Disassembler, EveryOperandClass)
{
  Asm a;
  a.op(kGetLocal).u8(9).op(kGetGlobal).u16(300).pushInt(-5).pushFloat(1.5f);
  a.op(kJump, 3).pushString("a\"b\n\x01").op(kGetLocal2).op(0).op(kTailCall).op(kReturn);
  EXPECT_EQ(MMdisasm(a.bytes.data(), a.here()),
            "   0  kGetLocal 9\n"
            "   2  kGetGlobal 300\n"
            "   5  kPushInt -5\n"
            "  10  kPushFloat 1.5\n"
            "  15  kJump ->3\n"
            "  20  kPushString \"a\\\"b\\n\\x01\"\n"
            "  30  kGetLocal2\n"
            "  31  (byte 0)\n"
            "  32  kTailCall\n"
            "  33  kReturn\n");
  EXPECT_EQ(MMdisasm(a.bytes.data(), 7), "   0  kGetLocal 9\n   2  kGetGlobal 300\n   5  kPushInt (truncated)\n");
}

TEST_F(TailCalls, DisassembledShape)
{
  int32_t f = countFunction();
  // The record's code block, its last word's padding left out.
  EXPECT_EQ(MMdisasmBlock(&m, word(f)),
            "   0  kGetLocal0\n"
            "   1  kIsZero\n"
            "   2  kJumpIfFalse ->11\n"
            "   7  kGetLocal1\n"
            "   8  kGetGlobal1\n"
            "   9  kCall\n"
            "  10  kReturn\n"
            "  11  kGetLocal0\n"
            "  12  kDec\n"
            "  13  kGetLocal1\n"
            "  14  kInc\n"
            "  15  kGetGlobal0\n"
            "  16  kTailCall\n"
            "  17  kReturn\n");
  EXPECT_EQ(MMdisasmBlock(&m, word(native(1, natProbe))), "");
}

}  // namespace
