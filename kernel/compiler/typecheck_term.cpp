// Type checker: sequences, terms, operators, names and calls.
//
// Every form is typed the same way: its parts are read left to right, each
// leaving its type node on the stack; the tuple of the parts (found) is
// unified with the argument of the form's type (expected, a fresh instance
// read from text), and the form's type becomes the result.
#include <cstdarg>
#include <cstring>
#include <string>

#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/vm/opcodes.h"

static const char* const kSource = "typecheck_term.cpp";

// ---- helpers shared by the checker ------------------------------------------

int TCfail(Manlyz* c, int line, const char* file, int code, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Mvmessage(c, format, args);
  va_end(args);
  return merrlog(line, file, code);
}



int TCtuple(Mmachine* m, int n, int skip)
{
  if (skip < 0 || skip > 2 || n < 0) return merrlog(__LINE__, kSource, MERRSYN);
  if (Mpushstring(m, "#tup") < 0) return -1;
  const int32_t block = MMmalloc(m, n + 2, MM_VALUES);
  if (block < 0) {
    MMpull(m);
    return -1;
  }
  // Nothing allocates from here on: words read from the stack stay valid.
  int32_t* d = MMstart(m, block);
  d[0] = NIL;
  d[1] = MMget(m, 0);
  for (int i = 0; i < n; i++) d[2 + i] = MMget(m, 1 + skip + (n - 1 - i));
  int32_t kept[2];
  for (int j = 0; j < skip; j++) kept[j] = MMget(m, skip - j);  // deepest first
  m->pp += 1 + skip + n;
  MMpushNoGC(m, PTOO(block));
  for (int j = 0; j < skip; j++) MMpushNoGC(m, kept[j]);
  return 0;
}

int TCapplybelow(Mmachine* m, Manlyz* c, int n)
{
  if (int rc = TCtuple(m, n, 0)) return rc;
  return TPunionfun(m, &c->reader);
}

// Stack: n argument nodes, then a function node on top.
static int applyTop(Mmachine* m, Manlyz* c, int n)
{
  if (int rc = TCtuple(m, n, 1)) return rc;
  const int32_t fun = MMget(m, 0);
  MMset(m, 0, MMget(m, 1));
  MMset(m, 1, fun);
  return TPunionfun(m, &c->reader);
}

// The application through the function's graph.
static int applyGraph(Mmachine* m, Manlyz* c, const char* text, int n)
{
  if (Mpushstring(m, text) < 0) return -1;
  if (int rc = TPtypgraph(m)) return rc;
  return applyTop(m, c, n);
}

int TCapplytext(Mmachine* m, Manlyz* c, const char* text, int n)
{
  return TPapplyleavesfixed(m, text, n) ? 0 : applyGraph(m, c, text, n);
}

int TCapplymade(Mmachine* m, Manlyz* c, const char* text, int n)
{
  return TPapplyleaves(m, text, n) ? 0 : applyGraph(m, c, text, n);
}

static int missing(Manlyz* c, int line, const char* text) { return TCfail(c, line, kSource, MERRSYN, "%s", text); }

static int tooDeep(Manlyz* c, int line)
{
  return TCfail(c, line, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
}

// The declaration a name denotes for this package: its own list, then the
// environment; a block index or -1.
static int32_t findDecl(Mmachine* m, int32_t base, const char* name)
{
  int32_t v = Msearchvar(m, m->tapeEnd[base - 2], name);
  return v >= 0 ? v : Msearchinpak(m, m->tapeEnd[base - 1], name);
}

int32_t TClocalnode(Mmachine* m, int32_t base, const char* name)
{
  // A local's entry is "l" and its name, compared in place: a use of a
  // name looks it up first among the locals, and a text made for each use
  // would cost more than the walk.
  return TPsearchtypeafter(m, m->tapeEnd[base - 4], 'l', name);
}

static bool isLocal(Mmachine* m, int32_t base, const char* name) { return TClocalnode(m, base, name) != NIL; }

// Pushes the graph of a declaration's type text; -2 for a name without one.
static int pushDeclType(Mmachine* m, Manlyz* c, int32_t v)
{
  const int32_t type = MMfetch(m, v, VAR_TYPE);
  if (!ISREF(type)) return missing(c, __LINE__, "bad term");
  if (MMpush(m, type) < 0) return -1;
  return TPtypgraph(m);
}

// ---- sequences and operators ------------------------------------------------

int TCreadp(Mmachine* m, Manlyz* c, int32_t base)
{
  if (TCnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  if (int rc = TCreada(m, c, base)) return rc;
  for (;;) {
    if (TCnext(c)) return 0;
    if (!TCisop(c, ";")) {
      c->pushedBack = 1;
      return 0;
    }
    if (TCnext(c)) return 0;
    if (TCisop(c, ")") || TCisop(c, "}")) {  // a trailing ";" before a closing bracket
      c->pushedBack = 1;
      return 0;
    }
    MMpull(m);  // only the last expression gives the sequence its type
    if (int rc = TCreada(m, c, base)) return rc;
  }
}

// The levels of an expression, loosest first: the list ("::", TCreada), the
// logical one (TCreadap), then TCreada0 to TCreada6: 0 the prefix updates,
// 1 "!", 2 the comparisons, 3 the additive, 4 the multiplicative and 5 the
// bitwise operators, 6 the prefix "-", "~" and "-.". TCreadaN reads what
// its level holds: the prefix forms of N and of the levels after it, a
// term, then every infix operator of level N or tighter, each with its
// right operand read at the level after its own (so each level's operators
// associate to the left). One reader for all the levels, not one call per
// level: an operand alone passes one level, not nine.
namespace {
enum InfixLevel : int8_t { kLogical = -1, kCompare = 2, kAdditive = 3, kMultiplicative = 4, kBitwise = 5 };
struct Operator {
  const char* text;
  InfixLevel level;
  const char* type;
};
typedef int (*Level)(Mmachine* m, Manlyz* c, int32_t base);
}  // namespace

static constexpr Operator kInfix[] = {
    {"&&", kLogical, "fun [I I] I"},        {"||", kLogical, "fun [I I] I"},
    {"==", kCompare, "fun [u0 u0] I"},      {"!=", kCompare, "fun [u0 u0] I"},
    {"<", kCompare, "fun [I I] I"},         {">", kCompare, "fun [I I] I"},
    {"<=", kCompare, "fun [I I] I"},        {">=", kCompare, "fun [I I] I"},
    {"=.", kCompare, "fun [F F] I"},        {"!=.", kCompare, "fun [F F] I"},
    {"<.", kCompare, "fun [F F] I"},        {">.", kCompare, "fun [F F] I"},
    {"<=.", kCompare, "fun [F F] I"},       {">=.", kCompare, "fun [F F] I"},
    {"+", kAdditive, "fun [I I] I"},        {"-", kAdditive, "fun [I I] I"},
    {"+.", kAdditive, "fun [F F] F"},       {"-.", kAdditive, "fun [F F] F"},
    {"*", kMultiplicative, "fun [I I] I"},  {"/", kMultiplicative, "fun [I I] I"},
    {"*.", kMultiplicative, "fun [F F] F"}, {"/.", kMultiplicative, "fun [F F] F"},
    {"&", kBitwise, "fun [I I] I"},         {"|", kBitwise, "fun [I I] I"},
    {"^", kBitwise, "fun [I I] I"},         {"<<", kBitwise, "fun [I I] I"},
    {">>", kBitwise, "fun [I I] I"}};

// The infix operators by token kind: after each operand one look at the
// token that follows tells whether an operator goes on and at what level.
static constexpr auto kInfixByKind = Mbykind(kInfix);

static int TCreada0(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada1(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada2(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada3(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada4(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada5(Mmachine* m, Manlyz* c, int32_t base);
static int TCreada6(Mmachine* m, Manlyz* c, int32_t base);
static const Level kLevels[] = {TCreada0, TCreada1, TCreada2, TCreada3, TCreada4, TCreada5, TCreada6};

// A prefix operator already current: its operand at the level given.
static int readPrefix(Mmachine* m, Manlyz* c, int32_t base, const char* type, Level operand)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  if (TCnext(c)) return missing(c, __LINE__, "missing element");
  if (int rc = operand(m, c, base)) return rc;
  return TCapplytext(m, c, type, 1);
}

// A prefix update already current: "++", "--" or "**", the float form when
// a "." follows; the operand at the update level.
static int readUpdate(Mmachine* m, Manlyz* c, int32_t base)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  if (TCnext(c)) return missing(c, __LINE__, "missing element");
  const char* type = "fun [I] I";
  if (TCisop(c, ".")) {  // the float form: the operand begins after the "."
    type = "fun [F] F";
    if (TCnext(c)) return missing(c, __LINE__, "missing element");
  }
  if (int rc = TCreada0(m, c, base)) return rc;
  return TCapplytext(m, c, type, 1);
}

// The operand a level starts with: a prefix form of that level or a
// tighter one, or a term.
static int readOperand(Mmachine* m, Manlyz* c, int32_t base, int level)
{
  if (level <= 0 && (TCisop(c, "++") || TCisop(c, "--") || TCisop(c, "**"))) return readUpdate(m, c, base);
  if (level <= 1 && TCisop(c, "!")) return readPrefix(m, c, base, "fun [I] I", TCreada1);
  if (TCisop(c, "-") || TCisop(c, "~")) return readPrefix(m, c, base, "fun [I] I", TCreada6);
  if (TCisop(c, "-.")) return readPrefix(m, c, base, "fun [F] F", TCreada6);
  return TCreadt(m, c, base);
}

static int readLevel(Mmachine* m, Manlyz* c, int32_t base, int level)
{
  if (int rc = readOperand(m, c, base, level)) return rc;
  const int loosest = level < kCompare ? kCompare : level;
  for (;;) {
    if (TCnext(c)) return 0;
    const Operator* op = Mtokenentry(c, kInfixByKind);
    if (!op || op->level < loosest) {
      c->pushedBack = 1;
      return 0;
    }
    if (TCnext(c)) return missing(c, __LINE__, "expression expected");
    if (int rc = kLevels[op->level + 1](m, c, base)) return rc;
    if (int rc = TCapplytext(m, c, op->type, 2)) return rc;
  }
}

static int TCreada0(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 0); }
static int TCreada1(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 1); }
static int TCreada2(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 2); }
static int TCreada3(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 3); }
static int TCreada4(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 4); }
static int TCreada5(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 5); }
static int TCreada6(Mmachine* m, Manlyz* c, int32_t base) { return readLevel(m, c, base, 6); }

// "&&" and "||", left-associative over operands of TCreada0.
static int TCreadap(Mmachine* m, Manlyz* c, int32_t base)
{
  if (int rc = TCreada0(m, c, base)) return rc;
  for (;;) {
    if (TCnext(c)) return 0;
    const Operator* op = Mtokenentry(c, kInfixByKind);
    if (!op || op->level != kLogical) {
      c->pushedBack = 1;
      return 0;
    }
    if (TCnext(c)) return missing(c, __LINE__, "expression expected");
    if (int rc = TCreada0(m, c, base)) return rc;
    if (int rc = TCapplytext(m, c, op->type, 2)) return rc;
  }
}

int TCreada(Mmachine* m, Manlyz* c, int32_t base)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return tooDeep(c, __LINE__);
  // "::" is right-associative: every operand is read first, in a loop so a
  // long list nests nothing, then the cells are typed from the last one back.
  int operands = 0;
  for (;;) {
    if (int rc = TCreadap(m, c, base)) return rc;
    operands++;
    if (TCnext(c)) break;
    if (!TCisop(c, "::")) {
      c->pushedBack = 1;
      break;
    }
    if (TCnext(c)) return missing(c, __LINE__, "expression expected");
  }
  for (; operands > 1; operands--)
    if (int rc = TCapplytext(m, c, "fun [u0 [u0 r1]] [u0 r1]", 2)) return rc;
  return 0;
}

// ---- terms ------------------------------------------------------------------

static int TCreadtab(Mmachine* m, Manlyz* c, int32_t base)
{
  int n = 0;
  for (;;) {
    if (TCnext(c)) return missing(c, __LINE__, "missing element");
    if (TCisop(c, "]")) break;
    if (int rc = TCreada(m, c, base)) return rc;
    n++;
  }
  return TCtuple(m, n, 0);
}

// "@" name: a declared function, native, constructor or communication as a value.
static int TCpushfun(Mmachine* m, Manlyz* c, int32_t base)
{
  if (TCnext(c)) return missing(c, __LINE__, "missing element");
  const std::string name = c->tokenText;
  const int32_t v = findDecl(m, base, name.c_str());
  if (v < 0) return TCfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name.c_str());
  if (OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_VAR)
    return TCfail(c, __LINE__, kSource, MERRLINK, "'%s' not a function\n", name.c_str());
  return pushDeclType(m, c, v);
}

int TCreadt(Mmachine* m, Manlyz* c, int32_t base)
{
  switch (c->lexer.current.kind) {
    case kTokenInteger:
    case kTokenChar:
      return TCpushnamed(m, "#I");
    case kTokenFloat:
      return TCpushnamed(m, "#F");
    case kTokenString:
      return TCpushnamed(m, "#S");
    case kTokenName:
      if (TCis(c, "nil")) return TPnil(m);
      return TCreadlab(m, c, base);
    default:
      break;
  }
  if (c->lexer.current.kind < kTokenOperatorFirst || c->lexer.current.kind > kTokenOperatorLast)
    return missing(c, __LINE__, "term expected");
  if (TCisop(c, "(") || TCisop(c, "{")) {
    const char* close = TCisop(c, "(") ? ")" : "}";
    if (int rc = TCreadp(m, c, base)) return rc;
    if (TCnext(c) || !TCis(c, close)) return missing(c, __LINE__, close[0] == ')' ? ") expected" : "} expected");
    return 0;
  }
  if (TCisop(c, "[")) return TCreadtab(m, c, base);
  if (TCisop(c, "@")) return TCpushfun(m, c, base);
  return missing(c, __LINE__, "term expected");
}

// ---- names ------------------------------------------------------------------

// The component after "." that is not a field: a term giving an index.
static int readIndex(Mmachine* m, Manlyz* c, int32_t base)
{
  if (c->lexer.current.kind == kTokenName) {
    const int32_t node = TClocalnode(m, base, c->tokenText);
    if (node != NIL) return MMpush(m, node);
    const int32_t v = findDecl(m, base, c->tokenText);
    if (v >= 0 && OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_VAR) return pushDeclType(m, c, v);
  }
  return TCreadt(m, c, base);
}

int TCvar(Mmachine* m, Manlyz* c, int32_t base)
{
  for (;;) {
    if (TCnext(c)) return 0;
    if (!TCisop(c, ".")) {
      c->pushedBack = 1;
      return 0;
    }
    // In component mode a number does not take a following ".": t.1.2 is
    // two accesses.
    c->lexer.mode = Lexer::kModeComponent;
    const int rc = TCnext(c);
    c->lexer.mode = Lexer::kModeNormal;
    if (rc) return missing(c, __LINE__, "expression expected");
    if (c->lexer.current.kind == kTokenName && !isLocal(m, base, c->tokenText)) {
      const int32_t v = findDecl(m, base, c->tokenText);
      if (v >= 0 && OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_FIELD) {
        // The value must be of the field's struct; the access has the field's type.
        if (int rc2 = pushDeclType(m, c, v)) return rc2;
        if (int rc2 = applyTop(m, c, 1)) return rc2;
        continue;
      }
    }
    // An index. A variable here takes no "." of its own, so t.i.j is two
    // accesses, as the code generator reads the path.
    if (int rc2 = readIndex(m, c, base)) return rc2;
    if (int rc2 = TCapplytext(m, c, "fun [tab u0 I] u0", 2)) return rc2;
  }
}

int TCfindvar(Mmachine* m, Manlyz* c, int32_t base, int32_t* kind)
{
  *kind = TC_NOT_DECLARED;
  // The token's own text: nothing below reads a token before the name's
  // last use.
  const char* name = c->tokenText;
  // A use of a local is its own node: locals are monomorphic.
  const int32_t node = TClocalnode(m, base, name);
  if (node != NIL) {
    *kind = TC_KIND_VAR;
    if (MMpush(m, node) < 0) return -1;
    return TCvar(m, c, base);
  }
  const int32_t v = findDecl(m, base, name);
  if (v < 0) return MERRLINK;  // not a failure yet: the caller may find a primitive
  *kind = OTOI(MMfetch(m, v, VAR_KIND));
  // A declared name is read again from its text: a new instance per use.
  if (int rc = pushDeclType(m, c, v)) return rc;
  return *kind == TC_KIND_VAR ? TCvar(m, c, base) : 0;
}

// The arguments of a call, each a whole expression, without separators.
static int readArguments(Mmachine* m, Manlyz* c, int32_t base, int n)
{
  for (int i = 0; i < n; i++) {
    if (TCnext(c)) return missing(c, __LINE__, "expression expected");
    if (int rc = TCreada(m, c, base)) return rc;
  }
  return 0;
}

// A call of a declared name of the given kind, its type on top.
static int TCreaduser(Mmachine* m, Manlyz* c, int32_t base, int32_t kind)
{
  int n;
  if (kind >= 0) n = kind;
  else if (kind == TC_KIND_CONS || kind == TC_KIND_STRUCTCONS || kind == TC_KIND_COM) n = 1;
  else if (kind == TC_KIND_CONS0) n = 0;
  else if (kind == TC_KIND_COMVAR) n = 2;
  else return missing(c, __LINE__, "bad term");
  if (int rc = readArguments(m, c, base, n)) return rc;
  return TCapplybelow(m, c, n);
}

// A call of the function being defined: no new instance, so recursion is
// monomorphic and constrains the body's own parameter and result types.
static int TCrecurs(Mmachine* m, Manlyz* c, int32_t base)
{
  const int n = TPnbarg(m, m->tapeEnd[base + PKGNOD]);
  if (n < 0) return merrlog(__LINE__, kSource, MERRSYN);
  if (int rc = readArguments(m, c, base, n)) return rc;
  if (int rc = TCtuple(m, n, 0)) return rc;
  const int32_t args = MMfetch(m, OTOP(m->tapeEnd[base + PKGNOD]), 2);
  if (int rc = TPunif(m, &c->reader, MMget(m, 0), args)) return rc;
  MMset(m, 0, TPsearchtype(m, m->tapeEnd[base - 4], "@"));
  return 0;
}

// A call of a built-in primitive: its row gives the type text and arity.
static int TCreadstd(Mmachine* m, Manlyz* c, int32_t base, int special)
{
  if (Mpushstring(m, specials[special].type) < 0) return -1;
  if (int rc = TPtypgraph(m)) return rc;
  if (int rc = readArguments(m, c, base, specials[special].argc)) return rc;
  return TCapplybelow(m, c, specials[special].argc);
}

namespace {
struct Statement {
  const char* keyword;
  int (*reader)(Mmachine* m, Manlyz* c, int32_t base);
};
}  // namespace

static const Statement kStatements[] = {
    {"set", TCreadset},     {"if", TCreadif},         {"while", TCreadwhile}, {"let", TCreadlet},
    {"match", TCreadmatch}, {"mutate", TCreadmutate}, {"exec", TCreadexec},   {"cases", TCreadcases},
    {"for", TCreadfor},     {"do", TCreaddowhile}};

int TCreadlab(Mmachine* m, Manlyz* c, int32_t base)
{
  for (const Statement& s : kStatements)
    if (TCis(c, s.keyword)) return s.reader(m, c, base);
  if (Mnameequal(m, m->tapeEnd[base + PKGNAM], c->tokenText)) return TCrecurs(m, c, base);
  int32_t kind = 0;
  const int rc = TCfindvar(m, c, base, &kind);
  if (rc == 0) return kind == TC_KIND_VAR ? 0 : TCreaduser(m, c, base, kind);
  if (rc != MERRLINK || kind != TC_NOT_DECLARED) return rc;
  // A name declared nowhere read no token: the current one is still it.
  const std::string name = c->tokenText;
  const int special = specialFind(name.c_str());
  if (special < 0) return TCfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name.c_str());
  return TCreadstd(m, c, base, special);
}
