// Type checker: statements (if, while, do ... while, for, cases, set, let,
// match, mutate, exec) and the patterns of let and match.
//
// Each statement reads its parts left to right, one type node each, and
// applies its own type text to their tuple, as the operators do.
#include <string>

#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"

// Derives the types of the statement forms in a single pass over the tokens. TCreadlab picks a
// reader by keyword, so each reader starts with its keyword as the current token. The readers
// share three things: the lexer's current token with its pushedBack flag, the machine stack that
// collects the type nodes, and the list of locals in tapeEnd[base - 4], which let and match extend
// for a body and cut back afterwards. The node count given to TCapplytext or TCapplymade must
// equal what the reader has pushed. A nonzero code goes straight up, and nothing here pulls the
// nodes already pushed.
static const char* const kSource = "typecheck_stmt.cpp";

// The text goes through "%s", so a percent sign in a message is not taken as a format. The result
// is the error code, ready to be returned by the caller.
static int fail(Manlyz* c, int line, const char* text) { return TCfail(c, line, kSource, MERRSYN, "%s", text); }

// The next token must exist and start an expression, which is read.
static int expression(Mmachine* m, Manlyz* c, int32_t base, int line, const char* missingText)
{
  // TCreada expects the first token of its expression to be current already, hence the TCnext
  // here. Loops that must test that token first, as in TCreadmutate, call TCreada directly.
  if (TCnext(c)) return fail(c, line, missingText);
  return TCreada(m, c, base);
}

// The next token must be `word`.
static int expect(Manlyz* c, int line, const char* word, const char* text)
{
  // TCnext runs first so that TCis looks at the new token, not at the last one of the part before.
  if (TCnext(c) || !TCis(c, word)) return fail(c, line, text);
  return 0;
}

// Leaves three nodes: the condition, the True branch and the False branch. The branches are read
// by TCreada, which stops at ";", so a branch that is a sequence needs brackets.
int TCreadif(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "TC > missing condition")) return rc;
  if (int rc = expect(c, __LINE__, "then", "TC > then expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > missing True condition")) return rc;
  if (TCnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  if (TCisop(c, ";")) {  // no else: the ";" belongs to the enclosing sequence
    // The next TCnext must deliver the ";" again, because TCreadp or a cases block still waits for
    // it.
    c->pushedBack = 1;
    // Stands in for the absent False branch, keeping the count at three. Its open type unifies
    // with the True branch: "if c then 1;" has the type I.
    if (int rc = TPnil(m)) return rc;
  } else {
    if (!TCis(c, "else")) return fail(c, __LINE__, "TC > else expected");
    if (int rc = expression(m, c, base, __LINE__, "TC > missing False condition")) return rc;
  }
  return TCapplytext(m, c, "fun [I u0 u0] u0", 3);
}

// The condition must be I. The body's type u0 is also the statement's type.
int TCreadwhile(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "do", "do expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  return TCapplytext(m, c, "fun [I u0] u0", 2);
}

int TCreaddowhile(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "TC > do ... while : missing body")) return rc;
  if (int rc = expect(c, __LINE__, "while", "TC > do ... while : while expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > do ... while : missing condition")) return rc;
  return TCapplytext(m, c, "fun [u0 I] I", 2);
}

// Pushes five nodes in source order: variable, initial value, condition, update and body. The
// first four must be I, so a variable of type F is refused when the type text is applied, after
// the whole statement has been read.
int TCreadfor(Mmachine* m, Manlyz* c, int32_t base)
{
  static const char* const kNoVariable = "TC > missing a variable name to initialize";
  if (TCnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, kNoVariable);
  int32_t kind = 0;
  const std::string name = c->tokenText;
  const int rc0 = TCfindvar(m, c, base, &kind);
  // MERRLINK alone is not enough to mean an unknown name: TCfindvar sets kind once the name is
  // found, and a later failure while reading its "." path may carry the same code.
  if (rc0 == MERRLINK && kind == TC_NOT_DECLARED)
    return TCfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name.c_str());
  if (rc0) return rc0;
  if (kind != TC_KIND_VAR) return fail(c, __LINE__, kNoVariable);
  if (int rc = expect(c, __LINE__, "=", "TC > = expected after the variable name")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > missing a variable value to initialize")) return rc;
  if (int rc = expect(c, __LINE__, ",", "TC > , expected after condition")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > missing the condition")) return rc;
  if (int rc = expect(c, __LINE__, ",", "TC > , expected after condition")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > missing the update value")) return rc;
  if (int rc = expect(c, __LINE__, ":", "TC > : expected after the the 'for' definition")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "TC > missing statment")) return rc;
  // The statement has its body's type; its value is nil.
  return TCapplytext(m, c, "fun [I I I I u0] u0", 5);
}

// Each branch is reduced to one node as soon as it is read, so the stack holds the selector, one
// body type per finished branch and at last the default's type.
int TCreadcases(Mmachine* m, Manlyz* c, int32_t base)
{
  static const char* const kEnd = "TC > endcases expected to the cases end";
  if (int rc = expression(m, c, base, __LINE__, "TC > missing cases expression")) return rc;
  if (int rc = expect(c, __LINE__, ":", "TC > : expected after cases")) return rc;
  if (TCnext(c)) return fail(c, __LINE__, "TC > : missing case expression");
  int branches = 0;
  // At each test of the loop the current token is the one after the previous branch, already read;
  // the body must therefore end by reading one token ahead.
  while (TCis(c, "case")) {
    if (++branches > TC_CASES_MAX)
      return TCfail(c, __LINE__, kSource, MERRINDEX, "TC > too many case branches (at most %d)", TC_CASES_MAX);
    if (int rc = expression(m, c, base, __LINE__, "TC > missing case expression")) return rc;
    if (int rc = expect(c, __LINE__, ":", "TC > : expected after case expression")) return rc;
    if (int rc = expression(m, c, base, __LINE__, "TC > missing case body")) return rc;
    if (int rc = expect(c, __LINE__, ";", "TC > ; expected to the end of the case block")) return rc;
    // A branch by itself: an integer label, the body's type.
    if (int rc = TCapplytext(m, c, "fun [I u0] u0", 2)) return rc;
    if (TCnext(c)) return fail(c, __LINE__, "TC > other 'case', 'default' or 'endcases' expected");
    // A "break" after the ";" is optional and has no type. It is skipped by reading the token
    // behind it, which the loop test then examines.
    if (TCis(c, "break") && TCnext(c)) return fail(c, __LINE__, "TC > other 'case', 'default' or 'endcases' expected");
  }
  if (TCis(c, "default")) {
    if (int rc = expect(c, __LINE__, ":", "TC > : expected after default")) return rc;
    if (int rc = expression(m, c, base, __LINE__, "TC > missing body after default:")) return rc;
    if (int rc = expect(c, __LINE__, ";", "TC > ; expected to the end of the default block")) return rc;
    if (int rc = expect(c, __LINE__, "endcases", kEnd)) return rc;
  } else if (TCis(c, "endcases")) {
    if (int rc = TPnil(m)) return rc;  // no default: its type is left open
  } else {
    return fail(c, __LINE__, kEnd);
  }
  // The selector is I; every body and the default have one type, the result.
  std::string type = "fun [I";
  for (int i = 0; i <= branches; i++) type += " u0";
  type += "] u0";
  return TCapplymade(m, c, type.c_str(), branches + 2);
}

namespace {
struct Assignment {
  const char* op;
  const char* type;
};
}  // namespace

static const Assignment kAssignments[] = {
    {"=", "fun [u0 u0] u0"},  {"+=", "fun [I I] I"},  {"-=", "fun [I I] I"},  {"*=", "fun [I I] I"},
    {"/=", "fun [I I] I"},    {"+=.", "fun [F F] F"}, {"-=.", "fun [F F] F"}, {"*=.", "fun [F F] F"},
    {"/=.", "fun [F F] F"}};

int TCreadset(Mmachine* m, Manlyz* c, int32_t base)
{
  static const char* const kOnlyVariable = "TC > Only a variable after set, all other object is forbidden here";
  if (TCnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "TC > variable expected after 'set'");
  int32_t kind = 0;
  // TCfindvar also reads a path after the name and pushes the type of what it reaches: in "set t.1
  // = 5" the 5 is checked against the component, not against t.
  const int rc0 = TCfindvar(m, c, base, &kind);
  if (rc0 == MERRLINK && kind == TC_NOT_DECLARED)
    return TCfail(c, __LINE__, kSource, MERRLINK, "%s", kOnlyVariable);
  if (rc0) return rc0;
  if (kind != TC_KIND_VAR) return fail(c, __LINE__, kOnlyVariable);
  if (TCnext(c))
    return fail(c, __LINE__, "TC > an operator is expected after the variable : =, +=, -=, *=, /=, +=., -=., *=., /=.");
  const Assignment* assignment = nullptr;
  for (const Assignment& a : kAssignments)
    if (TCis(c, a.op)) assignment = &a;
  if (!assignment) return fail(c, __LINE__, "TC > bad operator. Only =, +=, -=, *=, /=, +=., -=., *=., /=. are supported");
  if (int rc = expression(m, c, base, __LINE__, "TC > missing expression after the operator")) return rc;
  return TCapplytext(m, c, assignment->type, 2);
}

// ---- patterns ---------------------------------------------------------------

static int readPattern(Mmachine* m, Manlyz* c, int32_t base, bool inBrackets)
{
  // Patterns recurse here without passing through TCreada, so they need their own guard against
  // deep nesting.
  MnestingGuard level(c);
  if (level.tooDeep()) return TCfail(c, __LINE__, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
  if (inBrackets && TCis(c, "_")) return TPnil(m);  // binds nothing
  if (c->lexer.current.kind == kTokenName) {
    // A new local hides any visible name of that name.
    const std::string label = std::string("l") + c->tokenText;
    const int32_t node = TPaddlabeln(m, base - 4, label.c_str(), label.size());
    if (node == NIL) return -1;
    // The node in the list is also the one in the pattern, so unifying the pattern later gives the
    // local its type.
    return MMpush(m, node);
  }
  if (!TCisop(c, "[")) return fail(c, __LINE__, "element expected");
  int n = 0;
  for (;;) {
    if (TCnext(c)) return fail(c, __LINE__, "missing element");
    if (TCisop(c, "]")) break;
    if (int rc = readPattern(m, c, base, true)) return rc;
    n++;
  }
  return TCtuple(m, n, 0);
}

// The entry for a whole pattern, used by let and by match for a constructor's argument. "_" counts
// as a wildcard only within brackets.
int TCreadlet2(Mmachine* m, Manlyz* c, int32_t base) { return readPattern(m, c, base, false); }

// The list is fetched from its slot on each call, because adding and deleting labels work on that
// slot.
static int localCount(Mmachine* m, int32_t base) { return TPcountlabel(m, m->tapeEnd[base - 4]); }

// The body is read before the value and the pattern are unified. Uses of a local in the body
// constrain its node first, and a clash with the value shows only at the final application.
int TCreadlet(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "->", "-> expected")) return rc;
  if (TCnext(c)) return fail(c, __LINE__, "missing element");
  // Counted here, not in a global: a let inside the body has its own count.
  const int before = localCount(m, base);
  if (int rc = TCreadlet2(m, c, base)) return rc;
  const int bound = localCount(m, base) - before;
  if (int rc = expect(c, __LINE__, "in", "in expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  TPdelnlabel(m, base - 4, bound);  // the pattern's names are seen by the body only
  return TCapplytext(m, c, "fun [u0 u0 u1] u1", 3);
}

int TCreadmatch(Mmachine* m, Manlyz* c, int32_t base)
{
  // The match's type text holds " u0 u1" per case in a buffer of this size.
  static const int kMaxCases = (TC_MATCH_TEXT_SIZE - 1 - 10) / 6;
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "with", "with expected")) return rc;
  int cases = 0;
  for (;;) {
    if (int rc = expect(c, __LINE__, "(", "( expected")) return rc;
    if (++cases > kMaxCases)
      return TCfail(c, __LINE__, kSource, MERRINDEX, "too many cases in match (at most %d)", kMaxCases);
    if (TCnext(c)) return fail(c, __LINE__, "missing constructor");
    const int before = localCount(m, base);
    const bool wildcard = TCis(c, "_");
    if (wildcard) {
      if (int rc = TPnil(m)) return rc;
    } else {
      const std::string name = c->tokenText;
      int32_t v = -1;
      // A local of the same name hides a constructor: v then stays -1 and the case is refused
      // below.
      if (c->lexer.current.kind == kTokenName && TClocalnode(m, base, name.c_str()) == NIL) {
        v = Msearchvar(m, m->tapeEnd[base - 2], name.c_str());
        if (v < 0) v = Msearchinpak(m, m->tapeEnd[base - 1], name.c_str());
      }
      const int32_t kind = v >= 0 ? OTOI(MMfetch(m, v, VAR_KIND)) : 0;
      if (v < 0 || (kind != TC_KIND_CONS0 && kind != TC_KIND_CONS) || !ISREF(MMfetch(m, v, VAR_TYPE)))
        return fail(c, __LINE__, "constructor expected");
      // The type text is turned into a new graph for each case, so two cases with the same
      // constructor do not share type variables.
      if (int rc = MMpush(m, MMfetch(m, v, VAR_TYPE))) return rc;
      if (int rc = TPtypgraph(m)) return rc;
      int n = 0;
      if (kind == TC_KIND_CONS) {
        if (TCnext(c)) return fail(c, __LINE__, "missing element");
        if (int rc = TCreadlet2(m, c, base)) return rc;
        n = 1;
      }
      // The constructor applied to its pattern: the case's pattern type.
      if (int rc = TCapplybelow(m, c, n)) return rc;
    }
    const int bound = localCount(m, base) - before;
    if (int rc = expect(c, __LINE__, "->", "-> expected")) return rc;
    if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
    // Must be done per case, or the names of this pattern would be visible in the next one.
    TPdelnlabel(m, base - 4, bound);
    if (int rc = expect(c, __LINE__, ")", ") expected")) return rc;
    if (TCnext(c)) return fail(c, __LINE__, "; or ;; or | expected");
    if (!TCisop(c, "|")) {
      c->pushedBack = 1;
      break;
    }
    // A wildcard matches everything, so it has to be the last case.
    if (wildcard) return fail(c, __LINE__, "unreachable code");
  }
  // Every pattern has e's type; every body one type, the result.
  std::string type = "fun[u0";
  for (int i = 0; i < cases; i++) type += " u0 u1";
  type += "] u1";
  // Counts the matched expression and two nodes per case: two cases give "fun[u0 u0 u1 u0 u1] u1"
  // and 5 nodes.
  return TCapplymade(m, c, type.c_str(), 1 + 2 * cases);
}

// The new values are gathered into one tuple, which must unify with the type of the expression
// before "<-". For "[_ 5]" this is a tuple of an open type and I.
int TCreadmutate(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "<-", "<- expected")) return rc;
  if (int rc = expect(c, __LINE__, "[", "[ expected")) return rc;
  int n = 0;
  for (;;) {
    if (TCnext(c)) return fail(c, __LINE__, "] or element expected");
    if (TCisop(c, "]")) break;
    if (TCis(c, "_")) {  // keeps its value: any type
      if (int rc = TPnil(m)) return rc;
    } else if (int rc = TCreada(m, c, base)) {
      return rc;
    }
    n++;
  }
  if (int rc = TCtuple(m, n, 0)) return rc;
  return TCapplytext(m, c, "fun [u0 u0] u0", 2);
}

int TCreadexec(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing function")) return rc;
  if (int rc = expect(c, __LINE__, "with", "with expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "missing arguments")) return rc;
  return TCapplytext(m, c, "fun [fun u0 u1 u0] u1", 2);
}
