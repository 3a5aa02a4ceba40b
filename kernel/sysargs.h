// Reading the arguments of system natives without trusting their words,
// and building their list results.
//
// The type checker guarantees kinds for compiled code, but a native's
// words can still come from anywhere a script reaches (a tuple given where
// a string was expected is a value block); these checks cost a few reads
// and never touch memory outside the heap.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/machine.h"
#include "kernel/strings.h"

// True when w refers to a block inside the heap.
inline bool SCisBlock(Mmachine* m, int32_t w)
{
  if (!ISREF(w)) return false;
  const int32_t p = OTOP(w);
  return p >= 0 && p + MM_HEADER <= m->heapTop && p + MM_HEADER + MMsize(m, p) <= m->heapTop;
}

// True when w is a script string: a raw block whose length word fits it.
inline bool SCisString(Mmachine* m, int32_t w)
{
  if (!SCisBlock(m, w)) return false;
  const int32_t p = OTOP(w);
  if (MMtype(m, p) != MM_RAW || MMsize(m, p) < 1) return false;
  const int32_t len = MMsizestr(m, p);
  return len >= 0 && MMstrwords(len) <= MMsize(m, p);
}

// The bytes of a script string; empty view with ok false for anything else.
// The view is valid until the next allocation.
inline std::string_view SCstringView(Mmachine* m, int32_t w, bool* ok = nullptr)
{
  const bool is = SCisString(m, w);
  if (ok) *ok = is;
  if (!is) return {};
  return {MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w)))};
}

// True when w is a value block (a tuple, a list cell) inside the heap.
inline bool SCisTuple(Mmachine* m, int32_t w) { return SCisBlock(m, w) && MMtype(m, OTOP(w)) == MM_VALUES; }

// Field i of a tuple, nil when w is not a tuple or too short.
inline int32_t SCfield(Mmachine* m, int32_t w, int32_t i)
{
  if (!SCisTuple(m, w) || i < 0 || i >= MMsize(m, OTOP(w))) return NIL;
  return MMstart(m, OTOP(w))[i];
}

// A list can be made cyclic by a script: no list has more cells than the
// heap can hold, so a walk stops there.
inline int32_t SClistLimit(Mmachine* m) { return m->heapTop / (MM_HEADER + 2) + 1; }

// Pushes a list [v0 [v1 ... nil]] of the items in order, each pushed by
// pushItem(m, item) (0 or -1); nil for none. 0, or -1 with the stack as it was.
template <typename Items, typename PushItem>
int SCpushList(Mmachine* m, const Items& items, PushItem pushItem)
{
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, NIL) < 0) return -1;
  // Built from the end: each cell [item rest] goes in front of the rest.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (pushItem(m, *it) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
    const int32_t item = MMget(m, 0);
    MMset(m, 0, MMget(m, 1));
    MMset(m, 1, item);
    if (MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
  }
  return 0;
}

// A list of new strings in the vector's order.
inline int SCpushStringList(Mmachine* m, const std::vector<std::string>& items)
{
  return SCpushList(m, items, [](Mmachine* mm, const std::string& s) {
    return Mpushstrblocn(mm, s.data(), static_cast<int32_t>(s.size()));
  });
}
