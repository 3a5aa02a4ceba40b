// How the AR and math natives answer: nil, tuples of float words and new
// objects over a native pointer, left in the first argument's place.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>

#include "plugins/plugin_table.h"

// A float result as a value word: either zero is the word 0 (so scripts
// comparing words find one zero), a NaN is nil, any other float its bits
// with bit 0 cleared.
inline int32_t ARfloatWord(float x)
{
  if (std::isnan(x)) return NIL;
  if (x == 0.0f) return 0;
  return FTOO(x);
}

// Pops `popped` words and leaves nil in the first argument's place.
int ARanswerNil(Mmachine* m, int popped);
// Replaces the first argument by a new tuple of float words; nil and
// status -1 when it cannot be allocated.
int ARanswerFloats(Mmachine* m, const float* values, int n);

// Stack: the channel (top). Wraps native in a new object of `type` (no
// father) whose script value holds it in a pointer block, left in the
// channel's place. When the block or the object cannot be made, release()
// takes the native object back, nil takes the channel's place and the
// status comes back (-1 for the block, after the kernel's line).
int ARnewObject(Mmachine* m, int type, void* native, const std::function<void()>& release);
// Deletes the first argument's object of the type (its destroy callback
// runs): 0, and nil for nil.
int ARdeleteObject(Mmachine* m, int type);
// Truncated toward zero; what has no integer value gives 0.
int32_t ARtruncated(float v);
