#include "kernel/vm/progblock.h"

#include <cstring>

#include "kernel/machine.h"
#include "kernel/settings.h"

// The words every record shares beyond the first five, as first made.
static void fillDebugWords(Mmachine* m, int32_t p)
{
  for (int32_t i = PROG_VAR; i < SIZEPROG; i++) MMstore(m, p, i, NIL);
  if (SIZEPROG > PROG_ZERO) MMstore(m, p, PROG_ZERO, ITOO(0));
}

int MMmakeprog(Mmachine* m, int32_t argc, int32_t nlocals)
{
  // Code and link table stay on the stack, so the collector moves them
  // with the rest while the record is allocated.
  int32_t p = MMmalloc(m, SIZEPROG, MM_VALUES);
  if (p < 0) return -1;
  MMstore(m, p, PROG_ARGC, ITOO(argc));
  MMstore(m, p, PROG_LOCALS, ITOO(nlocals));
  MMstore(m, p, PROG_CODE, MMget(m, 1));
  MMstore(m, p, PROG_LINK, MMget(m, 0));
  MMstore(m, p, PROG_BOUND, NIL);
  fillDebugWords(m, p);
  MMmarkRecord(m, p);
  m->pp++;
  MMset(m, 0, PTOO(p));
  return 0;
}

int MMpushnative(Mmachine* m, int32_t argc, NativeFunction function)
{
  // A function pointer is copied as data: the block holds any pointer size.
  void* data = nullptr;
  static_assert(sizeof function == sizeof data, "a native must fit a pointer block");
  memcpy(&data, &function, sizeof data);
  int32_t block = MMstorePointer(m, data);
  if (block < 0) return -1;
  if (MMpush(m, PTOO(block)) < 0) {
    m->pp++;
    return -1;
  }
  int32_t p = MMmalloc(m, SIZEPROG, MM_VALUES);
  if (p < 0) {
    m->pp++;
    return -1;
  }
  MMstore(m, p, PROG_ARGC, ITOO(argc));
  MMstore(m, p, PROG_LOCALS, NIL);
  MMstore(m, p, PROG_CODE, MMget(m, 0));
  MMstore(m, p, PROG_LINK, ITOO(indexHard++));
  MMstore(m, p, PROG_BOUND, NIL);
  fillDebugWords(m, p);
  MMmarkRecord(m, p);
  MMset(m, 0, PTOO(p));
  return 0;
}

NativeFunction MMprognative(Mmachine* m, int32_t record)
{
  void* data = MMreadPointer(m, OTOP(MMstart(m, record)[PROG_CODE]));
  NativeFunction function;
  memcpy(&function, &data, sizeof function);
  return function;
}
