// The type checker over real package texts: the types it records, the
// declaration records it makes, and the messages of its failures.
#include "kernel/compiler/typecheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/compiler/tests/checker_harness.h"
#include "kernel/errors.h"
#include "kernel/package.h"
#include "kernel/tests/partition_fixture.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

// Builds the whole text of a type mismatch, found type first. The tests compare messages in full,
// so the line breaks and the closing "<<<" count as much as the two types. The checker often wraps
// the operands in one tuple: 1 + 2.0 is reported as found [I F], expected [I I].
std::string detail(const std::string& found, const std::string& expected)
{
  return ">>> ERROR - Type mismatch (detail):\nFound:    " + found + "\nExpected: " + expected + "\n<<<\n";
}

// Gives an empty string for n of zero or less, so a caller may pass n - 1 for the separated items
// and append the last one itself, as the match limit test does.
std::string repeat(const std::string& s, int n)
{
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// One row of the table of accepted packages. The package in source is checked alone, then the
// record of name is looked up and its type compared as text, so spacing matters too.
struct TypeCase {
  const char* source;
  const char* name;
  const char* type;
};

// Packages that check, and the canonical type recorded for one name.
const TypeCase kTypeCases[] = {
    {"fun f(x) = x;;", "f", "fun [u0] u0"},
    {"fun f() = 1;;", "f", "fun [] I"},
    {"fun f(a, b) = a + b;;", "f", "fun [I I] I"},
    {"fun f(x) = (1; 2.0);;", "f", "fun [u0] F"},
    {"fun f(x) = (1; 2.0;);;", "f", "fun [u0] F"},
    {"fun f(x) = {x; x};;", "f", "fun [u0] u0"},
    {"fun f() = 1 + 2 * 3 - 4 / 2 & 1 << 2 | 5 ^ 6 >> 1;;", "f", "fun [] I"},
    {"fun f(x, y) = x *. y +. -. 1.5 /. y -. 2.0;;", "f", "fun [F F] F"},
    {"fun f() = [1 2.0] == [2 3.0];;", "f", "fun [] I"},
    {"fun f(x, y) = x <. y && y >=. 0.0 || x != y;;", "f", "fun [F F] I"},
    // "!" takes the whole comparison: !(x == 2.0).
    {"fun f(x) = !x == 2.0;;", "f", "fun [F] I"},
    {"fun f(x) = ++x;;", "f", "fun [I] I"},
    {"fun f(x) = ++.x;;", "f", "fun [F] F"},
    {"fun f(x) = ~x ^ - 3;;", "f", "fun [I] I"},
    {"fun f() = 1 :: 2 :: nil;;", "f", "fun [] [I r1]"},
    {"fun f(x) = x :: nil;;", "f", "fun [u0] [u0 r1]"},
    {"fun f(l) = set l = nil :: nil;;", "f", "fun [[u0 r1]] [u0 r1]"},
    // No occurs check: the local becomes a cyclic type.
    {"fun f(x) = set x = [1 x];;", "f", "fun [[I r1]] [I r1]"},
    // Each use of a declared name is a new instance.
    {"fun id(x) = x;; fun g() = id 1 + id 2;;", "g", "fun [] I"},
    {"fun id(x) = x;; fun g() = [id 1 id 2.0];;", "g", "fun [] [I F]"},
    {"fun pair(x, y) = [x y];;", "pair", "fun [u0 u1] [u0 u1]"},
    {"fun fib(n) = if n < 2 then n else (fib n - 1) + (fib n - 2);;", "fib", "fun [I] I"},
    {"typeof t = tab [I S];; fun f() = t.3;;", "f", "fun [] [I S]"},
    {"typeof t = tab [I S];; fun f() = t.(1+1);;", "f", "fun [] [I S]"},
    {"typeof t = tab tab F;; fun f() = t.1.2;;", "f", "fun [] F"},
    {"typeof t = tab tab F;; fun f(i, j) = t.i.j;;", "f", "fun [I I] F"},
    {"typeof t = tab tab F;; var k = 1;; fun f(i) = t.k.(i + 1);;", "f", "fun [I] F"},
    {"struct P = [x : I, y : F] MkP;; fun f(p) = p.y;;", "f", "fun [P] F"},
    {"struct P = [x : I, y : F] MkP;; fun f() = MkP [1 2.0];;", "f", "fun [] P"},
    {"fun f() = (if 1 then 2;);;", "f", "fun [] I"},
    {"fun f(c) = if c then 2 else 3;;", "f", "fun [I] I"},
    {"fun f() = while 0 do 1.0;;", "f", "fun [] F"},
    {"fun f() = do 1.0 while 0;;", "f", "fun [] I"},
    {"fun f() = cases 1 : case 2 : 3.0 ; break case 4 : 5.0 ; default : 6.0 ; endcases;;", "f", "fun [] F"},
    {"fun f() = cases 1 : case 2 : 3.0 ; break case 4 : 5.0 ; endcases;;", "f", "fun [] F"},
    {"fun f(x) = set x +=. 1.0;;", "f", "fun [F] F"},
    {"fun f(x) = set x *= 2;;", "f", "fun [I] I"},
    {"fun f() = let [1 [2.0 nil]] -> [a [b _]] in b;;", "f", "fun [] F"},
    {"fun f(x) = let x -> [a b] in let a -> c in [c b];;", "f", "fun [[u0 u1]] [u0 u1]"},
    {"typedef T = A | B I;; fun f() = match B 1 with (A -> 0) | (B n -> n);;", "f", "fun [] I"},
    {"fun f(t) = match t with (_ -> 0);;", "f", "fun [u0] I"},
    {"typedef Shape = Circle F | Rect [F F] | Dot;; fun area(s) = match s with (Circle r -> 3.0 *. r *. r) | "
     "(Rect [w h] -> w *. h) | (_ -> 0.0);;",
     "area", "fun [Shape] F"},
    {"fun f(p) = (set p = [1 2.0]; mutate p <- [_ 2.0]);;", "f", "fun [[I F]] [I F]"},
    {"fun g(x) = x + 1;; fun f() = exec @g with [1];;", "f", "fun [] I"},
    {"fun f(h, x) = exec h with [x 1];;", "f", "fun [fun [u0 I] u1 u0] u1"},
    {"fun f(i) = for i = 0, i < 3, 1 : 2.0;;", "f", "fun [I] F"},
    {"fun f(n) = strcat \"a\" itoa n;;", "f", "fun [I] S"},
    {"fun f(l) = hd l;;", "f", "fun [[u0 r1]] u0"},
    {"fun f(g, x) = apply g x;;", "f", "fun [fun [u0] u1 u0] u1"},
    {"fun f() = PI +. 1.0;;", "f", "fun [] F"},
    {"fun f() = _channel;;", "f", "fun [] Chn"},
    {"fun f(t) = sizetab t;;", "f", "fun [tab u0] I"},
    {"fun f() = mktab 3 1.0;;", "f", "fun [] tab F"},
    {"fun f(x) = mkfun2 @strcat x;;", "f", "fun [S] fun [S] S"},
    // A declared name hides a primitive of the same name.
    {"fun add(x) = x;; fun f() = add 1.0;;", "f", "fun [] F"},
    {"typedef T = A | B I;; fun f() = @B;;", "f", "fun [] fun [I] T"},
    {"typedef T = A | B I;; fun f() = [A B 2];;", "f", "fun [] [T T]"},
    {"defcom Hello = hello I S;; fun f() = Hello [1 \"a\"];;", "f", "fun [] Comm"},
    {"defcomvar V = I;; fun f() = V \"hi\" [1];;", "f", "fun [] Comm"},
    {"var x = 1;;", "x", "I"},
    {"var x = -5;;", "x", "I"},
    {"var x = -.1.5;;", "x", "F"},
    {"var x = [1 \"a\" 'c (2.0) [] ];;", "x", "[I S I F []]"},
    {"var l = 1 :: 2 :: nil;;", "l", "[I r1]"},
    {"typeof v = [I r1];; var v = nil;;", "v", "[I r1]"},
    {"typeof v = fun [I] I;;", "v", "fun [I] I"},
    {"proto f = fun [u0] u0;; fun f(x) = x;;", "f", "fun [u0] u0"},
    {"proto f = fun [I] I;; fun g(x) = f x;; fun f(x) = g x;;", "g", "fun [I] I"},
    {"var x = 1;; fun f() = x + 1;; fun g() = set x = 2;;", "g", "fun [] I"},
    {"typedef L = Nil | Cons [I L];; fun len(l) = match l with (Nil -> 0) | (Cons [_ t] -> 1 + len t);;", "len",
     "fun [L] I"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TypeCase. With it a failing row is named by its package text; without it the struct would be
// printed as raw bytes.
void PrintTo(const TypeCase& t, std::ostream* os) { *os << t.source; }

// Joins the checker fixture with a table row as parameter. GoogleTest builds a new fixture object
// for each row, so the declarations of one package are not there when the next one is checked.
class TypeTable : public CheckerTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeTable, RecordsTheCanonicalType)
{
  const TypeCase& t = GetParam();
  // Stops the row here when the check fails, since there may then be no record of the name to
  // read; the checker's message is printed with the source.
  ASSERT_EQ(check(t.source), 0) << t.source << "\n" << message();
  EXPECT_EQ(typeOf(t.name), t.type) << t.source;
}

// Turns the table into tests numbered by position, such as
// Packages/TypeTable.RecordsTheCanonicalType/0. A row inserted in the middle renumbers those after
// it, which matters to a filter that selects rows by number.
INSTANTIATE_TEST_SUITE_P(Packages, TypeTable, ::testing::ValuesIn(kTypeCases));

// One row of the table of rejected packages. Both the code and the message are compared, so a
// change of wording in the checker has to be made here as well.
struct FailCase {
  const char* source;
  // MERRSYN covers bad syntax and also type mismatches and redefinitions; MERRLINK is the code for
  // a name that is not declared. The two can differ for one message: after set, an unknown name
  // gives MERRLINK and the name of a function gives MERRSYN.
  int code;
  // An empty string is an expectation like the others: the check has to fail and leave no message,
  // as it does for "fun f(a, a) = a;;". It doesn't mean that the message is ignored.
  std::string message;
};

// Packages that fail, with their code and the exact message.
const FailCase kFailCases[] = {
    // driver
    {"funn f() = 1;;", MERRSYN, "62) unknown funn"},
    {"fun", MERRSYN, "60) name of function expected"},
    {"var", MERRSYN, "59) name of variable expected"},
    {"typeof", MERRSYN, "49) name of variable expected"},
    {"proto", MERRSYN, "50) name of function expected"},
    {"typedef", MERRSYN, "51) name of type expected"},
    {"defcom", MERRSYN, "53) name of constructor expected"},
    {"defcomvar", MERRSYN, "55) name of constructor expected"},
    {"struct", MERRSYN, "57) name of type expected"},
    {"include", MERRSYN, "61) filename of package expected"},
    {"typedef t = A;;", MERRSYN, "52) Bad name of type"},
    {"struct p = [x : I] K;;", MERRSYN, "58) Bad name of type"},
    {"defcom 1 = a;;", MERRSYN, "54) Bad name of com constructor"},
    {"defcomvar \"x\" = I;;", MERRSYN, "56) Bad name of com constructor"},
    // fun
    {"fun f(a, a) = a;;", MERRSYN, ""},
    {"fun f(a,", MERRSYN, ""},
    {"fun f(", MERRSYN, ""},
    {"fun f() =", MERRSYN, ""},
    {"fun f(a b) = a;;", MERRSYN, "6) , or ) expected"},
    {"fun f = 1;;", MERRSYN, "7) (arguments) expected"},
    {"fun f(1) = 1;;", MERRSYN, "5) variable expected"},
    {"fun f() 1;;", MERRSYN, "8) = expected, found 1"},
    {"fun f() = 1 2;;", MERRSYN, "9) ;; expected"},
    {"typedef T = K;; fun f() = K 1;;", MERRSYN, "9) ;; expected"},
    // recording
    {"fun f() = nil;;", MERRSYN, ">>> ERROR - check(04): Invalid type <<<"},
    {"fun f(x) = f x;;", MERRSYN, ">>> ERROR - check(04): Invalid type <<<"},
    {"var x = nil;;", MERRSYN, ">>> ERROR - check(04): Invalid type <<<"},
    {"var l = [1 nil] :: nil;;", MERRSYN, ">>> ERROR - check(04): Invalid type <<<"},
    {"fun f() = 1;; fun f() = 2;;", MERRSYN, ">>> ERROR - check(00): 'f' redefinition error <<<"},
    {"var x = 1;; var x = 2;;", MERRSYN, ">>> ERROR - check(00): 'x' redefinition error <<<"},
    {"proto f = fun [I] I;; proto f = fun [I] I;;", MERRSYN,
     ">>> ERROR - check(01): 'f' prototype's redefinition error <<<"},
    {"typeof x = I;; typeof x = I;;", MERRSYN, ">>> ERROR - check(01): 'x' prototype's redefinition error <<<"},
    {"proto f = fun [I] I;; fun f(x, y) = x;;", MERRSYN, ">>> ERROR - check(02): 'f' redefinition error <<<"},
    {"typeof x = I;; fun x() = 1;;", MERRSYN, ">>> ERROR - check(02): 'x' redefinition error <<<"},
    {"struct P = [x : I] MkP;; fun MkP(a) = a;;", MERRSYN, ">>> ERROR - check(02): 'MkP' redefinition error <<<"},
    {"proto f = fun [u0] u0;; fun f(x) = x + 1;;", MERRSYN,
     ">>> ERROR - check(03): 'f':\nFound: Proto    fun [u0] u0\nExpected: Proto fun [I] I\n<<<\n"},
    {"typeof x = I;; var x = 1.0;;", MERRSYN, detail("I", "F")},
    // typeof, proto, var
    {"typeof x I;;", MERRSYN, "13) = expected, found I"},
    {"typeof x = fun [u0] u0;;", MERRSYN, "14) invalid type"},
    {"typeof x = I", MERRSYN, "15) ;; expected"},
    {"proto f fun;;", MERRSYN, ">>> ERROR - proto: '=' expected, found 'fun' <<<"},
    {"proto f = ;;", MERRSYN, ">>> ERROR - proto: Invalid or missing type <<<"},
    {"proto f = fun [I] I", MERRSYN, ">>> ERROR - proto: ';;' expected <<<"},
    {"proto f = I;;", MERRSYN, ">>> ERROR - proto: Function type expected <<<"},
    {"var x 1;;", MERRSYN, "10) = expected, found 1"},
    {"var x =", MERRSYN, "11) missing element"},
    {"var x = 1", MERRSYN, "12) ;; expected"},
    {"var x = foo;;", MERRSYN, "term expected"},
    {"var x = -foo;;", MERRSYN, ""},
    {"var x = (1;;", MERRSYN, ") expected"},
    {"var x = [1", MERRSYN, "missing element"},
    // typedef
    {"typedef T = A;; typedef T = B;;", MERRSYN, "20) type 'T' already defined"},
    {"typedef I = A;;", MERRSYN, "20) type 'I' already defined"},
    {"typedef T", MERRSYN, "21) = or ;; expected"},
    {"typedef T =", MERRSYN, "22) name of constructor expected"},
    {"typedef T = A | A;;", MERRSYN, "23) 'A' already defined error"},
    {"typedef T = A", MERRSYN, "24) missing element\n"},
    {"typedef T = A u0;;", MERRSYN, "25) invalid type"},
    {"typedef T = A I I;;", MERRSYN, "26) ;; or | expected"},
    {"typedef T A;;", MERRSYN, "27) = or ;; expected"},
    // struct
    {"struct I = [x : I] Mk;;", MERRSYN, "28) type 'I' already defined"},
    {"struct P [", MERRSYN, "29) = expected"},
    {"struct P = x", MERRSYN, "30) [ expected"},
    {"struct P = [", MERRSYN, "31) name of field expected"},
    {"struct P = [x : I, x : I] Mk;;", MERRSYN, "32) 'x' already defined error"},
    {"struct P = [x I]", MERRSYN, "33) : expected"},
    {"struct P = [x : u0] K;;", MERRSYN, "34) invalid type"},
    {"struct P = [x : I; y : I] Mk;;", MERRSYN, "35) ] or , expected"},
    {"struct P = [x : I] 1;;", MERRSYN, "36) name of constructor expected"},
    {"fun Mk() = 1;; struct P = [x : I] Mk;;", MERRSYN, "37) 'Mk' already defined error"},
    {"struct P = [x : I] Mk", MERRSYN, "38) ;; expected"},
    // defcom, defcomvar, include
    {"defcom H = hi;; defcom H = ho;;", MERRSYN, "39) 'H' already defined error"},
    {"defcom H hi;;", MERRSYN, "40) = expected, found hi"},
    {"defcom H = 1;;", MERRSYN, "41) name of command expected"},
    {"defcom H = hi I", MERRSYN, "42) I or S or ;; expected"},
    {"defcom H = hi F;;", MERRSYN, "43) I or S or ;; expected"},
    {"defcomvar V = I;; defcomvar V = S;;", MERRSYN, "44) 'V' already defined error"},
    {"defcomvar V I;;", MERRSYN, "45) = expected, found I"},
    {"defcomvar V = I", MERRSYN, "46) I or S or ;; expected"},
    {"defcomvar V = F;;", MERRSYN, "47) I or S or ;; expected"},
    {"include \"x\" foo", MERRSYN, "48) ;; expected, found foo"},
    {"include \"nothere\";;", MERRSYN, "'nothere' cannot be included\n"},
    // terms and names
    {"fun f() = g 1;;", MERRLINK, "'g' unknown\n"},
    {"fun f() = @zz;;", MERRLINK, "'zz' unknown\n"},
    {"var x = 1;; fun f() = @x;;", MERRLINK, "'x' not a function\n"},
    {"fun f() = I;;", MERRSYN, "bad term"},
    {"struct P = [x : I] MkP;; fun f() = x;;", MERRSYN, "bad term"},
    {"fun f() = {};;", MERRSYN, "term expected"},
    {"fun f() = );;", MERRSYN, "term expected"},
    {"fun f() = (1;;", MERRSYN, ") expected"},
    {"fun f() = {1;;", MERRSYN, "} expected"},
    {"fun f() = [1", MERRSYN, "missing element"},
    {"fun f() = 1 +", MERRSYN, "expression expected"},
    {"fun f() = 1 ::", MERRSYN, "expression expected"},
    {"fun f() = -", MERRSYN, "missing element"},
    {"fun f() = !", MERRSYN, "missing element"},
    // a prefix form below its level is no term: "!" and "++" only begin a comparison or looser
    {"fun f() = 1 + !0;;", MERRSYN, "term expected"},
    {"fun f(x) = 2 * ++x;;", MERRSYN, "term expected"},
    {"fun f() = - !0;;", MERRSYN, "term expected"},
    {"fun f() = strcat \"a\"", MERRSYN, "expression expected"},
    {"typeof t = tab I;; fun f() = t.", MERRSYN, "expression expected"},
    {"fun f() = 1 + 2.0;;", MERRSYN, detail("[I F]", "[I I]")},
    {"fun f() = 1 == 1.0;;", MERRSYN, detail("[I F]", "[I I]")},
    {"fun f() = itoa 1.0;;", MERRSYN, detail("[F]", "[I]")},
    // recursion and locals are monomorphic
    {"fun f(g) = [exec g with [1] exec g with [2.0]];;", MERRSYN, detail("[fun [I] u0 [F]]", "[fun [I] u0 [I]]")},
    {"fun f(x) = (f 1; f 2.0);;", MERRSYN, detail("[F]", "[I]")},
    {"struct P = [x : I, y : F] MkP;; fun f(p) = (set p = MkP [1 2.0]; p.0);;", MERRSYN,
     detail("[P I]", "[tab u0 I]")},
    // if, while, do
    {"fun f() = (if 1 then 2);;", MERRSYN, "TC > else expected"},
    {"fun f() = if", MERRSYN, "TC > missing condition"},
    {"fun f() = if 1 2;;", MERRSYN, "TC > then expected"},
    {"fun f() = if 1 then", MERRSYN, "TC > missing True condition"},
    {"fun f() = if 1 then 2 else", MERRSYN, "TC > missing False condition"},
    {"fun f() = if 1 then 2", MERRSYN, ""},
    {"fun f() = if 1.0 then 2 else 3;;", MERRSYN, detail("[F I I]", "[I u0 u0]")},
    {"fun f() = if 1 then 2 else 3.0;;", MERRSYN, detail("[I I F]", "[I I I]")},
    {"fun f() = while", MERRSYN, "missing expression"},
    {"fun f() = while 1 1;;", MERRSYN, "do expected"},
    {"fun f() = while 1 do", MERRSYN, "missing expression"},
    {"fun f() = do", MERRSYN, "TC > do ... while : missing body"},
    {"fun f() = do 1 until 0;;", MERRSYN, "TC > do ... while : while expected"},
    {"fun f() = do 1 while", MERRSYN, "TC > do ... while : missing condition"},
    {"fun f() = do 1 while 1.0;;", MERRSYN, detail("[I F]", "[I I]")},
    // for
    {"fun f() = for 1;;", MERRSYN, "TC > missing a variable name to initialize"},
    {"fun f() = for i = 0, 1, 1 : 0;;", MERRLINK, "'i' unknown\n"},
    {"fun f(i) = for i 0;;", MERRSYN, "TC > = expected after the variable name"},
    {"fun f(i) = for i =", MERRSYN, "TC > missing a variable value to initialize"},
    {"fun f(i) = for i = 0 i;;", MERRSYN, "TC > , expected after condition"},
    {"fun f(i) = for i = 0,", MERRSYN, "TC > missing the condition"},
    {"fun f(i) = for i = 0, 1 1", MERRSYN, "TC > , expected after condition"},
    {"fun f(i) = for i = 0, 1,", MERRSYN, "TC > missing the update value"},
    {"fun f(i) = for i = 0, 1, 1 2;;", MERRSYN, "TC > : expected after the the 'for' definition"},
    {"fun f(i) = for i = 0, 1, 1 :", MERRSYN, "TC > missing statment"},
    {"fun f(i) = for i = 1.0, 1, 1 : 0;;", MERRSYN, detail("[I F I I I]", "[I I I I u0]")},
    // cases
    {"fun f() = cases", MERRSYN, "TC > missing cases expression"},
    {"fun f() = cases 1 2;;", MERRSYN, "TC > : expected after cases"},
    {"fun f() = cases 1 :", MERRSYN, "TC > : missing case expression"},
    {"fun f() = cases 1 : case", MERRSYN, "TC > missing case expression"},
    {"fun f() = cases 1 : case 2 3", MERRSYN, "TC > : expected after case expression"},
    {"fun f() = cases 1 : case 2 :", MERRSYN, "TC > missing case body"},
    {"fun f() = cases 1 : case 2 : 3 endcases;;", MERRSYN, "TC > ; expected to the end of the case block"},
    {"fun f() = cases 1 : case 2 : 3 ; break", MERRSYN, "TC > other 'case', 'default' or 'endcases' expected"},
    {"fun f() = cases 1 : case 2 : 3 ; foo;;", MERRSYN, "TC > endcases expected to the cases end"},
    {"fun f() = cases 1 : default 1", MERRSYN, "TC > : expected after default"},
    {"fun f() = cases 1 : default :", MERRSYN, "TC > missing body after default:"},
    {"fun f() = cases 1 : default : 1 endcases", MERRSYN, "TC > ; expected to the end of the default block"},
    {"fun f() = cases 1 : default : 1 ; foo", MERRSYN, "TC > endcases expected to the cases end"},
    {"fun f() = cases 1 : case 2.0 : 3 ; endcases;;", MERRSYN, detail("[F I]", "[I u0]")},
    {"fun f() = cases 1 : case 2 : 3 ; default : 4.0 ; endcases;;", MERRSYN, detail("[I I F]", "[I I I]")},
    // set
    {"fun f() = set 1 = 2;;", MERRSYN, "TC > variable expected after 'set'"},
    {"fun f() = set y = 2;;", MERRLINK, "TC > Only a variable after set, all other object is forbidden here"},
    {"fun g() = 1;; fun f() = set g = 2;;", MERRSYN,
     "TC > Only a variable after set, all other object is forbidden here"},
    {"fun f(x) = set x", MERRSYN,
     "TC > an operator is expected after the variable : =, +=, -=, *=, /=, +=., -=., *=., /=."},
    {"fun f(x) = set x : 1;;", MERRSYN,
     "TC > bad operator. Only =, +=, -=, *=, /=, +=., -=., *=., /=. are supported"},
    {"fun f(x) = set x =", MERRSYN, "TC > missing expression after the operator"},
    {"fun f(x) = (set x = 1; set x = 1.0);;", MERRSYN, detail("[I F]", "[I I]")},
    {"fun f(x) = (set x = 1.0; set x += 1);;", MERRSYN, detail("[F I]", "[I I]")},
    // let and patterns
    {"fun f() = let", MERRSYN, "missing expression"},
    {"fun f() = let 1 a", MERRSYN, "-> expected"},
    {"fun f() = let 1 ->", MERRSYN, "missing element"},
    {"fun f() = let 1 -> 2 in 3;;", MERRSYN, "element expected"},
    {"fun f() = let [1 2] -> [a", MERRSYN, "missing element"},
    {"fun f() = let 1 -> a b", MERRSYN, "in expected"},
    {"fun f() = let 1 -> a in", MERRSYN, "missing expression"},
    {"fun f() = (let 1 -> a in a; a);;", MERRLINK, "'a' unknown\n"},
    {"fun f() = let [1 2.0] -> [a b c] in a;;", MERRSYN, detail("[[I F] [u0 u1 u2] u0]", "[[I F] [I F] u0]")},
    // match
    {"fun f() = match", MERRSYN, "missing expression"},
    {"fun f() = match 1 (", MERRSYN, "with expected"},
    {"fun f() = match 1 with A", MERRSYN, "( expected"},
    {"fun f() = match 1 with (", MERRSYN, "missing constructor"},
    {"fun f() = match 1 with (foo -> 1);;", MERRSYN, "constructor expected"},
    {"typedef T = A;; fun f(A) = match 1 with (A -> 1);;", MERRSYN, "constructor expected"},
    {"typedef T = A | B I;; fun f(x) = match x with (B", MERRSYN, "missing element"},
    {"typedef T = A;; fun f(x) = match x with (A 1", MERRSYN, "-> expected"},
    {"typedef T = A;; fun f(x) = match x with (A ->", MERRSYN, "missing expression"},
    {"typedef T = A;; fun f(x) = match x with (A -> 1", MERRSYN, ") expected"},
    {"typedef T = A;; fun f(x) = match x with (A -> 1)", MERRSYN, "; or ;; or | expected"},
    {"typedef T = A;; fun f(x) = match x with (_ -> 0) | (A -> 1);;", MERRSYN, "unreachable code"},
    {"typedef T = A;; fun f() = match 1 with (A -> 0);;", MERRSYN, detail("[I T I]", "[I I u0]")},
    // mutate, exec
    {"fun f(p) = mutate", MERRSYN, "missing expression"},
    {"fun f(p) = mutate p [", MERRSYN, "<- expected"},
    {"fun f(p) = mutate p <- 1", MERRSYN, "[ expected"},
    {"fun f(p) = mutate p <- [1", MERRSYN, "] or element expected"},
    {"fun f(p) = (set p = [1 2.0]; mutate p <- [1]);;", MERRSYN, detail("[[I F] [I]]", "[[I F] [I F]]")},
    {"fun f() = exec", MERRSYN, "missing function"},
    {"fun f(g) = exec g [1];;", MERRSYN, "with expected"},
    {"fun f(g) = exec g with", MERRSYN, "missing arguments"},
    {"fun g(x) = x + 1;; fun f() = exec @g with [1.0];;", MERRSYN, detail("[fun [I] I [F]]", "[fun [I] I [I]]")},
};

// Kept beside FailCase for the same lookup as the overload for TypeCase; a failing row then shows
// the package that was checked.
void PrintTo(const FailCase& t, std::ostream* os) { *os << t.source; }

// A second fixture is needed because the parameter type differs: a test fixture takes its rows as
// one type, and these carry a code and a message instead of a name and a type.
class FailTable : public CheckerTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailTable, FailsWithTheMessage)
{
  const FailCase& t = GetParam();
  // Neither comparison stops the test, so a row that fails in the wrong way shows the wrong code
  // and the wrong message together, which tells which rule of the checker spoke first.
  EXPECT_EQ(check(t.source), t.code) << t.source;
  EXPECT_EQ(message(), t.message) << t.source;
}

INSTANTIATE_TEST_SUITE_P(Packages, FailTable, ::testing::ValuesIn(kFailCases));


// ---- declaration records ----------------------------------------------------

TEST_F(CheckerTest, RecordsEveryKindOfDeclaration)
{
  // The package holds one or two declarations of each kind, and their order fixes numbers checked
  // below. The typedef makes 3 records (A, B, T), the struct 4 (x, y, MkP, P), the three
  // communications 3, then f is the 11th and v the 12th.
  ASSERT_EQ(check("typedef T = A | B I;;\n"
                  "struct P = [x : I, y : F] MkP;;\n"
                  "defcom Hello = hello I S;;\n"
                  "defcom Hi = hi;;\n"
                  "defcomvar V = I S;;\n"
                  "fun f(x) = x;;\n"
                  "var v = 1;;\n"),
            0)
      << message();
  struct Row {
    const char* name;
    // A function has a positive kind here, 1 for f with its single parameter. The negative kinds
    // tell the other declarations apart: -1 variable, -2 constructor with an argument, -3 type, -4
    // field, -5 struct constructor, -6 constructor without argument, -7 defcom and -8 defcomvar.
    int kind;
    // What the value holds depends on the kind. Constructors and fields have their position,
    // counted from 0: A is 0 and B is 1, x is 0 and y is 1. A declared type has NIL. For f it is
    // the number of records in the list once its own is added, 3 + 4 + 3 + 1 = 11.
    int32_t value;
    // Constructors of structs and communications are written in a form of their own, "fun[["
    // instead of "fun [", with a space after each field type or before each parameter type. The
    // text must match to the space. A type has no type itself and shows as "<nil>".
    const char* type;
  };
  const Row rows[] = {
      {"A", -6, ITOO(0), "fun [] T"},       {"B", -2, ITOO(1), "fun [I] T"},         {"T", -3, NIL, "<nil>"},
      {"x", -4, ITOO(0), "fun [P] I"},      {"y", -4, ITOO(1), "fun [P] F"},         {"MkP", -5, NIL, "fun[[I F ]] P"},
      {"P", -3, NIL, "<nil>"},              {"f", 1, ITOO(11), "fun [u0] u0"},       {"v", -1, ITOO(0), "I"},
      {"Hello", -7, 0, "fun[[ I S]] Comm"}, {"Hi", -7, 0, "fun[[]] Comm"},           {"V", -8, 0, "fun[S[ I S]] Comm"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(kindOf(r.name), r.kind) << r.name;
    EXPECT_EQ(typeOf(r.name), r.type) << r.name;
    // The 0 given as value in the rows of kind -7 and -8 only fills the column. Those records hold
    // a string, whose reference can't be written in a table, so its characters are compared after
    // the loop.
    if (r.kind != -7 && r.kind != -8) {
      EXPECT_EQ(valueOf(r.name), r.value) << r.name;
    }
  }
  // Communications keep their descriptor as value.
  EXPECT_EQ(text(valueOf("Hello")), "hello I S");
  EXPECT_EQ(text(valueOf("Hi")), "hi");
  // The descriptor is the command name followed by a space and a letter for each parameter. A
  // defcomvar has no fixed name, so its text starts with the space.
  EXPECT_EQ(text(valueOf("V")), " I S");
  // Newest first, one record per name.
  EXPECT_EQ(Mnbvar(&m, declarations()), 12);
  // The list starts at the latest record, and v is the last declaration of the source. A lookup
  // from the head therefore meets a new declaration before an older one.
  EXPECT_EQ(text(MMfetch(&m, OTOP(declarations()), VAR_NAME)), "v");
}

TEST_F(CheckerTest, ADefinitionFillsItsPrototype)
{
  // A prototype lets g call f before f is defined, and f then calls g. The definition of f has to
  // agree with the declared type, and it completes the record that the prototype made.
  ASSERT_EQ(check("proto f = fun [I] I;; fun g(x) = f x;; fun f(x) = g x;;"), 0) << message();
  EXPECT_EQ(Mnbvar(&m, declarations()), 2);  // no second record for f
  EXPECT_EQ(kindOf("f"), 1);
  EXPECT_EQ(typeOf("f"), "fun [I] I");
  EXPECT_EQ(valueOf("g"), ITOO(2));  // two records exist once g is read
  // Filling the prototype adds nothing to the list, so the count is still 2 when f is read, the
  // same number that g got. With a second record for f it would have been 3.
  EXPECT_EQ(valueOf("f"), ITOO(2));
  // Each call of check starts from an empty declaration list, so the names of the previous source
  // are gone. A nil constant has no complete type and "var x = nil" alone is rejected; the typeof
  // before it supplies the list type.
  ASSERT_EQ(check("typeof v = [I r1];; var v = nil;;"), 0) << message();
  EXPECT_EQ(valueOf("v"), ITOO(0));
  EXPECT_EQ(typeOf("v"), "[I r1]");
}

TEST_F(CheckerTest, EmptySourcesAndLexicalErrorsEndThePass)
{
  // Success is 0 even when there is nothing to declare, and the list is then NIL. A text made only
  // of blanks and comments is treated as the empty one.
  EXPECT_EQ(check(""), 0);
  EXPECT_EQ(declarations(), NIL);
  EXPECT_EQ(check("  /* nothing */ // here\n"), 0);
  EXPECT_EQ(declarations(), NIL);
  // The declarations before the error stand.
  EXPECT_EQ(check("fun f() = 1;; # fun g() = 2;;"), 0);
  EXPECT_EQ(typeOf("f"), "fun [] I");
  // A lookup that finds nothing gives -1, where a record found gives its position. It shows that
  // reading stopped at the "#" and didn't skip over it to the next declaration.
  EXPECT_EQ(find("g"), -1);
  // A comment that isn't closed ends the pass in the same way: the code is 0 and what was declared
  // before it can still be looked up.
  EXPECT_EQ(check("fun f() = 1;; /* open"), 0);
  EXPECT_EQ(typeOf("f"), "fun [] I");
}

TEST_F(CheckerTest, LogsWhatItRecords)
{
  // The capture has to exist before the check starts, because the lines are logged while the
  // declarations are recorded.
  LogCapture log;
  ASSERT_EQ(check("fun f(x) = x;; var v = 1;; typedef T = A | B I;; struct P = [x : I] MkP;; defcomvar V = I S;;"
                  "typeof w = Foo;; typedef Foo = K;;"),
            0)
      << message();
  // The lines are looked for one by one, so their order isn't tested. In the source, w uses Foo
  // before the typedef that declares it: Foo is first logged as weak, and as no longer weak when
  // its typedef is read.
  for (const char* line : {"fun f : fun [u0] u0\n", "var v : I\n", "A : fun [] T\n", "B : fun [I] T\n",
                           "new type : T\n", "x : fun [P] I\n", "MkP : fun[[I ]] P\n", "new type : P\n",
                           "V : fun[S[ I S]] Comm ( I S)\n", "weak type : Foo\n", "no more weak : Foo\n"})
    EXPECT_TRUE(log.contains(line)) << line << log.text();
  // Foo already has a record from its first use, so the typedef completes that one and no new type
  // is announced. After it the record is that of an ordinary type, kind -3 with value NIL.
  EXPECT_FALSE(log.contains("new type : Foo"));
  EXPECT_EQ(kindOf("Foo"), -3);
  EXPECT_EQ(valueOf("Foo"), NIL);
}

TEST_F(CheckerTest, ARecursiveTypedefIsWeakUntilDeclared)
{
  LogCapture log;
  // While the constructors of L are read, L itself isn't declared yet, so its use inside Cons
  // makes it a weak type. The end of the typedef clears that mark. This is what lets a type
  // contain itself without a prototype.
  ASSERT_EQ(check("typedef L = Nil | Cons [I L];;"), 0) << message();
  EXPECT_TRUE(log.contains("weak type : L\n"));
  EXPECT_TRUE(log.contains("no more weak : L\n"));
  // The inner brackets are the tuple that Cons takes, the outer ones the argument list: Cons has
  // one argument, the pair [I L], not two.
  EXPECT_EQ(typeOf("Cons"), "fun [[I L]] L");
  EXPECT_EQ(valueOf("L"), NIL);
}

// ---- several packages ---------------------------------------------------------

TEST_F(CheckerTest, NewRecordsHideOtherPackages)
{
  ASSERT_EQ(check("fun f(x) = x + 1;; var x = 1;;"), 0);
  // Makes the records just checked a package of the environment, so that the next check sees them
  // as another package's names. Without this call they would be lost when the next check starts.
  keepPackage("one");
  ASSERT_EQ(check("fun f(x) = x;; fun g() = f 2.0;; var x = 1.0;;"), 0) << message();
  EXPECT_EQ(typeOf("g"), "fun [] F");
  EXPECT_EQ(typeOf("x"), "F");
  // With true as second argument the lookup goes to the packages kept in the environment instead
  // of the package being checked. The f of "one" has kept its own type although the new package
  // declares another f.
  EXPECT_EQ(typeOf("f", true), "fun [I] I");
  // Without its own f the package sees the other one.
  ASSERT_EQ(check("fun g() = f 2.0;;"), MERRSYN);
  EXPECT_EQ(message(), detail("[F]", "[I]"));
}

TEST_F(CheckerTest, APrototypeOfAnotherPackageIsFilledOutsideTestMode)
{
  ASSERT_EQ(check("proto h = fun [I] I;;"), 0);
  keepPackage("one");
  // The true asks for test mode. The body x has the type fun [u0] u0, more general than the
  // declared fun [I] I, and is accepted; the reverse, a body narrower than its prototype, is an
  // error in the table above.
  ASSERT_EQ(check("fun h(x) = x;;", true), 0) << message();
  EXPECT_EQ(find("h"), -1);  // the prototype stays the declaration
  // NIL is the value of a prototype that has no definition yet. Test mode checks the definition
  // against the prototype but leaves the other package's record as it was.
  EXPECT_EQ(valueOf("h", true), NIL);
  ASSERT_EQ(check("fun h(x) = x;;"), 0) << message();
  EXPECT_EQ(find("h"), -1);
  // The same source outside test mode does fill the record. The value is the count of records in
  // the package being checked, which has none because h stays in "one". ITOO(0) differs from NIL,
  // so h now counts as defined.
  EXPECT_EQ(valueOf("h", true), ITOO(0));
  // Once defined, a new definition makes a record of its own.
  ASSERT_EQ(check("fun h(x) = x +. 1.0;;"), 0) << message();
  // The new body has another type than the prototype, and no mismatch is reported: once h has a
  // value, its old record no longer binds later definitions.
  EXPECT_EQ(typeOf("h"), "fun [F] F");
}

TEST_F(CheckerTest, UncheckingATestCompilationMakesTypesWeakAgain)
{
  ASSERT_EQ(check("typeof v = Foo;;"), 0);
  keepPackage("one");
  // A type that is used but not declared has value ITOO(0), which marks it as weak; a declared
  // type has NIL. The typeof of v created Foo this way.
  EXPECT_EQ(valueOf("Foo", true), ITOO(0));
  ASSERT_EQ(check("typedef Foo = K;; struct Bar = [b : I] MkBar;;", true), 0) << message();
  EXPECT_EQ(valueOf("Foo", true), NIL);  // a type of another package declared by this one
  // TCtypeuncheck receives only the context and the frame base, no list of types, so the text that
  // was just checked is opened in the context again. A different text here would not match the
  // types that the check had changed.
  ASSERT_EQ(BLG_MopenpackS(context_.get(), "typedef Foo = K;; struct Bar = [b : I] MkBar;;"), 0);
  TCtypeuncheck(&m, context_.get(), base_);
  // Foo is weak again, as it was before the test compilation, and its record still has the kind of
  // a type. Leaving it declared would make a package that was only tried out change the
  // environment.
  EXPECT_EQ(valueOf("Foo", true), ITOO(0));
  EXPECT_EQ(kindOf("Foo", true), -3);
  EXPECT_EQ(valueOf("I", true), NIL);  // untouched
}

// ---- the frame in developer mode ----------------------------------------------

TEST_F(CheckerTest, DeveloperModeFrameAndRecords)
{
  // These globals describe the layout of records and frames and are shared by the whole process.
  // SIZEVAR is the number of slots in a record, checked below against the record of f.
  const int saved[3] = {SIZEVAR, PKGNAM, PKGNOD};
  SIZEVAR = 8;
  PKGNAM = -6;
  PKGNOD = -7;
  KIVO_DEVELOPER = 1;
  // From here to the restore, results are only copied into locals. A failing ASSERT returns from
  // the test at once, and would leave the developer layout in force for the tests that follow.
  const int rc = check("fun f(x) = if x then f x - 1 else 0;; struct P = [a : I] MkP;;");
  const std::string type = typeOf("f");
  // When the check fails, f may have no record and find would give -1, which isn't a block to
  // measure; 0 stands in, and the assertion on rc reports the failure.
  const int32_t size = rc == 0 ? MMsize(&m, find("f")) : 0;
  // This slot belongs to the frame, so it has to be read before dropFrame takes the frame away. It
  // lies at a fixed distance below the base and must be NIL after a check.
  const int32_t developerSlot = m.tapeEnd[base_ - 5];
  // The frame is dropped while the sizes it was built with are still set; the normal layout comes
  // back only after that.
  dropFrame();
  SIZEVAR = saved[0];
  PKGNAM = saved[1];
  PKGNOD = saved[2];
  ASSERT_EQ(rc, 0) << message();
  EXPECT_EQ(type, "fun [I] I");
  EXPECT_EQ(size, 8);
  EXPECT_EQ(developerSlot, NIL);
}

// ---- collections while checking ---------------------------------------------

int collections = 0;
// The collector's hook is a plain function pointer with no argument for a test object, which is
// why the counter it raises is a variable of the file and is reset in SetUp.
void countCollection() { collections++; }

// Runs the checker on a small tape that can't grow, so that allocation has to collect while types
// are being built. A reference that the checker keeps outside the collector's sight would then go
// stale and show up as a wrong type.
class CollectingCheckerTest : public CheckerTest {
 protected:
  CollectingCheckerTest() : CheckerTest(1 << 15) {}
  void SetUp() override
  {
    CheckerTest::SetUp();
    // Must follow the base SetUp, which creates the machine: the limit is set to the size the tape
    // has by then.
    MAX_TAPE_SIZE = m.tapeSize;  // collect, never grow
    collections = 0;
    // Installed last, so collections during the set-up of the fixture aren't counted and the test
    // sees only those of its own check.
    MMgcClearHook = countCollection;
  }
};

TEST_F(CollectingCheckerTest, TypesSurviveCollections)
{
  std::string source = "typedef Shape = Circle F | Rect [F F] | Dot;;\n";
  // Each round adds three functions, 180 in all, which use different parts of the checker: a
  // destructuring let with tuples, a match over the constructors of Shape, and a recursive
  // function over a list.
  for (int i = 0; i < 60; i++) {
    const std::string n = std::to_string(i);
    source += "fun f" + n + "(x, y) = let [x y] -> [a b] in if a < b then [itoa b a] else [itoa a b];;\n";
    source += "fun area" + n +
              "(s) = match s with (Circle r -> 3.0 *. r *. r) | (Rect [w h] -> w *. h) | (_ -> PI);;\n";
    source += "fun len" + n + "(l) = if l == nil then 0 else 1 + len" + n + " tl l;;\n";
  }
  ASSERT_EQ(check(source), 0) << message();
  // Without a collection during the check, the types compared below would prove nothing about
  // surviving one. If this fails after a change of sizes, the source has to grow or the tape has
  // to shrink.
  EXPECT_GT(collections, 0);
  for (int i = 0; i < 60; i++) {
    const std::string n = std::to_string(i);
    // The integer comparison a < b makes both parameters I, and each branch pairs a string from
    // itoa with one of them. In the third function, the comparison with nil and the call of tl
    // make l a list whose element type stays open, hence u0.
    EXPECT_EQ(typeOf("f" + n), "fun [I I] [S I]");
    EXPECT_EQ(typeOf("area" + n), "fun [Shape] F");
    EXPECT_EQ(typeOf("len" + n), "fun [[u0 r1]] I");
  }
}

// ---- bounded texts ----------------------------------------------------------

TEST_F(CheckerTest, AMessageIsCutToItsBuffer)
{
  // The token has 9002 characters with its quotes, and "62) unknown " adds 12, so the full message
  // would have 9014.
  const std::string token = "\"" + std::string(9000, 'a') + "\"";
  EXPECT_EQ(check(token), MERRSYN);
  // One place of the buffer is kept for the terminating zero. The message is cut at its end, so
  // the error number and the first characters of the token can still be read.
  EXPECT_EQ(message().size(), static_cast<size_t>(MANLYZ_MESSAGE_SIZE - 1));
  EXPECT_EQ(message().substr(0, 16), "62) unknown \"aaa");
}

TEST_F(CheckerTest, AnOverlongFunctionTypeFailsClearly)
{
  std::string params;
  // The body uses none of the 300 parameters, so each keeps a type variable of its own. The names
  // u0 to u299 take 20 + 270 + 800 = 1090 characters, the spaces between them 299, and "fun ["
  // with "] I" another 8: 1397, well over 1023.
  for (int i = 0; i < 300; i++) params += (i ? ", a" : "a") + std::to_string(i);
  EXPECT_EQ(check("fun f(" + params + ") = 1;;"), MERRSYN);
  EXPECT_EQ(message(), ">>> ERROR - 'f': type text longer than 1023 characters <<<");
}

// Writes n copies of element between brackets with single spaces. For an element of one character
// the result has 2n + 1 characters, which the length limits below are worked out from.
std::string tupleOf(int n, const char* element)
{
  std::string t = "[";
  for (int i = 0; i < n; i++) t += (i ? " " : "") + std::string(element);
  return t + "]";
}

TEST_F(CheckerTest, ConstructorTextsHaveBounds)
{
  // "fun [" argument "] T" in 1023 characters: 507 elements fit.
  ASSERT_EQ(check("typedef T = K " + tupleOf(507, "I") + ";;"), 0) << message();
  // 507 elements take 2 * 507 + 1 = 1015 characters, and "fun [" and "] T" add 5 + 3, which gives
  // exactly 1023. One more element makes 1025 and is refused.
  EXPECT_EQ(typeOf("K").size(), 1023u);
  EXPECT_EQ(check("typedef T = K " + tupleOf(508, "I") + ";;"), MERRSYN);
  EXPECT_EQ(message(), ">>> ERROR - 'K': type text longer than 1023 characters <<<");

  // Each field type has 17 characters and is followed by a space in the text of Mk, and "fun[["
  // with "]] P" adds 9. That gives 18 * 200 + 9 = 3609 for the struct that fits, and 18 * 230 + 9
  // = 4149 for the one that goes over 4094.
  auto structOf = [](int n) {
    std::string s = "struct P = [";
    for (int i = 0; i < n; i++) s += (i ? ", f" : "f") + std::to_string(i) + " : tab tab tab tab I";
    return s + "] Mk;;";
  };
  ASSERT_EQ(check(structOf(200)), 0) << message();
  EXPECT_EQ(check(structOf(230)), MERRSYN);
  EXPECT_EQ(message(), ">>> ERROR - 'Mk': type text longer than 4094 characters <<<");

  // "fun[[" parameters "]] Comm" stays readable: 2041 parameters.
  ASSERT_EQ(check("defcom H = h" + repeat(" I", 2041) + ";; fun f() = H " + tupleOf(2041, "1") + ";;"), 0)
      << message();
  // Each parameter takes two characters, so 5 + 2 * 2041 + 7 = 4094 fills the limit exactly, and
  // 2042 parameters would need 4096. The type of f shows that a text of full length can still be
  // used to check a call.
  EXPECT_EQ(typeOf("H").size(), 4094u);
  EXPECT_EQ(typeOf("f"), "fun [] Comm");
  EXPECT_EQ(check("defcom H = h" + repeat(" I", 2042) + ";;"), MERRSYN);
  EXPECT_EQ(message(), ">>> ERROR - 'H': type text longer than 4094 characters <<<");
}

TEST_F(CheckerTest, MatchAndCasesHaveBranchLimits)
{
  // The last branch is written apart because no bar may follow it. Repeating the constructor A is
  // accepted; it is a branch after "_" that counts as unreachable, so the limit is what stops the
  // longer match.
  auto match = [](int n) { return "typedef T = A;; fun f(x) = match x with " + repeat("(A -> 0) | ", n - 1) + "(A -> 1);;"; };
  ASSERT_EQ(check(match(168)), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [T] I");
  // Too many branches have a code of their own, MERRINDEX, which keeps this limit apart from a
  // syntax error. Testing 168 and 169 pins the limit on both sides.
  EXPECT_EQ(check(match(169)), MERRINDEX);
  EXPECT_EQ(message(), "too many cases in match (at most 168)");

  auto cases = [](int n) { return "fun f(x) = cases x : " + repeat("case 1 : 2.0 ; ", n) + "endcases;;"; };
  ASSERT_EQ(check(cases(336)), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [I] F");
  // The limit of cases is separate from that of match and twice as high, 336 against 168. These
  // sources have no default branch, so the number of case branches is exactly n.
  EXPECT_EQ(check(cases(337)), MERRINDEX);
  EXPECT_EQ(message(), "TC > too many case branches (at most 336)");
}

// ---- failure reports ----------------------------------------------------------

TEST_F(CheckerTest, TheReportShowsTheFileLineAndToken)
{
  ASSERT_EQ(check("fun f() = 1;;\nfun g() = h 2;;\n"), MERRLINK);
  EXPECT_EQ(report("app/pkg.pkg"), "File : app/pkg.pkg\n(!) Line #2:\nfun g() = ??h 2;;\n'h' unknown\n\n");
  // Starts after the check, so the lines found in it can only come from Maffligne. That call works
  // from the context of the failed check and needs it unchanged, with no other check in between.
  LogCapture log;
  Maffligne(context_.get());
  EXPECT_TRUE(log.contains("(!) Line #2:")) << log.text();
  EXPECT_TRUE(log.contains("??h 2;;")) << log.text();

  ASSERT_EQ(check("fun f(x) =\n  if x then 1\n  else 2.0;;"), MERRSYN);
  EXPECT_EQ(report("a.pkg"), "File : a.pkg\n(!) Line #3:\n  else 2.0??;;\n" + detail("[I I F]", "[I I I]") + "\n");
}

// ---- include ----------------------------------------------------------------

// The package cache's loader seam, over the checker only.
int loadForInclude(Mmachine* mm, const char* path, const char* name)
{
  // Reads the file unchanged, line ends included, and hands the text to the checker alone: an
  // included package gets its types recorded, but no code is generated for it.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return TCtestLoad(mm, text.str().c_str(), name);
}

// Puts the checker fixture on top of one with partitions, so that an include can find a real file.
// An include in the checked source goes through the package cache to PKcompiler.loader, which is
// loadForInclude here, and the package it loads then enters the environment of the check and of
// the current channel.
class IncludeTest : public CheckerBase<PartitionTest> {
 protected:
  void SetUp() override
  {
    CheckerBase<PartitionTest>::SetUp();
    // PKcompiler is a process-wide table of entry points. It is saved, cleared and given just the
    // two entries set below, so no entry left from elsewhere can be used; TearDown puts the old
    // table back.
    savedCompiler_ = PKcompiler;
    PKcompiler = {};
    PKcompiler.loader = loadForInclude;
    PKcompiler.setIncludeEnvironment = TCsetIncludeEnvironment;
    part("c", "0", 0);
    disk_ = part("ro", "", 2);
    // Comes after the partitions have been made, since the package system is started over them.
    SPinitpack();
    // The current channel [0, environment].
    MMpush(&m, ITOO(0));
    MMpush(&m, env());
    // MBdeftab takes the count from the top of the stack and builds a tuple from the two values
    // below it, in the order they were pushed. The environment is thus field 1 of the channel, the
    // field that the include test reads back.
    MMpush(&m, ITOO(2));
    MBdeftab(&m);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMpull(&m));
  }
  void TearDown() override
  {
    // Restored before the base class takes the rest of the fixture down, in the reverse order of
    // SetUp.
    PKcompiler = savedCompiler_;
    CheckerBase<PartitionTest>::TearDown();
  }
  PKcompilerEntries savedCompiler_;
  std::string disk_;
};

TEST_F(IncludeTest, LaterDeclarationsSeeTheIncludedPackage)
{
  // The file has to be on the disk before the check, because an include is carried out when the
  // checker reaches it and the declarations after it depend on its names.
  writeFile(disk_ + "lib.pkg", "fun twice(x) = x + x;; typedef Color = Red | Green;;");
  ASSERT_EQ(check("include \"lib.pkg\";;\nfun f() = twice 2;;\nfun g(c) = match c with (Red -> 1) | (_ -> 0);;"), 0)
      << message();
  EXPECT_EQ(typeOf("f"), "fun [] I");
  // The parameter c gets its type from the constructor Red alone, so this shows that constructors
  // of the included package can be matched on, as well as its functions called.
  EXPECT_EQ(typeOf("g"), "fun [Color] I");
  EXPECT_EQ(find("twice"), -1);  // a name of the included package, not of this one
  // The channel's environment holds it too.
  const int32_t channelEnv = MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNEL)), 1);
  // A result below 0 would mean not found. The include has to update the channel's environment as
  // well as the one used by the check, or code run later in that channel wouldn't see twice.
  EXPECT_GE(Msearchinpak(&m, channelEnv, "twice"), 0);
}

TEST_F(IncludeTest, AnIncludeThatFailsEndsTheCheck)
{
  writeFile(disk_ + "bad.pkg", "fun h() = zz;;");
  // The included package fails because zz is unknown, yet the outer check gives MERRSYN and a
  // message that names only the file: the inner code isn't passed on. The declaration after the
  // include isn't reached.
  EXPECT_EQ(check("include \"bad.pkg\";; fun f() = 1;;"), MERRSYN);
  EXPECT_EQ(message(), "'bad.pkg' cannot be included\n");
  EXPECT_EQ(check("fun f() = twice 1;;"), MERRLINK);  // nothing was included before
}
}  // namespace
