// Code generator: the statements (set, if, while, do, for, cases, let,
// match, mutate) and the patterns of let and match.
//
// Every statement leaves exactly one value. A name bound by a pattern takes
// the next local slot; once the statement's body is compiled the name is
// dropped and its slot is free for the next statement, while PKmaxnloc
// keeps the largest number of slots used at once.
#include <string>
#include <vector>

#include "kernel/compiler/bytecode.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/definitions.h"
#include "kernel/errors.h"
#include "kernel/labels.h"
#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"
#include "support/config.h"

static const char* const kSource = "compile_stmt.cpp";

static int fail(Manlyz* c, int line, const char* text) { return PKfail(c, line, kSource, MERRSYN, "%s", text); }

static void op(int o) { theCode.writeByte(o); }

static void jumpTo(int o, int32_t target)
{
  theCode.writeJump(o);
  theCode.writeInt32(target);
}

// The next token starts an expression: read it, or fail with text.
static int expression(Mmachine* m, Manlyz* c, int32_t base, int line, const char* text)
{
  if (PKnext(c)) return fail(c, line, text);
  return PKreadadebug(m, c, base);
}

// The next token must be word.
static int expect(Manlyz* c, int line, const char* word, const char* text)
{
  if (PKnext(c) || !PKis(c, word)) return fail(c, line, text);
  return 0;
}

static int store(const PKaccess& a) { return theCode.writeAccessor(a.kind, false, a.index); }

// ---- set --------------------------------------------------------------------------

namespace {
struct Assignment {
  const char* text;
  int opcode;  // 0 for "="
};
}  // namespace

static const Assignment kAssignments[] = {{"=", 0},        {"+=", kAdd},   {"-=", kSub},
                                          {"*=", kMul},    {"/=", kDiv},   {"+=.", kAddF},
                                          {"-=.", kSubF},  {"*=.", kMulF}, {"/=.", kDivF}};

// Loads the current value of a target whose path code has run, keeping
// below it what the store needs (the tuple; the array and the index).
static int loadKeeping(const PKaccess& a)
{
  if (a.kind == kAccessField) {
    op(kDup);
  } else if (a.kind == kAccessArray) {
    // t i -> t i t i with the three stack shuffles the VM has.
    op(kSwap);
    op(kDup);
    op(kSwap2);
    op(kDup);
    op(kSwap2);
    op(kSwap);
  }
  return theCode.writeAccessor(a.kind, true, a.index);
}

int PKreadset(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "CC > variable expected after 'set'");
  PKaccess target;
  if (int rc = PKprepvar(m, c, base, &target)) return rc;
  if (PKnext(c))
    return fail(c, __LINE__, "CC > an operator is expected after the variable : =, +=, -=, *=, /=, +=., -=., *=., /=.");
  const Assignment* a = nullptr;
  for (const Assignment& x : kAssignments)
    if (PKis(c, x.text)) a = &x;
  if (!a) return fail(c, __LINE__, "CC > bad operator. Only =, +=, -=, *=, /=, +=., -=., *=., /=. are supported");
  if (a->opcode)
    if (int rc = loadKeeping(target)) return rc;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing expression after the operator")) return rc;
  if (a->opcode) op(a->opcode);
  return store(target);
}

// ---- if, while, do ------------------------------------------------------------------

int PKreadif(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "CC > missing condition")) return rc;
  const int32_t toElse = PKjump(kJumpIfFalse);
  if (int rc = expect(c, __LINE__, "then", "CC > then expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing True expression")) return rc;
  const int32_t toEnd = PKjump(kJump);
  PKland(toElse);
  if (PKnext(c)) return fail(c, __LINE__, "CC > else expected");
  if (PKisop(c, ";")) {  // no else: the ";" belongs to the enclosing sequence
    c->pushedBack = 1;
    op(kPushNil);
  } else {
    if (!PKis(c, "else")) return fail(c, __LINE__, "CC > else expected");
    if (int rc = expression(m, c, base, __LINE__, "CC > missing False expression")) return rc;
  }
  PKland(toEnd);
  return 0;
}

int PKreadwhile(Mmachine* m, Manlyz* c, int32_t base)
{
  op(kPushNil);
  const int32_t top = theCode.length;
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  const int32_t exit = PKjump(kJumpIfFalse);
  if (int rc = expect(c, __LINE__, "do", "do expected")) return rc;
  op(kDrop);
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  jumpTo(kJump, top);
  PKland(exit);
  return 0;
}

int PKreaddowhile(Mmachine* m, Manlyz* c, int32_t base)
{
  op(kPushNil);
  const int32_t top = theCode.length;
  if (int rc = expression(m, c, base, __LINE__, "CC > do ... while : missing body")) return rc;
  if (int rc = expect(c, __LINE__, "while", "CC > do ... while : while expected")) return rc;
  op(kDrop);
  if (int rc = expression(m, c, base, __LINE__, "CC > do ... while : missing condition")) return rc;
  const int32_t exit = PKjump(kJumpIfFalse);
  jumpTo(kJump, top);
  PKland(exit);
  return 0;
}

// ---- for ------------------------------------------------------------------------------

int PKreadfor(Mmachine* m, Manlyz* c, int32_t base)
{
  static const char* const kNoVariable = "CC > variable name expected to initialize";
  static const char* const kComma = "CC > , expected before condition";
  if (PKnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, kNoVariable);
  PKaccess v;
  if (int rc = PKprepvar(m, c, base, &v)) return rc;
  // The step stores into v with nothing kept below the loop's value, so a
  // path (whose container the store needs) is refused.
  if (v.kind != kAccessLocal && v.kind != kAccessGlobal) return fail(c, __LINE__, kNoVariable);
  if (int rc = expect(c, __LINE__, "=", "CC > = expected after the variable name")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing a variable value to initialize")) return rc;
  if (int rc = store(v)) return rc;
  if (int rc = expect(c, __LINE__, ",", kComma)) return rc;

  const int32_t test = theCode.length;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing the condition")) return rc;
  const int32_t exit = PKjump(kJumpIfFalse);
  const int32_t toBody = PKjump(kJump);
  if (int rc = expect(c, __LINE__, ",", kComma)) return rc;

  const int32_t step = theCode.length;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing the update value")) return rc;
  op(kAdd);
  if (int rc = store(v)) return rc;
  jumpTo(kJump, test);

  PKland(toBody);
  if (int rc = expect(c, __LINE__, ":", "CC > : expected after the 'for' definition")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "CC > missing the statment")) return rc;
  op(kDrop);
  jumpTo(kJump, step);
  PKland(exit);
  // The statement has its body's type but no value of it: nil, never the
  // loop variable (an integer the checker would let a caller use as a table).
  op(kDrop);
  op(kPushNil);
  return 0;
}

// ---- cases ------------------------------------------------------------------------------
// Three words live on the stack between clauses: the subject v, a state s
// (0 nothing ran yet, 1 a clause ran and later bodies run too, 2 a break)
// and the result r.

int PKreadcases(Mmachine* m, Manlyz* c, int32_t base)
{
  static const char* const kBad = "CC > cases : bad construction";
  if (int rc = expression(m, c, base, __LINE__, "CC > missing cases expression")) return rc;
  if (int rc = expect(c, __LINE__, ":", "CC > : expected after cases")) return rc;
  op(kPushInt0);
  op(kPushNil);
  if (PKnext(c)) return fail(c, __LINE__, "CC > cases is not built correctly : case is missing");
  if (!PKis(c, "case")) return fail(c, __LINE__, kBad);
  while (PKis(c, "case")) {
    op(kDrop);  // r
    op(kSwap);
    op(kDup);
    if (int rc = expression(m, c, base, __LINE__, "CC > missing case expression")) return rc;
    op(kNe);
    const int32_t toRun = PKjump(kJumpIfFalse);  // equal: run
    op(kSwap);
    op(kDup);
    op(kIsOne);
    const int32_t toSkip = PKjump(kJumpIfFalse);  // not falling through: skip
    op(kSwap);
    PKland(toRun);
    op(kSwap);
    if (int rc = expect(c, __LINE__, ":", "CC > : expected after case expression")) return rc;
    if (int rc = expression(m, c, base, __LINE__, "CC > missing case body")) return rc;
    op(kPushInt1);  // s := 1, r := the body's value
    op(kSwap2);
    op(kDrop);
    if (int rc = expect(c, __LINE__, ";", "CC > ; expected after case expression")) return rc;
    if (PKnext(c)) return fail(c, __LINE__, kBad);
    if (PKis(c, "break")) {
      op(kPushInt2);  // s := 2
      op(kSwap2);
      op(kDrop);
      if (PKnext(c)) return fail(c, __LINE__, kBad);
    }
    const int32_t toNext = PKjump(kJump);
    PKland(toSkip);
    op(kPushNil);  // r := nil
    PKland(toNext);
  }
  // [v s r]: after a break the result is r; otherwise nil or the default.
  op(kSwap);
  op(kNotTwo);
  const int32_t toBreak = PKjump(kJumpIfFalse);
  op(kDrop);
  op(kDrop);
  if (PKis(c, "default")) {
    if (int rc = expect(c, __LINE__, ":", "CC > : expected after default")) return rc;
    if (int rc = expression(m, c, base, __LINE__, "CC > missing default body")) return rc;
    if (int rc = expect(c, __LINE__, ";", "CC > ; expected after case expression")) return rc;
    if (int rc = expect(c, __LINE__, "endcases", "CC > endcases expected to the end of cases")) return rc;
  } else {
    op(kPushNil);  // the token ending the clauses ends the statement
  }
  const int32_t toEnd = PKjump(kJump);
  // [v r]: the subject goes from under r, so one value remains.
  PKland(toBreak);
  op(kSwap);
  op(kDrop);
  PKland(toEnd);
  return 0;
}

// ---- let and patterns -------------------------------------------------------------------

int PKreadlet2(Mmachine* m, Manlyz* c, int32_t base)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return PKfail(c, __LINE__, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
  if (c->lexer.current.kind == kTokenName) {
    if (int rc = theCode.writeAccessor(kAccessLocal, false, PKnloc)) return rc;
    op(kDrop);
    if (Maddlabel(m, base - 4, c->tokenText, PKnloc) < 0) return merrlog(__LINE__, kSource, MERRMEM);
    PKnloc++;
    if (PKnloc > PKmaxnloc) PKmaxnloc = PKnloc;
    PKletn++;
    return 0;
  }
  if (!PKisop(c, "[")) return PKfail(c, __LINE__, kSource, MERRSYN, "element expected %s", c->tokenText);
  for (int k = 0;; k++) {
    if (PKnext(c)) return fail(c, __LINE__, "missing element");
    if (PKisop(c, "]")) break;
    if (PKis(c, "_")) continue;  // binds nothing
    op(kDup);
    if (int rc = theCode.writeAccessor(kAccessField, true, k)) return rc;
    if (int rc = PKreadlet2(m, c, base)) return rc;
  }
  op(kDrop);
  return 0;
}

// Reads a pattern over the value on top; the number of names it bound.
static int pattern(Mmachine* m, Manlyz* c, int32_t base)
{
  const int saved = PKletn;
  PKletn = 0;
  const int rc = PKreadlet2(m, c, base);
  const int bound = PKletn;
  PKletn = saved;
  return rc ? rc : bound;
}

static void unbind(Mmachine* m, int32_t base, int bound)
{
  Mdelnlabel(m, base - 4, bound);
  PKnloc -= bound;
}

int PKreadlet(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "->", "-> expected")) return rc;
  if (PKnext(c)) return fail(c, __LINE__, "missing element");
  const int bound = pattern(m, c, base);
  if (bound < 0) return bound;
  if (int rc = expect(c, __LINE__, "in", "in expected")) return rc;
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  unbind(m, base, bound);
  return 0;
}

// ---- match --------------------------------------------------------------------------------

int PKreadmatch(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  if (int rc = PKreadadebug(m, c, base)) return rc;
  if (int rc = expect(c, __LINE__, "with", "'with' expected")) return rc;
  std::vector<int32_t> ends;  // jumps to the end of the match
  bool lastIsConstructor = false;
  for (;;) {
    if (int rc = expect(c, __LINE__, "(", "'(' expected")) return rc;
    if (PKnext(c)) return fail(c, __LINE__, "missing constructor");
    int bound = 0;
    int32_t toNext = 0;
    lastIsConstructor = !PKis(c, "_");
    if (!lastIsConstructor) {
      op(kDrop);  // matches anything
    } else {
      if (c->lexer.current.kind != kTokenName ||
          Msearchlabel(m, m->tapeEnd[base - 4], c->tokenText) >= 0)
        return fail(c, __LINE__, "constructor expected");
      const int32_t v = PKfindDecl(m, base, c->tokenText);
      if (v < 0) return fail(c, __LINE__, "constructor expected");
      const int32_t kind = OTOI(MMfetch(m, v, VAR_KIND));
      if (kind != TC_KIND_CONS && kind != TC_KIND_CONS0) return merrlog(__LINE__, kSource, MERRSYN);
      op(kDup);
      op(kGetField0);
      if (int rc = theCode.writePushint(OTOI(MMfetch(m, v, VAR_VALUE)))) return rc;
      op(kEq);
      toNext = PKjump(kJumpIfFalse);
      if (kind == TC_KIND_CONS0) {
        op(kDrop);
      } else {
        op(kGetField1);
        if (PKnext(c)) return fail(c, __LINE__, "missing element");
        bound = pattern(m, c, base);
        if (bound < 0) return bound;
      }
    }
    if (PKnext(c) || !PKisop(c, "->")) return merrlog(__LINE__, kSource, MERRSYN);
    if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
    if (int rc = PKreadadebug(m, c, base)) return rc;
    if (lastIsConstructor) {
      ends.push_back(PKjump(kJump));
      PKland(toNext);
      unbind(m, base, bound);
    }
    if (PKnext(c) || !PKisop(c, ")")) return merrlog(__LINE__, kSource, MERRSYN);
    if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
    if (!PKisop(c, "|")) {
      c->pushedBack = 1;
      break;
    }
  }
  if (lastIsConstructor) {  // nothing matched: nil
    op(kDrop);
    op(kPushNil);
  }
  for (int32_t j : ends) PKland(j);
  return 0;
}

// ---- mutate ---------------------------------------------------------------------------------

int PKreadmutate(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = expression(m, c, base, __LINE__, "missing expression")) return rc;
  if (int rc = expect(c, __LINE__, "<-", "<- expected")) return rc;
  if (int rc = expect(c, __LINE__, "[", "[ expected")) return rc;
  for (int k = 0;; k++) {
    if (PKnext(c)) return fail(c, __LINE__, "] or element expected");
    if (PKisop(c, "]")) break;
    if (PKis(c, "_")) continue;  // keeps its value
    op(kDup);
    if (int rc = PKreadadebug(m, c, base)) return rc;
    if (int rc = theCode.writeAccessor(kAccessField, false, k)) return rc;
    op(kDrop);
  }
  return 0;
}
