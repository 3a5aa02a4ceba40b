#include "kernel/package.h"

#include <vector>

#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/vm/progblock.h"

static const char* const kSource = "package.cpp";

PKcompilerEntries PKcompiler = {};

static int noCompiler(int line) { return merrlog(line, kSource, MERRFILE); }

// Developer mode is read from the record sizes it fixed at start, so the
// words written always exist.
static bool developerRecords() { return SIZEPAK > PAK_SERIAL; }

// Pushes the value of one row by its argument count.
static int pushRowValue(Mmachine* m, const NativeDefinition& row)
{
  if (row.argc >= 0) return row.function ? MMpushnative(m, row.argc, row.function) : MMpush(m, NIL);
  if (PKisValueCount(row.argc)) return MMpush(m, PKrowValue(row.function));
  return MMpush(m, NIL);  // a type
}

// Pushes the canonical text of a signature, or nil for none. On failure
// nothing is left pushed.
static int pushCanonicalType(Mmachine* m, const char* signature)
{
  if (!signature) return MMpush(m, NIL);
  const int32_t entry = m->pp;
  int code = Mpushstring(m, signature);
  if (code == 0) code = PKcompiler.readType ? PKcompiler.readType(m) : noCompiler(__LINE__);
  if (code != 0) m->pp = entry;
  return code;
}

// Stack: environment, declaration list (top). Wraps the list into a package
// record called name and adds it to the environment; 0 or -1.
static int wrapPackage(Mmachine* m, const char* name)
{
  const int32_t listSlot = m->pp;
  if (Mpushstring(m, name) < 0) return -1;
  int32_t pak = MMmalloc(m, SIZEPAK, MM_VALUES);
  if (pak < 0) {
    m->pp = listSlot;
    return -1;
  }
  MMstore(m, pak, PAK_NAME, MMget(m, 0));
  MMstore(m, pak, PAK_DECLARATIONS, m->tapeEnd[listSlot]);
  MMstore(m, pak, 2, ITOO(0));
  for (int i = PAK_SERIAL; i < SIZEPAK; i++) MMstore(m, pak, i, i == PAK_SERIAL ? ITOO(pkgID++) : NIL);
  if (developerRecords())
    for (int32_t v = m->tapeEnd[listSlot]; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT))
      MMstore(m, OTOP(v), VAR_PACKAGE, PTOO(pak));
  m->pp = listSlot;
  MMset(m, 0, PTOO(pak));
  return PKaddpak(m);
}

int PKhardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  const int32_t entry = m->pp;
  auto fail = [m, entry](int code) {
    m->pp = entry;  // the unfinished list goes with the stack
    return code;
  };
  if (MMpush(m, NIL) < 0) return fail(-1);
  const int32_t listSlot = m->pp;
  for (int i = 0; i < n; i++) {
    const NativeDefinition& row = table[i];
    int code = Maddvar(m, listSlot, row.name, 0);
    if (code != 0) return fail(code);
    if (pushRowValue(m, row) < 0) return fail(-1);
    code = pushCanonicalType(m, row.signature);
    if (code != 0) return fail(code);
    // The new declaration heads the list; found again after the pushes moved it.
    const int32_t var = OTOP(m->tapeEnd[listSlot]);
    const int32_t value = MMget(m, 1);
    MMstore(m, var, VAR_VALUE, value);
    MMstore(m, var, VAR_KIND, ITOO(row.argc));
    MMstore(m, var, VAR_TYPE, MMget(m, 0));
    if (row.argc >= 0 && row.function && SIZEPROG > PROG_VAR) MMstore(m, OTOP(value), PROG_VAR, PTOO(var));
    m->pp += 2;
  }
  const int code = wrapPackage(m, name);
  return code == 0 ? 0 : fail(code);
}

int PKhardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* functions,
              const int* argcs, const char* const* types)
{
  std::vector<NativeDefinition> table(n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < n; i++) table[i] = {names[i], argcs[i], types[i], functions[i]};
  return PKhardpak2(m, name, n, table.data());
}

// ---- script packages --------------------------------------------------------

int PKloader(Mmachine* m, const char* path, const char* name)
{
  return PKcompiler.loader ? PKcompiler.loader(m, path, name) : noCompiler(__LINE__);
}

int BLG_PKloaderS(Mmachine* m, const char* text, const char* name)
{
  return PKcompiler.loaderS ? PKcompiler.loaderS(m, text, name) : noCompiler(__LINE__);
}

int PKloader2(Mmachine* m, Manlyz* context, const char* name)
{
  return PKcompiler.loader2 ? PKcompiler.loader2(m, context, name) : noCompiler(__LINE__);
}

int PKtest(Mmachine* m, const char* path, const char* name, char* out, int size)
{
  return PKcompiler.test ? PKcompiler.test(m, path, name, out, size) : noCompiler(__LINE__);
}

int PKtestS(Mmachine* m, const char* text, const char* name, char* out, int size)
{
  return PKcompiler.testS ? PKcompiler.testS(m, text, name, out, size) : noCompiler(__LINE__);
}
