// Code generator: the initial values of global variables, computed while
// compiling and pushed as value words; no code is written.
#include <cmath>
#include <cstdlib>

#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "support/numconv.h"

// Reads a constant by recursive descent, its parts held on the VM stack until they are built into
// tuples. PKreadvt joins operands at "::", and PKreadv2 reads one operand, calling PKreadvt again
// for whatever stands inside brackets or parentheses. Both expect their first token to be current
// already.
static const char* const kSource = "compile_const.cpp";

static int fail(Manlyz* c, int line, const char* text) { return PKfail(c, line, kSource, MERRSYN, "%s", text); }

static int push(Mmachine* m, int32_t word) { return MMpush(m, word) < 0 ? merrlog(__LINE__, kSource, MERRMEM) : 0; }

// A float constant: 0 (either sign) is the integer 0, a NaN is nil.
static int32_t floatWord(double value)
{
  // Narrowed before the tests, so a double too small for a float, such as 1e-60, also becomes the
  // integer 0.
  const float f = static_cast<float>(value);
  if (f == 0.0f) return 0;
  if (std::isnan(f)) return NIL;
  return FTOO(f);
}

// One constant without "::".
static int PKreadv2(Mmachine* m, Manlyz* c, int32_t base)
{
  switch (c->lexer.current.kind) {
    case kTokenInteger: {
      int n = 0;
      a2i(c->tokenText, &n);
      return push(m, ITOO(n));
    }
    case kTokenFloat:
      return push(m, floatWord(strtod(c->tokenText, nullptr)));
    case kTokenChar:
      // Index 0 holds the opening quote. The unsigned cast keeps a byte of 200 as 200, not -56.
      return push(m, ITOO(static_cast<unsigned char>(c->tokenText[1])));
    case kTokenString:
      if (int rc = Mpushstrtok(m, c->tokenText)) return rc < 0 ? rc : merrlog(__LINE__, kSource, MERRMEM);
      return 0;
    default:
      break;
  }
  if (PKisop(c, "-")) {
    int n = 0;
    if (PKnext(c) || c->lexer.current.kind != kTokenInteger || a2i(c->tokenText, &n) != 1)
      return merrlog(__LINE__, kSource, MERRSYN);
    // Negated as unsigned, because negating the lowest int would overflow.
    return push(m, ITOO(static_cast<int32_t>(0u - static_cast<uint32_t>(n))));
  }
  if (PKisop(c, "-.")) {
    if (PKnext(c) || c->lexer.current.kind != kTokenFloat) return merrlog(__LINE__, kSource, MERRSYN);
    return push(m, floatWord(-strtod(c->tokenText, nullptr)));
  }
  if (c->lexer.current.kind == kTokenName && PKis(c, "nil")) return push(m, NIL);
  if (PKisop(c, "[")) {
    int n = 0;
    for (;;) {
      if (PKnext(c)) return fail(c, __LINE__, "missing element");
      // Tested before each element, so "[]" gives a count of 0; elements follow one another
      // without a separator.
      if (PKisop(c, "]")) break;
      if (int rc = PKreadvt(m, c, base)) return rc;
      n++;
    }
    // The count goes on top of the elements: "[7 8]" pushes 7, 8, then 2.
    if (push(m, ITOO(n)) || MBdeftab(m) < 0) return merrlog(__LINE__, kSource, MERRMEM);
    return 0;
  }
  if (PKisop(c, "(")) {
    if (PKnext(c)) return fail(c, __LINE__, ") expected");
    if (int rc = PKreadvt(m, c, base)) return rc;
    if (PKnext(c) || !PKisop(c, ")")) return fail(c, __LINE__, ") expected");
    return 0;
  }
  return fail(c, __LINE__, "component of variable expected");
}

// "::" is right-associative: the operands are pushed, read in a loop, and
// the cells made from the last one back.
int PKreadvt(Mmachine* m, Manlyz* c, int32_t base)
{
  // Brackets and parentheses both recurse through here, so this one guard bounds their depth.
  MnestingGuard level(c);
  if (level.tooDeep()) return PKfail(c, __LINE__, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
  int operands = 0;
  for (;;) {
    if (int rc = PKreadv2(m, c, base)) return rc;
    operands++;
    if (PKnext(c)) break;
    if (!PKisop(c, "::")) {
      // Left for the caller, which may be waiting for this very "]" or ")".
      c->pushedBack = 1;
      break;
    }
    if (PKnext(c)) return fail(c, __LINE__, "expression expected");
  }
  // n operands take n-1 cells: 1::2::nil first pairs 2 with nil, then 1 with that pair.
  for (; operands > 1; operands--)
    if (push(m, ITOO(2)) || MBdeftab(m) < 0) return merrlog(__LINE__, kSource, MERRMEM);
  return 0;
}
