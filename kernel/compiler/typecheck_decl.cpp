// Type checker: the driver over a package's top-level declarations, one
// handler per keyword, and the recording of declared names.
//
// Declarations keep text, never graphs: functions and variables keep the
// canonical text of their inferred type, constructors, fields and
// communications the text built here, and every use reads the text again.
#include <cstring>
#include <string>

#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/packcache.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "support/log.h"
#include "support/numconv.h"

static const char* const kSource = "typecheck_decl.cpp";
static const char* const kTooLong = ">>> ERROR - '%s': type text longer than %d characters <<<";

static int fail(Manlyz* c, int line, const char* text) { return TCfail(c, line, kSource, MERRSYN, "%s", text); }

static void clearLocals(Mmachine* m, int32_t base) { m->tapeEnd[base - 4] = NIL; }

// The text of a name string, never read past its block.
static std::string nameText(Mmachine* m, int32_t word)
{
  if (!ISREF(word)) return std::string();
  const char* s = reinterpret_cast<const char*>(MMstart(m, OTOP(word)));
  return std::string(s, strnlen(s, static_cast<size_t>(MMsize(m, OTOP(word))) * sizeof(int32_t)));
}

static int32_t declarations(Mmachine* m, int32_t base) { return m->tapeEnd[base - 2]; }
static int32_t environment(Mmachine* m, int32_t base) { return m->tapeEnd[base - 1]; }

// Stack: the value word, then the type word on top. A new record (name,
// value, kind, type) at the head of the package's list; pops both.
static int recordTop(Mmachine* m, int32_t base, const std::string& name, int32_t kind)
{
  if (int rc = Maddvar(m, base - 2, name.c_str(), kind)) return rc;
  const int32_t head = OTOP(declarations(m, base));
  MMstore(m, head, VAR_VALUE, MMget(m, 1));
  MMstore(m, head, VAR_TYPE, MMget(m, 0));
  m->pp += 2;
  return 0;
}

// A record with an integer value word and a type text (or none).
static int record(Mmachine* m, int32_t base, const std::string& name, int32_t value, int32_t kind, const char* type)
{
  const int32_t entry = m->pp;
  if (MMpush(m, value) < 0 || Mpushstring(m, type) < 0) {
    m->pp = entry;
    return -1;
  }
  return recordTop(m, base, name, kind);
}

// A type whose text could not be read back by every later use is refused.
static int checkLength(Manlyz* c, int line, const std::string& name, const std::string& text, size_t room)
{
  if (text.size() < room) return 0;
  return TCfail(c, line, kSource, MERRSYN, kTooLong, name.c_str(), static_cast<int>(room - 1));
}

// The node on top written as canonical text in its place.
static int solve(Mmachine* m, Manlyz* c, int line, const std::string& name)
{
  const int rc = TPsolvenode(m);
  if (rc == -2) return TCfail(c, line, kSource, MERRSYN, kTooLong, name.c_str(), TP_TEXT_SIZE - 1);
  return rc;
}

// ---- recording functions and variables --------------------------------------

int TCendget(Mmachine* m, Manlyz* c, int32_t base, int32_t value, int32_t kind)
{
  const std::string name = nameText(m, MMget(m, 1));
  int32_t v = Msearchvar(m, declarations(m, base), name.c_str());
  if (v >= 0 && MMfetch(m, v, VAR_VALUE) != NIL)
    return TCfail(c, __LINE__, kSource, MERRSYN, ">>> ERROR - check(00): '%s' redefinition error <<<", name.c_str());
  if (v < 0) {
    v = Msearchinpak(m, environment(m, base), name.c_str());
    // A variable or a defined name of another package is hidden by a new record.
    if (v >= 0 && (OTOI(MMfetch(m, v, VAR_KIND)) == TC_KIND_VAR || MMfetch(m, v, VAR_VALUE) != NIL)) v = -1;
  }
  if (v >= 0) {
    // Only declared so far (a prototype, a typeof, or another kind of name).
    if (value == NIL)
      return TCfail(c, __LINE__, kSource, MERRSYN, ">>> ERROR - check(01): '%s' prototype's redefinition error <<<",
                    name.c_str());
    if (OTOI(MMfetch(m, v, VAR_KIND)) != kind)
      return TCfail(c, __LINE__, kSource, MERRSYN, ">>> ERROR - check(02): '%s' redefinition error <<<", name.c_str());
    if (!c->lexer.getTestMode()) MMstore(m, v, VAR_VALUE, kind == TC_KIND_VAR ? value : value - 2);
    const int32_t entry = m->pp;  // [name, node]
    // The record is held by reference: the push may move it.
    if (MMpush(m, PTOO(v)) < 0 || MMpush(m, MMfetch(m, OTOP(MMget(m, 0)), VAR_TYPE)) < 0) return -1;
    if (int rc = TPtypgraph(m)) return rc;  // [name, node, record, declared]
    if (int rc = TPunif(m, &c->reader, MMget(m, 0), MMget(m, 2))) return rc;
    if (kind != TC_KIND_VAR) {
      // Unifying binds the prototype's variables: a definition less general
      // than its prototype writes back a different text.
      if (int rc = solve(m, c, __LINE__, name)) return rc;
      const std::string now = nameText(m, MMget(m, 0));
      const std::string proto = nameText(m, MMfetch(m, OTOP(MMget(m, 1)), VAR_TYPE));
      if (now != proto)
        return TCfail(c, __LINE__, kSource, MERRSYN,
                      ">>> ERROR - check(03): '%s':\nFound: Proto    %s\nExpected: Proto %s\n<<<\n", name.c_str(),
                      proto.c_str(), now.c_str());
    }
    m->pp = entry + 2;
    return 0;
  }
  if (int rc = solve(m, c, __LINE__, name)) return rc;  // [name, text]
  const std::string text = nameText(m, MMget(m, 0));
  MMechostr(8, kind == TC_KIND_VAR ? "var %s : %s\n" : "fun %s : %s\n", name.c_str(), text.c_str());
  // A type variable first used outside a function's argument part cannot
  // be instantiated at a use: such a type is refused.
  if (int rc = TPcheckfun(m)) return rc == -1 ? -1 : fail(c, __LINE__, ">>> ERROR - check(04): Invalid type <<<");
  if (MMpush(m, value) < 0) return -1;
  MMset(m, 0, MMget(m, 1));
  MMset(m, 1, value);
  if (int rc = recordTop(m, base, name, kind)) return rc;
  MMpull(m);  // the name
  return 0;
}

// ---- typeof, proto, var -----------------------------------------------------

int TCgettypeof(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, "13) = expected, found %s", c->tokenText);
  if (int rc = TPtypgraphanlzmono(m, &c->reader, base)) {
    fail(c, __LINE__, "14) invalid type");
    return rc;
  }
  if (TCnext(c) || !TCisop(c, ";;")) return fail(c, __LINE__, "15) ;; expected");
  return TCendget(m, c, base, NIL, TC_KIND_VAR);
}

int TCgetproto(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, ">>> ERROR - proto: '=' expected, found '%s' <<<", c->tokenText);
  if (int rc = TPtypgraphanlz(m, &c->reader, base)) {
    fail(c, __LINE__, ">>> ERROR - proto: Invalid or missing type <<<");
    return rc;
  }
  if (TCnext(c) || !TCisop(c, ";;")) return fail(c, __LINE__, ">>> ERROR - proto: ';;' expected <<<");
  const int n = TPnbarg(m, MMget(m, 0));
  if (n < 0) return fail(c, __LINE__, ">>> ERROR - proto: Function type expected <<<");
  return TCendget(m, c, base, NIL, n);
}

static int TCreadvt(Mmachine* m, Manlyz* c, int32_t base);

// A tuple of constants after "[".
static int TCreadvtab(Mmachine* m, Manlyz* c, int32_t base)
{
  int n = 0;
  for (;;) {
    if (TCnext(c)) return fail(c, __LINE__, "missing element");
    if (TCisop(c, "]")) break;
    if (int rc = TCreadvt(m, c, base)) return rc;
    n++;
  }
  return TCtuple(m, n, 0);
}

// One constant without "::": literals, signed numbers, nil, tuples, brackets.
static int TCreadv2(Mmachine* m, Manlyz* c, int32_t base)
{
  switch (c->lexer.current.kind) {
    case kTokenInteger:
    case kTokenChar:
      return TCpushnamed(m, "#I");
    case kTokenFloat:
      return TCpushnamed(m, "#F");
    case kTokenString:
      return TCpushnamed(m, "#S");
    default:
      break;
  }
  if (TCisop(c, "-")) {
    int n = 0;
    if (TCnext(c) || c->lexer.current.kind != kTokenInteger || a2i(c->tokenText, &n) != 1)
      return merrlog(__LINE__, kSource, MERRSYN);
    return TCpushnamed(m, "#I");
  }
  if (TCisop(c, "-.")) {
    if (TCnext(c) || c->lexer.current.kind != kTokenFloat) return merrlog(__LINE__, kSource, MERRSYN);
    return TCpushnamed(m, "#F");
  }
  if (c->lexer.current.kind == kTokenName && TCis(c, "nil")) return TPnil(m);
  if (TCisop(c, "[")) return TCreadvtab(m, c, base);
  if (TCisop(c, "(")) {
    if (TCnext(c)) return fail(c, __LINE__, "term expected");
    if (int rc = TCreadvt(m, c, base)) return rc;
    if (TCnext(c) || !TCisop(c, ")")) return fail(c, __LINE__, ") expected");
    return 0;
  }
  return fail(c, __LINE__, "term expected");
}

// A constant, "::" building list cells to the right: the operands are read
// in a loop and the cells typed from the last one back.
static int TCreadvt(Mmachine* m, Manlyz* c, int32_t base)
{
  MnestingGuard level(c);
  if (level.tooDeep()) return TCfail(c, __LINE__, kSource, MERRSYN, MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
  int operands = 0;
  for (;;) {
    if (int rc = TCreadv2(m, c, base)) return rc;
    operands++;
    if (TCnext(c)) break;
    if (!TCisop(c, "::")) {
      c->pushedBack = 1;
      break;
    }
    if (TCnext(c)) return fail(c, __LINE__, "missing element");
  }
  for (; operands > 1; operands--)
    if (int rc = TCapplytext(m, c, "fun [u0 [u0 r1]] [u0 r1]", 2)) return rc;
  return 0;
}

int TCgetvar(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, "10) = expected, found %s", c->tokenText);
  if (TCnext(c)) return fail(c, __LINE__, "11) missing element");
  if (int rc = TCreadvt(m, c, base)) return rc;
  if (TCnext(c) || !TCisop(c, ";;")) return fail(c, __LINE__, "12) ;; expected");
  return TCendget(m, c, base, ITOO(0), TC_KIND_VAR);
}

// ---- fun --------------------------------------------------------------------

int TCgetloc(Mmachine* m, Manlyz* c, int32_t base)
{
  int n = 0;
  if (TCnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  if (TCisop(c, ")")) return 0;
  for (;;) {
    if (c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "5) variable expected");
    const std::string label = std::string("l") + c->tokenText;
    if (TPsearchtype(m, m->tapeEnd[base - 4], label.c_str()) != NIL) return merrlog(__LINE__, kSource, MERRSYN);
    const int32_t node = TPaddlabeln(m, base - 4, label.c_str(), label.size());
    if (node == NIL || MMpush(m, node) < 0) return -1;
    n++;
    if (TCnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
    if (TCisop(c, ")")) return n;
    if (!TCisop(c, ",")) return fail(c, __LINE__, "6) , or ) expected");
    if (TCnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  }
}

int TCgetfun(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  // The function node and its argument tuple are built on the stack: link,
  // label, then the children.
  if (MMpush(m, NIL) < 0 || Mpushstring(m, "#fun") < 0 || MMpush(m, NIL) < 0 || Mpushstring(m, "#tup") < 0) return -1;
  if (TCnext(c) || !TCisop(c, "(")) return fail(c, __LINE__, "7) (arguments) expected");
  const int n = TCgetloc(m, c, base);
  if (n < 0) return n;
  if (MMpush(m, ITOO(2 + n)) < 0 || MBdeftab(m) < 0) return -1;
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, "8) = expected, found %s", c->tokenText);
  const int32_t result = TPaddlabel(m, base - 4, "@");
  if (result == NIL || MMpush(m, result) < 0) return -1;
  if (MMpush(m, ITOO(4)) < 0 || MBdeftab(m) < 0) return -1;
  // [name, node]: the frame's PKGNAM and PKGNOD slots.
  if (m->pp != base + PKGNOD) return merrlog(__LINE__, kSource, MERRSYN);
  if (int rc = TCreadp(m, c, base)) return rc;
  if (TCnext(c) || !TCisop(c, ";;")) return fail(c, __LINE__, "9) ;; expected");
  if (int rc = TPunif(m, &c->reader, MMget(m, 0), TPsearchtype(m, m->tapeEnd[base - 4], "@"))) return rc;
  MMpull(m);
  return TCendget(m, c, base, ITOO(Mnbvar(m, declarations(m, base)) + 1), n);
}

// ---- typedef and struct -----------------------------------------------------

// The type record called name as this package sees it, or -1.
static int32_t findType(Mmachine* m, int32_t base, const char* name)
{
  const int32_t v = Msearchvartyp(m, declarations(m, base), name);
  return v >= 0 ? v : Msearchtypinpak(m, environment(m, base), name);
}

static bool declaredType(Mmachine* m, int32_t base, const char* name)
{
  const int32_t v = findType(m, base, name);
  return v >= 0 && MMfetch(m, v, VAR_VALUE) == NIL;
}

// A weak type of that name becomes declared; otherwise a new type record.
static int declareType(Mmachine* m, Manlyz* c, int32_t base, const std::string& name)
{
  const int32_t v = findType(m, base, name.c_str());
  if (v >= 0) {
    MMechostr(8, "no more weak : %s\n", name.c_str());
    MMstore(m, v, VAR_VALUE, NIL);
    return 0;
  }
  MMechostr(8, "new type : %s\n", name.c_str());
  const int rc = record(m, base, name, NIL, TC_KIND_TYPE, nullptr);
  if (rc == MERRSYN)  // another kind of declaration has that name
    return TCfail(c, __LINE__, kSource, MERRSYN, "20) type '%s' already defined", name.c_str());
  return rc;
}

int TCgettypedef(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  const std::string type = nameText(m, MMget(m, 0));
  if (declaredType(m, base, type.c_str()))
    return TCfail(c, __LINE__, kSource, MERRSYN, "20) type '%s' already defined", type.c_str());
  if (TCnext(c)) return fail(c, __LINE__, "21) = or ;; expected");
  if (TCisop(c, ";;")) return declareType(m, c, base, type);  // an abstract type
  if (!TCisop(c, "=")) return fail(c, __LINE__, "27) = or ;; expected");
  for (int ordinal = 0;; ordinal++) {
    if (TCnext(c)) return fail(c, __LINE__, "22) name of constructor expected");
    const std::string name = c->tokenText;
    if (Msearchvar(m, declarations(m, base), name.c_str()) >= 0)
      return TCfail(c, __LINE__, kSource, MERRSYN, "23) '%s' already defined error", name.c_str());
    if (TCnext(c)) return fail(c, __LINE__, "24) missing element\n");
    c->pushedBack = 1;
    if (TCisop(c, "|") || TCisop(c, ";;")) {
      MMechostr(8, "%s : fun [] %s\n", name.c_str(), type.c_str());
      const std::string text = "fun [] " + type;
      if (int rc = checkLength(c, __LINE__, name, text, TC_CONS_TEXT_SIZE)) return rc;
      if (int rc = record(m, base, name, ITOO(ordinal), TC_KIND_CONS0, text.c_str())) return rc;
    } else {
      if (int rc = TPtypgraphanlzmono(m, &c->reader, base)) {
        fail(c, __LINE__, "25) invalid type");
        return rc;
      }
      if (int rc = solve(m, c, __LINE__, name)) return rc;
      const std::string argument = nameText(m, MMget(m, 0));
      MMpull(m);
      MMechostr(8, "%s : fun [%s] %s\n", name.c_str(), argument.c_str(), type.c_str());
      const std::string text = "fun [" + argument + "] " + type;
      if (int rc = checkLength(c, __LINE__, name, text, TC_CONS_TEXT_SIZE)) return rc;
      if (int rc = record(m, base, name, ITOO(ordinal), TC_KIND_CONS, text.c_str())) return rc;
    }
    if (TCnext(c)) return fail(c, __LINE__, "26) ;; or | expected");
    if (TCisop(c, ";;")) break;
    if (!TCisop(c, "|")) return fail(c, __LINE__, "26) ;; or | expected");
  }
  return declareType(m, c, base, type);
}

int TCgetstruct(Mmachine* m, Manlyz* c, int32_t base)
{
  clearLocals(m, base);
  const std::string type = nameText(m, MMget(m, 0));
  if (declaredType(m, base, type.c_str()))
    return TCfail(c, __LINE__, kSource, MERRSYN, "28) type '%s' already defined", type.c_str());
  if (TCnext(c) || !TCisop(c, "=")) return fail(c, __LINE__, "29) = expected");
  if (TCnext(c) || !TCisop(c, "[")) return fail(c, __LINE__, "30) [ expected");
  std::string fields;
  for (int position = 0;; position++) {
    if (TCnext(c)) return fail(c, __LINE__, "31) name of field expected");
    const std::string name = c->tokenText;
    if (Msearchvar(m, declarations(m, base), name.c_str()) >= 0)
      return TCfail(c, __LINE__, kSource, MERRSYN, "32) '%s' already defined error", name.c_str());
    if (TCnext(c) || !TCisop(c, ":")) return fail(c, __LINE__, "33) : expected");
    if (int rc = TPtypgraphanlzmono(m, &c->reader, base)) {
      fail(c, __LINE__, "34) invalid type");
      return rc;
    }
    if (int rc = solve(m, c, __LINE__, name)) return rc;
    const std::string fieldType = nameText(m, MMget(m, 0));
    MMpull(m);
    MMechostr(8, "%s : fun [%s] %s\n", name.c_str(), type.c_str(), fieldType.c_str());
    const std::string text = "fun [" + type + "] " + fieldType;
    if (int rc = checkLength(c, __LINE__, name, text, TP_SIGNATURE_MAX + 1)) return rc;
    if (int rc = record(m, base, name, ITOO(position), TC_KIND_FIELD, text.c_str())) return rc;
    fields += fieldType + " ";
    if (TCnext(c)) return fail(c, __LINE__, "35) ] or , expected");
    if (TCisop(c, "]")) break;
    if (!TCisop(c, ",")) return fail(c, __LINE__, "35) ] or , expected");
  }
  if (TCnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "36) name of constructor expected");
  const std::string name = c->tokenText;
  const std::string text = "fun[[" + fields + "]] " + type;
  MMechostr(8, "%s : %s\n", name.c_str(), text.c_str());
  if (Msearchvar(m, declarations(m, base), name.c_str()) >= 0)
    return TCfail(c, __LINE__, kSource, MERRSYN, "37) '%s' already defined error", name.c_str());
  if (int rc = checkLength(c, __LINE__, name, text, TP_SIGNATURE_MAX + 1)) return rc;
  if (int rc = record(m, base, name, NIL, TC_KIND_STRUCTCONS, text.c_str())) return rc;
  if (int rc = declareType(m, c, base, type)) return rc;
  if (TCnext(c) || !TCisop(c, ";;")) return fail(c, __LINE__, "38) ;; expected");
  return 0;
}

// ---- defcom, defcomvar ------------------------------------------------------

// Reads I and S up to ";;", each appended with a blank to the descriptor
// and to the parameters of the type text prefix + params + suffix.
static int readComParameters(Manlyz* c, const std::string& name, std::string& descriptor, std::string& params,
                             const char* endMessage, const char* badMessage, size_t fixed)
{
  for (;;) {
    if (TCnext(c)) return fail(c, __LINE__, endMessage);
    if (TCisop(c, ";;")) return 0;
    if (!TCis(c, "I") && !TCis(c, "S")) return fail(c, __LINE__, badMessage);
    descriptor += std::string(" ") + c->tokenText;
    params += std::string(" ") + c->tokenText;
    // Every use reads the type text again: it must stay readable.
    if (fixed + params.size() > static_cast<size_t>(TP_SIGNATURE_MAX))
      return TCfail(c, __LINE__, kSource, MERRSYN, kTooLong, name.c_str(), TP_SIGNATURE_MAX);
  }
}

// Stack: the descriptor's value; then records name with the type text.
static int recordCom(Mmachine* m, int32_t base, const std::string& name, const std::string& descriptor,
                     const std::string& text, int32_t kind)
{
  const int32_t entry = m->pp;
  if (Mpushstring(m, descriptor.c_str()) < 0 || Mpushstring(m, text.c_str()) < 0) {
    m->pp = entry;
    return -1;
  }
  return recordTop(m, base, name, kind);
}

int TCgetdefcom(Mmachine* m, Manlyz* c, int32_t base)
{
  const std::string name = nameText(m, MMget(m, 0));
  if (Msearchvar(m, declarations(m, base), name.c_str()) >= 0)
    return TCfail(c, __LINE__, kSource, MERRSYN, "39) '%s' already defined error", name.c_str());
  clearLocals(m, base);
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, "40) = expected, found %s", c->tokenText);
  if (TCnext(c) || c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "41) name of command expected");
  std::string descriptor = c->tokenText;
  std::string params;
  if (int rc = readComParameters(c, name, descriptor, params, "42) I or S or ;; expected",
                                 "43) I or S or ;; expected", strlen("fun[[]] Comm")))
    return rc;
  return recordCom(m, base, name, descriptor, "fun[[" + params + "]] Comm", TC_KIND_COM);
}

int TCgetdefcomvar(Mmachine* m, Manlyz* c, int32_t base)
{
  const std::string name = nameText(m, MMget(m, 0));
  if (Msearchvar(m, declarations(m, base), name.c_str()) >= 0)
    return TCfail(c, __LINE__, kSource, MERRSYN, "44) '%s' already defined error", name.c_str());
  clearLocals(m, base);
  if (TCnext(c) || !TCisop(c, "="))
    return TCfail(c, __LINE__, kSource, MERRSYN, "45) = expected, found %s", c->tokenText);
  std::string descriptor;
  std::string params;
  if (int rc = readComParameters(c, name, descriptor, params, "46) I or S or ;; expected",
                                 "47) I or S or ;; expected", strlen("fun[S[]] Comm")))
    return rc;
  const std::string text = "fun[S[" + params + "]] Comm";
  MMechostr(8, "%s : %s (%s)\n", name.c_str(), text.c_str(), descriptor.c_str());
  return recordCom(m, base, name, descriptor, text, TC_KIND_COMVAR);
}

// ---- include ----------------------------------------------------------------

// The frame an include is compiled for: the package cache hands the
// widened environment back through its seam. Saved around each include,
// since loading the included package compiles it too.
static int32_t includeBase = 0;

int TCsetIncludeEnvironment(Mmachine* m, int32_t env)
{
  m->tapeEnd[includeBase - 1] = env;
  return 0;
}

int TCgetinclude(Mmachine* m, Manlyz* c, int32_t base)
{
  std::string file = c->tokenText;
  if (!file.empty() && file.front() == '"') file.erase(0, 1);
  if (!file.empty() && file.back() == '"') file.pop_back();
  if (Mpushstrbloc(m, file.c_str()) < 0) return -1;
  if (TCnext(c) || !TCisop(c, ";;"))
    return TCfail(c, __LINE__, kSource, MERRSYN, "48) ;; expected, found %s", c->tokenText);
  const int32_t saved = includeBase;
  includeBase = base;
  const int rc = SPloadInclude(m);
  includeBase = saved;
  if (rc) return TCfail(c, __LINE__, kSource, rc, "'%s' cannot be included\n", file.c_str());
  return 0;
}

// ---- driver -----------------------------------------------------------------

namespace {
enum NameTest { kAnyName, kCapital, kNameToken };
struct Declaration {
  const char* keyword;
  const char* missing;
  NameTest test;
  const char* bad;
  int (*handler)(Mmachine* m, Manlyz* c, int32_t base);
};
}  // namespace

static const Declaration kDeclarations[] = {
    {"typeof", "49) name of variable expected", kAnyName, nullptr, TCgettypeof},
    {"proto", "50) name of function expected", kAnyName, nullptr, TCgetproto},
    {"typedef", "51) name of type expected", kCapital, "52) Bad name of type", TCgettypedef},
    {"defcom", "53) name of constructor expected", kNameToken, "54) Bad name of com constructor", TCgetdefcom},
    {"defcomvar", "55) name of constructor expected", kNameToken, "56) Bad name of com constructor",
     TCgetdefcomvar},
    {"struct", "57) name of type expected", kCapital, "58) Bad name of type", TCgetstruct},
    {"var", "59) name of variable expected", kAnyName, nullptr, TCgetvar},
    {"fun", "60) name of function expected", kAnyName, nullptr, TCgetfun},
    {"include", "61) filename of package expected", kAnyName, nullptr, TCgetinclude},
};

int TCtypecheck(Mmachine* m, Manlyz* c, int32_t base)
{
  const int32_t entry = m->pp;
  // The name of each declaration goes to the frame's PKGNAM slot.
  if (entry != base + PKGNAM + 1) return merrlog(__LINE__, kSource, MERRSYN);
  for (;;) {
    // The end of the text, or a lexical error the lexer has logged, ends
    // the pass: the declarations before it stand.
    if (TCnext(c)) return 0;
    if (MinterpreterQuit()) return TCfail(c, __LINE__, kSource, MERRSYN, "%s", TC_STOPPED);
    const Declaration* d = nullptr;
    for (const Declaration& row : kDeclarations)
      if (TCis(c, row.keyword)) d = &row;
    if (!d) return TCfail(c, __LINE__, kSource, MERRSYN, "62) unknown %s", c->tokenText);
    if (TCnext(c)) return fail(c, __LINE__, d->missing);
    const unsigned char first = static_cast<unsigned char>(c->tokenText[0]);
    if ((d->test == kCapital && !(first >= 'A' && first <= 'Z')) ||
        (d->test == kNameToken && c->lexer.current.kind != kTokenName))
      return fail(c, __LINE__, d->bad);
    int rc;
    if (d->handler == TCgetinclude) {
      rc = TCgetinclude(m, c, base);
    } else if (Mpushstring(m, c->tokenText) < 0) {
      rc = -1;
    } else {
      rc = d->handler(m, c, base);
    }
    // A failed declaration leaves its working words: the pass ends anyway.
    m->pp = entry;
    if (rc) return rc;
  }
}

void TCtypeuncheck(Mmachine* m, Manlyz* c, int32_t base)
{
  while (TCnext(c) == 0) {
    if (!TCis(c, "typedef") && !TCis(c, "struct")) continue;
    if (TCnext(c)) return;
    if (c->lexer.current.kind != kTokenName) continue;
    const int32_t v = Msearchtypinpak(m, environment(m, base), c->tokenText);
    // Only the value goes back to weak: the record keeps its name, so a
    // later declaration of the type finds it again.
    if (v >= 0 && MMfetch(m, v, VAR_VALUE) == NIL) MMstore(m, v, VAR_VALUE, ITOO(0));
  }
}
