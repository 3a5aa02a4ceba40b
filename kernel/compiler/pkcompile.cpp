// Code generator: the pass over a package's top-level declarations, the
// function declaration (parameters, body, link table, function record) and
// the global variable declaration.
//
// A body sees the declarations that existed when the checker read it, the
// function itself included: the declaration list slot is cut to that
// sublist while the body and its link table are made, so a name declared
// later fails to link (-6) instead of reaching a record the checker never
// let the body use.
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/compiler/bytecode.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/labels.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/vm/interpreter.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"
#include "support/config.h"
#include "support/log.h"

static const char* const kSource = "pkcompile.cpp";

PKcounters PKstate;
void PKresetCounters() { PKstate = PKcounters(); }

// ---- shared helpers -------------------------------------------------------------

int PKfail(Manlyz* c, int line, const char* file, int code, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Mvmessage(c, format, args);
  va_end(args);
  return merrlog(line, file, code);
}



int32_t PKjump(int op)
{
  theCode.writeJump(op);
  return theCode.writeInt32(-1);
}

void PKland(int32_t operand)
{
  // A jump written while the stream was disabled or full has no operand.
  if (operand > 0) theCode.backPatch(operand, theCode.length);
}

static int fail(Manlyz* c, int line, const char* text) { return PKfail(c, line, kSource, MERRSYN, "%s", text); }

static int32_t slot(Mmachine* m, int32_t index) { return m->tapeEnd[index]; }

// A declaration found in the list held at listSlot, else in the environment
// held at envSlot; a block index or -1.
static int32_t findIn(Mmachine* m, int32_t envSlot, int32_t listSlot, const char* name)
{
  const int32_t v = Msearchvar(m, slot(m, listSlot), name);
  return v >= 0 ? v : Msearchinpak(m, slot(m, envSlot), name);
}

int32_t PKfindDecl(Mmachine* m, int32_t base, const char* name) { return findIn(m, base - 1, base - 2, name); }

int PKglobalEntry(Mmachine* m, int32_t base, const char* name)
{
  const int32_t k = Msearchlabel(m, slot(m, base - 3), name);
  if (k >= 0) return k;
  if (Maddlabel(m, base - 3, name, MGnglob) < 0) return merrlog(__LINE__, kSource, MERRMEM);
  return MGnglob++;
}

// ---- the pass ---------------------------------------------------------------------

namespace {
struct Declaration {
  const char* keyword;
  const char* missingName;
  int (*handler)(Mmachine* m, Manlyz* c, int32_t base);
};
}  // namespace

// Compared in this order.
static const Declaration kDeclarations[] = {
    {"typeof", "name of variable expected", PKgettypeof},
    {"proto", "name of function expected", PKgetproto},
    {"typedef", "name of type expected", PKgettypedef},
    {"defcom", "name of com constructor expected", PKgetdefcom},
    {"defcomvar", "name of com constructor expected", PKgetdefcomvar},
    {"struct", "name of type expected", PKgetstruct},
    {"var", "name of variable expected", PKgetvar},
    {"fun", "name of function expected", PKgetfun},
    {"include", "file name of the included package expected", PKgetinclude},
};

int PKcompile(Mmachine* m, Manlyz* c, int32_t base)
{
  for (;;) {
    // The end of the text, or a lexical error the lexer has logged, ends
    // the pass: what was read before it stands (the checker stopped there too).
    if (PKnext(c)) return 0;
    if (MinterpreterQuit()) return PKfail(c, __LINE__, kSource, MERRSYN, "%s", TC_STOPPED);
    const Declaration* d = nullptr;
    for (const Declaration& k : kDeclarations)
      if (PKis(c, k.keyword)) {
        d = &k;
        break;
      }
    if (!d) return PKfail(c, __LINE__, kSource, MERRSYN, "unknown %s", c->tokenText);
    if (PKnext(c)) return fail(c, __LINE__, d->missingName);
    if (int rc = d->handler(m, c, base)) return rc;
  }
}

// The checker recorded these; only their text is passed over.
static int skipDeclaration(Manlyz* c)
{
  while (!PKisop(c, ";;"))
    if (PKnext(c)) return 0;
  return 0;
}

int PKgettypeof(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgetproto(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgettypedef(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgetstruct(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgetdefcom(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgetdefcomvar(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }
int PKgetinclude(Mmachine*, Manlyz* c, int32_t) { return skipDeclaration(c); }

// ---- functions ----------------------------------------------------------------------

int PKreadloc(Mmachine* m, Manlyz* c, int32_t base)
{
  if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  if (PKisop(c, ")")) return 0;
  int n = 0;
  for (;;) {
    if (c->lexer.current.kind != kTokenName) return fail(c, __LINE__, "variable expected");
    if (Msearchlabel(m, slot(m, base - 4), c->tokenText) >= 0) return merrlog(__LINE__, kSource, MERRSYN);
    if (Maddlabel(m, base - 4, c->tokenText, n) < 0) return merrlog(__LINE__, kSource, MERRMEM);
    n++;
    if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
    if (PKisop(c, ")")) return n;
    if (!PKisop(c, ",")) return fail(c, __LINE__, ", or ) expected");
    if (PKnext(c)) return merrlog(__LINE__, kSource, MERRSYN);
  }
}

int PKempilemagm(Mmachine* m, Manlyz* c, int32_t base)
{
  MGnglob = 0;
  theCode.reset();
  if (int rc = PKreadp(m, c, base)) return rc;
  theCode.writeByte(kReturn);
  if (theCode.error) return merrlog(__LINE__, kSource, MERRMEM);
  theCode.optimise();
  theCode.threadWrittenJumps();  // every jump went through writeJump
  theCode.markSuperinstructions();
  const int32_t block = theCode.save(m);
  if (block == NIL) return merrlog(__LINE__, kSource, MERRMEM);
  if (MMpush(m, block) < 0) return merrlog(__LINE__, kSource, MERRMEM);
  return MGnglob;
}

int PKlinkvar(Mmachine* m, Manlyz* c, int32_t envSlot, int32_t listSlot, int32_t globalsSlot, int n)
{
  if (n == 0) return MMpush(m, NIL) < 0 ? merrlog(__LINE__, kSource, MERRMEM) : 0;
  const int32_t table = MMmalloc(m, n, MM_VALUES);
  if (table < 0 || MMpush(m, PTOO(table)) < 0) return merrlog(__LINE__, kSource, MERRMEM);
  for (int i = 0; i < n; i++) MMstore(m, OTOP(MMget(m, 0)), i, NIL);
  const int32_t tableSlot = m->pp;
  // The entries of function values of constructors and communications
  // ("@" and the name), filled after the others.
  std::vector<std::pair<int32_t, std::string>> made;
  // Nothing in this loop allocates: the block indices read here stay valid.
  for (int32_t l = slot(m, globalsSlot); ISREF(l); l = MMfetch(m, OTOP(l), LAB_NEXT)) {
    const char* name = reinterpret_cast<const char*>(MMstart(m, OTOP(MMfetch(m, OTOP(l), LAB_NAME))));
    const int32_t k = OTOI(MMfetch(m, OTOP(l), LAB_VALUE));
    if (name[0] == PKFUNVALUE_MARK) {
      made.emplace_back(k, name + 1);
      continue;
    }
    const int32_t v = findIn(m, envSlot, listSlot, name);
    if (v < 0) return PKfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name);
    if (k >= 0 && k < n) MMstore(m, OTOP(slot(m, tableSlot)), k, PTOO(v));
  }
  for (const auto& [k, name] : made) {
    const int32_t v = findIn(m, envSlot, listSlot, name.c_str());
    if (v < 0) return PKfail(c, __LINE__, kSource, MERRLINK, "'%s' unknown\n", name.c_str());
    if (int rc = PKpushfunvalue(m, v)) return rc;
    const int32_t holder = MMpull(m);
    if (k >= 0 && k < n) MMstore(m, OTOP(slot(m, tableSlot)), k, holder);
  }
  return 0;
}

int PKmakeprog(Mmachine* m, int32_t argc, int32_t nlocals)
{
  return MMmakeprog(m, argc, nlocals) < 0 ? merrlog(__LINE__, kSource, MERRMEM) : 0;
}

int PKgetfun(Mmachine* m, Manlyz* c, int32_t base)
{
  const std::string name = c->tokenText;
  m->tapeEnd[base - 3] = NIL;
  m->tapeEnd[base - 4] = NIL;
  const bool developer = SIZEPROG > PROG_DEBUG;
  if (developer) m->tapeEnd[base + PKGBPT] = NIL;

  if (PKnext(c) || !PKisop(c, "(")) return fail(c, __LINE__, "(arguments) expected");
  const int argc = PKreadloc(m, c, base);
  if (argc < 0) return argc;
  PKnloc = PKmaxnloc = argc;
  if (PKnext(c) || !PKisop(c, "=")) return fail(c, __LINE__, "= expected");

  if (MMpush(m, slot(m, base - 2)) < 0) return merrlog(__LINE__, kSource, MERRMEM);
  const int32_t kept = m->pp;
  int32_t v = PKfindDecl(m, base, name.c_str());
  if (v < 0) return merrlog(__LINE__, kSource, MERRSYN);
  // The checker left the number of this package's records that existed at
  // the definition: the function's own included, none for the definition
  // of another package's prototype.
  const int32_t count = Mnbvar(m, slot(m, kept));
  const int32_t seen = MMfetch(m, v, VAR_VALUE);
  if (ISREF(seen) || seen == NIL || OTOI(seen) < 0 || OTOI(seen) > count)
    return merrlog(__LINE__, kSource, MERRSYN);
  m->tapeEnd[base - 2] = Mnthvar(m, slot(m, kept), count - OTOI(seen));

  MMechostr(8, "Generating bytecodes for '%s'...\n", name.c_str());
  const int nglob = PKempilemagm(m, c, base);
  if (nglob < 0) return nglob;
  if (PKnext(c) || !PKisop(c, ";;")) return fail(c, __LINE__, ";; expected");
  if (int rc = PKlinkvar(m, c, base - 1, base - 2, base - 3, nglob)) return rc;
  if (int rc = PKmakeprog(m, argc, PKmaxnloc - argc)) return rc;

  m->tapeEnd[base - 2] = slot(m, kept);
  v = PKfindDecl(m, base, name.c_str());
  if (v < 0) return merrlog(__LINE__, kSource, MERRSYN);
  const int32_t record = MMget(m, 0);
  MMstore(m, v, VAR_VALUE, record);
  if (developer) {
    MMstore(m, OTOP(record), PROG_VAR, PTOO(v));
    MMstore(m, OTOP(record), PROG_DEBUG, slot(m, base + PKGBPT));
  }
  m->pp = kept + 1;
  return 0;
}

// ---- global variables ------------------------------------------------------------------

int PKgetvar(Mmachine* m, Manlyz* c, int32_t base)
{
  const std::string name = c->tokenText;
  if (PKnext(c) || !PKisop(c, "=")) return fail(c, __LINE__, "= expected");
  if (PKnext(c)) return fail(c, __LINE__, "component expected");
  if (int rc = PKreadvt(m, c, base)) return rc;
  if (PKnext(c) || !PKisop(c, ";;")) return fail(c, __LINE__, ";; expected");
  const int32_t v = PKfindDecl(m, base, name.c_str());
  if (v < 0) return merrlog(__LINE__, kSource, MERRSYN);
  MMstore(m, v, VAR_VALUE, MMpull(m));
  return 0;
}
