// Code generator: sequences, operators, terms, names, calls, primitives and
// variable paths.
//
// The grammar is the checker's, token for token: both passes must read the
// same text the same way, or the declarations the checker recorded would
// not describe what is compiled here.
#include <cstring>
#include <string>

#include "kernel/compiler/bytecode.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/definitions.h"
#include "kernel/errors.h"
#include "kernel/labels.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"
#include "support/config.h"
#include "support/log.h"
#include "support/numconv.h"

static const char* const kSource = "compile_expr.cpp";

static int fail(Manlyz* c, int line, const char* text) { return PKfail(c, line, kSource, MERRSYN, "%s", text); }

static int tooDeep(Manlyz* c, int line)
{
  return PKfail(c, line, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
}

static void op(int o) { theCode.writeByte(o); }

static int32_t localSlot(Mmachine* m, int32_t base, const char* name)
{
  return Msearchlabel(m, m->tapeEnd[base - 4], name);
}

// ---- sequences and operators ------------------------------------------------

int PKreadp(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  for (;;) {
    if (int rc = PKreada(m, c, base)) return rc;
    if (PKnext(c)) return 0;
    if (!PKisop(c, ";")) {
      c->pushedBack = 1;
      return 0;
    }
    if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
    if (PKisop(c, ")") || PKisop(c, "}")) {  // a ";" may end a bracketed sequence
      c->pushedBack = 1;
      return 0;
    }
    op(kDrop);
  }
}

int PKreadadebug(Mmachine* m, Manlyz* c, int32_t base) { return PKreada(m, c, base); }

int PKreada(Mmachine* m, Manlyz* c, int32_t base)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  // "::" is right-associative: all operands are pushed, read in a loop so a
  // long list nests nothing, then the cells are made from the last one back.
  int operands = 0;
  for (;;) {
    if (int rc = PKreadap(m, c, base)) return rc;
    operands++;
    if (PKnext(c)) break;
    if (!PKisop(c, "::")) {
      c->pushedBack = 1;
      break;
    }
    if (PKnext(c)) return fail(c, __LINE__, "expression expected");
  }
  for (; operands > 1; operands--) op(kMkTuple2);
  return 0;
}

int PKreadap(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = PKreada0(m, c, base)) return rc;
  for (;;) {
    if (PKnext(c)) return 0;
    const bool conj = PKisop(c, "&&");
    if (!conj && !PKisop(c, "||")) {
      c->pushedBack = 1;
      return 0;
    }
    // Short cut: the left value is the result when it decides.
    op(kDup);
    if (!conj) op(kNon);
    const int32_t skip = PKjump(kJumpIfFalse);
    if (PKnext(c)) return fail(c, __LINE__, "expression expected");
    if (int rc = PKreada0(m, c, base)) return rc;
    op(conj ? kAndB : kOrB);
    PKland(skip);
  }
}

// The levels below the logical one, loosest first: 0 the prefix updates,
// 1 "!", 2 the comparisons, 3 the additive, 4 the multiplicative and 5 the
// bitwise operators, 6 the prefix "~", "-" and "-.". PKreadaN reads what
// its level holds: the prefix forms of N and of the levels after it, a
// term, then every infix operator of level N or tighter, each with its
// right operand read at the level after its own (so each level's operators
// associate to the left). One reader for all the levels, not one call per
// level: an operand alone passes one level, not seven.
namespace {
enum InfixLevel : int8_t { kCompare = 2, kAdditive = 3, kMultiplicative = 4, kBitwise = 5 };
struct Operator {
  const char* text;
  InfixLevel level;
  int opcode;
};
typedef int (*Level)(Mmachine* m, Manlyz* c, int32_t base);
}  // namespace

static constexpr Operator kInfix[] = {
    {"==", kCompare, kEq},        {"!=", kCompare, kNe},        {"<", kCompare, kLt},
    {">", kCompare, kGt},         {"<=", kCompare, kLe},        {">=", kCompare, kGe},
    {"=.", kCompare, kEqF},       {"!=.", kCompare, kNeF},      {"<.", kCompare, kLtF},
    {">.", kCompare, kGtF},       {"<=.", kCompare, kLeF},      {">=.", kCompare, kGeF},
    {"+", kAdditive, kAdd},       {"-", kAdditive, kSub},       {"+.", kAdditive, kAddF},
    {"-.", kAdditive, kSubF},     {"*", kMultiplicative, kMul}, {"/", kMultiplicative, kDiv},
    {"*.", kMultiplicative, kMulF}, {"/.", kMultiplicative, kDivF}, {"&", kBitwise, kAnd},
    {"|", kBitwise, kOr},         {"^", kBitwise, kEor},        {">>", kBitwise, kShr},
    {"<<", kBitwise, kShl}};

// The infix operators by token kind: after each operand one look at the
// token that follows tells whether an operator goes on and at what level.
static constexpr auto kInfixByKind = Mbykind(kInfix);

static const Level kLevels[] = {PKreada0, PKreada1, PKreada2, PKreada3, PKreada4, PKreada5, PKreada6};

// Set by PKprepvar for the first variable read after it is armed (-1): the
// number of path components that variable had.
static int gPathProbe = -3;

// A prefix update already current ("++", "--" or "**": integerOp, floatOp).
static int readUpdate(Mmachine* m, Manlyz* c, int32_t base, int integerOp, int floatOp)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  if (PKnext(c)) return fail(c, __LINE__, "missing element");
  bool isFloat = false;
  if (PKisop(c, ".")) {
    isFloat = true;
    if (PKnext(c)) return fail(c, __LINE__, "missing element");
  }
  const std::string name = c->tokenText;
  const int savedProbe = gPathProbe;
  gPathProbe = -1;
  const int rc = PKreada1(m, c, base);
  const int components = gPathProbe;
  gPathProbe = savedProbe;
  if (rc) return rc;
  op(isFloat ? floatOp : integerOp);

  // The result goes back into the variable the operand starts with. Only a
  // plain variable: an element reached through a path, or a function, would
  // take a number in place of the container or the code.
  PKaccess target{-1, 0};
  const int32_t local = localSlot(m, base, name.c_str());
  if (local >= 0) {
    target = {kAccessLocal, local};
  } else {
    const int32_t entry = Msearchlabel(m, m->tapeEnd[base - 3], name.c_str());
    const int32_t v = PKfindDecl(m, base, name.c_str());
    if (entry >= 0 && v >= 0 && OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_VAR) target = {kAccessGlobal, entry};
  }
  if (target.kind < 0) {
    MMechostr(0, "PKreada0 variable '%s' not found\n", name.c_str());
    return merrlog(__LINE__, kSource, MERRLINK);
  }
  if (components > 0) {
    MMechostr(0, "PKreada0 variable '%s': a path cannot be updated\n", name.c_str());
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (int w = theCode.writeAccessor(target.kind, false, target.index)) {
    MMechostr(0, "PKreada0 variable '%s' n: writing error : %d\n", name.c_str(), w);
    return w;
  }
  return 0;
}

// A prefix operator already current: its operand at the level given.
static int readPrefix(Mmachine* m, Manlyz* c, int32_t base, int opcode, Level operand)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  if (PKnext(c)) return fail(c, __LINE__, "missing element");
  if (int rc = operand(m, c, base)) return rc;
  op(opcode);
  return 0;
}

// The operand a level starts with: a prefix form of that level or a
// tighter one, or a term.
static int readOperand(Mmachine* m, Manlyz* c, int32_t base, int level)
{
  if (level <= 0) {
    if (PKisop(c, "++")) return readUpdate(m, c, base, kInc, kIncF);
    if (PKisop(c, "--")) return readUpdate(m, c, base, kDec, kDecF);
    if (PKisop(c, "**")) return readUpdate(m, c, base, kSqr, kSqrF);
  }
  if (level <= 1 && PKisop(c, "!")) return readPrefix(m, c, base, kNon, PKreada1);
  if (PKisop(c, "~")) return readPrefix(m, c, base, kNot, PKreada6);
  if (PKisop(c, "-")) return readPrefix(m, c, base, kNeg, PKreada6);
  if (PKisop(c, "-.")) return readPrefix(m, c, base, kNegF, PKreada6);
  return PKreadt(m, c, base);
}

static int readLevel(Mmachine* m, Manlyz* c, int32_t base, int level)
{
  if (int rc = readOperand(m, c, base, level)) return rc;
  const int loosest = level < kCompare ? kCompare : level;
  for (;;) {
    if (PKnext(c)) return 0;
    const Operator* o = Mtokenentry(c, kInfixByKind);
    if (!o || o->level < loosest) {
      c->pushedBack = 1;
      return 0;
    }
    if (PKnext(c)) return fail(c, __LINE__, "expression expected");
    if (int rc = kLevels[o->level + 1](m, c, base)) return rc;
    op(o->opcode);
  }
}

int PKreada0(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 0); }
int PKreada1(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 1); }
int PKreada2(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 2); }
int PKreada3(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 3); }
int PKreada4(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 4); }
int PKreada5(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 5); }
int PKreada6(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 6); }

// ---- terms ----------------------------------------------------------------------

int PKreadt(Mmachine* m, Manlyz* c, int32_t base)
{
  switch (c->lexer.current.kind) {
    case kTokenInteger: {
      int n = 0;
      a2i(c->tokenText, &n);
      return theCode.writePushint(n);
    }
    case kTokenFloat: {
      float f = 0;
      a2f(c->tokenText, &f);
      return theCode.writePushfloat(f);
    }
    case kTokenChar:
      op(kPushByte);
      theCode.writeByte(static_cast<unsigned char>(c->tokenText[1]));
      return 0;
    case kTokenString:
      return PKpushstring(m, c, base);
    case kTokenName:
      if (PKis(c, "nil")) {
        op(kPushNil);
        return 0;
      }
      return PKreadlab(m, c, base);
    default:
      break;
  }
  if (PKisop(c, "(") || PKisop(c, "{")) {
    const bool paren = PKisop(c, "(");
    if (int rc = PKreadp(m, c, base)) return rc;
    if (PKnext(c) || !PKis(c, paren ? ")" : "}")) return fail(c, __LINE__, paren ? ") expected" : "} expected");
    return 0;
  }
  if (PKisop(c, "@")) return PKpushfun(m, c, base);
  if (PKisop(c, "[")) return PKreadtab(m, c, base);
  return fail(c, __LINE__, "term expected");
}

int PKreadtab(Mmachine* m, Manlyz* c, int32_t base)
{
  int n = 0;
  for (;;) {
    if (PKnext(c)) return fail(c, __LINE__, "missing element");
    if (PKisop(c, "]")) break;
    if (int rc = PKreada(m, c, base)) return rc;
    n++;
  }
  return theCode.writeNewtuple(n);
}

// A backslash before a control character skips every control character
// that follows, so a backslash at a line end joins the lines.
static bool isControl(unsigned char ch) { return ch < 32; }

int PKpushstring(Mmachine*, Manlyz* c, int32_t)
{
  const unsigned char* s = reinterpret_cast<const unsigned char*>(c->tokenText);
  const size_t len = strlen(c->tokenText);
  if (len < 2 || s[0] != '"' || s[len - 1] != '"') return merrlog(__LINE__, kSource, MERRSYN);
  const unsigned char* end = s + len - 1;
  s++;
  std::string out;
  while (s < end) {
    unsigned char ch = *s++;
    if (ch != '\\') {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    if (s == end) break;
    ch = *s;
    if (ch == 'n') {
      out.push_back('\n');
      s++;
    } else if (ch == 'z') {
      out.push_back('\0');
      s++;
    } else if (ch >= '0' && ch <= '9') {
      unsigned value = 0;
      for (int i = 0; i < 3 && s < end && *s >= '0' && *s <= '9'; i++) value = value * 10 + (*s++ - '0');
      out.push_back(static_cast<char>(value & 0xff));
    } else if (isControl(ch)) {
      while (s < end && isControl(*s)) s++;
      if (s < end) out.push_back(static_cast<char>(*s++));
    } else {
      out.push_back(static_cast<char>(ch));
      s++;
    }
  }
  op(kPushString);
  theCode.writeString(out.data(), static_cast<int32_t>(out.size()));
  return 0;
}

// A function value of a constructor, a field or a communication. Its
// declaration's value is no function (a constructor's is its ordinal, a
// struct constructor's nil, a field's its position, a communication's its
// descriptor), so "@" of such a name loads a link entry of its own, "@"
// and the name, and PKlinkvar fills it with a declaration record outside
// any list whose value is a small compiled function record made for that
// body. The record's code is what a
// direct use compiles to, the arguments taken from its parameters:
//   constructor with an argument   ordinal, local 0, kMkTuple2
//   constructor without            ordinal, kMkTuple1
//   struct constructor             local 0 (the tuple of the fields)
//   struct field                   local 0, the field's load
//   defcom                         local 0, descriptor, kCom
//   defcomvar                      local 0, local 1, descriptor, kComV
// A communication's record links to its declaration, from which the
// descriptor is loaded as a direct use loads it. Every "@" of the name in
// one body gives the same record; it is an ordinary value from there on
// (exec, mkfunN, callbacks, data), kept alive by whatever holds it.
int PKpushfun(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  const int32_t v = PKfindDecl(m, base, c->tokenText);
  std::string label = c->tokenText;
  if (v >= 0 && PKmakesfunvalue(OTOI(MMfetch(m, v, VAR_KIND)))) label.insert(label.begin(), PKFUNVALUE_MARK);
  const int entry = PKglobalEntry(m, base, label.c_str());
  if (entry < 0) return entry;
  return theCode.writeAccessor(kAccessGlobal, true, entry);
}

bool PKmakesfunvalue(int32_t kind)
{
  return kind == TC_KIND_CONS || kind == TC_KIND_CONS0 || kind == TC_KIND_STRUCTCONS || kind == TC_KIND_FIELD ||
         kind == TC_KIND_COM || kind == TC_KIND_COMVAR;
}

int PKpushfunvalue(Mmachine* m, int32_t v)
{
  const int32_t kind = OTOI(MMfetch(m, v, VAR_KIND));
  const int32_t ordinal = OTOI(MMfetch(m, v, VAR_VALUE));
  BytecodeStream code(16);
  int32_t argc = 1;
  switch (kind) {
    case TC_KIND_CONS:
      code.writePushint(ordinal);
      code.writeAccessor(kAccessLocal, true, 0);
      code.writeByte(kMkTuple2);
      break;
    case TC_KIND_CONS0:
      argc = 0;
      code.writePushint(ordinal);
      code.writeByte(kMkTuple1);
      break;
    case TC_KIND_STRUCTCONS:
      code.writeAccessor(kAccessLocal, true, 0);
      break;
    case TC_KIND_FIELD:  // the value is the field's position
      code.writeAccessor(kAccessLocal, true, 0);
      code.writeAccessor(kAccessField, true, ordinal);
      break;
    case TC_KIND_COM:
      code.writeAccessor(kAccessLocal, true, 0);
      code.writeAccessor(kAccessGlobal, true, 0);
      code.writeByte(kCom);
      break;
    case TC_KIND_COMVAR:
      argc = 2;
      code.writeAccessor(kAccessLocal, true, 0);
      code.writeAccessor(kAccessLocal, true, 1);
      code.writeAccessor(kAccessGlobal, true, 0);
      code.writeByte(kComV);
      break;
    default:
      return merrlog(__LINE__, kSource, MERRSYN);
  }
  code.writeByte(kReturn);
  if (code.error) return merrlog(__LINE__, kSource, MERRMEM);

  // Every allocation may move every block: the declaration and what is made
  // stay on the stack, and block indices are read again after each one.
  const int32_t entry = m->pp;
  auto fail = [m, entry] {
    m->pp = entry;
    return merrlog(__LINE__, kSource, MERRMEM);
  };
  if (MMpush(m, PTOO(v)) < 0) return fail();
  const int32_t block = MMmalloc(m, (code.length + 3) / 4, MM_RAW);
  if (block < 0) return fail();
  MMstart(m, block)[(code.length + 3) / 4 - 1] = 0;  // the padding bytes
  memcpy(MMstart(m, block), code.buffer, static_cast<size_t>(code.length));
  if (MMpush(m, PTOO(block)) < 0) return fail();
  if (kind == TC_KIND_COM || kind == TC_KIND_COMVAR) {
    const int32_t link = MMmalloc(m, 1, MM_VALUES);
    if (link < 0) return fail();
    MMstore(m, link, 0, MMget(m, 1));
    if (MMpush(m, PTOO(link)) < 0) return fail();
  } else if (MMpush(m, NIL) < 0) {
    return fail();
  }
  if (MMmakeprog(m, argc, 0) < 0) return fail();
  // Stack: declaration, record. Reports name the constructor.
  if (SIZEPROG > PROG_VAR) MMstore(m, OTOP(MMget(m, 0)), PROG_VAR, MMget(m, 1));
  const int32_t holder = MMmalloc(m, SIZEVAR, MM_VALUES);
  if (holder < 0) return fail();
  const int32_t d = OTOP(MMget(m, 1));
  for (int32_t i = 0; i < SIZEVAR; i++) MMstore(m, holder, i, NIL);
  MMstore(m, holder, VAR_NAME, MMfetch(m, d, VAR_NAME));
  MMstore(m, holder, VAR_VALUE, MMget(m, 0));
  MMstore(m, holder, VAR_KIND, ITOO(argc));  // a function of argc parameters
  MMstore(m, holder, VAR_TYPE, MMfetch(m, d, VAR_TYPE));
  m->pp = entry;
  if (MMpush(m, PTOO(holder)) < 0) return fail();
  return 0;
}

// ---- names ------------------------------------------------------------------------

namespace {
struct Statement {
  const char* keyword;
  int (*reader)(Mmachine* m, Manlyz* c, int32_t base);
};
}  // namespace

static const Statement kStatements[] = {
    {"set", PKreadset},     {"if", PKreadif},         {"while", PKreadwhile}, {"let", PKreadlet},
    {"match", PKreadmatch}, {"mutate", PKreadmutate}, {"exec", PKreadexec},   {"cases", PKreadcases},
    {"for", PKreadfor},     {"do", PKreaddowhile}};

// n arguments, each a whole expression.
static int readArguments(Mmachine* m, Manlyz* c, int32_t base, int n)
{
  for (int i = 0; i < n; i++) {
    if (PKnext(c)) return fail(c, __LINE__, "missing argument");
    if (int rc = PKreada(m, c, base)) return rc;
  }
  return 0;
}

// Loads the link entry of name.
static int loadGlobal(Mmachine* m, int32_t base, const std::string& name)
{
  const int entry = PKglobalEntry(m, base, name.c_str());
  if (entry < 0) return entry;
  return theCode.writeAccessor(kAccessGlobal, true, entry);
}

static int readAssert(Mmachine* m, Manlyz* c, int32_t base)
{
  if (optionRuntimeChecks) {
    if (int rc = readArguments(m, c, base, 1)) return rc;
    op(kAssert);
    // The line of the token that ends the argument, counted from 1.
    theCode.writeInt32(c->lexer.current.span.startLine + 1);
    return 0;
  }
  // Checks off: the argument is read for its names only and the assertion
  // is nil. The state is put back whatever happens, so a nested assert
  // cannot enable an outer one's argument.
  const uint8_t saved = theCode.state;
  theCode.state = BytecodeStream::kWriterStateDisabled;
  const int rc = readArguments(m, c, base, 1);
  theCode.state = saved;
  if (rc) return rc;
  op(kPushNil);
  return 0;
}

static int readVariable(Mmachine* m, Manlyz* c, int32_t base, int32_t local);

int PKreadlab(Mmachine* m, Manlyz* c, int32_t base)
{
  for (const Statement& s : kStatements)
    if (PKis(c, s.keyword)) return s.reader(m, c, base);
  const int32_t local = localSlot(m, base, c->tokenText);
  if (local >= 0) return readVariable(m, c, base, local);
  // Kept: the arguments read below move the current token on.
  const std::string name = c->tokenText;
  const int32_t v = PKfindDecl(m, base, name.c_str());
  if (v >= 0) {
    const int32_t kind = OTOI(MMfetch(m, v, VAR_KIND));
    const int32_t value = MMfetch(m, v, VAR_VALUE);
    if (kind == TC_KIND_VAR) return readVariable(m, c, base, -1);
    if (kind >= 0) {
      if (int rc = readArguments(m, c, base, kind)) return rc;
      if (int rc = loadGlobal(m, base, name)) return rc;
      op(kCall);
      return 0;
    }
    switch (kind) {
      case TC_KIND_CONS:
        if (int rc = theCode.writePushint(OTOI(value))) return rc;
        if (int rc = readArguments(m, c, base, 1)) return rc;
        op(kMkTuple2);
        return 0;
      case TC_KIND_CONS0:
        if (int rc = theCode.writePushint(OTOI(value))) return rc;
        op(kMkTuple1);
        return 0;
      case TC_KIND_STRUCTCONS:  // a struct value is the tuple of its fields
        return readArguments(m, c, base, 1);
      case TC_KIND_COM:
        if (int rc = readArguments(m, c, base, 1)) return rc;
        if (int rc = loadGlobal(m, base, name)) return rc;
        op(kCom);
        return 0;
      case TC_KIND_COMVAR:
        if (int rc = readArguments(m, c, base, 2)) return rc;
        if (int rc = loadGlobal(m, base, name)) return rc;
        op(kComV);
        return 0;
      default:
        return merrlog(__LINE__, kSource, MERRSYN);
    }
  }

  const int special = specialFind(name.c_str());
  if (special < 0) return PKfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name.c_str());
  if (specials[special].opcode == kAssert) return readAssert(m, c, base);
  if (int rc = readArguments(m, c, base, specials[special].argc)) return rc;
  op(specials[special].opcode);
  return 0;
}

int PKreadexec(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c)) return fail(c, __LINE__, "missing function");
  if (int rc = PKreadadebug(m, c, base)) return rc;
  if (PKnext(c) || !PKis(c, "with")) return fail(c, __LINE__, "with expected");
  if (PKnext(c)) return fail(c, __LINE__, "missing arguments");
  if (int rc = PKreadadebug(m, c, base)) return rc;
  op(kCallTuple);
  return 0;
}

// ---- variables and paths ----------------------------------------------------------

// PKprepvar for the current name, whose local slot (or -1) is known.
static int prepareVariable(Mmachine* m, Manlyz* c, int32_t base, int32_t local, PKaccess* access)
{
  const bool probing = gPathProbe == -1;
  if (probing) gPathProbe = -2;  // later variables are not the first
  if (local >= 0) {
    *access = {kAccessLocal, local};
  } else {
    const int entry = PKglobalEntry(m, base, c->tokenText);
    if (entry < 0) return entry;
    *access = {kAccessGlobal, entry};
  }
  int components = 0;
  for (;;) {
    if (PKnext(c)) break;
    if (!PKisop(c, ".")) {
      c->pushedBack = 1;
      break;
    }
    // In component mode a number takes no "." after it: t.1.2 is two
    // steps. Only the component's first token is read so, as the checker does.
    c->lexer.mode = Lexer::kModeComponent;
    const int rc = PKnext(c);
    c->lexer.mode = Lexer::kModeNormal;
    if (rc) return fail(c, __LINE__, "missing term");
    components++;
    if (int w = theCode.writeAccessor(access->kind, true, access->index)) return w;
    if (c->lexer.current.kind == kTokenName && localSlot(m, base, c->tokenText) < 0) {
      const int32_t v = PKfindDecl(m, base, c->tokenText);
      if (v >= 0 && OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_FIELD) {
        *access = {kAccessField, OTOI(MMfetch(m, v, VAR_VALUE))};
        continue;
      }
    }
    if (int r = PKreadt(m, c, base)) return r;  // the index
    if (optionRuntimeChecks) op(kCheckTab);
    *access = {kAccessArray, 0};
  }
  if (probing) gPathProbe = components;
  return 0;
}

int PKprepvar(Mmachine* m, Manlyz* c, int32_t base, PKaccess* access)
{
  return prepareVariable(m, c, base, localSlot(m, base, c->tokenText), access);
}

// PKvar for the current name, whose local slot (or -1) is known.
static int readVariable(Mmachine* m, Manlyz* c, int32_t base, int32_t local)
{
  PKaccess access;
  if (int rc = prepareVariable(m, c, base, local, &access)) return rc;
  return theCode.writeAccessor(access.kind, true, access.index);
}

int PKvar(Mmachine* m, Manlyz* c, int32_t base) { return readVariable(m, c, base, localSlot(m, base, c->tokenText)); }
