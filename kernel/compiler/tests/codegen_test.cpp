// The code generator, through the real loader: packages compiled and run.
#include <gtest/gtest.h>

#include <string>

#include "kernel/compiler/bytecode.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/errors.h"

namespace {

struct Case {
  const char* source;
  const char* expected;  // main()'s result as ScriptTest::show renders it
};

class CodegenTest : public ScriptTest {};

// ---- the language, one table of packages --------------------------------------

const Case kLanguage[] = {
    // integers, precedence, unary operators
    {"fun main() = 1 + 2 * 3;;", "7"},
    {"fun main() = [(0 - 7) / 2  mod 0 - 7 2  2 * 3 & 1  1 << 4 | 1  (- 5 + ~0)];;", "[-3 -1 2 17 -6]"},
    {"fun main() = [1 == 1  2 != 2  3 < 4  4 <= 3  nil == nil  5 >= 5];;", "[1 0 1 0 1 1]"},
    // every other infix operator; the levels told apart by each token's kind (&, | and ^ share one)
    {"fun main() = [5 ^ 3  256 >> 4  1 + 2 * 3 < 8 - 1  ftoi (1.0 -. 0.5 *. 2.0)  1.0 <=. 1.0  2.0 >=. 3.0  "
     "1.0 !=. 2.0  3 > 2 == 1  6 | 1 & 3];;",
     "[6 16 0 0 1 0 1 1 3]"},
    // prefix forms against the infix levels: "~" and "-" bind tightest, "!" takes a whole comparison,
    // "++" a whole sum; a tighter right operand keeps its level left-associative
    {"fun main() = let 5 -> x in [~0 & 6  (- 3 - 1)  1 + -2 * 3  !0 + 1  10 - 2 * 3 - 1  ftoi (-. 1.5 +. 2.0 *. 2.0)  "
     "++x + 1  x  1 + 2 * 3 == 7 && 4 / 2 << 1 == 1];;",
     "[6 -4 -5 0 3 2 7 7 1]"},
    // && and || cut short: the right operand is not run
    {"fun main() = [0 && (1 / 0)  1 || (1 / 0)  1 && 2  0 || 0  !0];;", "[0 1 1 0 1]"},
    // floats
    {"fun main() = ftoi ((1.5 +. 2.25) *. 4.0);;", "15"},
    {"fun main() = [2.5 >. 1.0  (-. 1.5 <. 0.0)  1.0 =. 1.0  ftoi (7.0 /. 2.0)  ftoi itof 3];;", "[1 1 1 3 3]"},
    {"fun main() = ftoa 0.5 -. 0.25;;", "\"0.25\""},
    // strings and characters
    {R"(fun main() = strcat "a\65" "b\nc\"";;)", "\"aAb\nc\"\""},
    {"fun main() = ['A  'z];;", "[65 122]"},
    {"fun main() = itoa TEN * 3;;", "\"30\""},
    // tuples, lists, arrays
    {"fun main() = 1 :: 2 :: nil;;", "[1 [2 nil]]"},
    {"fun main() = [[] [1] [1 [2 3]]];;", "[[] [1] [1 [2 3]]]"},
    {"fun main() = let mktab 3 7 -> t in (set t.1 += 5; t.1 + sizetab t);;", "15"},
    {"fun main() = let mktab 2 0 -> t in let 1 -> i in (set t.(i - 1) = 4; set t.i = t.0 * 2; t);;", "[4 8]"},
    // let, set, sequences
    {"fun main() = let [1 [2 3]] -> [a [_ c]] in a + c;;", "4"},
    {"fun main() = let 1 -> x in (set x = x + 10; set x *= 2; set x -= 1; x);;", "21"},
    {"fun main() = (1; 2;);;", "2"},
    {"fun main() = let 5 -> x in (++x; ++x; --x; **x);;", "36"},
    {"fun main() = let [1 2 3] -> t in (mutate t <- [_ 20 30]; t);;", "[1 20 30]"},
    // if, while, do, for
    {"fun f(c) = if c then 1 else 2;; fun main() = [f 1  f 0];;", "[1 2]"},
    {"fun main() = (if 0 then 1;);;", "nil"},
    {"fun main() = let 0 -> i in (while i < 5 do set i = i + 1; i);;", "5"},
    {"fun main() = while 0 do 1;;", "nil"},
    {"fun main() = let 0 -> i in (while i < 3 do (set i += 1; i * 10));;", "30"},
    {"fun main() = let 0 -> i in (do set i += 1 while i < 3; i);;", "3"},
    {"fun main() = do 1 while 0;;", "nil"},
    {"fun main() = let 0 -> s in let 0 -> i in (for i = 0, i < 4, 1 : set s += i; s);;", "6"},
    {"fun main() = let 0 -> i in for i = 0, i < 3, 1 : i * 100;;", "nil"},  // a for is nil
    {"fun main() = let 0 -> i in (for i = 0, i < 3, 1 : i * 100; i);;", "3"},
    {"fun main() = let 0 -> i in let for i = 0, i < 2, 1 : [i i] -> p in p;;", "nil"},
    // cases: fall-through until a break, default unless a break happened
    {"fun main() = cases 2 : case 1 : 10 ; case 2 : 20 ; break case 3 : 30 ; endcases;;", "nil"},
    {"fun main() = cases 2 : case 2 : 20 ; break endcases;;", "20"},
    {"fun main() = let 0 -> s in (cases 1 : case 1 : set s += 1 ; case 2 : set s += 10 ; "
     "case 3 : set s += 100 ; break case 4 : set s += 1000 ; endcases; s);;",
     "111"},
    {"fun main() = let 0 -> s in [cases 5 : case 1 : set s += 1 ; default : set s += 7 ; endcases  s];;", "[7 7]"},
    {"fun main() = cases 1 : case 1 : 10 ; break default : 99 ; endcases;;", "10"},
    {"fun main() = cases 3 : case 1 : 10 ; endcases;;", "nil"},
    // typedef and match
    {"typedef Shape = Circle I | Rect [I I] | Dot;;\n"
     "fun area(s) = match s with (Circle r -> 3 * r * r) | (Rect [w h] -> w * h) | (_ -> 0);;\n"
     "fun main() = [area Circle 2  area Rect [3 4]  area Dot];;",
     "[12 12 0]"},
    {"typedef T = A | B;; fun main() = match B with (A -> 1);;", "nil"},
    {"typedef T = A | B I;; fun main() = [A  B 7];;", "[[0] [1 7]]"},
    // struct: the value is the tuple of its fields
    {"struct P = [x : I, y : I] MkP;; fun main() = let MkP [3 4] -> p in (set p.y += 10; [p.x * p.y  p]);;",
     "[42 [3 14]]"},
    // exec, @, mkfunN: bound arguments come last
    {"fun add3(a, b, c) = a + b * c;; fun main() = exec @add3 with [1 2 3];;", "7"},
    {"fun sub2(a, b) = a - b;; fun main() = exec mkfun2 @sub2 1 with [10];;", "9"},
    {"fun main() = exec @itoa with [42];;", "\"42\""},
    // globals and their constants
    {"var g = 5;; fun bump() = set g += 1;; fun main() = (bump; bump; g);;", "7"},
    {"var v = 1 :: 2 :: nil;; fun main() = v;;", "[1 [2 nil]]"},
    {"var w = -. 0.5;; fun main() = ftoi (w *. 10.0);;", "-5"},
    {R"(var s = "a\nb";; fun main() = s;;)", "\"a\nb\""},
    {R"(var t = [1 (2) 'a "x" 2.0];; var n = - 7;; fun main() = [t n];;)", "[[1 2 97 \"x\" 536870912] -7]"},
    {"typeof l = [I r1];; var l = nil;; fun main() = l;;", "nil"},
    // recursion, proto for mutual recursion
    {"fun fib(n) = if n < 2 then n else (fib n - 1) + (fib n - 2);; fun main() = fib 15;;", "610"},
    {"proto odd = fun [I] I;;\n"
     "fun even(n) = if n == 0 then 1 else odd n - 1;;\n"
     "fun odd(n) = if n == 0 then 0 else even n - 1;;\n"
     "fun main() = [even 10  odd 7  even 7];;",
     "[1 1 0]"},
    // primitives, and a declared name hiding one
    {"fun main() = [add 1 2  shl 1 3  eq 2 2  non 0];;", "[3 8 1 1]"},
    {"fun add(a, b) = a * b;; fun main() = add 3 4;;", "12"},
};

TEST_F(CodegenTest, LanguageTable)
{
  for (const Case& k : kLanguage) EXPECT_EQ(run(k.source), k.expected) << k.source << "\n" << log();
}

// Every allocation collects first and moves every block: code blocks,
// records and values survive being moved in the middle of compiling and
// running.
TEST_F(CodegenTest, LanguageTableWithACollectionAtEveryAllocation)
{
  static int collections = 0;
  MMgcClearHook = [] { collections++; };  // called once by every collection
  MMcollectAlways = 1;
  for (const Case& k : kLanguage) EXPECT_EQ(run(k.source), k.expected) << k.source << "\n" << log();
  MMcollectAlways = 0;
  MMgcClearHook = nullptr;
  EXPECT_GT(collections, 1000);
}

// The test natives see what scripts print, in order; sequences drop values.
TEST_F(CodegenTest, NativesAndSideEffectsRunInOrder)
{
  ASSERT_EQ(load("fun main() = (_fooS \"one\"; _fooI 2; _fooS strcat \"th\" \"ree\"; 0);;"), 0);
  ASSERT_EQ(call("main"), 1);
  EXPECT_EQ(scriptTranscript(), "one\n2\nthree\n");
  EXPECT_NE(log().find("three"), std::string::npos);
}

// ---- assert ---------------------------------------------------------------------

TEST_F(CodegenTest, AssertWithRunTimeChecksOn)
{
  optionRuntimeChecks = 1;
  ASSERT_EQ(load("fun ok(x) = assert x;;\nfun bad(x) =\n  assert x == 1;;"), 0);
  EXPECT_EQ(call("ok", {5}), 1);
  EXPECT_EQ(result, "nil");
  EXPECT_EQ(call("bad", {2}), -2);
  EXPECT_NE(log().find("line #3: Assertion violated"), std::string::npos) << log();
  EXPECT_NE(code("bad").find("kAssert 3"), std::string::npos) << code("bad");
}

TEST_F(CodegenTest, AssertWithRunTimeChecksOffIsNilAndRunsNothing)
{
  optionRuntimeChecks = 0;
  ASSERT_EQ(load("fun f(x) = _fooI x;; fun main() = [assert (f 0)  7];;"), 0);
  EXPECT_EQ(call("main"), 1);
  EXPECT_EQ(result, "[nil 7]");
  EXPECT_EQ(scriptTranscript(), "");
  EXPECT_EQ(code("main"), "kPushNil; kPushInt 7; kMkTuple2; kReturn");
}

// ---- code shapes ----------------------------------------------------------------------

TEST_F(CodegenTest, CodeShapes)
{
  optionRuntimeChecks = 1;
  ASSERT_EQ(load("var g = 1;; var h = 2;;\n"
                 "fun arith() = 1 + 2 * 3;;\n"
                 "fun consts() = [0 1 2 1000 'a 0.0 1.0];;\n"
                 "fun locals(a, b, c, d, e, f, g2, h2, i) = [a i];;\n"
                 "fun globals() = [g h g];;\n"
                 "fun inc(x) = ++x;;\n"
                 "fun seq() = (1; 2;);;\n"
                 "fun list() = 1 :: 2 :: nil;;\n"
                 "fun elem(t) = t.3;;\n"
                 "fun conj(a, b) = a && b;;\n"
                 "fun fib(n) = if n < 2 then n else (fib n - 1) + (fib n - 2);;\n"),
            0)
      << log();
  EXPECT_EQ(code("arith"), "kPushInt1; kPushInt2; kPushInt 3; kMul; kAddReturn; kReturn");
  EXPECT_EQ(code("consts"),
            "kPushInt0; kPushInt1; kPushInt2; kPushInt 1000; kPushByte 97; kPushFloat0; kPushFloat1; "
            "kMkTuple 7; kReturn");
  EXPECT_EQ(code("locals"), "kGetLocal0; kGetLocal 8; kMkTuple2; kReturn");
  EXPECT_EQ(code("globals"), "kGetGlobal0; kGetGlobal1; kGetGlobal0; kMkTuple 3; kReturn");
  EXPECT_EQ(code("inc"), "kGetLocal0; kInc; kSetLocal0; kReturn");
  EXPECT_EQ(code("seq"), "kPushInt1; kDrop; kReturnInt2; kReturn");
  EXPECT_EQ(code("list"), "kPushInt1; kPushInt2; kPushNil; kMkTuple2; kMkTuple2; kReturn");
  EXPECT_EQ(code("elem"), "kGetLocal0; kPushInt 3; kCheckTab; kGetTab; kReturn");
  EXPECT_EQ(code("conj"), "kGetLocal0; kDup; kJumpIfFalse ->9; kGetLocal1; kAndB; kReturn");
  // A local with a comparison and a jump, and the first argument less a
  // small integer with the call on it, are marked as one step; the bytes
  // after the mark are the sequence's own.
  EXPECT_EQ(code("fib"),
            "kLocal0LtJump; kPushInt2; kLt; kJumpIfFalse ->14; kReturnLocal0; kReturn; kNop; kNop; kNop; kNop; "
            "kLocal0SubCallGlobal; kPushInt1; kSub; kGetGlobal0; kCall; kLocal0SubCallGlobal; kPushInt2; kSub; "
            "kGetGlobal0; kCall; "
            "kAddReturn; kReturn");
  // No package-level name: no link table.
  EXPECT_EQ(MMfetch(&m, OTOP(valueOf("arith")), 3), NIL);
}

TEST_F(CodegenTest, TailCallsRunInConstantStack)
{
  // 200000 frames of an ordinary call would need far more than the tape.
  MAX_TAPE_SIZE = m.tapeSize;
  ASSERT_EQ(load("fun loop(n, acc) = if n == 0 then acc else loop n - 1 acc + 2;;"), 0);
  const std::string listing = code("loop");
  EXPECT_NE(listing.find("kTailCall; kReturn"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("kCall;"), std::string::npos) << listing;
  EXPECT_EQ(call("loop", {200000, 0}), 1);
  EXPECT_EQ(result, "400000");
}

TEST_F(CodegenTest, ACallWhoseValueIsUsedIsNoTailCall)
{
  ASSERT_EQ(load("fun f(n) = if n == 0 then 0 else 1 + f n - 1;;"), 0);
  EXPECT_EQ(code("f").find("kTailCall"), std::string::npos);
  EXPECT_EQ(call("f", {100}), 1);
  EXPECT_EQ(result, "100");
}

// ---- failures of the pass -------------------------------------------------------------

// Only records the machine made are called: a tuple shaped like a native's
// or a compiled function's record, an integer or a string raises what a
// direct call of nil raises (exec of nil gives nil), with its log line, and
// the machine runs on.
TEST_F(CodegenTest, CallsRunOnlyRecordsTheMachineMade)
{
  const std::string nilCall = "<run " + std::to_string(MERREMPTY) + ">";
  const char* const forged[] = {
      "fun main() = _fooI exec _cast [1 nil \"\\1\\2\\3\\4\\5\\6\\7\\8\" 0 nil] nil with [5];;",  // a native's shape
      "fun main() = _fooI exec _cast [1 0 \"\\1\\2\\3\\4\" nil nil] nil with [5];;",  // a compiled function's
      "fun main() = _fooI exec _cast 12345 nil with [5];;",
      "fun main() = _fooI exec _cast \"code\" nil with [5];;",
      "fun main() = _fooI exec mkfun2 _cast [2 nil \"\\1\\2\\3\\4\" 0 nil] nil 1 with [5];;",
  };
  for (const char* source : forged) {
    const size_t logged = log().size();
    EXPECT_EQ(run(source), nilCall) << source;
    EXPECT_NE(log().find("(!) Call of a value that is not a function\n", logged), std::string::npos) << source;
  }
  // Real records keep working through a free type, bound or not, and after
  // the collector has moved them.
  EXPECT_EQ(run("fun g(x) = x + 1;; fun main() = _fooI exec _cast @g nil with [1];;"), "2");
  EXPECT_EQ(run("fun g(a, b) = a - b;; fun main() = (_gc; _fooI exec mkfun2 _cast @g nil 1 with [10]);;"), "9");
  EXPECT_EQ(run("fun main() = _fooI exec _cast @_fooI nil with [7];;"), "7");
}

// ---- function values of constructors and communications ---------------------------

// Message builders that keep what they were given: kCom's [tuple descriptor]
// and kComV's [name tuple descriptor], the descriptor (a name string on top)
// as a script string, so a message shows where it came from.
int keepMessage(Mmachine* m, int words)
{
  const std::string descriptor = reinterpret_cast<const char*>(MMstart(m, OTOP(MMpull(m))));
  if (Mpushstrbloc(m, descriptor.c_str()) < 0) return -1;
  return MMpush(m, ITOO(words)) < 0 || MBdeftab(m) < 0 ? -1 : 0;
}
int keepCom(Mmachine* m) { return keepMessage(m, 2); }
int keepComV(Mmachine* m) { return keepMessage(m, 3); }

// _apply f x: the callback f called on x from a native, as natives call back.
int applyNative(Mmachine* m)
{
  const int32_t x = MMpull(m);
  const int32_t f = MMpull(m);
  MMpush(m, x);
  if (MMpush(m, f) < 0) return -1;
  const int rc = Minterpreter(m);
  return rc == 1 ? 0 : rc;
}

const NativeDefinition kCallbackNatives[] = {{"_apply", 2, "fun [fun [u0] u1 u0] u1", applyNative}};

const char* const kKinds =
    "typedef T = A | B I | C [I I];;\n"
    "struct P = [px : I, py : I] MkP;;\n"
    "defcom Hi = hi I S;;\n"
    "defcomvar V = I;;\n"
    "fun t(x) = match x with (A -> 0) | (B n -> n) | (C [a b] -> a * b);;\n";

// Each row: main() of a package after kKinds, and its result. "@" of each
// kind gives what the direct use gives, through every way a function value
// is used.
const Case kFunctionValues[] = {
    // exec, against the direct use
    {"fun main() = [exec @B with [1]  B 1];;", "[[1 1] [1 1]]"},
    {"fun main() = [exec @A with []  A];;", "[[0] [0]]"},
    {"fun main() = [exec @C with [[2 3]]  C [2 3]];;", "[[2 [2 3]] [2 [2 3]]]"},
    {"fun main() = [exec @MkP with [[1 2]]  MkP [1 2]];;", "[[1 2] [1 2]]"},
    {"fun main() = [exec @Hi with [[1 \"a\"]]  Hi [1 \"a\"]];;", "[[[1 \"a\"] \"hi I S\"] [[1 \"a\"] \"hi I S\"]]"},
    {"fun main() = [exec @V with [\"far\" [7]]  V \"far\" [7]];;", "[[\"far\" [7] \" I\"] [\"far\" [7] \" I\"]]"},
    // match and field access take the results apart
    {"fun main() = [t exec @B with [7]  t exec @A with []  t exec @C with [[3 4]]];;", "[7 0 12]"},
    {"fun main() = let exec @MkP with [[5 6]] -> p in (set p.py += 1; [p.px p.py]);;", "[5 7]"},
    // a field's function reads it, as the path does
    {"fun main() = let MkP [3 4] -> p in [exec @px with [p]  exec @py with [p]  p.py  _apply @px p];;",
     "[3 4 4 3]"},
    // mkfunN binds the last argument
    {"fun main() = [exec mkfun1 @B 5 with []  t exec mkfun1 @C [2 5] with []];;", "[[1 5] 10]"},
    {"fun main() = exec mkfun1 @MkP [3 4] with [];;", "[3 4]"},
    {"fun main() = exec mkfun1 @Hi [2 \"b\"] with [];;", "[[2 \"b\"] \"hi I S\"]"},
    {"fun main() = [exec mkfun2 @V [8] with [\"x\"]  exec mkfun1 mkfun2 @V [8] \"y\" with []];;",
     "[[\"x\" [8] \" I\"] [\"y\" [8] \" I\"]]"},
    // a native calls it back
    {"fun main() = [_apply @B 9  t _apply @C [2 2]  _apply @MkP [0 1]  _apply @Hi [3 \"c\"]];;",
     "[[1 9] 4 [0 1] [[3 \"c\"] \"hi I S\"]]"},
    // stored in data, called later; one body's "@B" is one record
    {"fun all(fs, x) = if fs == nil then nil else let fs -> [f rest] in (t exec f with [x]) :: all rest x;;\n"
     "fun sq(n) = C [n n];;\n"
     "fun main() = all @B :: @sq :: @B :: nil 6;;",
     "[6 [36 [6 nil]]]"},
    {"fun main() = [@B == @B  @Hi == @Hi];;", "[1 1]"},
    // made before a collection, called after
    {"fun main() = let [@B @A mkfun1 @MkP [1 2] @Hi mkfun2 @V [4]] -> [b a p h v] in "
     "(_gc; [exec b with [1]  exec a with []  exec p with []  exec h with [[5 \"d\"]]  exec v with [\"z\"]]);;",
     "[[1 1] [0] [1 2] [[5 \"d\"] \"hi I S\"] [\"z\" [4] \" I\"]]"},
    // nil as before: a nil argument is built in, a nil argument tuple calls nothing
    {"fun main() = [exec @B with [nil]  B nil  exec @B with nil  exec @Hi with [nil]  Hi nil];;",
     "[[1 nil] [1 nil] nil [nil \"hi I S\"] [nil \"hi I S\"]]"},
};

class FunctionValueTest : public ScriptTest {
 protected:
  explicit FunctionValueTest(int developer = 0) : ScriptTest(1 << 16, developer) {}
  void SetUp() override
  {
    ScriptTest::SetUp();
    savedCom_ = MinterpreterCom;
    savedComV_ = MinterpreterComV;
    MinterpreterCom = keepCom;
    MinterpreterComV = keepComV;
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "callbacks", 1, kCallbackNatives), 0);
    ASSERT_EQ(m.pp, envSlot_);
    m.tapeEnd[baseEnvSlot_] = env();
  }
  void TearDown() override
  {
    MinterpreterCom = savedCom_;
    MinterpreterComV = savedComV_;
    ScriptTest::TearDown();
  }
  void runTable()
  {
    for (const Case& k : kFunctionValues)
      EXPECT_EQ(run(std::string(kKinds) + k.source), k.expected) << k.source << "\n" << log();
  }
  int (*savedCom_)(Mmachine*) = nullptr;
  int (*savedComV_)(Mmachine*) = nullptr;
};

class FunctionValueDeveloperTest : public FunctionValueTest {
 protected:
  FunctionValueDeveloperTest() : FunctionValueTest(1) {}
};

TEST_F(FunctionValueTest, ConstructorsAndCommunicationsAreFunctions) { runTable(); }

// Every allocation collects and moves every block, while the records are
// made and while they run.
TEST_F(FunctionValueTest, ConstructorsAndCommunicationsWithACollectionAtEveryAllocation)
{
  MMcollectAlways = 1;
  runTable();
  MMcollectAlways = 0;
}

// Developer mode: records and declarations are larger, a return checks the
// stack, and the record names the constructor.
TEST_F(FunctionValueDeveloperTest, ConstructorsAndCommunicationsAreFunctions)
{
  runTable();
  freshEnvironment();
  ASSERT_EQ(load(std::string(kKinds) + "fun main() = @B;;"), 0);
  m.pp = envSlot_;
  MMpush(&m, valueOf("main"));
  ASSERT_EQ(Minterpreter(&m), 1);
  EXPECT_EQ(MMfetch(&m, OTOP(MMget(&m, 0)), 5), PTOO(declaration("B")));
  m.pp = envSlot_;
}

// A wrong number of arguments fails the type check, as for a function of
// the same type; the code of "@" is one link entry's load.
TEST_F(FunctionValueTest, WrongArityFailsTheCheckAsForAFunction)
{
  const std::string kinds = std::string(kKinds) + "fun b(n) = B n;; fun a() = A;; fun hi(x) = Hi x;;\n";
  const char* const pairs[][2] = {
      {"exec @B with [1 2]", "exec @b with [1 2]"},
      {"exec @B with []", "exec @b with []"},
      {"exec @A with [1]", "exec @a with [1]"},
      {"exec @Hi with [1 \"a\"]", "exec @hi with [1 \"a\"]"},
      {"exec @Hi with [[1]]", "exec @hi with [[1]]"},
      {"mkfun2 @B 1", "mkfun2 @b 1"},
  };
  for (const auto& pair : pairs) {
    const std::string made = run(kinds + "fun main() = " + pair[0] + ";;");
    EXPECT_EQ(made, run(kinds + "fun main() = " + pair[1] + ";;")) << pair[0];
    EXPECT_EQ(made.rfind("<load ", 0), 0u) << pair[0];
  }
  ASSERT_EQ(load(std::string(kKinds) + "fun main() = [@B @Hi @B];;"), 0);
  EXPECT_EQ(code("main"), "kGetGlobal0; kGetGlobal1; kGetGlobal0; kMkTuple 3; kReturn");
}

// A constructor and a communication of another package.
TEST_F(FunctionValueTest, NamesOfAnotherPackage)
{
  ASSERT_EQ(load(kKinds, "kinds"), 0);
  ASSERT_EQ(load("fun main() = [exec @B with [2]  exec @Hi with [[1 \"e\"]]  exec @V with [\"w\" [3]]];;", "user"), 0);
  ASSERT_EQ(call("main"), 1);
  EXPECT_EQ(result, "[[1 2] [[1 \"e\"] \"hi I S\"] [\"w\" [3] \" I\"]]");
}

int gQuitAsks = 0;
int quitAfterTwoAsks() { return ++gQuitAsks > 2 ? 1 : 0; }

// A quit request fails a load before its next declaration, in either pass,
// and the load leaves nothing behind.
TEST_F(CodegenTest, AQuitRequestStopsALoadAtTheNextDeclaration)
{
  int (*saved)() = MinterpreterQuit;
  for (int asks : {0, 3}) {  // stopped in the checker, then in the generator
    SCOPED_TRACE(asks);
    freshEnvironment();
    MinterpreterQuit = quitAfterTwoAsks;
    gQuitAsks = -asks;
    const size_t logged = log().size();
    EXPECT_NE(load("fun a() = 1;;\nfun b() = 2;;\nfun c() = 3;;\n"), 0);
    MinterpreterQuit = saved;
    EXPECT_NE(log().find(">>> ERROR - load stopped: the process is ending <<<", logged), std::string::npos);
    EXPECT_LT(declaration("a"), 0);
  }
}

// A package big enough to be read ahead while its first pass runs, with
// what makes that pass lex a token itself late in it: a path whose steps
// are numbers ("t.1.0" is a number and a float in normal mode), a string
// over two lines and an ignored control character. Its result, and the
// notes logged, are those the same functions give in a small package.
TEST_F(CodegenTest, ABigPackageLoadsAsASmallOne)
{
  const std::string head = "struct P = [x : I, y : I] MkP;;\nfun f0(p) = p.x;;\n";
  std::string chain;
  for (int i = 1; i < 1500; i++)
    chain += "fun f" + std::to_string(i) + "(p) = p.y + " + std::to_string(i) + " + f" + std::to_string(i - 1) + " p;;\n";
  const std::string tail =
      "fun g() = let mktab 2 mktab 1 6 -> t in t.1.0;;\nfun s() = \"a\nb\";;\n\x01"
      "fun main() = [(f1499 (MkP [1 2])) + g  s];;\n";
  ASSERT_GT(head.size() + chain.size(), 32768u);
  MaskEcho = 4;  // the note's; the fixture puts it back
  auto notes = [this](size_t from) {
    int n = 0;
    const std::string text = log();
    for (size_t at = from; (at = text.find("Illegal character '\\01' in input ignored", at)) != std::string::npos; ++at) n++;
    return n;
  };
  size_t logged = log().size();
  EXPECT_EQ(run(head + chain + tail), "[" + std::to_string(1 + 1499 * 2 + 1499 * 1500 / 2 + 6) + " \"a\nb\"]");
  const int bigNotes = notes(logged);
  logged = log().size();
  EXPECT_EQ(run(head + "fun f1499(p) = f0 p;;\n" + tail), "[7 \"a\nb\"]");
  EXPECT_GT(bigNotes, 0);
  EXPECT_EQ(bigNotes, notes(logged));
}

TEST_F(CodegenTest, TooLargeTupleFailsTheLoad)
{
  std::string big = "fun big() = [";
  for (int i = 0; i < 256; i++) big += "0 ";
  big += "];;";
  const int32_t before = env();
  EXPECT_EQ(load(big), -2);
  EXPECT_EQ(env(), before);
  EXPECT_NE(log().find("(!) Structures or tuples may not contain more than 256 fields"), std::string::npos);
  // The stream is usable again for the next package.
  EXPECT_EQ(run("fun main() = 3;;"), "3");
}

// Failures the pass meets before any declaration is looked up.
TEST_F(CodegenTest, DeclarationSyntaxMessages)
{
  struct Row {
    const char* source;
    int code;
    const char* message;
  };
  const Row rows[] = {
      {"funn f() = 1;;", -2, "unknown funn"},
      {"fun f = 1;;", -2, "(arguments) expected"},
      {"fun f(a b) = a;;", -2, ", or ) expected"},
      {"fun f(a, a) = a;;", -2, ""},
      {"fun f(1) = 1;;", -2, "variable expected"},
      {"fun f(a) 1;;", -2, "= expected"},
      {"var v 1;;", -2, "= expected"},
      {"var v =", -2, "component expected"},
      {"fun", -2, "name of function expected"},
      {"include", -2, "file name of the included package expected"},
      {"typedef T = A | B;; struct P = [x : I] MkP;; defcom C = c I;; proto p = fun [I] I;;", 0, ""},
      {"", 0, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(generate(r.source), r.code) << r.source;
    EXPECT_EQ(message, r.message) << r.source;
  }
}

// Updates that would store a number where a container or code lives are
// refused: an element reached through a path, a function, a for variable
// with a path (whose container the step's store cannot reach).
TEST_F(CodegenTest, RefusedUpdateTargets)
{
  EXPECT_EQ(load("fun f(t) = ++t.0;;"), -2);
  EXPECT_NE(log().find("PKreada0 variable 't': a path cannot be updated"), std::string::npos);
  EXPECT_EQ(load("fun g(x) = x;; fun f() = ++g 1;;"), -6);
  EXPECT_NE(log().find("PKreada0 variable 'g' not found"), std::string::npos);
  EXPECT_EQ(load("fun f(t) = for t.0 = 0, t.0 < 3, 1 : 0;;"), -2);
  EXPECT_NE(log().find("CC > variable name expected to initialize"), std::string::npos);
  EXPECT_EQ(run("var g = 1;; fun main() = (++g; ++g; g);;"), "3");
}

// A body sees the names that existed when it was checked: a name declared
// later in the same package does not capture the earlier use.
TEST_F(CodegenTest, BodyLinksTheNamesItWasCheckedWith)
{
  ASSERT_EQ(load("fun h() = 1;;", "x"), 0);
  ASSERT_EQ(load("fun g() = h;; fun h() = 2;;", "y"), 0);
  EXPECT_EQ(call("g"), 1);
  EXPECT_EQ(result, "1");
  EXPECT_EQ(call("h"), 1);
  EXPECT_EQ(result, "2");
}

// A failed load leaves other packages' prototypes undefined, whichever pass
// fails: no declaration keeps code of a package that was never added.
TEST_F(CodegenTest, FailedLoadLeavesOtherPackagesPrototypesUndefined)
{
  ASSERT_EQ(load("proto f = fun [I] I;;", "a"), 0);
  std::string big = "fun f(x) = x + 1;; fun big() = [";
  for (int i = 0; i < 256; i++) big += "0 ";
  big += "];;";
  EXPECT_EQ(load(big, "b"), -2);  // fails generating code
  EXPECT_EQ(valueOf("f"), NIL);
  EXPECT_EQ(load("fun f(x) = x + 1;; fun g() = nothing;;", "c"), -6);  // fails checking
  EXPECT_EQ(valueOf("f"), NIL);
  EXPECT_EQ(call("f", {1}), -10);  // an empty prototype, not a wild call

  ASSERT_EQ(load("fun f(x) = x * 2;;", "d"), 0);
  EXPECT_EQ(call("f", {4}), 1);
  EXPECT_EQ(result, "8");
}

// ---- developer mode and collections -----------------------------------------------------

class CodegenDeveloperTest : public ScriptTest {
 protected:
  CodegenDeveloperTest() : ScriptTest(1 << 16, 1) {}
};

TEST_F(CodegenDeveloperTest, RecordsNameTheirDeclarationAndTailCallsAreOrdinary)
{
  ASSERT_EQ(load("fun loop(n) = if n == 0 then 0 else loop n - 1;;"), 0);
  const int32_t record = valueOf("loop");
  EXPECT_EQ(MMfetch(&m, OTOP(record), 5), PTOO(declaration("loop")));
  EXPECT_EQ(call("loop", {1000}), 1);
  EXPECT_EQ(result, "0");
}

class CodegenSmallTapeTest : public ScriptTest {
 protected:
  CodegenSmallTapeTest() : ScriptTest(6000) {}
};

TEST_F(CodegenSmallTapeTest, CollectionsMidRunKeepResults)
{
  const char* source =
      "fun build(n) = if n == 0 then nil else n :: build n - 1;;\n"
      "fun sum(l) = if l == nil then 0 else let l -> [h t] in h + sum t;;\n"
      "fun main() = let build 200 -> l in (_gc; let strcat \"ab\" \"cd\" -> s in (_gc; [sum l  s  sum build 50]));;";
  EXPECT_EQ(run(source), "[20100 \"abcd\" 1275]") << log();
  EXPECT_EQ(run(source), "[20100 \"abcd\" 1275]");
}

}  // namespace

// ---- test-only compilation -------------------------------------------------------------

TEST_F(CodegenTest, TestCompileReportsWithoutChangingTheEnvironment)
{
  ASSERT_EQ(load("proto f = fun [I] I;;", "a"), 0);
  const int32_t before = env();
  const int32_t pp = m.pp;
  char report[4096];
  EXPECT_EQ(PKtestS(&m, "fun f(x) = x + 1;; fun g() = f 2;;", "t", report, sizeof report), 0);
  EXPECT_EQ(env(), before);  // no package of its own
  EXPECT_EQ(m.pp, pp);
  EXPECT_EQ(valueOf("f"), NIL);  // the prototype of the other package is not filled
  EXPECT_EQ(valueOf("g"), NIL);

  EXPECT_EQ(PKtestS(&m, "fun h() = 1 +. 2.0;;", "bad", report, sizeof report), -2);
  EXPECT_EQ(m.pp, pp);
  const std::string text = report;
  EXPECT_EQ(text.rfind("File : bad\n", 0), 0u) << text;
  EXPECT_NE(text.find("syntax error"), std::string::npos) << text;
  EXPECT_NE(text.find(">>> ERROR - Type mismatch"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');

  // A report that does not fit is cut, never written past its buffer.
  char tiny[16];
  EXPECT_EQ(PKtestS(&m, "fun h() = 1 +. 2.0;;", "bad", tiny, sizeof tiny), -2);
  EXPECT_LT(strlen(tiny), sizeof tiny);
}

TEST_F(CodegenTest, TestCompileOfAMissingFileIsNotFound)
{
  char report[256];
  EXPECT_EQ(PKtest(&m, "/nonexistent/x.pkg", "x", report, sizeof report), -5);
  EXPECT_STREQ(report, "File : /nonexistent/x.pkg\n");
}
