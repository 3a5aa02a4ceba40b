#include "kernel/labels.h"

#include <cstring>

#include "kernel/machine.h"
#include "kernel/strings.h"

int Maddlabel(Mmachine* m, int32_t listIndex, const char* name, int32_t value)
{
  // Most often the heap has room for the name and the label: both are
  // made at once, in the order of the general way below.
  const size_t length = name ? strlen(name) : 0;
  if (name && !MMcollectAlways && MMroomFor(m, MMnamewords(static_cast<int64_t>(length)) + LAB_SIZE + 2 * MM_HEADER)) {
    const int32_t text = Mplacename(m, name, length);
    const int32_t p = MMplace(m, LAB_SIZE, MM_VALUES);
    int32_t* label = MMstart(m, p);
    label[LAB_NAME] = PTOO(text);
    label[LAB_VALUE] = ITOO(value);
    label[LAB_NEXT] = m->tapeEnd[listIndex];
    m->tapeEnd[listIndex] = PTOO(p);
    return 0;
  }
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
  // Lists made by Maddlabel: every label is a block of LAB_SIZE words.
  for (int32_t l = list; ISREF(l);) {
    const int32_t* label = MMstart(m, OTOP(l));
    if (Mnameequal(m, label[LAB_NAME], name)) return OTOI(label[LAB_VALUE]);
    l = label[LAB_NEXT];
  }
  return -1;
}
