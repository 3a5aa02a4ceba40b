#include "kernel/labels.h"

#include "kernel/machine.h"
#include "kernel/strings.h"

int Maddlabel(Mmachine* m, int32_t listIndex, const char* name, int32_t value)
{
  const int32_t entry = m->pp;
  // The head is read from its stack word after the name is made: the
  // allocation may have moved it.
  if (Mpushstring(m, name) < 0 || MMpush(m, ITOO(value)) < 0 || MMpush(m, m->tapeEnd[listIndex]) < 0 ||
      MMpush(m, ITOO(LAB_SIZE)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return -1;
  }
  m->tapeEnd[listIndex] = MMget(m, 0);
  m->pp = entry;
  return 0;
}

int Mdelnlabel(Mmachine* m, int32_t listIndex, int n)
{
  for (int i = 0; i < n && ISREF(m->tapeEnd[listIndex]); i++)
    m->tapeEnd[listIndex] = MMfetch(m, OTOP(m->tapeEnd[listIndex]), LAB_NEXT);
  return 0;
}

int32_t Msearchlabel(Mmachine* m, int32_t list, const char* name)
{
  for (int32_t l = list; ISREF(l); l = MMfetch(m, OTOP(l), LAB_NEXT))
    if (Mnameequal(m, MMfetch(m, OTOP(l), LAB_NAME), name)) return OTOI(MMfetch(m, OTOP(l), LAB_VALUE));
  return -1;
}
