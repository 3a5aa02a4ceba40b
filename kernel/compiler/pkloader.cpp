// The script package loader: opens a source, runs the type checker and the
// code generator over one compile frame, and wraps the declarations into a
// package at the head of the environment on top of the stack.
//
// A failed load leaves every environment as it was. The package's own
// records go with the frame; records of other packages that the passes
// fill (a prototype or typeof of another package given its definition)
// are remembered before the passes run and emptied again on failure, so no
// declaration is left pointing at code of a package that does not exist.
#include <cstring>
#include <memory>
#include <string>

#include "kernel/compiler/bytecode.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/syspack.h"
#include "support/log.h"

static const char* const kSource = "pkloader.cpp";

// Calls fn(record) for every record of the packages of env (the names
// table at its end holds no script record) that is still undefined: value
// nil and not a type.
template <class F>
static void forUndefined(Mmachine* m, int32_t env, F fn)
{
  for (int32_t cell = env; ISREF(cell) && MMsize(m, OTOP(cell)) == 2; cell = MMfetch(m, OTOP(cell), 1)) {
    const int32_t pak = MMfetch(m, OTOP(cell), 0);
    if (!ISREF(pak)) continue;
    for (int32_t v = MMfetch(m, OTOP(pak), PAK_DECLARATIONS); ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT))
      if (MMfetch(m, OTOP(v), VAR_VALUE) == NIL && OTOI(MMfetch(m, OTOP(v), VAR_KIND)) != VAR_KIND_TYPE) fn(v);
  }
}

// Pushes a value block of references to the undefined records of env, or nil.
static int pushUndefined(Mmachine* m, int32_t envSlot)
{
  int32_t n = 0;
  forUndefined(m, m->tapeEnd[envSlot], [&n](int32_t) { n++; });
  if (n == 0) return MMpush(m, NIL);
  const int32_t block = MMmalloc(m, n, MM_VALUES);  // may move everything: walk again after
  if (block < 0) return -1;
  int32_t i = 0;
  forUndefined(m, m->tapeEnd[envSlot], [&](int32_t v) { MMstore(m, block, i++, v); });
  return MMpush(m, PTOO(block));
}

static void restoreUndefined(Mmachine* m, int32_t snapshot)
{
  if (!ISREF(snapshot)) return;
  const int32_t block = OTOP(snapshot);
  for (int32_t i = 0; i < MMsize(m, block); i++) MMstore(m, OTOP(MMfetch(m, block, i)), VAR_VALUE, NIL);
}

// Stack: environment, declaration list (top) -> the new environment.
static int wrapPackage(Mmachine* m, const char* name)
{
  const int32_t listSlot = m->pp;
  if (Mpushstring(m, name) < 0) return -1;
  const int32_t pak = MMmalloc(m, SIZEPAK, MM_VALUES);
  if (pak < 0) return -1;
  MMstore(m, pak, PAK_NAME, MMget(m, 0));
  MMstore(m, pak, PAK_DECLARATIONS, m->tapeEnd[listSlot]);
  MMstore(m, pak, 2, ITOO(0));
  for (int i = PAK_SERIAL; i < SIZEPAK; i++) MMstore(m, pak, i, i == PAK_SERIAL ? ITOO(pkgID++) : NIL);
  if (SIZEPAK > PAK_SERIAL)
    for (int32_t v = m->tapeEnd[listSlot]; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT))
      MMstore(m, OTOP(v), VAR_PACKAGE, PTOO(pak));
  m->pp = listSlot;
  MMset(m, 0, PTOO(pak));
  return PKaddpak(m);
}

static int loader2(Mmachine* m, Manlyz* c, const char* name)
{
  const int32_t entry = m->pp;  // the environment to extend
  auto fail = [m, entry](int code) {
    m->pp = entry;
    return code;
  };
  if (pushUndefined(m, entry) < 0) return fail(merrlog(__LINE__, kSource, MERRMEM));
  const int32_t snapshot = m->pp;
  if (MMpush(m, m->tapeEnd[entry]) < 0) return fail(merrlog(__LINE__, kSource, MERRMEM));
  const int32_t base = m->pp + 1;
  const int slots = SIZEPROG > 5 ? 4 : 3;
  for (int i = 0; i < slots; i++)
    if (MMpush(m, NIL) < 0) return fail(merrlog(__LINE__, kSource, MERRMEM));

  MMechostr(8, "typechecking\n");
  int rc = TCtypecheck(m, c, base);
  if (rc == 0) {
    Mreinitpack(c);
    rc = PKcompile(m, c, base);
  }
  if (rc != 0) {
    restoreUndefined(m, m->tapeEnd[snapshot]);
    return fail(rc);
  }
  m->pp = base - 2;  // [environment, declaration list]
  if (wrapPackage(m, name) < 0) {
    restoreUndefined(m, m->tapeEnd[snapshot]);
    return fail(merrlog(__LINE__, kSource, MERRMEM));
  }
  m->tapeEnd[entry] = MMget(m, 0);
  m->pp = entry;
  return 0;
}

// Loading steps shared by the file and the text forms.
static int load(Mmachine* m, const std::string& source, const std::string& name, bool fromText)
{
  auto c = std::make_unique<Manlyz>();
  const int32_t entry = m->pp;
  MMechostr(8, "\nLoading %s ...\n", fromText ? name.c_str() : source.c_str());
  const int opened = fromText ? BLG_MopenpackS(c.get(), source.c_str()) : Mopenpack(c.get(), source.c_str());
  if (opened != 0) {
    if (fromText) MMechostr(0, "Error loading file %s\n", name.c_str());
    else MMechostr(0, "%s : cannot be found\n", source.c_str());
    return MERRFILE;
  }
  c->message[0] = 0;
  const int rc = PKloader2(m, c.get(), name.c_str());
  if (rc != 0) {
    MMechostr(2, fromText ? "file : %s\n" : "File : %s\n", fromText ? name.c_str() : source.c_str());
    Maffligne(c.get());
    MMechostr(2, "%s\n", c->message);
    Mprinterror(rc);
    m->pp = entry;
    Mclosepack(c.get());
    return rc;
  }
  Mclosepack(c.get());
  MMechostr(8, "Loading complete\n\n");
  return 0;
}

// The texts are copied first: they may be strings of the heap, which the
// compilation moves.
static int loaderFile(Mmachine* m, const char* path, const char* name)
{
  return load(m, std::string(path ? path : ""), std::string(name ? name : ""), false);
}

static int loaderText(Mmachine* m, const char* text, const char* name)
{
  return load(m, std::string(text ? text : ""), std::string(name ? name : ""), true);
}

// The check-only step: the frame, the checker in test mode, and on success
// the checker's changes to other packages undone. The stack is as on entry.
static int testS2(Mmachine* m, Manlyz* c)
{
  const int32_t entry = m->pp;
  auto done = [m, entry](int code) {
    m->pp = entry;
    return code;
  };
  if (MMpush(m, m->tapeEnd[entry]) < 0) return done(merrlog(__LINE__, kSource, MERRMEM));
  const int32_t base = m->pp + 1;
  const int slots = SIZEPROG > 5 ? 4 : 3;
  for (int i = 0; i < slots; i++)
    if (MMpush(m, NIL) < 0) return done(merrlog(__LINE__, kSource, MERRMEM));
  c->lexer.setTestMode(true);
  const int rc = TCtypecheck(m, c, base);
  if (rc == 0) {
    Mreinitpack(c);
    TCtypeuncheck(m, c, base);
    Mreinitpack(c);
  }
  c->lexer.setTestMode(false);
  return done(rc);
}

// Appends printf-style text to the NUL-terminated report, cut to fit.
static void report(char* out, int size, const char* format, const char* text)
{
  const size_t used = strlen(out);
  if (used + 1 < static_cast<size_t>(size)) snprintf(out + used, static_cast<size_t>(size) - used, format, text);
}

static int test(Mmachine* m, const std::string& source, const std::string& name, bool fromText, char* out,
                int size)
{
  if (!out || size <= 0) return MERRFILE;
  out[0] = 0;
  auto c = std::make_unique<Manlyz>();
  MMechostr(8, "\nPkg Test %s ...\n", fromText ? name.c_str() : source.c_str());
  const int opened = fromText ? BLG_MopenpackS(c.get(), source.c_str()) : Mopenpack(c.get(), source.c_str());
  if (opened != 0) {
    if (fromText) MMechostr(0, "Error loading file %s\n", name.c_str());
    else MMechostr(0, "%s : cannot be found\n", source.c_str());
    report(out, size, "File : %s\n", fromText ? name.c_str() : source.c_str());
    return MERRFILE;
  }
  c->message[0] = 0;
  const int rc = testS2(m, c.get());
  if (rc != 0) {
    // The position report reads the source: close it afterwards.
    report(out, size, "File : %s\n", fromText ? name.c_str() : source.c_str());
    Mgetligne(c.get(), out, size);
    Mgeterror(rc, out, static_cast<size_t>(size));
    report(out, size, "%s\n", c->message);
    Mclosepack(c.get());
    return rc;
  }
  Mclosepack(c.get());
  MMechostr(8, "Pkg Test complete\n\n");
  return 0;
}

static int testFile(Mmachine* m, const char* path, const char* name, char* out, int size)
{
  return test(m, std::string(path ? path : ""), std::string(name ? name : ""), false, out, size);
}

static int testText(Mmachine* m, const char* text, const char* name, char* out, int size)
{
  return test(m, std::string(text ? text : ""), std::string(name ? name : ""), true, out, size);
}

void PKinstallCompiler()
{
  PKcompiler.loader = loaderFile;
  PKcompiler.loaderS = loaderText;
  PKcompiler.loader2 = loader2;
  PKcompiler.test = testFile;
  PKcompiler.testS = testText;
  PKcompiler.readType = TPreadSignature;
  PKcompiler.setIncludeEnvironment = TCsetIncludeEnvironment;
}

void KIVOresetCompiler()
{
  KIVOresetKernel();
  PKresetCounters();
  TPreset();
  BytecodeStream::savedTotal = 0;
}
