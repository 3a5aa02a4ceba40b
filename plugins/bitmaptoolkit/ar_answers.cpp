// See ar_answers.h.
#include "plugins/bitmaptoolkit/ar_answers.h"

#include "plugins/bitmaptoolkit/bt_kernel.h"

int ARanswerNil(Mmachine* m, int popped)
{
  // The first argument is not counted: with a b c on the stack, c on top, popped = 2 removes c and
  // b, and a's slot takes the nil.
  for (int i = 0; i < popped; i++) ww.MMpull(m);
  ww.MMset(m, 0, NIL);
  return 0;
}

int ARanswerFloats(Mmachine* m, const float* values, int n)
{
  const int32_t p = ww.MMmalloc(m, n, MM_VALUES);
  if (p < 0) {
    ww.MMset(m, 0, NIL);
    return -1;
  }
  for (int i = 0; i < n; i++) ww.MMstore(m, p, i, ARfloatWord(values[i]));
  ww.MMset(m, 0, PTOO(p));
  return 0;
}

int ARnewObject(Mmachine* m, int type, void* native, const std::function<void()>& release)
{
  const int32_t entry = m->pp;
  if (ww.MMpushPointer(m, native) != 0) {
    // A block made but the stack short of room is on the stack all the same.
    if (m->pp != entry) ww.MMpull(m);
    release();
    ww.MMset(m, 0, NIL);
    return -1;
  }
  const int status = ww.OBJcreate(m, type, reinterpret_cast<intptr_t>(native), -1, 0);
  if (status != 0) {
    // No object holds it: it goes now.
    release();
    // The pointer block is still above the channel here, so it comes off first and the nil lands
    // in the channel's slot.
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
  }
  return status;
}

int ARdeleteObject(Mmachine* m, int type)
{
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) return 0;
  ww.OBJdelTM(m, type, object);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int32_t ARtruncated(float v)
{
  // Tested before the cast, which C++ leaves undefined for NaN, infinities and values outside
  // int32_t. Both limits give 0 as well: 2.9 gives 2, -2.9 gives -2, 2e9 gives 0.
  if (!std::isfinite(v) || v >= 1073741824.f || v <= -1073741824.f) return 0;
  return static_cast<int32_t>(v);
}
